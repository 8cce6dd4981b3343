#pragma once
// What a live run can still expect from each state of its chain: the chance
// that the money at the table ends at the goal or above, its expected end,
// and the 5 % and 95 % points of it. A run in progress follows its chain
// spin by spin (the edge taken is the spin's number against the state's
// bet), so one solve serves every spin of the run.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "zarvell_lab/native/big_vector.hpp"
#include "zarvell_lab/native/chain.hpp"
#include "zarvell_lab/native/edges.hpp"

namespace zarvell::exact {

struct StateValues {
    // The chain: per state its edges (targets as in edges.hpp), the chips
    // its spin puts on the table, its balance, step and phase.
    BigVector<Edges> edges;
    BigVector<double> stakes;
    std::vector<Num> balances;
    std::vector<std::int32_t> steps;
    std::vector<std::uint8_t> phases;
    // Per state, then per end (index states + e for end e): the chance of
    // the goal, the expected change of the money at the end (from the
    // start), the chance to end within the limits, and the 5 % and 95 %
    // points of the change.
    std::vector<double> chance_goal, expected_change, ended, low, high;
    // Per state and end, the change of the run's own balance from the start
    // (at an end, with the stake left on the table deducted).
    std::vector<double> at;
    // Per state and end, what the table paid beyond the balance (or the
    // balance counted beyond the table): the money at the table is the
    // balance plus this, where the table's rule for zero is not the strategy's.
    std::vector<double> apart;
    std::size_t states = 0, ends = 0;
    // The points are those of the whole distribution, or (for chains too
    // large to hold it per state) of a coarser grid of it, which gives a
    // band at least as wide; none at all for the largest chains.
    bool band = false, band_exact = false;
};

// The values of a live run's states (live_chain.cpp). `goal_cents`: the
// goal above the start, in cents; `most_cells`: how many values of the
// distribution the solve may hold (states and ends times levels).
StateValues live_state_values(const Amounts& amounts, const Multiplier& multiplier, const LiveTable& table,
                              Protocol protocol, const Limits& limits, const Pacer& pace, double goal_cents,
                              std::size_t most_cells);

}  // namespace zarvell::exact
