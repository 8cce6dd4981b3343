#pragma once
// Python's exact comparison of an int with a float, which never converts the
// int (a conversion would round it). Pure C++, shared with the exact analysis.
#include <cmath>
#include <cstdint>

namespace zarvell::rules {

// -1, 0 or 1 as i is below, equal to or above d; 2 when unordered (NaN).
inline int compare_int_float(std::int64_t i, double d) noexcept {
    if (std::isnan(d)) return 2;
    if (d >= 9223372036854775808.0) return -1;
    if (d < -9223372036854775808.0) return 1;
    const double whole = std::trunc(d);
    const auto w = static_cast<std::int64_t>(whole);
    if (i != w) return i < w ? -1 : 1;
    const double part = d - whole;
    return part > 0 ? -1 : (part < 0 ? 1 : 0);
}

}  // namespace zarvell::rules
