#pragma once
// A plain int or float amount with the interpreter's arithmetic on them:
// int op int stays int, anything involving a float is a float, ints convert
// to float by correct rounding, and int/float comparisons are exact. The
// analysis must reproduce a simulated run bit for bit, so it cannot use a
// fixed-point cents type: float balances are keyed by their exact value.
#include <bit>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "rules/wide_arith.hpp"
#include "strategy/analysis/int_float.hpp"
#include "strategy/analysis/rounding.hpp"

namespace zarvell::exact {

// An int result beyond 64 bits, where the interpreter would switch to big
// integers.
struct IntOverflow : std::overflow_error {
    IntOverflow() : std::overflow_error("an integer amount left the 64-bit range") {}
};

class Num {
public:
    constexpr Num() noexcept = default;
    static constexpr Num of_int(std::int64_t value) noexcept {
        Num n;
        n.int_ = value;
        return n;
    }
    static constexpr Num of_float(double value) noexcept {
        Num n;
        n.is_int_ = false;
        n.float_ = value;
        return n;
    }

    bool is_int() const noexcept { return is_int_; }
    std::int64_t int_value() const noexcept { return int_; }
    double float_value() const noexcept { return float_; }
    double as_double() const noexcept { return is_int_ ? static_cast<double>(int_) : float_; }
    // The exact value's bits: equal bits, equal future.
    std::uint64_t bits() const noexcept {
        return is_int_ ? static_cast<std::uint64_t>(int_) : std::bit_cast<std::uint64_t>(float_);
    }

private:
    bool is_int_ = true;
    std::int64_t int_ = 0;
    double float_ = 0.0;
};

inline Num mul(Num a, Num b) {
    if (a.is_int() && b.is_int()) {
        std::int64_t r;
        if (wide::mul_overflow(a.int_value(), b.int_value(), &r)) throw IntOverflow();
        return Num::of_int(r);
    }
    return Num::of_float(a.as_double() * b.as_double());
}

inline Num add(Num a, Num b) {
    if (a.is_int() && b.is_int()) {
        std::int64_t r;
        if (wide::add_overflow(a.int_value(), b.int_value(), &r)) throw IntOverflow();
        return Num::of_int(r);
    }
    return Num::of_float(a.as_double() + b.as_double());
}

inline Num sub(Num a, Num b) {
    if (a.is_int() && b.is_int()) {
        std::int64_t r;
        if (wide::sub_overflow(a.int_value(), b.int_value(), &r)) throw IntOverflow();
        return Num::of_int(r);
    }
    return Num::of_float(a.as_double() - b.as_double());
}

// round(x, 2): an int is returned unchanged.
inline Num round2(Num a) { return a.is_int() ? a : Num::of_float(zarvell::round2(a.float_value())); }

namespace detail {

inline int compare(Num a, Num b) noexcept {
    if (a.is_int() && b.is_int()) {
        return a.int_value() < b.int_value() ? -1 : (a.int_value() > b.int_value() ? 1 : 0);
    }
    if (a.is_int()) return ::zarvell::compare_int_float(a.int_value(), b.float_value());
    if (b.is_int()) {
        const int c = ::zarvell::compare_int_float(b.int_value(), a.float_value());
        return c == 2 ? 2 : -c;
    }
    const double x = a.float_value(), y = b.float_value();
    return x < y ? -1 : (x > y ? 1 : (x == y ? 0 : 2));
}

}  // namespace detail

inline bool less(Num a, Num b) noexcept { return detail::compare(a, b) == -1; }
inline bool greater(Num a, Num b) noexcept { return detail::compare(a, b) == 1; }
inline bool greater_equal(Num a, Num b) noexcept {
    const int c = detail::compare(a, b);
    return c == 1 || c == 0;
}

}  // namespace zarvell::exact
