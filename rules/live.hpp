#pragma once
// Live play's own rules over the core: its continue test, the stop tests of a
// bet (the loss floor, then the table's maximum for the phase), and the one
// table at which the strategy's balance takes half back on zero (the order
// of a spin is spin.hpp's). The strategy module's live run and the exact analysis
// of live play both read them from here.
#include <string_view>

#include "rules/progression.hpp"
#include "rules/spin.hpp"

namespace zarvell::rules {

// The one table at which the strategy's balance takes half the red stake
// back when zero comes up: the strategy goes by the table's name, whatever
// the table's own rule for zero (TableRules) pays.
inline constexpr std::string_view refund_table = "French Roulette Taable";
constexpr bool balance_refunds_zero(std::string_view table) { return table == refund_table; }

// Where the host's max_bets(casino, table) holds each maximum a stake meets:
// each dozen's half against the dozen maximum, the red stake against the
// colour maximum.
inline constexpr int dozen_maximum_index = 5;
inline constexpr int color_maximum_index = 6;

// The run goes on: a margin of the stake computed last above the loss floor,
// and the target not reached.
template <class Number>
bool live_goes_on(const Progression<Number>& run) {
    return run.margin_holds_floor() && run.below_target();
}

// The stake just computed is not placed: it breaks the loss floor, or else
// exceeds the table's maximum (the red stake against the colour maximum,
// each dozen's half against the dozen maximum). `over_color(stake)` and
// `over_dozen(half)` say whether an amount exceeds that maximum; they are
// asked only when the loss floor holds.
template <class Number, class OverColor, class OverDozen>
bool live_stake_stops(const Progression<Number>& run, OverColor&& over_color, OverDozen&& over_dozen) {
    if (run.stake_breaks_floor()) return true;
    if (run.phase() == Phase::Red) return over_color(run.bet_amount());
    return over_dozen(run.half_stake());
}

}  // namespace zarvell::rules
