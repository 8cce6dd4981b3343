#pragma once
// The chain's edges: how each transient state is left, and with what chance.
#include <array>
#include <cstdint>

#include "rules/table.hpp"

namespace zarvell::exact {

// How a transient state is left: its stake fails a stop test or stays on
// the table unsettled (no spin, one edge), one spin of the red or of the
// two-dozen bet (a win, then a loss), or a red spin where zero settles
// apart from the other losing numbers (a win, a loss off zero, zero).
enum Kind : std::uint8_t { NoSpin = 0, RedSpin = 1, DozensSpin = 2, RedSpinZeroApart = 3 };
constexpr int edges_per_state = 3;
// Edge k of a spin: a win, a loss, and zero when it settles apart.
constexpr int win_edge = 0, zero_edge = 2;

// How edge k of a spin lands for the bet on the table.
constexpr rules::Landing landing_of(int k) {
    return k == win_edge ? rules::Landing::Win : k == zero_edge ? rules::Landing::Zero : rules::Landing::Loss;
}
// The bet a spin of `kind` is on, and the rule for zero it is spun by.
constexpr rules::Phase phase_of(Kind kind) { return kind == DozensSpin ? rules::Phase::Dozens : rules::Phase::Red; }
constexpr rules::TableRules rules_of(Kind kind) { return {kind == RedSpinZeroApart}; }
// What the table pays for `cents` on a spin of `kind`, on its edge k.
template <class Cents>
Cents pays_on_edge(Kind kind, int k, Cents cents) {
    return rules_of(kind).pays(phase_of(kind), landing_of(k), cents);
}

// Chances of the edges of each kind, from the table sets' share of the wheel.
constexpr double share_of_wheel(int numbers) { return numbers / static_cast<double>(rules::wheel_size); }
constexpr int red_wins = rules::winning_numbers(rules::Phase::Red);
constexpr int dozens_win = rules::winning_numbers(rules::Phase::Dozens);
constexpr int zeros = 1;
constexpr double edge_chance[4][edges_per_state] = {
    {1.0, 0.0, 0.0},
    {share_of_wheel(red_wins), share_of_wheel(rules::wheel_size - red_wins), 0.0},
    {share_of_wheel(dozens_win), share_of_wheel(rules::wheel_size - dozens_win), 0.0},
    {share_of_wheel(red_wins), share_of_wheel(rules::wheel_size - red_wins - zeros), share_of_wheel(zeros)},
};

// Edge targets below zero are ends of the run: the unexplored part, or one
// of the ends in the chain's list of ends.
constexpr std::int32_t to_unresolved = -1;
constexpr std::int32_t to_end(std::int32_t end) { return -2 - end; }
constexpr std::int32_t end_of(std::int32_t target) { return -2 - target; }

struct Edges {
    std::int32_t target[edges_per_state];
    Kind kind;
    // The state is at step 0. Only a reset takes a run back to a lower
    // step, and a reset goes to step 0, so every cycle of the chain passes
    // through such a state: the solver cuts the cycles there.
    bool at_step_zero = false;
};

// Whether edge k can be taken and leads to a transient state.
inline bool leads_to_state(const Edges& e, int k) { return edge_chance[e.kind][k] > 0 && e.target[k] >= 0; }

// Why a run stopped: its balance reached the goal, the loss limit stopped
// it (the continue test's margin or a stake below the loss floor), or a
// stake above the table's maximum.
enum class Stop : std::uint8_t { Goal = 0, LossLimit = 1, TableLimit = 2 };

// A way a run ends: its label (an index into the caller's label set), its
// final balance, the stake it leaves on the table unsettled and the kind of
// spin the table gives that stake (NoSpin when there is none), why it
// stopped, and the cents the table paid beyond the balance on the way.
struct EndInfo {
    int label;
    double profit;  // final balance less the initial balance
    double left;
    Kind left_kind = NoSpin;
    Stop stop = Stop::Goal;
    std::int64_t apart = 0;
};

}  // namespace zarvell::exact
