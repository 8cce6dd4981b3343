#pragma once
// One cycle of the chain solved through the states where it can be cut.
#include <cstdint>
#include <vector>

#include "zarvell_lab/native/chain.hpp"
#include "zarvell_lab/native/edges.hpp"

namespace zarvell::exact {

// The most cut states the dense system over them may have (128 MB).
constexpr std::size_t most_cut_states = 4096;

// Solves (I - Q)^T y = b over the cycle `members`, where y_i is the
// expected visits of member i and b_i its inflow from outside the cycle,
// taken from `visits` and replaced there by y. Without its states at step
// 0 the cycle falls apart into states that a run passes at most once, in
// an order the search finds; the flow from each step-0 state back to the
// step-0 states is pushed through them, which gives a dense system over
// the step-0 states alone, solved by Gaussian elimination. Every part
// calls `pace` now and then. `local` is scratch of one entry per state of
// the chain, -1 outside the call. Returns false, with `visits` as it was,
// when the cycle has more than `most_cut_states` states at step 0 or
// without them still holds a cycle.
bool solve_cycle_by_cut(const std::vector<Edges>& edges, const std::vector<std::int32_t>& members,
                        std::vector<std::int32_t>& local, std::vector<double>& visits, const Pacer& pace);

}  // namespace zarvell::exact
