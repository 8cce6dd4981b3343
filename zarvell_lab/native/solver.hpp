#pragma once
// Solves the built chain for the chance of each end and the spins on the way.
#include <vector>

#include "zarvell_lab/native/chain.hpp"
#include "zarvell_lab/native/edges.hpp"

namespace zarvell::exact {

// Fills the chances, the expected spins, the error bound and the cycle
// figures of `report` for a run that starts in state 0.
void solve(const std::vector<Edges>& edges, Analysis& report);

}  // namespace zarvell::exact
