#pragma once
// The order of one spin, written once for the simulator, live play and the
// exact analysis. First the stake: the stake of the phase is computed, the
// stop tests are asked of it, its chips go on the table, and it is deducted
// from the balance. Then, once the number is known, the outcome is settled,
// and after a red loss on zero half the stake comes back where the balance
// takes it. Each way of playing says what stops a stake, how its chips go
// on the table and where the number comes from; live play and the analysis
// ask their continue test between the two halves.
#include "rules/progression.hpp"

namespace zarvell::rules {

// The stake of a spin. False when `stops(run)` ends the run on the stake
// just computed: then nothing is placed or deducted. `place(run)` puts the
// chips on the table, with the balance from before the deduction.
template <class Number, class Multiplier, class Stops, class Place>
bool place_stake(Progression<Number>& run, Multiplier&& multiplier, Stops&& stops, Place&& place) {
    run.set_stake(multiplier);
    if (stops(run)) return false;
    place(run);
    run.deduct_stake();
    return true;
}

// Settles the spin: the outcome, then after a red loss on zero where the
// balance takes half back, half the stake back. `half_back()` and
// `on_zero()` are asked only after a red loss, in that order.
template <class Number, class Multiplier, class HalfBack, class OnZero>
Outcome settle_spin(Progression<Number>& run, bool bet_won, Multiplier&& multiplier, HalfBack&& half_back,
                    OnZero&& on_zero) {
    const Outcome outcome = run.settle(bet_won, multiplier);
    if (outcome == Outcome::RedLoss && half_back() && on_zero()) run.refund_on_zero();
    return outcome;
}

// A whole spin with nothing between its halves, at a table that gives
// nothing back on zero: `draw(phase)` says whether the bet of the phase wins.
// False when `stops(run)` ends the run on its stake.
template <class Number, class Multiplier, class Stops, class Draw>
bool play_spin(Progression<Number>& run, Multiplier&& multiplier, Stops&& stops, Draw&& draw) {
    if (!place_stake(run, multiplier, stops, [](const Progression<Number>&) {})) return false;
    const bool won = draw(run.phase());
    run.settle(won, multiplier);  // nothing comes back on zero
    return true;
}

}  // namespace zarvell::rules
