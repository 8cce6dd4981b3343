#pragma once
// A plain int (64 bits) or float amount with the interpreter's arithmetic on
// them: int op int stays int, anything involving a float is a float, ints
// convert to float by correct rounding, and int/float comparisons are exact.
// The module's amounts compute natively through these, and the exact
// analysis holds its balances in them: it must reproduce a simulated run
// bit for bit, so a fixed-point cents type would not do.
#include <bit>
#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "rules/int_float.hpp"
#include "rules/rounding.hpp"
#include "rules/wide_arith.hpp"

namespace zarvell::rules {

class PlainNumber {
public:
    constexpr PlainNumber() noexcept = default;
    static constexpr PlainNumber of_int(std::int64_t value) noexcept {
        PlainNumber n;
        n.bits_ = static_cast<std::uint64_t>(value);
        return n;
    }
    static constexpr PlainNumber of_float(double value) noexcept {
        PlainNumber n;
        n.is_int_ = false;
        n.bits_ = std::bit_cast<std::uint64_t>(value);
        return n;
    }

    bool is_int() const noexcept { return is_int_; }
    std::int64_t int_value() const noexcept { return static_cast<std::int64_t>(bits_); }
    double float_value() const noexcept { return std::bit_cast<double>(bits_); }
    double as_double() const noexcept { return is_int_ ? static_cast<double>(int_value()) : float_value(); }
    // The exact value's bits: with is_int(), equal bits, equal value.
    std::uint64_t bits() const noexcept { return bits_; }

private:
    // One plain word rather than a union: the compiler keeps it in a
    // register through the inlined arithmetic instead of spilling it.
    bool is_int_ = true;
    std::uint64_t bits_ = 0;
};

namespace detail {
// int op int by `int_op` (which says whether it overflowed), else by `float_op`.
template <class IntOp, class FloatOp>
bool plain_arithmetic(PlainNumber a, PlainNumber b, PlainNumber& out, IntOp int_op, FloatOp float_op) noexcept {
    if (!a.is_int() || !b.is_int()) {
        out = PlainNumber::of_float(float_op(a.as_double(), b.as_double()));
        return true;
    }
    std::int64_t r;
    if (int_op(a.int_value(), b.int_value(), &r)) return false;
    out = PlainNumber::of_int(r);
    return true;
}
}  // namespace detail

// a * b, a + b, a - b; false where an int result would leave 64 bits (the
// interpreter switches to big integers there).
inline bool try_mul(PlainNumber a, PlainNumber b, PlainNumber& out) noexcept {
    return detail::plain_arithmetic(
        a, b, out, [](std::int64_t x, std::int64_t y, std::int64_t* r) { return wide::mul_overflow(x, y, r); },
        [](double x, double y) { return x * y; });
}
inline bool try_add(PlainNumber a, PlainNumber b, PlainNumber& out) noexcept {
    return detail::plain_arithmetic(
        a, b, out, [](std::int64_t x, std::int64_t y, std::int64_t* r) { return wide::add_overflow(x, y, r); },
        [](double x, double y) { return x + y; });
}
inline bool try_sub(PlainNumber a, PlainNumber b, PlainNumber& out) noexcept {
    return detail::plain_arithmetic(
        a, b, out, [](std::int64_t x, std::int64_t y, std::int64_t* r) { return wide::sub_overflow(x, y, r); },
        [](double x, double y) { return x - y; });
}

// True division a / b, where one IEEE division gives the interpreter's
// correctly rounded quotient: ints within 2^53 and a divisor that is not
// zero. False elsewhere.
inline bool try_div(PlainNumber a, PlainNumber b, PlainNumber& out) noexcept {
    constexpr std::int64_t exact = std::int64_t{1} << 53;
    const auto small = [](PlainNumber n) { return !n.is_int() || (n.int_value() <= exact && n.int_value() >= -exact); };
    const double divisor = b.as_double();
    if (!small(a) || !small(b) || divisor == 0.0) return false;
    out = PlainNumber::of_float(a.as_double() / divisor);
    return true;
}

// round(a, 2): an int is returned unchanged.
inline PlainNumber round2(PlainNumber a) noexcept {
    return a.is_int() ? a : PlainNumber::of_float(round2(a.float_value()));
}

// -1, 0 or 1 as a is below, equal to or above b; 2 when unordered (NaN).
inline int compare(PlainNumber a, PlainNumber b) noexcept {
    if (a.is_int() && b.is_int()) {
        return a.int_value() < b.int_value() ? -1 : (a.int_value() > b.int_value() ? 1 : 0);
    }
    if (a.is_int()) return compare_int_float(a.int_value(), b.float_value());
    if (b.is_int()) {
        const int c = compare_int_float(b.int_value(), a.float_value());
        return c == 2 ? 2 : -c;
    }
    const double x = a.float_value(), y = b.float_value();
    return x < y ? -1 : (x > y ? 1 : (x == y ? 0 : 2));
}

// The arithmetic of a computation that has no big integers to fall back
// on: an int result beyond 64 bits, or a quotient that is not one IEEE
// division, is refused.
struct IntOverflow : std::overflow_error {
    IntOverflow() : std::overflow_error("an integer amount left the 64-bit range") {}
};

namespace detail {
template <bool (*Try)(PlainNumber, PlainNumber, PlainNumber&) noexcept, class Refusal>
PlainNumber or_refuse(PlainNumber a, PlainNumber b) {
    PlainNumber r;
    if (!Try(a, b, r)) throw Refusal();
    return r;
}
struct QuotientRefused : std::domain_error {
    QuotientRefused() : std::domain_error("a quotient beyond one IEEE division") {}
};
}  // namespace detail

inline PlainNumber mul(PlainNumber a, PlainNumber b) { return detail::or_refuse<try_mul, IntOverflow>(a, b); }
inline PlainNumber add(PlainNumber a, PlainNumber b) { return detail::or_refuse<try_add, IntOverflow>(a, b); }
inline PlainNumber sub(PlainNumber a, PlainNumber b) { return detail::or_refuse<try_sub, IntOverflow>(a, b); }
inline PlainNumber div(PlainNumber a, PlainNumber b) {
    return detail::or_refuse<try_div, detail::QuotientRefused>(a, b);
}

inline bool less(PlainNumber a, PlainNumber b) noexcept { return compare(a, b) == -1; }
inline bool less_equal(PlainNumber a, PlainNumber b) noexcept {
    const int c = compare(a, b);
    return c == -1 || c == 0;
}
inline bool greater(PlainNumber a, PlainNumber b) noexcept { return compare(a, b) == 1; }
inline bool greater_equal(PlainNumber a, PlainNumber b) noexcept {
    const int c = compare(a, b);
    return c == 1 || c == 0;
}
inline bool equal(PlainNumber a, PlainNumber b) noexcept { return compare(a, b) == 0; }
inline bool not_equal(PlainNumber a, PlainNumber b) noexcept { return compare(a, b) != 0; }

}  // namespace zarvell::rules
