#include "zarvell_lab/native/solver.hpp"

#include <Eigen/SparseCore>
#include <Eigen/SparseLU>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

#include "zarvell_lab/native/components.hpp"
#include "zarvell_lab/native/cut_cycle.hpp"

namespace zarvell::exact {
namespace {

using Sparse = Eigen::SparseMatrix<double, Eigen::ColMajor, int>;
using Triplets = std::vector<Eigen::Triplet<double, int>>;

// Solves (I - Q) x = b over one cycle, or (I - Q)^T y = b, with one step of
// refinement, which takes the residual to the rounding level. For the
// cycles the cut does not suit; it runs without the pacer.
Eigen::VectorXd solve_cycle_system(const Triplets& entries, Eigen::Index m, const Eigen::VectorXd& b,
                                   bool transposed) {
    Sparse a(m, m);
    a.setFromTriplets(entries.begin(), entries.end());
    Eigen::SparseLU<Sparse, Eigen::COLAMDOrdering<int>> lu;
    lu.analyzePattern(a);
    lu.factorize(a);
    if (lu.info() != Eigen::Success) {
        // Eigen reports memory it could not get as a failed factorisation.
        if (lu.lastErrorMessage().find("MEMORY") != std::string::npos) throw std::bad_alloc();
        throw std::runtime_error("sparse LU factorisation of a cycle failed");
    }
    const auto solved = [&](const Eigen::VectorXd& rhs) -> Eigen::VectorXd {
        if (transposed) return lu.transpose().solve(rhs);
        return lu.solve(rhs);
    };
    Eigen::VectorXd solution = solved(b);
    const Eigen::VectorXd residual =
        transposed ? Eigen::VectorXd(b - a.transpose() * solution) : Eigen::VectorXd(b - a * solution);
    solution += solved(residual);
    return solution;
}

// Two solves, one strongly connected component at a time. Forwards, in
// topological order (the reverse of Tarjan's), y = e_0 + Q^T y gives the
// expected visits of every state from the start, so all the inflow a
// component gets from outside is final before it is solved; every figure
// of the report follows from the visits: an end's chance is the flow into
// it, the spins are the visits to states that spin, the chips staked are
// visits times stakes. Backwards, in Tarjan's order during the search,
// t = s + Q t gives the spins to go from every state, whose largest value
// bounds the errors of the chips staked. Single states are solved
// directly; cycles through their step-0 states (cut_cycle.hpp), else with
// a sparse LU factorisation. I - Q is nonsingular: every state has a
// losing edge to a higher step, so from every state some end (or the
// unexplored part past the step limit) is reachable, and no cycle can hold
// a run for ever.
class Solver {
public:
    Solver(const BigVector<Edges>& edges, const std::vector<EndInfo>& ends, const BigVector<double>& stakes,
           Analysis& report, const Pacer& pace, std::size_t max_factorised)
        : edges_(edges), ends_(ends), stakes_(stakes), report_(report), pace_(pace),
          max_factorised_(max_factorised) {}

    void solve() {
        order_.reserve(edges_.size());
        assign_paced(spins_to_go_, edges_.size(), 0.0, pace_);
        for_each_component(edges_, [this](const std::vector<std::int32_t>& members) {
            pace(members.size());
            components_.push_back(static_cast<std::int32_t>(order_.size()));
            order_.insert(order_.end(), members.begin(), members.end());
            if (members.size() == 1) {
                const auto i = static_cast<std::size_t>(members[0]);
                spins_to_go_[i] = backward_value(i) / (1 - stay(i));
                return;
            }
            ++report_.cycles;
            report_.largest_cycle = std::max(report_.largest_cycle, members.size());
            backward_cycle(members);
        }, pace_);
        components_.push_back(static_cast<std::int32_t>(order_.size()));
        measure_spins_to_go();
        // Holds each state's inflow until its component is solved, then its
        // visits; in the memory of the spins to go, whose pages the system
        // need not clear again.
        visits_.swap(spins_to_go_);
        assign_paced(visits_, edges_.size(), 0.0, pace_);
        end_chance_.assign(ends_.size(), 0.0);
        if (!edges_.empty()) visits_[0] = 1.0;
        std::vector<std::int32_t> members;
        std::size_t cycle = cycles_.size();
        for (std::size_t c = components_.size() - 1; c-- > 0;) {
            ask_ahead(static_cast<std::size_t>(components_[c]));
            members.assign(order_.begin() + components_[c], order_.begin() + components_[c + 1]);
            pace(members.size());
            if (members.size() == 1) {
                const auto i = static_cast<std::size_t>(members[0]);
                visits_[i] /= 1 - stay(i);
                pass_on(i);
                continue;
            }
            forward_cycle(members, std::move(cycles_[--cycle]));
            for (const std::int32_t i : members) {
                pace(1);
                pass_on(static_cast<std::size_t>(i));
            }
            release(members);
        }
        BigVector<std::int32_t>().swap(components_);
        BigVector<std::int32_t>().swap(local_);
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
    // chances 18/37... being doubles. Returns that bound, and sets the
    // bound of the chips staked: their error r^T (I-Q)^-1 s is at most
    // |r|_1 N times the largest stake, where N = ||(I-Q)^-1|| is one more
    // than the most spins to go t at most; t̂ is itself computed, so with
    // its residual rho, N <= (1 + max t̂) / (1 - rho).
    double flow_error() {
        constexpr double eps = std::numeric_limits<double>::epsilon();
        const double spins_residual = spins_residual_, most_spins = most_spins_;
        BigVector<double> into;
        // Counted in the memory of the order of the components, done with.
        BigVector<std::int32_t> incoming;
        incoming.swap(order_);
        assign_paced(into, edges_.size(), 0.0, pace_);
        assign_paced(incoming, edges_.size(), std::int32_t{0}, pace_);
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
        const double slack = 8 * eps;
        const double rho = spins_residual + slack * (1 + most_spins);
        const double largest_stake = stakes_.empty() ? 0 : *std::max_element(stakes_.begin(), stakes_.end());
        double most_staked = 0;
        for (const double staked : report_.staked) most_staked = std::max(most_staked, staked);
        if (rho < 0.5) {
            const double visits = (1 + most_spins) / (1 - rho) * (1 + 4 * eps);
            const double end_sums = (states + 4) * eps;
            report_.staked_error =
                (forward_residual + inflow_slack) * visits * largest_stake + end_sums * most_staked;
        } else {
            report_.staked_error = std::numeric_limits<double>::infinity();
        }
        return (forward_residual + inflow_slack + flow_sums) * (1 + 4 * eps * states);
    }

private:
    void pace(std::size_t work) {
        done_ += work;
        if (done_ < pace_interval) return;
        done_ = 0;
        pace_();
    }

    // The forward solve takes the states from the end of order_ to its
    // start: the edges of the states a little ahead of `at`, then what
    // those edges read and write, are asked for ahead of their turn. Far
    // enough ahead for a chain of millions, whose states lie all over its
    // memory: each state reads and writes up to five lines of it.
    void ask_ahead(std::size_t at) const noexcept {
        constexpr std::size_t far = 48, near = 24;
        if (at >= far) prefetch(&edges_[static_cast<std::size_t>(order_[at - far])]);
        if (at < near) return;
        const auto i = static_cast<std::size_t>(order_[at - near]);
        prefetch(&visits_[i]);
        prefetch(&stakes_[i]);
        const Edges& e = edges_[i];
        for (int k = 0; k < edges_per_state; ++k) {
            if (e.target[k] >= 0) prefetch(&visits_[static_cast<std::size_t>(e.target[k])]);
        }
    }

    double stay(std::size_t i) const {
        double p = 0;
        const Edges& e = edges_[i];
        for (int k = 0; k < edges_per_state; ++k) {
            if (e.target[k] == static_cast<std::int32_t>(i)) p += edge_chance[e.kind][k];
        }
        return p;
    }

    // The largest residual of the spins to go and the most of them, which
    // is all the error bounds need of them: their room serves the forward solve.
    void measure_spins_to_go() {
        for (std::size_t i = 0; i < edges_.size(); ++i) {
            if (i % pace_interval == pace_interval - 1) pace_();
            spins_residual_ = std::max(spins_residual_, std::abs(backward_value(i, true) - spins_to_go_[i]));
            most_spins_ = std::max(most_spins_, spins_to_go_[i]);
        }
    }

    // s_i + (Q t)_i over state i's edges to states solved already: the
    // states outside the cycle being solved (marked in local_) and other
    // than i itself, unless `all`.
    double backward_value(std::size_t i, bool all = false) const {
        const Edges& e = edges_[i];
        double acc = e.kind != NoSpin ? 1 : 0;
        for (int k = 0; k < edges_per_state; ++k) {
            if (!leads_to_state(e, k)) continue;
            const auto t = static_cast<std::size_t>(e.target[k]);
            if (!all && (t == i || (!local_.empty() && local_[t] >= 0))) continue;
            acc += edge_chance[e.kind][k] * spins_to_go_[t];
        }
        return acc;
    }

    // The entries of I - Q over a cycle, in the members' local numbering,
    // which stays marked in local_ until release().
    Triplets cycle_entries(const std::vector<std::int32_t>& members) {
        for (std::size_t li = 0; li < members.size(); ++li) {
            pace(1);
            local_[static_cast<std::size_t>(members[li])] = static_cast<std::int32_t>(li);
        }
        Triplets entries;
        entries.reserve(4 * members.size());
        for (std::size_t li = 0; li < members.size(); ++li) {
            pace(1);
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
        for (const std::int32_t i : members) {
            pace(1);
            local_[static_cast<std::size_t>(i)] = -1;
        }
    }

    // The spins to go over a cycle; the cut cycle is kept for the forward solve.
    void backward_cycle(const std::vector<std::int32_t>& members) {
        if (local_.empty()) assign_paced(local_, edges_.size(), std::int32_t{-1}, pace_);
        auto cycle = std::make_unique<CutCycle>(edges_, pace_);
        if (cycle->prepare(members, local_)) {
            cycle->mark(local_, true);
            std::vector<double> c;
            c.reserve(cycle->size());
            for (std::size_t p = 0; p < cycle->size(); ++p) {
                pace(1);
                c.push_back(backward_value(cycle->state(p)));
            }
            const std::vector<double> t = cycle->backwards(c);
            for (std::size_t p = 0; p < t.size(); ++p) {
                pace(1);
                spins_to_go_[cycle->state(p)] = t[p];
            }
            cycle->mark(local_, false);
            cycles_.push_back(std::move(cycle));
            return;
        }
        // The factorisation cannot be stopped once it runs: one larger than
        // the caller allows is refused before it starts, and the pacer runs
        // on either side of it.
        if (members.size() > max_factorised_) {
            throw TooLargeToFactorise("a cycle of " + std::to_string(members.size()) +
                                      " states that only a sparse factorisation solves, more than the " +
                                      std::to_string(max_factorised_) + " a stoppable analysis factorises at once");
        }
        const auto m = static_cast<Eigen::Index>(members.size());
        const Triplets entries = cycle_entries(members);
        Eigen::VectorXd c(m);
        for (std::size_t li = 0; li < members.size(); ++li) {
            pace(1);
            c(static_cast<Eigen::Index>(li)) = backward_value(static_cast<std::size_t>(members[li]));
        }
        pace_();
        const Eigen::VectorXd t = solve_cycle_system(entries, m, c, false);
        pace_();
        for (std::size_t li = 0; li < members.size(); ++li) {
            pace(1);
            spins_to_go_[static_cast<std::size_t>(members[li])] = t(static_cast<Eigen::Index>(li));
        }
        release(members);
        cycles_.push_back(nullptr);
    }

    // The visits over a cycle, from its inflow; leaves its members marked in local_.
    void forward_cycle(const std::vector<std::int32_t>& members, std::unique_ptr<CutCycle> cycle) {
        if (cycle != nullptr) {
            std::vector<double> b;
            b.reserve(cycle->size());
            for (std::size_t p = 0; p < cycle->size(); ++p) {
                pace(1);
                b.push_back(visits_[cycle->state(p)]);
            }
            const std::vector<double> y = cycle->forwards(b);
            for (std::size_t p = 0; p < y.size(); ++p) {
                pace(1);
                visits_[cycle->state(p)] = y[p];
            }
            cycle->mark(local_, true);
            return;
        }
        const auto m = static_cast<Eigen::Index>(members.size());
        const Triplets entries = cycle_entries(members);
        Eigen::VectorXd b(m);
        for (std::size_t li = 0; li < members.size(); ++li) {
            pace(1);
            b(static_cast<Eigen::Index>(li)) = visits_[static_cast<std::size_t>(members[li])];
        }
        pace_();
        const Eigen::VectorXd solution = solve_cycle_system(entries, m, b, true);
        pace_();
        for (std::size_t li = 0; li < members.size(); ++li) {
            pace(1);
            visits_[static_cast<std::size_t>(members[li])] = solution(static_cast<Eigen::Index>(li));
        }
    }

    // Hands state i's visits on along its edges, to later components and
    // ends (the members of a cycle being solved are marked in local_), and
    // counts the spins and the chips its spin stakes.
    void pass_on(std::size_t i) {
        const Edges& e = edges_[i];
        if (e.kind != NoSpin) spins_ += visits_[i];
        report_.staked[e.kind] += visits_[i] * stakes_[i];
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

    const BigVector<Edges>& edges_;
    const std::vector<EndInfo>& ends_;
    const BigVector<double>& stakes_;
    Analysis& report_;
    const Pacer& pace_;
    const std::size_t max_factorised_;
    BigVector<std::int32_t> local_;
    // The components in Tarjan's order: members of component c are
    // order_[components_[c]] up to order_[components_[c + 1]].
    BigVector<std::int32_t> order_, components_;
    // The cycles in Tarjan's order as the backward solve left them (none
    // where the cut does not suit).
    std::vector<std::unique_ptr<CutCycle>> cycles_;
    BigVector<double> spins_to_go_, visits_;
    std::vector<double> end_chance_;
    double unresolved_ = 0, spins_ = 0, spins_residual_ = 0, most_spins_ = 0;
    std::size_t done_ = 0;
};

}  // namespace

std::vector<double> solve(const BigVector<Edges>& edges, const std::vector<EndInfo>& ends,
                          const BigVector<double>& stakes, Analysis& report, const Pacer& pace,
                          std::size_t max_factorised) {
    Solver solver(edges, ends, stakes, report, pace, max_factorised);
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
