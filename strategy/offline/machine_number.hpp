#pragma once
// The amounts of a run whose amounts are plain ints and floats, as machine
// numbers. When all are ints or all are floats the run keeps that one type:
// int op int stays a 64-bit int, float op float (or float op int, the int
// converted as the interpreter converts it) stays a double. A run of both
// kinds holds each amount with its kind (MachineMixed), as the interpreter
// does. What leaves these (an int result past 64 bits, a multiplier that is
// not a plain number, or for the single-type runs one of the other kind)
// raises LeaveMachine, and the caller plays on over interpreter objects.
#include <cmath>
#include <cstdint>

#include "rules/plain_number.hpp"
#include "rules/rounding.hpp"
#include "rules/wide_arith.hpp"

namespace zarvell {

struct LeaveMachine {};

template <class T>
struct Machine {
    T value;
    static Machine of_int(std::int64_t v) noexcept { return {static_cast<T>(v)}; }
};

using MachineInt = Machine<std::int64_t>;
using MachineFloat = Machine<double>;

inline MachineInt mul(MachineInt a, MachineInt b) {
    std::int64_t r;
    if (wide::mul_overflow(a.value, b.value, &r)) throw LeaveMachine{};
    return {r};
}
inline MachineInt add(MachineInt a, MachineInt b) {
    std::int64_t r;
    if (wide::add_overflow(a.value, b.value, &r)) throw LeaveMachine{};
    return {r};
}
inline MachineInt sub(MachineInt a, MachineInt b) {
    std::int64_t r;
    if (wide::sub_overflow(a.value, b.value, &r)) throw LeaveMachine{};
    return {r};
}
inline MachineInt round2(MachineInt a) noexcept { return a; }

inline MachineFloat mul(MachineFloat a, MachineFloat b) noexcept { return {a.value * b.value}; }
inline MachineFloat add(MachineFloat a, MachineFloat b) noexcept { return {a.value + b.value}; }
inline MachineFloat sub(MachineFloat a, MachineFloat b) noexcept { return {a.value - b.value}; }

// round(x, 2). Stakes and balances are nearly always the double nearest
// some hundredth n/100 already, and below 2^40 such a value lies within
// 2^-14 of n/100, so n/100 is the hundredth nearest to it, no tie: rounding
// gives it back unchanged. Anything else takes the exact rounding.
inline MachineFloat round2(MachineFloat a) noexcept {
    const double x = a.value;
    if (std::fabs(x) < 0x1p40) {
        const double scaled = x * 100.0;
        const auto hundredths = static_cast<std::int64_t>(scaled < 0 ? scaled - 0.5 : scaled + 0.5);
        if (static_cast<double>(hundredths) / 100.0 == x) return a;
    }
    return {rules::round2(x)};
}

// A plain int or float with the interpreter's arithmetic on the pair of
// kinds met (plain_number.hpp); an int result past 64 bits leaves.
struct MachineMixed {
    rules::PlainNumber value;
    static MachineMixed of_int(std::int64_t v) noexcept { return {rules::PlainNumber::of_int(v)}; }
};

inline MachineMixed mul(MachineMixed a, MachineMixed b) {
    rules::PlainNumber r;
    if (!rules::try_mul(a.value, b.value, r)) throw LeaveMachine{};
    return {r};
}
inline MachineMixed add(MachineMixed a, MachineMixed b) {
    rules::PlainNumber r;
    if (!rules::try_add(a.value, b.value, r)) throw LeaveMachine{};
    return {r};
}
inline MachineMixed sub(MachineMixed a, MachineMixed b) {
    rules::PlainNumber r;
    if (!rules::try_sub(a.value, b.value, r)) throw LeaveMachine{};
    return {r};
}
inline MachineMixed round2(MachineMixed a) noexcept {
    if (a.value.is_int()) return a;
    return {rules::PlainNumber::of_float(round2(MachineFloat{a.value.float_value()}).value)};
}

namespace detail {
// -1, 0, 1, or 2 when unordered. An int within 2^53 converts to a double
// exactly, so one machine comparison decides; larger ints compare exactly.
inline int mixed_compare(rules::PlainNumber a, rules::PlainNumber b) noexcept {
    constexpr std::int64_t exact = std::int64_t{1} << 53;
    const auto small = [](rules::PlainNumber n) {
        return !n.is_int() || (n.int_value() <= exact && n.int_value() >= -exact);
    };
    if (a.is_int() != b.is_int() && small(a) && small(b)) {
        const double x = a.as_double(), y = b.as_double();
        return x < y ? -1 : (x > y ? 1 : (x == y ? 0 : 2));
    }
    return rules::compare(a, b);
}
}  // namespace detail

inline bool less(MachineMixed a, MachineMixed b) noexcept { return detail::mixed_compare(a.value, b.value) == -1; }
inline bool greater(MachineMixed a, MachineMixed b) noexcept { return detail::mixed_compare(a.value, b.value) == 1; }
inline bool greater_equal(MachineMixed a, MachineMixed b) noexcept {
    const int c = detail::mixed_compare(a.value, b.value);
    return c == 1 || c == 0;
}
inline bool equal(MachineMixed a, MachineMixed b) noexcept { return detail::mixed_compare(a.value, b.value) == 0; }
inline bool not_equal(MachineMixed a, MachineMixed b) noexcept { return detail::mixed_compare(a.value, b.value) != 0; }

// The comparisons of two values of one type are the machine's own; a NaN
// compares false as in the interpreter.
template <class T>
bool less(Machine<T> a, Machine<T> b) noexcept { return a.value < b.value; }
template <class T>
bool greater(Machine<T> a, Machine<T> b) noexcept { return a.value > b.value; }
template <class T>
bool greater_equal(Machine<T> a, Machine<T> b) noexcept { return a.value >= b.value; }
template <class T>
bool equal(Machine<T> a, Machine<T> b) noexcept { return a.value == b.value; }
template <class T>
bool not_equal(Machine<T> a, Machine<T> b) noexcept { return a.value != b.value; }

}  // namespace zarvell
