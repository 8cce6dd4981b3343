#pragma once
// Solves the built chain for the chance of each end and the expectations on the way.
#include <cstddef>
#include <vector>

#include "zarvell_lab/native/big_vector.hpp"
#include "zarvell_lab/native/chain.hpp"
#include "zarvell_lab/native/edges.hpp"

namespace zarvell::exact {

// Fills the chances, the expectations, the error bounds and the cycle
// figures of `report` for a run that starts in state 0, and returns the
// chance of each of `ends`. `stakes` holds the chips each state's spin puts
// on the table, summed by kind of spin into `report.staked`. A cycle that
// needs a sparse factorisation of more than `max_factorised` states throws
// TooLargeToFactorise before it starts.
std::vector<double> solve(const BigVector<Edges>& edges, const std::vector<EndInfo>& ends,
                          const BigVector<double>& stakes, Analysis& report, const Pacer& pace,
                          std::size_t max_factorised);

}  // namespace zarvell::exact
