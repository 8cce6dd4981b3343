#include "zarvell_lab/native/solver.hpp"

#include <Eigen/SparseCore>
#include <Eigen/SparseLU>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>

#include "zarvell_lab/native/components.hpp"

namespace zarvell::exact {
namespace {

Column column_of(std::int32_t end) {
    switch (end) {
        case to_yes: return Yes;
        case to_no: return No;
        case to_none: return None;
        default: return Unresolved;
    }
}

// Solves x = b + Q x, one strongly connected component at a time in reverse
// topological order (Tarjan's order), so every value a component needs from
// outside is final. Single states are solved directly; cycles with a sparse
// LU factorisation. I - Q is nonsingular: every state has a losing edge to
// a higher step, so from every state some end (or the unexplored part past
// the step limit) is reachable, and no cycle can hold a run for ever.
class Solver {
public:
    Solver(const std::vector<Edges>& edges, Analysis& report)
        : edges_(edges), report_(report), x_(edges.size()) {}

    void solve() {
        for_each_component(edges_, [this](const std::vector<std::int32_t>& members) {
            if (members.size() == 1) {
                solve_single(static_cast<std::size_t>(members[0]));
            } else {
                solve_cycle(members);
            }
        });
    }

    const Values& at(std::size_t i) const { return x_[i]; }

    // A bound on |x - x̂| for every chance, from the residual r = b + Qx̂ - x̂:
    // I - Q is a nonsingular M-matrix, so |x - x̂| <= N ||r|| with
    // N = ||(I-Q)^-1||, the most visits to transient states from any state:
    // one more than the most spins t at most. t̂ is itself computed, so with
    // its residual rho, N <= (1 + max t̂) / (1 - rho). The residuals get slack
    // for their own rounding, and for the chances 18/37... being doubles.
    double error_bound() const {
        constexpr double eps = std::numeric_limits<double>::epsilon();
        double residual = 0, spins_residual = 0, most_spins = 0;
        for (std::size_t i = 0; i < edges_.size(); ++i) {
            const Values r = right_side(i, true);
            for (int c = Yes; c <= Unresolved; ++c) residual = std::max(residual, std::abs(r[c] - x_[i][c]));
            spins_residual = std::max(spins_residual, std::abs(r[Spins] - x_[i][Spins]));
            most_spins = std::max(most_spins, x_[i][Spins]);
        }
        const double slack = 8 * eps;
        const double rho = spins_residual + slack * (1 + most_spins);
        if (!(rho < 0.5)) return std::numeric_limits<double>::infinity();
        const double visits = (1 + most_spins) / (1 - rho);
        return visits * (residual + slack) * (1 + 4 * eps);
    }

private:
    // b + Q x over the edges of state i, skipping states of the
    // component being solved unless `all`.
    Values right_side(std::size_t i, bool all, const std::vector<std::int32_t>* local = nullptr) const {
        Values acc{};
        const Edges& e = edges_[i];
        if (e.kind != StakeFails) acc[Spins] = 1;
        for (int k = 0; k < 2; ++k) {
            const double p = edge_chance[e.kind][k];
            const std::int32_t t = e.target[k];
            if (p == 0) continue;
            if (t < 0) {
                acc[column_of(t)] += p;
                continue;
            }
            const auto ti = static_cast<std::size_t>(t);
            if (!all && (ti == i || (local != nullptr && (*local)[ti] >= 0))) continue;
            for (int c = 0; c < columns; ++c) acc[c] += p * x_[ti][c];
        }
        return acc;
    }

    void solve_single(std::size_t i) {
        const Values acc = right_side(i, false);
        double stay = 0;
        const Edges& e = edges_[i];
        for (int k = 0; k < 2; ++k) {
            if (e.target[k] == static_cast<std::int32_t>(i)) stay += edge_chance[e.kind][k];
        }
        for (int c = 0; c < columns; ++c) x_[i][c] = acc[c] / (1 - stay);
    }

    void solve_cycle(const std::vector<std::int32_t>& members) {
        using Sparse = Eigen::SparseMatrix<double, Eigen::ColMajor, int>;
        using Dense = Eigen::Matrix<double, Eigen::Dynamic, columns>;
        const auto m = static_cast<Eigen::Index>(members.size());
        if (local_.empty()) local_.assign(edges_.size(), -1);
        for (std::size_t li = 0; li < members.size(); ++li) {
            local_[static_cast<std::size_t>(members[li])] = static_cast<std::int32_t>(li);
        }
        std::vector<Eigen::Triplet<double, int>> entries;
        entries.reserve(3 * members.size());
        Dense b(m, static_cast<Eigen::Index>(columns));
        for (std::size_t li = 0; li < members.size(); ++li) {
            const auto i = static_cast<std::size_t>(members[li]);
            const int row = static_cast<int>(li);
            entries.emplace_back(row, row, 1.0);
            const Values acc = right_side(i, false, &local_);
            for (int c = 0; c < columns; ++c) b(row, c) = acc[c];
            const Edges& e = edges_[i];
            for (int k = 0; k < 2; ++k) {
                if (!leads_to_state(e, k)) continue;
                const std::int32_t lt = local_[static_cast<std::size_t>(e.target[k])];
                if (lt >= 0) entries.emplace_back(row, lt, -edge_chance[e.kind][k]);
            }
        }
        Sparse a(m, m);
        a.setFromTriplets(entries.begin(), entries.end());
        Eigen::SparseLU<Sparse, Eigen::COLAMDOrdering<int>> lu;
        lu.analyzePattern(a);
        lu.factorize(a);
        if (lu.info() != Eigen::Success) throw std::runtime_error("sparse LU factorisation of a cycle failed");
        Dense solution = lu.solve(b);
        // One step of refinement takes the residual to the rounding level.
        const Dense residual = b - a * solution;
        solution += lu.solve(residual);
        for (std::size_t li = 0; li < members.size(); ++li) {
            const auto i = static_cast<std::size_t>(members[li]);
            for (int c = 0; c < columns; ++c) x_[i][c] = solution(static_cast<Eigen::Index>(li), c);
            local_[i] = -1;
        }
        ++report_.cycles;
        report_.largest_cycle = std::max(report_.largest_cycle, members.size());
    }

    const std::vector<Edges>& edges_;
    Analysis& report_;
    std::vector<Values> x_;
    std::vector<std::int32_t> local_;
};

}  // namespace

void solve(const std::vector<Edges>& edges, Analysis& report) {
    Solver solver(edges, report);
    solver.solve();
    const Values& x = solver.at(0);
    report.yes = x[Yes];
    report.no = x[No];
    report.none = x[None];
    report.unresolved = x[Unresolved];
    report.expected_spins = x[Spins];
    report.error_bound = solver.error_bound();
}

}  // namespace zarvell::exact
