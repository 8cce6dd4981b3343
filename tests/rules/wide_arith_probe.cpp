// Runs the project's wide arithmetic on numbers read from standard input and
// writes the results to standard output, in the machine's binary formats, so
// that a test can compare them with the interpreter's exact arithmetic.
//   probe path                        which form was compiled in
//   probe round2   < doubles          round2 of each
//   probe overflow < int64 pairs      for a*b, a+b, a-b: (low 64 bits, overflowed)
//   probe mul_wide < uint64 pairs     (high, low) of a*b
//   probe u128     < (x high, x low, y high, y low, count, divisor)
//                                     x<<count, x>>count, x&y, x-y, x/divisor,
//                                     x%divisor as (high, low), then x<y, x==y
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "rules/wide_arith.hpp"
#include "rules/rounding.hpp"

namespace {

template <class T, std::size_t N>
bool read(T (&values)[N]) {
    return std::fread(values, sizeof(T), N, stdin) == N;
}

template <class... T>
void write(T... values) {
    (std::fwrite(&values, sizeof(values), 1, stdout), ...);
}

}  // namespace

int main(int argc, char** argv) {
    namespace wide = zarvell::wide;
    const char* mode = argc > 1 ? argv[1] : "";
    if (std::strcmp(mode, "path") == 0) {
        std::puts(wide::path);
    } else if (std::strcmp(mode, "round2") == 0) {
        for (double x[1]; read(x);) write(zarvell::rules::round2(x[0]));
    } else if (std::strcmp(mode, "overflow") == 0) {
        for (std::int64_t pair[2]; read(pair);) {
            std::int64_t product = 0, sum = 0, difference = 0;
            const std::int64_t mul = wide::mul_overflow(pair[0], pair[1], &product);
            const std::int64_t add = wide::add_overflow(pair[0], pair[1], &sum);
            const std::int64_t sub = wide::sub_overflow(pair[0], pair[1], &difference);
            write(product, mul, sum, add, difference, sub);
        }
    } else if (std::strcmp(mode, "mul_wide") == 0) {
        for (std::uint64_t pair[2]; read(pair);) {
            const wide::Product product = wide::mul_wide(pair[0], pair[1]);
            write(product.high, product.low);
        }
    } else if (std::strcmp(mode, "u128") == 0) {
        using wide::u128;
        const auto join = [](std::uint64_t high, std::uint64_t low) { return (u128(high) << 64) | u128(low); };
        const auto split = [](u128 x) { write(static_cast<std::uint64_t>(x >> 64), static_cast<std::uint64_t>(x)); };
        for (std::uint64_t in[6]; read(in);) {
            const u128 x = join(in[0], in[1]), y = join(in[2], in[3]);
            const int count = static_cast<int>(in[4]);
            const auto divisor = static_cast<std::uint32_t>(in[5]);
            split(x << count);
            split(x >> count);
            split(x & y);
            split(x - y);
            split(x / divisor);
            split(x % divisor);
            write(std::uint64_t{x < y}, std::uint64_t{x == y});
        }
    } else {
        std::fprintf(stderr, "usage: %s path|round2|overflow|mul_wide|u128\n", argv[0]);
        return 2;
    }
    return 0;
}
