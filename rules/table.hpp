#pragma once
// The table: a single-zero wheel, the three sets the strategy bets on, what
// a table pays and keeps. Each set is written here once; every membership
// test and every count of winning numbers is derived from these lists.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace zarvell::rules {

// The numbers 0 to 36.
constexpr int wheel_size = 37;

constexpr std::array<int, 18> red = {1, 3, 5, 7, 9, 12, 14, 16, 18, 19, 21, 23, 25, 27, 30, 32, 34, 36};

namespace detail {
template <int First, int Last>
constexpr std::array<int, Last - First + 1> run_of() {
    std::array<int, Last - First + 1> numbers{};
    for (int i = 0; i < static_cast<int>(numbers.size()); ++i) numbers[static_cast<std::size_t>(i)] = First + i;
    return numbers;
}
}  // namespace detail

constexpr std::array<int, 12> first_dozen = detail::run_of<1, 12>();
constexpr std::array<int, 12> second_dozen = detail::run_of<13, 24>();

// What a winning stake brings back per unit staked, the stake included:
// even money on red, two to one on a dozen.
inline constexpr int red_returns = 2;
inline constexpr int dozen_returns = 3;

// The red phase bets on red; the dozen phase covers the first and the
// second dozen together.
enum class Phase : std::uint8_t { Red, Dozens };

// What `chips` on the bet of `phase` bring back when it wins, the chips
// included: even money on red; two to one on the dozen that wins, which
// holds half the chips of the pair.
template <class Chips>
constexpr Chips win_pays(Phase phase, Chips chips) {
    return phase == Phase::Red ? red_returns * chips : chips / 2 * dozen_returns;
}

// How a spin ends for the bet on the table: it wins, it loses, or zero
// comes up, where zero is settled apart from the other losing numbers.
enum class Landing : std::uint8_t { Win, Loss, Zero };

// What a table keeps of each unit staked on a bet, on average, as a fraction.
struct Edge {
    long long kept, of;
};

// A table's own rules: what it pays, and its rule for zero, which its
// catalogue entry gives. Every table pays the same on a win; one that gives
// half back on zero returns half of a red stake, the odd cent kept.
struct TableRules {
    bool half_back_on_zero = false;

    // What zero brings back of `cents` on red.
    constexpr std::int64_t zero_pays(std::int64_t cents) const { return half_back_on_zero ? cents / 2 : 0; }
    double zero_pays(double cents) const { return half_back_on_zero ? std::floor(cents / 2) : 0; }

    // What `cents` on the bet of `phase` bring back for the spin's `landing`.
    template <class Cents>
    Cents pays(Phase phase, Landing landing, Cents cents) const {
        if (landing == Landing::Win) return win_pays(phase, cents);
        if (landing == Landing::Zero && phase == Phase::Red) return zero_pays(cents);
        return 0;
    }

    // The share of each unit staked on the bet of `phase` the table keeps:
    // counted in halves of a unit over the wheel, what the winning numbers
    // bring back (a dozen's win is half the pair's chips) and, on red, half
    // a unit on zero where the table gives it.
    constexpr Edge edge(Phase phase) const;
};

template <std::size_t N>
constexpr bool contains(const std::array<int, N>& set, long long number) {
    return std::find(set.begin(), set.end(), number) != set.end();
}

// Whether the bet of `phase` wins on `number`. Any integer may be asked:
// one outside the wheel is in no set.
constexpr bool bet_wins(Phase phase, long long number) {
    if (phase == Phase::Red) return contains(red, number);
    return contains(first_dozen, number) || contains(second_dozen, number);
}

// How many of the wheel's numbers the bet of `phase` wins on.
constexpr int winning_numbers(Phase phase) {
    int count = 0;
    for (int n = 0; n < wheel_size; ++n) count += bet_wins(phase, n) ? 1 : 0;
    return count;
}

// Bit n set for every number n of the wheel that the bet of `phase` wins on.
constexpr std::uint64_t winning_mask(Phase phase) {
    std::uint64_t mask = 0;
    for (int n = 0; n < wheel_size; ++n) {
        if (bet_wins(phase, n)) mask |= std::uint64_t{1} << n;
    }
    return mask;
}

constexpr Edge TableRules::edge(Phase phase) const {
    const long long halves = 2LL * wheel_size;
    const long long back = phase == Phase::Red
                               ? 2LL * red_returns * winning_numbers(Phase::Red) + (half_back_on_zero ? 1 : 0)
                               : 1LL * dozen_returns * winning_numbers(Phase::Dozens);
    return {halves - back, halves};
}

constexpr std::uint64_t red_mask = winning_mask(Phase::Red);
constexpr std::uint64_t dozens_mask = winning_mask(Phase::Dozens);

// bet_wins() by one bit test, for the hot paths.
constexpr bool bet_wins_fast(Phase phase, long long number) {
    if (number < 0 || number >= wheel_size) return false;
    return (((phase == Phase::Red ? red_mask : dozens_mask) >> number) & 1) != 0;
}

}  // namespace zarvell::rules
