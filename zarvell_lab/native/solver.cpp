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
#include "zarvell_lab/native/cut_cycle.hpp"

namespace zarvell::exact {
namespace {

using Sparse = Eigen::SparseMatrix<double, Eigen::ColMajor, int>;
using Triplets = std::vector<Eigen::Triplet<double, int>>;

// Solves (I - Q)^T y = b over one cycle, with one step of refinement,
// which takes the residual to the rounding level.
Eigen::VectorXd solve_cycle_system(const Triplets& entries, Eigen::Index m, const Eigen::VectorXd& b) {
    Sparse a(m, m);
    a.setFromTriplets(entries.begin(), entries.end());
    Eigen::SparseLU<Sparse, Eigen::COLAMDOrdering<int>> lu;
    lu.analyzePattern(a);
    lu.factorize(a);
    if (lu.info() != Eigen::Success) throw std::runtime_error("sparse LU factorisation of a cycle failed");
    Eigen::VectorXd solution = lu.transpose().solve(b);
    const Eigen::VectorXd residual = b - a.transpose() * solution;
    solution += lu.transpose().solve(residual);
    return solution;
}

// One solve, forwards: y = e_0 + Q^T y gives the expected visits of every
// state from the start, one strongly connected component at a time in
// topological order (the reverse of Tarjan's), so all the inflow a
// component gets from outside is final before it is solved. Every figure
// of the report follows from the visits: an end's chance is the flow into
// it, the spins are the visits to states that spin. Single states are
// solved directly; cycles with a sparse LU factorisation. I - Q is
// nonsingular: every state has a losing edge to a higher step, so from
// every state some end (or the unexplored part past the step limit) is
// reachable, and no cycle can hold a run for ever.
class Solver {
public:
    Solver(const std::vector<Edges>& edges, const std::vector<EndInfo>& ends, Analysis& report, const Pacer& pace)
        : edges_(edges), ends_(ends), report_(report), pace_(pace) {}

    void solve() {
        order_.reserve(edges_.size());
        for_each_component(edges_, [this](const std::vector<std::int32_t>& members) {
            pace(members.size());
            components_.push_back(static_cast<std::int32_t>(order_.size()));
            order_.insert(order_.end(), members.begin(), members.end());
            if (members.size() > 1) {
                ++report_.cycles;
                report_.largest_cycle = std::max(report_.largest_cycle, members.size());
            }
        }, pace_);
        components_.push_back(static_cast<std::int32_t>(order_.size()));
        // Holds each state's inflow until its component is solved, then its visits.
        visits_.assign(edges_.size(), 0.0);
        end_chance_.assign(ends_.size(), 0.0);
        if (!edges_.empty()) visits_[0] = 1.0;
        std::vector<std::int32_t> members;
        for (std::size_t c = components_.size() - 1; c-- > 0;) {
            members.assign(order_.begin() + components_[c], order_.begin() + components_[c + 1]);
            pace(members.size());
            if (members.size() == 1) {
                const auto i = static_cast<std::size_t>(members[0]);
                visits_[i] /= 1 - stay(i);
                pass_on(i);
            } else {
                solve_cycle(members);
                for (const std::int32_t i : members) {
                    pace(1);
                    pass_on(static_cast<std::size_t>(i));
                }
                release(members);
            }
        }
        std::vector<std::int32_t>().swap(order_);
        std::vector<std::int32_t>().swap(components_);
        std::vector<std::int32_t>().swap(local_);
    }

    const std::vector<double>& end_chances() const { return end_chance_; }
    double unresolved() const { return unresolved_; }
    double spins() const { return spins_; }

    // With the residual r = e_0 + Q^T ŷ - ŷ of the computed visits, the
    // error of the flow into an end is r^T h, where h is the chance to
    // reach that end from each state: the h of all ends and of the
    // unexplored part are at least 0 and sum to 1 in every state, so |r|_1
    // bounds the errors of all those flows together. The residual gets
    // slack for its own rounding, each flow for its sum's, and all for the
    // chances 18/37... being doubles. Returns that bound.
    double flow_error() {
        constexpr double eps = std::numeric_limits<double>::epsilon();
        std::vector<double> into(edges_.size(), 0.0);
        std::vector<std::int32_t> incoming(edges_.size(), 0);
        if (!into.empty()) into[0] = 1.0;
        std::vector<std::int32_t> end_terms(ends_.size(), 0);
        std::int32_t unresolved_terms = 0;
        for (std::size_t i = 0; i < edges_.size(); ++i) {
            if (i % pace_interval == pace_interval - 1) pace_();
            const Edges& e = edges_[i];
            for (int k = 0; k < edges_per_state; ++k) {
                const double p = edge_chance[e.kind][k];
                const std::int32_t t = e.target[k];
                if (p == 0) continue;
                if (t >= 0) {
                    into[static_cast<std::size_t>(t)] += p * visits_[i];
                    ++incoming[static_cast<std::size_t>(t)];
                } else if (t == to_unresolved) {
                    ++unresolved_terms;
                } else {
                    ++end_terms[static_cast<std::size_t>(end_of(t))];
                }
            }
        }
        // Each inflow is a sum of its incoming edges, rounded at every term.
        double forward_residual = 0, inflow_slack = 0;
        for (std::size_t i = 0; i < edges_.size(); ++i) {
            if (i % pace_interval == pace_interval - 1) pace_();
            forward_residual += std::abs(into[i] - visits_[i]);
            inflow_slack += (incoming[i] + 4) * eps * into[i];
        }
        // Each flow into an end is a sum of its terms, rounded at every one.
        double flow_sums = (unresolved_terms + 4) * eps * unresolved_;
        for (std::size_t e = 0; e < ends_.size(); ++e) flow_sums += (end_terms[e] + 4) * eps * end_chance_[e];
        const auto states = static_cast<double>(edges_.size());
        return (forward_residual + inflow_slack + flow_sums) * (1 + 4 * eps * states);
    }

private:
    void pace(std::size_t work) {
        done_ += work;
        if (done_ < pace_interval) return;
        done_ = 0;
        pace_();
    }

    double stay(std::size_t i) const {
        double p = 0;
        const Edges& e = edges_[i];
        for (int k = 0; k < edges_per_state; ++k) {
            if (e.target[k] == static_cast<std::int32_t>(i)) p += edge_chance[e.kind][k];
        }
        return p;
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
        if (local_.empty()) local_.assign(edges_.size(), -1);
        if (solve_cycle_by_cut(edges_, members, local_, visits_, pace_)) return;
        using Dense = Eigen::VectorXd;
        const auto m = static_cast<Eigen::Index>(members.size());
        const Triplets entries = cycle_entries(members);
        Dense b(m);
        for (std::size_t li = 0; li < members.size(); ++li) {
            b(static_cast<Eigen::Index>(li)) = visits_[static_cast<std::size_t>(members[li])];
        }
        const Dense solution = solve_cycle_system(entries, m, b);
        for (std::size_t li = 0; li < members.size(); ++li) {
            visits_[static_cast<std::size_t>(members[li])] = solution(static_cast<Eigen::Index>(li));
        }
    }

    // Hands state i's visits on along its edges, to later components and
    // ends (the members of a cycle being solved are marked in local_).
    void pass_on(std::size_t i) {
        const Edges& e = edges_[i];
        if (e.kind != NoSpin) spins_ += visits_[i];
        for (int k = 0; k < edges_per_state; ++k) {
            const double flow = edge_chance[e.kind][k] * visits_[i];
            const std::int32_t t = e.target[k];
            if (flow == 0) continue;
            if (t >= 0) {
                const auto ti = static_cast<std::size_t>(t);
                if (ti != i && (local_.empty() || local_[ti] < 0)) visits_[ti] += flow;
            } else if (t == to_unresolved) {
                unresolved_ += flow;
            } else {
                end_chance_[static_cast<std::size_t>(end_of(t))] += flow;
            }
        }
    }

    static constexpr std::size_t pace_interval = 4096;

    const std::vector<Edges>& edges_;
    const std::vector<EndInfo>& ends_;
    Analysis& report_;
    const Pacer& pace_;
    std::vector<std::int32_t> local_;
    // The components in Tarjan's order: members of component c are
    // order_[components_[c]] up to order_[components_[c + 1]].
    std::vector<std::int32_t> order_, components_;
    std::vector<double> visits_, end_chance_;
    double unresolved_ = 0, spins_ = 0;
    std::size_t done_ = 0;
};

}  // namespace

std::vector<double> solve(const std::vector<Edges>& edges, const std::vector<EndInfo>& ends, Analysis& report,
                          const Pacer& pace) {
    Solver solver(edges, ends, report, pace);
    solver.solve();
    const std::vector<double>& chances = solver.end_chances();
    double largest_profit = 0;
    for (std::size_t e = 0; e < ends.size(); ++e) {
        const EndInfo& end = ends[e];
        report.labels[static_cast<std::size_t>(end.label)] += chances[e];
        report.expected_left += chances[e] * end.left;
        report.expected_profit += chances[e] * end.profit;
        largest_profit = std::max(largest_profit, std::abs(end.profit));
    }
    // A chance is never below 0 or above 1, whatever the rounding of the solve.
    const auto chance = [](double c) { return std::clamp(c, 0.0, 1.0); };
    for (double& label : report.labels) label = chance(label);
    report.unresolved = chance(solver.unresolved());
    report.expected_spins = solver.spins();
    // A label's chance and the expectations are sums of one term per end,
    // each profit rounded once from its exact value.
    constexpr double eps = std::numeric_limits<double>::epsilon();
    const double flows = solver.flow_error();
    const double sums = (static_cast<double>(ends.size()) + 4) * eps * (1 + flows);
    report.error_bound = std::isfinite(flows) ? flows + sums : std::numeric_limits<double>::infinity();
    report.profit_error = report.error_bound * largest_profit;
    return chances;
}

}  // namespace zarvell::exact
