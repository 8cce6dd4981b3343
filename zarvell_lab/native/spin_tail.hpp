#pragma once
// How long a run lasts: the chance that it settles more than a given number
// of spins, from its chain spin by spin (the chance still in the chain's
// states after that many spins, at states that spin again).
#include <cstdint>
#include <vector>

#include "zarvell_lab/native/builder.hpp"
#include "zarvell_lab/native/chain.hpp"
#include "zarvell_lab/native/edges.hpp"

namespace zarvell::exact {

template <class Policy>
double spins_beyond(const Run& start, const Policy& policy, const Multiplier& multiplier, const Limits& limits,
                    const Pacer& pace, std::int64_t spins) {
    if (!policy.goes_on(start) || limits.max_states < 1) return 0.0;
    Builder builder(start, policy, multiplier, limits, pace);
    builder.build();
    const BigVector<Edges>& edges = builder.edges();
    const std::size_t n = builder.size();
    // Runs that reach the unexplored part count as ending there: a lower bound.
    std::vector<double> now(n, 0.0), next(n, 0.0);
    now[0] = 1;
    for (std::int64_t k = 0; k < spins; ++k) {
        pace();
        std::fill(next.begin(), next.end(), 0.0);
        for (std::size_t i = 0; i < n; ++i) {
            if (now[i] == 0) continue;
            const Edges& e = edges[i];
            for (int j = 0; j < edges_per_state; ++j) {
                if (e.kind != NoSpin && leads_to_state(e, j)) {
                    next[static_cast<std::size_t>(e.target[j])] += now[i] * edge_chance[e.kind][j];
                }
            }
        }
        now.swap(next);
    }
    double longer = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (edges[i].kind != NoSpin) longer += now[i];
    }
    return longer;
}

// The chance that a live run settles more than `spins` spins (live_chain.cpp).
double live_spins_beyond(const Amounts& amounts, const Multiplier& multiplier, const LiveTable& table,
                         Protocol protocol, const Limits& limits, const Pacer& pace, std::int64_t spins);

}  // namespace zarvell::exact
