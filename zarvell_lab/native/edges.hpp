#pragma once
// The chain's edges: how each transient state is left, and with what chance.
#include <array>
#include <cstdint>

#include "rules/table.hpp"

namespace zarvell::exact {

// How a transient state is left: its stake fails a stop test (no spin), or
// one spin of the red or of the two-dozen bet.
enum Kind : std::uint8_t { StakeFails = 0, RedSpin = 1, DozensSpin = 2 };

// Chances of the two edges of each kind: a win first, then a loss, from the
// table sets' share of the wheel.
constexpr double share_of_wheel(int numbers) { return numbers / static_cast<double>(rules::wheel_size); }
constexpr int red_wins = rules::winning_numbers(rules::Phase::Red);
constexpr int dozens_win = rules::winning_numbers(rules::Phase::Dozens);
constexpr double edge_chance[3][2] = {
    {1.0, 0.0},
    {share_of_wheel(red_wins), share_of_wheel(rules::wheel_size - red_wins)},
    {share_of_wheel(dozens_win), share_of_wheel(rules::wheel_size - dozens_win)},
};

// Edge targets below zero are ends of the run.
constexpr std::int32_t to_yes = -1, to_no = -2, to_none = -3, to_unresolved = -4;

struct Edges {
    std::int32_t target[2];
    Kind kind;
};

// Whether edge k can be taken and leads to a transient state.
inline bool leads_to_state(const Edges& e, int k) { return edge_chance[e.kind][k] > 0 && e.target[k] >= 0; }

// One column per quantity solved for: the chance of each way out, and the
// spins on the way.
enum Column { Yes, No, None, Unresolved, Spins, columns };
using Values = std::array<double, columns>;

}  // namespace zarvell::exact
