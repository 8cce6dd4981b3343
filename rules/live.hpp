#pragma once
// Live play's own rules over the core: its continue test, the stop tests of a
// bet (the loss floor, then the table's maximum for the phase), and the zero
// refund of one table. The strategy module's live run and the exact analysis
// of live play both read them from here.
#include <string_view>

#include "rules/progression.hpp"

namespace zarvell::rules {

// The one table that gives half the red stake back when zero comes up.
inline constexpr std::string_view refund_table = "French Roulette Taable";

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

// Settles a live spin: the outcome, then after a red loss on zero at the
// refund table, half the stake back. `at_refund_table()` and `on_zero()`
// are asked only after a red loss, in that order.
template <class Number, class Multiplier, class AtRefundTable, class OnZero>
Outcome settle_live(Progression<Number>& run, bool bet_won, Multiplier&& multiplier, AtRefundTable&& at_refund_table,
                    OnZero&& on_zero) {
    const Outcome outcome = run.settle(bet_won, multiplier);
    if (outcome == Outcome::RedLoss && at_refund_table() && on_zero()) run.refund_on_zero();
    return outcome;
}

}  // namespace zarvell::rules
