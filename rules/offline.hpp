#pragma once
// Offline play's own rules over the core: the simulator's continue test, the
// runs of an estimate and the candidates the base-unit search estimates. The
// strategy module's offline play and the exact analysis both read them from
// here, as live play's rules are read from live.hpp.
#include "rules/progression.hpp"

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

// A candidate the search estimates: it fits the goal, the balance and the
// loss limit, compared unrounded in this order, and it ends runs.
template <class Number>
bool search_eligible(const Number& base_unit, const Number& initial_balance, const Number& goal,
                     const Number& max_loss) {
    return less_equal(base_unit, goal) && less_equal(base_unit, initial_balance) &&
           less_equal(base_unit, max_loss) && base_unit_ends_runs(base_unit);
}

}  // namespace zarvell::rules
