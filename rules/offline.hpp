#pragma once
// Offline play's own rules over the core: the simulator's continue test and
// its spin, the runs of an estimate and the candidates the base-unit search estimates. The
// strategy module's offline play and the exact analysis both read them from
// here, as live play's rules are read from live.hpp.
#include "rules/progression.hpp"
#include "rules/spin.hpp"

namespace zarvell::rules {

// Simulated runs per estimate; its percentage is then a whole number of
// hundredths.
inline constexpr long estimate_runs = 10000;

// The run goes on: the balance on or above the loss floor, and the target
// not reached.
template <class Number>
bool simulator_goes_on(const Progression<Number>& run) {
    return run.balance_holds_floor() && run.below_target();
}

// The simulator's one stop test on a stake: it would take the balance below
// the loss floor.
template <class Number>
bool simulator_stake_stops(const Progression<Number>& run) {
    return run.stake_breaks_floor();
}

// The simulator's continue test, then one spin with the number `draw(phase)`
// decides; false when the run ends.
template <class Number, class Multiplier, class Draw>
bool simulator_spin(Progression<Number>& run, Multiplier&& multiplier, Draw&& draw) {
    if (!simulator_goes_on(run)) return false;
    const auto stops = [](const Progression<Number>& r) { return simulator_stake_stops(r); };
    return play_spin(run, multiplier, stops, draw);
}

// A candidate the search estimates: it fits the goal, the balance and the
// loss limit, compared unrounded in this order, and it ends runs.
template <class Number>
bool search_eligible(const Number& base_unit, const Number& initial_balance, const Number& goal,
                     const Number& max_loss) {
    return less_equal(base_unit, goal) && less_equal(base_unit, initial_balance) &&
           less_equal(base_unit, max_loss) && base_unit_ends_runs(base_unit);
}

}  // namespace zarvell::rules
