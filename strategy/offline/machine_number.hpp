#pragma once
// The amounts of a run whose amounts are all ints or all floats, as machine
// numbers: int op int stays a 64-bit int, float op float (or float op int,
// the int converted as the interpreter converts it) stays a double, so the
// whole run keeps one type. What leaves that type (an int result past 64
// bits, a multiplier of another type) raises LeaveMachine, and the caller
// plays on over interpreter objects.
#include <cmath>
#include <cstdint>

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
