#pragma once
// Integer arithmetic that standard C++ has no operator for: the 64x64->128
// multiply, a 128-bit unsigned type, and signed 64-bit add, subtract and
// multiply that tell whether the result fitted. Each comes in the compiler's
// own form where there is one (GCC/Clang builtins and unsigned __int128,
// MSVC intrinsics) and in standard C++ everywhere else; defining
// ZARVELL_PORTABLE_ARITH forces standard C++, so that path is built and
// tested on every compiler. All paths give the same values: an overflow check
// stores the low 64 bits of the exact result, as the builtins do.
#include <compare>
#include <cstdint>

#if defined(ZARVELL_PORTABLE_ARITH)
#define ZARVELL_WIDE_ARITH_PORTABLE 1
#elif defined(__GNUC__) || defined(__clang__)
#define ZARVELL_WIDE_ARITH_BUILTIN 1
#elif defined(_MSC_VER) && (defined(_M_X64) || defined(_M_ARM64))
#define ZARVELL_WIDE_ARITH_MSVC 1
#include <intrin.h>
#else
#define ZARVELL_WIDE_ARITH_PORTABLE 1
#endif

namespace zarvell::wide {

struct Product {
    std::uint64_t high;
    std::uint64_t low;
};

namespace portable {

constexpr Product mul_wide(std::uint64_t a, std::uint64_t b) noexcept {
    // Schoolbook multiplication on 32-bit halves; no partial sum can carry
    // out of 64 bits.
    constexpr std::uint64_t half = 0xffffffffU;
    const std::uint64_t a_lo = a & half, a_hi = a >> 32, b_lo = b & half, b_hi = b >> 32;
    const std::uint64_t lo_lo = a_lo * b_lo;
    const std::uint64_t hi_lo = a_hi * b_lo;
    const std::uint64_t lo_hi = a_lo * b_hi;
    const std::uint64_t middle = (lo_lo >> 32) + (hi_lo & half) + lo_hi;
    return {a_hi * b_hi + (hi_lo >> 32) + (middle >> 32), (middle << 32) | (lo_lo & half)};
}

// Unsigned wrap-around is defined, and so (since C++20) is the conversion
// back to signed: the sign bits alone tell an overflow.
constexpr bool add_overflow(std::int64_t a, std::int64_t b, std::int64_t* result) noexcept {
    const auto sum = static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
    *result = sum;
    return ((a ^ sum) & (b ^ sum)) < 0;
}

constexpr bool sub_overflow(std::int64_t a, std::int64_t b, std::int64_t* result) noexcept {
    const auto difference = static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
    *result = difference;
    return ((a ^ b) & (a ^ difference)) < 0;
}

constexpr bool mul_overflow(std::int64_t a, std::int64_t b, std::int64_t* result) noexcept {
    const auto magnitude = [](std::int64_t x) {
        const auto bits = static_cast<std::uint64_t>(x);
        return x < 0 ? 0 - bits : bits;
    };
    const std::uint64_t magnitude_a = magnitude(a), magnitude_b = magnitude(b);
    if ((magnitude_a | magnitude_b) < (std::uint64_t{1} << 31)) {
        // Amounts are mostly small: such a product is below 2^62.
        *result = a * b;
        return false;
    }
    const Product product = mul_wide(magnitude_a, magnitude_b);
    const bool negative = (a < 0) != (b < 0);
    *result = static_cast<std::int64_t>(negative ? 0 - product.low : product.low);
    constexpr std::uint64_t int64_limit = std::uint64_t{1} << 63;
    return product.high != 0 || (negative ? product.low > int64_limit : product.low >= int64_limit);
}

// The operations the rounding needs, with the meaning they have on
// unsigned __int128; shifts take counts from 0 to 127.
class u128 {
public:
    constexpr u128(std::uint64_t low = 0) noexcept : high_(0), low_(low) {}  // NOLINT(google-explicit-constructor)
    constexpr u128(std::uint64_t high, std::uint64_t low) noexcept : high_(high), low_(low) {}

    constexpr explicit operator std::uint64_t() const noexcept { return low_; }

    friend constexpr auto operator<=>(const u128&, const u128&) noexcept = default;

    friend constexpr u128 operator<<(u128 x, int count) noexcept {
        if (count == 0) return x;
        if (count >= 64) return {x.low_ << (count - 64), 0};
        return {(x.high_ << count) | (x.low_ >> (64 - count)), x.low_ << count};
    }
    friend constexpr u128 operator>>(u128 x, int count) noexcept {
        if (count == 0) return x;
        if (count >= 64) return {0, x.high_ >> (count - 64)};
        return {x.high_ >> count, (x.low_ >> count) | (x.high_ << (64 - count))};
    }
    friend constexpr u128 operator&(u128 x, u128 y) noexcept { return {x.high_ & y.high_, x.low_ & y.low_}; }
    friend constexpr u128 operator|(u128 x, u128 y) noexcept { return {x.high_ | y.high_, x.low_ | y.low_}; }
    friend constexpr u128 operator-(u128 x, u128 y) noexcept {
        return {x.high_ - y.high_ - (x.low_ < y.low_ ? 1 : 0), x.low_ - y.low_};
    }
    // Division by a divisor below 2^32: long division on 32-bit digits,
    // where every partial dividend fits 64 bits.
    friend constexpr u128 operator/(u128 x, std::uint32_t divisor) noexcept {
        std::uint32_t remainder = 0;
        return x.divide(divisor, remainder);
    }
    friend constexpr u128 operator%(u128 x, std::uint32_t divisor) noexcept {
        std::uint32_t remainder = 0;
        x.divide(divisor, remainder);
        return remainder;
    }

private:
    constexpr u128 divide(std::uint32_t divisor, std::uint32_t& remainder) const noexcept {
        const std::uint64_t digits[4] = {high_ >> 32, high_ & 0xffffffffU, low_ >> 32, low_ & 0xffffffffU};
        std::uint64_t quotient[4] = {};
        std::uint64_t rest = 0;
        for (int i = 0; i < 4; ++i) {
            const std::uint64_t partial = (rest << 32) | digits[i];
            quotient[i] = partial / divisor;
            rest = partial % divisor;
        }
        remainder = static_cast<std::uint32_t>(rest);
        return {(quotient[0] << 32) | quotient[1], (quotient[2] << 32) | quotient[3]};
    }

    // Declared in this order, so the defaulted comparison is the numeric one.
    std::uint64_t high_;
    std::uint64_t low_;
};

}  // namespace portable

#if defined(ZARVELL_WIDE_ARITH_BUILTIN)

inline constexpr const char* path = "builtin";

inline bool add_overflow(std::int64_t a, std::int64_t b, std::int64_t* result) noexcept {
    return __builtin_add_overflow(a, b, result);
}
inline bool sub_overflow(std::int64_t a, std::int64_t b, std::int64_t* result) noexcept {
    return __builtin_sub_overflow(a, b, result);
}
inline bool mul_overflow(std::int64_t a, std::int64_t b, std::int64_t* result) noexcept {
    return __builtin_mul_overflow(a, b, result);
}

#elif defined(ZARVELL_WIDE_ARITH_MSVC)

inline constexpr const char* path = "msvc";

// MSVC has no intrinsic for signed add or subtract with overflow; the
// standard forms compile to the add and a sign test.
inline bool add_overflow(std::int64_t a, std::int64_t b, std::int64_t* result) noexcept {
    return portable::add_overflow(a, b, result);
}
inline bool sub_overflow(std::int64_t a, std::int64_t b, std::int64_t* result) noexcept {
    return portable::sub_overflow(a, b, result);
}
inline bool mul_overflow(std::int64_t a, std::int64_t b, std::int64_t* result) noexcept {
#if defined(_M_X64)
    std::int64_t high = 0;
    const std::int64_t low = _mul128(a, b, &high);
#else
    const std::int64_t high = __mulh(a, b);
    const auto low = static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
#endif
    *result = low;
    return high != (low >> 63);  // the product fits when its high half only repeats the sign
}

#else

inline constexpr const char* path = "portable";

using portable::add_overflow;
using portable::mul_overflow;
using portable::sub_overflow;

#endif

inline Product mul_wide(std::uint64_t a, std::uint64_t b) noexcept {
#if defined(ZARVELL_WIDE_ARITH_BUILTIN) && defined(__SIZEOF_INT128__)
    __extension__ typedef unsigned __int128 native;
    const native product = static_cast<native>(a) * b;
    return {static_cast<std::uint64_t>(product >> 64), static_cast<std::uint64_t>(product)};
#elif defined(ZARVELL_WIDE_ARITH_MSVC) && defined(_M_X64)
    std::uint64_t high = 0;
    const std::uint64_t low = _umul128(a, b, &high);
    return {high, low};
#elif defined(ZARVELL_WIDE_ARITH_MSVC)
    return {__umulh(a, b), a * b};
#else
    return portable::mul_wide(a, b);
#endif
}

#if defined(ZARVELL_WIDE_ARITH_BUILTIN) && defined(__SIZEOF_INT128__)
__extension__ typedef unsigned __int128 u128;
#else
using portable::u128;
#endif

}  // namespace zarvell::wide
