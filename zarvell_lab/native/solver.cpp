#include "zarvell_lab/native/solver.hpp"

#include <Eigen/SparseCore>
#include <Eigen/SparseLU>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "zarvell_lab/native/components.hpp"

namespace zarvell::exact {
namespace {

using Sparse = Eigen::SparseMatrix<double, Eigen::ColMajor, int>;
using Triplets = std::vector<Eigen::Triplet<double, int>>;

// Solves (I - Q) over one cycle: A x = b backwards, A^T y = b forwards
// (through the factorisation of A, whose ordering suits the chain).
template <class Dense>
Dense solve_cycle_system(const Triplets& entries, Eigen::Index m, const Dense& b, bool transposed) {
    Sparse a(m, m);
    a.setFromTriplets(entries.begin(), entries.end());
    Eigen::SparseLU<Sparse, Eigen::COLAMDOrdering<int>> lu;
    lu.analyzePattern(a);
    lu.factorize(a);
    if (lu.info() != Eigen::Success) throw std::runtime_error("sparse LU factorisation of a cycle failed");
    const auto solved = [&](const Dense& rhs) -> Dense {
        if (transposed) return lu.transpose().solve(rhs);
        return lu.solve(rhs);
    };
    Dense solution = solved(b);
    // One step of refinement takes the residual to the rounding level.
    const Dense residual = transposed ? Dense(b - a.transpose() * solution) : Dense(b - a * solution);
    solution += solved(residual);
    return solution;
}

// Two solves, one strongly connected component at a time. Backwards, in
// reverse topological order (Tarjan's order), x = b + Q x gives from every
// state the chance of each label and the expectations, so every value a
// component needs from outside is final. Forwards, in topological order,
// y = e_0 + Q^T y gives the expected visits of every state from the start,
// and with them the chance of every end. Single states are solved
// directly; cycles with a sparse LU factorisation. I - Q is nonsingular:
// every state has a losing edge to a higher step, so from every state some
// end (or the unexplored part past the step limit) is reachable, and no
// cycle can hold a run for ever.
class Solver {
public:
    Solver(const std::vector<Edges>& edges, const std::vector<EndInfo>& ends, const std::vector<double>& stakes,
           Analysis& report, const Pacer& pace)
        : edges_(edges), ends_(ends), stakes_(stakes), report_(report), pace_(pace), x_(edges.size()),
          local_(edges.size(), -1) {}

    void solve() {
        for_each_component(edges_, [this](const std::vector<std::int32_t>& members) {
            pace(members.size());
            components_.push_back(static_cast<std::int32_t>(order_.size()));
            order_.insert(order_.end(), members.begin(), members.end());
            if (members.size() == 1) {
                solve_single(static_cast<std::size_t>(members[0]));
            } else {
                solve_cycle(members);
            }
        });
        components_.push_back(static_cast<std::int32_t>(order_.size()));
        inflow_.assign(edges_.size(), 0.0);
        visits_.assign(edges_.size(), 0.0);
        end_chance_.assign(ends_.size(), 0.0);
        if (!edges_.empty()) inflow_[0] = 1.0;
        for (std::size_t c = components_.size() - 1; c-- > 0;) {
            const auto first = order_.begin() + components_[c], last = order_.begin() + components_[c + 1];
            const std::vector<std::int32_t> members(first, last);
            pace(members.size());
            if (members.size() == 1) {
                forward_single(static_cast<std::size_t>(members[0]));
            } else {
                forward_cycle(members);
            }
            for (const std::int32_t i : members) pass_on(static_cast<std::size_t>(i));
        }
    }

    const Values& at(std::size_t i) const { return x_[i]; }
    const std::vector<double>& end_chances() const { return end_chance_; }

    // Bounds on |x - x̂| from the residual r = b + Qx̂ - x̂: I - Q is a
    // nonsingular M-matrix, so |x - x̂| <= N ||r|| with N = ||(I-Q)^-1||,
    // the most visits to transient states from any state: one more than the
    // most spins t at most. t̂ is itself computed, so with its residual rho,
    // N <= (1 + max t̂) / (1 - rho). Forwards, with the residual
    // r' = e_0 + Q^T ŷ - ŷ, the error of an end's chance is r'^T h, where h
    // is the chance to reach that end from each state, at most 1: so
    // |r'|_1 bounds it, for every end and for all of them together. The
    // residuals get slack for their own rounding and the sums theirs, and
    // all for the chances 18/37... being doubles.
    void bound_errors() const {
        constexpr double eps = std::numeric_limits<double>::epsilon();
        double residual = 0, spins_residual = 0, most_spins = 0, profit_residual = 0, largest_profit = 0;
        std::vector<double> into(edges_.size(), 0.0);
        std::vector<std::int32_t> incoming(edges_.size(), 0);
        if (!into.empty()) into[0] = 1.0;
        for (std::size_t i = 0; i < edges_.size(); ++i) {
            const Values r = right_side(i, true);
            for (int c = Label0; c <= Unresolved; ++c) residual = std::max(residual, std::abs(r[c] - x_[i][c]));
            spins_residual = std::max(spins_residual, std::abs(r[Spins] - x_[i][Spins]));
            profit_residual = std::max(profit_residual, std::abs(r[Profit] - x_[i][Profit]));
            most_spins = std::max(most_spins, x_[i][Spins]);
            const Edges& e = edges_[i];
            for (int k = 0; k < edges_per_state; ++k) {
                const double p = edge_chance[e.kind][k];
                if (p == 0) continue;
                if (e.target[k] >= 0) {
                    into[static_cast<std::size_t>(e.target[k])] += p * visits_[i];
                    ++incoming[static_cast<std::size_t>(e.target[k])];
                }
                if (e.target[k] < to_unresolved) {
                    largest_profit = std::max(largest_profit, std::abs(ends_[end_of(e.target[k])].profit));
                }
            }
        }
        // Each inflow is a sum of its incoming edges, rounded at every term.
        double forward_residual = 0, inflow_slack = 0;
        for (std::size_t i = 0; i < edges_.size(); ++i) {
            forward_residual += std::abs(into[i] - visits_[i]);
            inflow_slack += (incoming[i] + 4) * eps * into[i];
        }
        const double slack = 8 * eps;
        const double rho = spins_residual + slack * (1 + most_spins);
        if (!(rho < 0.5)) {
            report_.error_bound = report_.profit_error = std::numeric_limits<double>::infinity();
            return;
        }
        const double visits = (1 + most_spins) / (1 - rho) * (1 + 4 * eps);
        const double chances = visits * (residual + slack);
        // An end's chance is a sum of at most one term per state.
        const auto states = static_cast<double>(edges_.size());
        const double end_sums = (states + 4) * eps;
        const double ends = (forward_residual + inflow_slack + end_sums) * (1 + 4 * eps * states);
        report_.error_bound = std::max(chances, ends);
        report_.profit_error = visits * (profit_residual + slack * largest_profit);
        // The chips staked are visits times stakes: the visits' error, r'^T (I-Q)^-1,
        // is at most |r'|_1 N, times the largest stake, and each sum rounds its terms.
        const double largest_stake = stakes_.empty() ? 0 : *std::max_element(stakes_.begin(), stakes_.end());
        double most_staked = 0;
        for (const double staked : report_.staked) most_staked = std::max(most_staked, staked);
        report_.staked_error = (forward_residual + inflow_slack) * visits * largest_stake + end_sums * most_staked;
    }

private:
    void pace(std::size_t work) {
        done_ += work;
        if (done_ < pace_interval) return;
        done_ = 0;
        pace_();
    }

    // b + Q x over the edges of state i, skipping states of the
    // component being solved unless `all`.
    Values right_side(std::size_t i, bool all) const {
        Values acc{};
        const Edges& e = edges_[i];
        if (e.kind != NoSpin) acc[Spins] = 1;
        for (int k = 0; k < edges_per_state; ++k) {
            const double p = edge_chance[e.kind][k];
            const std::int32_t t = e.target[k];
            if (p == 0) continue;
            if (t == to_unresolved) {
                acc[Unresolved] += p;
            } else if (t < 0) {
                const EndInfo& end = ends_[end_of(t)];
                acc[Label0 + end.label] += p;
                acc[Left] += p * end.left;
                acc[Profit] += p * end.profit;
            } else {
                const auto ti = static_cast<std::size_t>(t);
                if (!all && (ti == i || local_[ti] >= 0)) continue;
                for (int c = 0; c < columns; ++c) acc[c] += p * x_[ti][c];
            }
        }
        return acc;
    }

    double stay(std::size_t i) const {
        double p = 0;
        const Edges& e = edges_[i];
        for (int k = 0; k < edges_per_state; ++k) {
            if (e.target[k] == static_cast<std::int32_t>(i)) p += edge_chance[e.kind][k];
        }
        return p;
    }

    void solve_single(std::size_t i) {
        const Values acc = right_side(i, false);
        const double keep = stay(i);
        for (int c = 0; c < columns; ++c) x_[i][c] = acc[c] / (1 - keep);
    }

    // The entries of I - Q over a cycle, in the members' local numbering.
    Triplets cycle_entries(const std::vector<std::int32_t>& members) {
        for (std::size_t li = 0; li < members.size(); ++li) {
            local_[static_cast<std::size_t>(members[li])] = static_cast<std::int32_t>(li);
        }
        Triplets entries;
        entries.reserve(4 * members.size());
        for (std::size_t li = 0; li < members.size(); ++li) {
            const int row = static_cast<int>(li);
            entries.emplace_back(row, row, 1.0);
            const Edges& e = edges_[static_cast<std::size_t>(members[li])];
            for (int k = 0; k < edges_per_state; ++k) {
                if (!leads_to_state(e, k)) continue;
                const std::int32_t lt = local_[static_cast<std::size_t>(e.target[k])];
                if (lt >= 0) entries.emplace_back(row, lt, -edge_chance[e.kind][k]);
            }
        }
        return entries;
    }

    void release(const std::vector<std::int32_t>& members) {
        for (const std::int32_t i : members) local_[static_cast<std::size_t>(i)] = -1;
    }

    void solve_cycle(const std::vector<std::int32_t>& members) {
        using Dense = Eigen::Matrix<double, Eigen::Dynamic, columns>;
        const auto m = static_cast<Eigen::Index>(members.size());
        const Triplets entries = cycle_entries(members);
        Dense b(m, static_cast<Eigen::Index>(columns));
        for (std::size_t li = 0; li < members.size(); ++li) {
            const Values acc = right_side(static_cast<std::size_t>(members[li]), false);
            for (int c = 0; c < columns; ++c) b(static_cast<Eigen::Index>(li), c) = acc[c];
        }
        const Dense solution = solve_cycle_system(entries, m, b, false);
        for (std::size_t li = 0; li < members.size(); ++li) {
            for (int c = 0; c < columns; ++c) {
                x_[static_cast<std::size_t>(members[li])][c] = solution(static_cast<Eigen::Index>(li), c);
            }
        }
        release(members);
        ++report_.cycles;
        report_.largest_cycle = std::max(report_.largest_cycle, members.size());
    }

    void forward_single(std::size_t i) { visits_[i] = inflow_[i] / (1 - stay(i)); }

    void forward_cycle(const std::vector<std::int32_t>& members) {
        using Dense = Eigen::VectorXd;
        const auto m = static_cast<Eigen::Index>(members.size());
        const Triplets entries = cycle_entries(members);
        Dense b(m);
        for (std::size_t li = 0; li < members.size(); ++li) {
            b(static_cast<Eigen::Index>(li)) = inflow_[static_cast<std::size_t>(members[li])];
        }
        const Dense solution = solve_cycle_system(entries, m, b, true);
        for (std::size_t li = 0; li < members.size(); ++li) {
            visits_[static_cast<std::size_t>(members[li])] = solution(static_cast<Eigen::Index>(li));
        }
        release(members);
    }

    // Hands state i's visits on along its edges, to later components and ends,
    // and counts the chips its spin stakes.
    void pass_on(std::size_t i) {
        const Edges& e = edges_[i];
        report_.staked[e.kind] += visits_[i] * stakes_[i];
        for (int k = 0; k < edges_per_state; ++k) {
            const double flow = edge_chance[e.kind][k] * visits_[i];
            const std::int32_t t = e.target[k];
            if (flow == 0) continue;
            if (t >= 0) {
                inflow_[static_cast<std::size_t>(t)] += flow;
            } else if (t != to_unresolved) {
                end_chance_[static_cast<std::size_t>(end_of(t))] += flow;
            }
        }
    }

    static constexpr std::size_t pace_interval = 4096;

    const std::vector<Edges>& edges_;
    const std::vector<EndInfo>& ends_;
    const std::vector<double>& stakes_;
    Analysis& report_;
    const Pacer& pace_;
    std::vector<Values> x_;
    std::vector<std::int32_t> local_;
    // The components in Tarjan's order: members of component c are
    // order_[components_[c]] up to order_[components_[c + 1]].
    std::vector<std::int32_t> order_, components_;
    std::vector<double> inflow_, visits_, end_chance_;
    std::size_t done_ = 0;
};

}  // namespace

std::vector<double> solve(const std::vector<Edges>& edges, const std::vector<EndInfo>& ends,
                          const std::vector<double>& stakes, Analysis& report, const Pacer& pace) {
    Solver solver(edges, ends, stakes, report, pace);
    solver.solve();
    const Values& x = solver.at(0);
    // A chance is never below 0 or above 1, whatever the rounding of the
    // solve; and with no way into the unexplored part, there is none of it.
    const auto chance = [](double c) { return std::clamp(c, 0.0, 1.0); };
    for (int l = 0; l < labels; ++l) report.labels[static_cast<std::size_t>(l)] = chance(x[Label0 + l]);
    const bool fully_explored = std::none_of(edges.begin(), edges.end(), [](const Edges& e) {
        for (int k = 0; k < edges_per_state; ++k) {
            if (edge_chance[e.kind][k] > 0 && e.target[k] == to_unresolved) return true;
        }
        return false;
    });
    report.unresolved = fully_explored ? 0.0 : chance(x[Unresolved]);
    report.expected_spins = x[Spins];
    report.expected_left = x[Left];
    report.expected_profit = x[Profit];
    solver.bound_errors();
    return solver.end_chances();
}

}  // namespace zarvell::exact
