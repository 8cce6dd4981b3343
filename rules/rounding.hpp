#pragma once
// Rounding of a double to two decimals, bit for bit as the interpreter's
// round(x, 2): the exact binary value goes to the nearest hundredth, an exact
// tie to the even hundredth, and the result is the double nearest to that
// decimal. Pure integer arithmetic, so it needs no interpreter and no
// floating-point environment.
#include <bit>
#include <cmath>
#include <cstdint>

#include "rules/wide_arith.hpp"

namespace zarvell::rules {
namespace detail {

using u128 = wide::u128;

// The double nearest to n / 100, ties to even.
inline double hundredths_to_double(std::uint64_t n) {
    if (n < (std::uint64_t{1} << 53)) {
        // Both operands are exact, and IEEE division rounds correctly.
        return static_cast<double>(n) / 100.0;
    }
    // Scale so that the quotient carries more than 53 bits, then round it
    // to 53 bits by hand, with the remainder as sticky bit.
    constexpr int scale = 16;
    const u128 numerator = static_cast<u128>(n) << scale;
    const u128 quotient = numerator / 100;
    const bool sticky = numerator % 100 != 0;
    const auto high = static_cast<std::uint64_t>(quotient >> 64);
    const auto low = static_cast<std::uint64_t>(quotient);
    const int bits = high != 0 ? 128 - std::countl_zero(high) : 64 - std::countl_zero(low);
    const int drop = bits - 53;
    // n >= 2^53 puts the quotient above 2^62, so drop is at least 10.
    // NOLINTNEXTLINE(clang-analyzer-core.UndefinedBinaryOperatorResult)
    std::uint64_t mantissa = static_cast<std::uint64_t>(quotient >> drop);
    const u128 rest = quotient & ((static_cast<u128>(1) << drop) - 1);
    const u128 half = static_cast<u128>(1) << (drop - 1);
    if (rest > half || (rest == half && (sticky || (mantissa & 1) != 0))) ++mantissa;
    return std::ldexp(static_cast<double>(mantissa), drop - scale);
}

}  // namespace detail

inline double round2(double x) {
    // |x| = mantissa / 2^shift exactly, read from the bits (53-bit mantissa
    // with its implicit bit; a subnormal's shift is beyond 62 below).
    const auto bits = std::bit_cast<std::uint64_t>(x);
    const int biased_exponent = static_cast<int>((bits >> 52) & 0x7ff);
    const int shift = 1075 - biased_exponent;
    if (shift <= 0) return x;  // an integer already, or not finite
    const std::uint64_t mantissa = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
    const std::uint64_t scaled = mantissa * 100;  // below 2^60
    std::uint64_t hundredths = 0;
    if (shift <= 62) {
        hundredths = scaled >> shift;
        const std::uint64_t rest = scaled & ((std::uint64_t{1} << shift) - 1);
        const std::uint64_t half = std::uint64_t{1} << (shift - 1);
        if (rest > half || (rest == half && (hundredths & 1) != 0)) ++hundredths;
    }
    // Beyond a shift of 62 the value is below 1/8 of a hundredth: it rounds to 0.
    return std::copysign(detail::hundredths_to_double(hundredths), x);
}

}  // namespace zarvell::rules
