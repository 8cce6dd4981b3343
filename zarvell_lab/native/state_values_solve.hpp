#pragma once
// The solve behind state_values.hpp. The values are solved backwards,
// component by component in Tarjan's order: a single state from the states
// it leads to, a cycle as a sparse system. The money at an end is its final balance plus what the table
// pays for the stake left on it.
#include <Eigen/SparseCore>
#include <Eigen/SparseLU>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "zarvell_lab/native/builder.hpp"
#include "zarvell_lab/native/components.hpp"
#include "zarvell_lab/native/state_values.hpp"

namespace zarvell::exact {

namespace detail {

// The changes of the money at the end, in cents, with their chances: the
// final balance, what the table paid beyond it, and what it pays for chips
// left on it.
inline std::vector<std::pair<double, double>> end_money(const EndInfo& end) {
    const double profit = std::round(end.profit * 100) + static_cast<double>(end.apart);
    if (end.left_kind == NoSpin || end.left == 0) return {{profit, 1.0}};
    std::vector<std::pair<double, double>> out;
    const double chips = std::round(end.left * 100);
    for (int k = 0; k < edges_per_state; ++k) {
        const double p = edge_chance[end.left_kind][k];
        if (p > 0) out.emplace_back(profit + pays_on_edge(end.left_kind, k, chips), p);
    }
    return out;
}

// The first grid level where the distribution function reaches `share`.
inline double point_of(const double* cdf, const std::vector<double>& grid, double share, bool upper) {
    constexpr double slack = 1e-12;
    for (std::size_t j = 0; j < grid.size(); ++j) {
        if (cdf[j] >= share - slack) {
            // Below it on a coarse grid, the point lies above the level before.
            return upper || j == 0 ? grid[j] : grid[j - 1];
        }
    }
    return grid.back();
}

}  // namespace detail

// As live_state_values, for any way of playing the rules.
template <class Policy, class Key = State>
StateValues state_values(const Run& start, const Policy& policy, const Multiplier& multiplier, const Limits& limits,
                         const Pacer& pace, double goal_cents, std::size_t most_cells) {
    StateValues out;
    Builder<Policy, Key> builder(start, policy, multiplier, limits, pace);
    if (!policy.goes_on(start)) {
        builder.end(start, Builder<Policy, Key>::stop_of(start));
    } else if (limits.max_states >= 1) {
        builder.build();
    }
    const std::size_t n = builder.size();
    const std::vector<EndInfo>& ends = builder.ends();
    out.states = n;
    out.ends = ends.size();
    out.balances.reserve(n);
    out.steps.reserve(n);
    out.phases.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (i % 4096 == 4095) pace();
        const Key& s = builder.states()[i];
        out.balances.push_back(s.balance());
        out.at.push_back(exact_difference(s.balance(), start.initial_balance()));
        out.apart.push_back(static_cast<double>(s.apart()) / 100);
        out.steps.push_back(static_cast<std::int32_t>(s.step()));
        out.phases.push_back(static_cast<std::uint8_t>(s.phase()));
    }
    for (const EndInfo& end : ends) {
        out.at.push_back(end.profit);
        out.apart.push_back(static_cast<double>(end.apart) / 100);
    }
    builder.drop_states();
    out.edges = builder.edges();
    out.stakes = builder.stakes();

    // The levels of the money at the ends, and the grid the band is solved on.
    std::vector<std::vector<std::pair<double, double>>> money;
    money.reserve(ends.size());
    std::vector<double> levels;
    for (const EndInfo& end : ends) {
        money.push_back(detail::end_money(end));
        for (const auto& [cents, p] : money.back()) levels.push_back(cents);
    }
    std::sort(levels.begin(), levels.end());
    levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
    const std::size_t rows = n + ends.size();
    std::vector<double> grid = levels;
    const std::size_t room = most_cells / std::max<std::size_t>(rows, 1);
    if (grid.size() > room) {
        grid.clear();
        if (room >= 16) {
            for (std::size_t g = 0; g < room; ++g) grid.push_back(levels[g * (levels.size() - 1) / (room - 1)]);
            grid.erase(std::unique(grid.begin(), grid.end()), grid.end());
        }
    }
    out.band = !grid.empty();
    out.band_exact = out.band && grid.size() == levels.size();
    // One row per state and end: chance of the goal, expected change, the
    // chance to end within the limits, and the distribution function on the grid.
    const std::size_t width = 3 + grid.size();
    BigVector<double> values;
    assign_paced(values, rows * width, 0.0, pace);
    const auto row = [&](std::size_t r) { return values.data() + r * width; };
    for (std::size_t e = 0; e < ends.size(); ++e) {
        double* v = row(n + e);
        for (const auto& [cents, p] : money[e]) {
            if (cents >= goal_cents) v[0] += p;
            v[1] += p * cents / 100;
            v[2] += p;
            for (std::size_t j = 0; j < grid.size(); ++j) {
                if (cents <= grid[j]) v[3 + j] += p;
            }
        }
    }
    // Where an edge leads, as a row; unresolved runs add nothing.
    const auto target_row = [n](std::int32_t t) -> std::ptrdiff_t {
        if (t >= 0) return t;
        if (t == to_unresolved) return -1;
        return static_cast<std::ptrdiff_t>(n) + end_of(t);
    };
    std::vector<std::int32_t> local;
    if (n > 0) {
        // Tarjan's order: every state after all those it leads to.
        for_each_component(out.edges, [&](const std::vector<std::int32_t>& members) {
            pace();
            if (members.size() == 1) {
                const auto i = static_cast<std::size_t>(members[0]);
                const Edges& e = out.edges[i];
                double* v = row(i);
                double stay = 0;
                for (int k = 0; k < edges_per_state; ++k) {
                    const double p = edge_chance[e.kind][k];
                    if (p == 0) continue;
                    const std::ptrdiff_t r = target_row(e.target[k]);
                    if (r < 0) continue;  // the unexplored part: no end, no money
                    if (static_cast<std::size_t>(r) == i) {
                        stay += p;
                        continue;
                    }
                    const double* t = row(static_cast<std::size_t>(r));
                    for (std::size_t c = 0; c < width; ++c) v[c] += p * t[c];
                }
                if (stay > 0) {
                    for (std::size_t c = 0; c < width; ++c) v[c] /= 1 - stay;
                }
                return;
            }
            // A cycle: (I - Q) X = B over its members, B from outside it.
            if (local.empty()) local.assign(n, -1);
            for (std::size_t li = 0; li < members.size(); ++li) local[static_cast<std::size_t>(members[li])] =
                static_cast<std::int32_t>(li);
            const auto m = static_cast<Eigen::Index>(members.size());
            std::vector<Eigen::Triplet<double, int>> entries;
            Eigen::MatrixXd b = Eigen::MatrixXd::Zero(m, static_cast<Eigen::Index>(width));
            for (std::size_t li = 0; li < members.size(); ++li) {
                pace();
                const int r0 = static_cast<int>(li);
                entries.emplace_back(r0, r0, 1.0);
                const Edges& e = out.edges[static_cast<std::size_t>(members[li])];
                for (int k = 0; k < edges_per_state; ++k) {
                    const double p = edge_chance[e.kind][k];
                    if (p == 0) continue;
                    const std::ptrdiff_t r = target_row(e.target[k]);
                    if (r < 0) continue;
                    if (e.target[k] >= 0 && local[static_cast<std::size_t>(e.target[k])] >= 0) {
                        entries.emplace_back(r0, local[static_cast<std::size_t>(e.target[k])], -p);
                        continue;
                    }
                    const double* t = row(static_cast<std::size_t>(r));
                    for (std::size_t c = 0; c < width; ++c) b(r0, static_cast<Eigen::Index>(c)) += p * t[c];
                }
            }
            Eigen::SparseMatrix<double, Eigen::ColMajor, int> a(m, m);
            a.setFromTriplets(entries.begin(), entries.end());
            Eigen::SparseLU<Eigen::SparseMatrix<double, Eigen::ColMajor, int>, Eigen::COLAMDOrdering<int>> lu;
            lu.analyzePattern(a);
            lu.factorize(a);
            if (lu.info() != Eigen::Success) {
                if (lu.lastErrorMessage().find("MEMORY") != std::string::npos) throw std::bad_alloc();
                throw std::runtime_error("sparse LU factorisation of a cycle failed");
            }
            Eigen::MatrixXd x = lu.solve(b);
            x += lu.solve(Eigen::MatrixXd(b - a * x));  // one step of refinement
            for (std::size_t li = 0; li < members.size(); ++li) {
                double* v = row(static_cast<std::size_t>(members[li]));
                for (std::size_t c = 0; c < width; ++c) v[c] = x(static_cast<Eigen::Index>(li), static_cast<Eigen::Index>(c));
                local[static_cast<std::size_t>(members[li])] = -1;
            }
        }, pace);
    }
    out.chance_goal.resize(rows);
    out.ended.resize(rows);
    out.expected_change.resize(rows);
    out.low.assign(rows, std::nan(""));
    out.high.assign(rows, std::nan(""));
    for (std::size_t r = 0; r < rows; ++r) {
        if (r % 4096 == 4095) pace();
        const double* v = row(r);
        out.chance_goal[r] = std::clamp(v[0], 0.0, 1.0);
        out.expected_change[r] = v[1];
        out.ended[r] = std::clamp(v[2], 0.0, 1.0);
        if (out.band) {
            out.low[r] = detail::point_of(v + 3, grid, 0.05, out.band_exact) / 100;
            out.high[r] = detail::point_of(v + 3, grid, 0.95, true) / 100;
        }
    }
    return out;
}

}  // namespace zarvell::exact
