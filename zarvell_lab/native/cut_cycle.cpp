#include "zarvell_lab/native/cut_cycle.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

namespace zarvell::exact {
namespace {

// Rows of a sweep between calls of the pacer.
constexpr std::size_t pace_rows = 16384;

// The cycle in its own numbering: the states off step 0 first, in an order
// where every edge between them leads forwards, then the step-0 states.
class CutCycle {
public:
    CutCycle(const std::vector<Edges>& edges, const std::vector<std::int32_t>& members,
             std::vector<std::int32_t>& local, const Pacer& pace)
        : edges_(edges), members_(members), local_(local), pace_(pace) {}

    // Numbers the states, or leaves `local` as it was and returns false.
    bool order() {
        const std::size_t m = members_.size();
        for (std::size_t li = 0; li < m; ++li) {
            paced(li);
            cut_ += edges_[static_cast<std::size_t>(members_[li])].at_step_zero ? 1 : 0;
        }
        if (cut_ == 0 || cut_ > most_cut_states) return false;
        acyclic_ = m - cut_;
        for (std::size_t li = 0; li < m; ++li) {
            paced(li);
            local_[static_cast<std::size_t>(members_[li])] = static_cast<std::int32_t>(li);
        }
        const auto is_cut = [&](std::size_t li) { return edges_[static_cast<std::size_t>(members_[li])].at_step_zero; };
        // Kahn's order of the states off step 0; a state it cannot place
        // lies on a cycle that avoids step 0.
        std::vector<std::int32_t> waiting(m, 0);
        const auto each_inner_edge = [&](std::size_t li, auto&& visit) {
            const Edges& e = edges_[static_cast<std::size_t>(members_[li])];
            for (int k = 0; k < edges_per_state; ++k) {
                if (!leads_to_state(e, k)) continue;
                const std::int32_t t = local_[static_cast<std::size_t>(e.target[k])];
                if (t >= 0 && !is_cut(static_cast<std::size_t>(t))) visit(static_cast<std::size_t>(t));
            }
        };
        for (std::size_t li = 0; li < m; ++li) {
            paced(li);
            if (!is_cut(li)) each_inner_edge(li, [&](std::size_t t) { ++waiting[t]; });
        }
        global_.reserve(m);
        for (std::size_t li = 0; li < m; ++li) {
            if (!is_cut(li) && waiting[li] == 0) global_.push_back(members_[li]);
        }
        for (std::size_t next = 0; next < global_.size(); ++next) {
            paced(next);
            const auto li = static_cast<std::size_t>(local_[static_cast<std::size_t>(global_[next])]);
            each_inner_edge(li, [&](std::size_t t) {
                if (--waiting[t] == 0) global_.push_back(members_[t]);
            });
        }
        if (global_.size() != acyclic_) {
            for (const std::int32_t g : members_) local_[static_cast<std::size_t>(g)] = -1;
            return false;
        }
        for (std::size_t li = 0; li < m; ++li) {
            if (is_cut(li)) global_.push_back(members_[li]);
        }
        for (std::size_t p = 0; p < m; ++p) {
            paced(p);
            local_[static_cast<std::size_t>(global_[p])] = static_cast<std::int32_t>(p);
        }
        links_.resize(m);
        for (std::size_t p = 0; p < m; ++p) {
            paced(p);
            const Edges& e = edges_[static_cast<std::size_t>(global_[p])];
            links_[p].kind = e.kind;
            for (int k = 0; k < edges_per_state; ++k) {
                links_[p].to[k] = leads_to_state(e, k) ? local_[static_cast<std::size_t>(e.target[k])] : -1;
            }
        }
        return true;
    }

    void solve(std::vector<double>& visits) {
        factorise();
        const std::size_t m = members_.size();
        std::vector<double> b(m);
        for (std::size_t p = 0; p < m; ++p) b[p] = visits[static_cast<std::size_t>(global_[p])];
        std::vector<double> y = solved(b);
        // One step of refinement takes the residual to the rounding level.
        std::vector<double> residual = b;
        for (std::size_t p = 0; p < m; ++p) {
            paced(p);
            push(p, y[p], [&](std::size_t t, double flow) { residual[t] += flow; });
        }
        for (std::size_t p = 0; p < m; ++p) residual[p] -= y[p];
        const std::vector<double> correction = solved(residual);
        for (std::size_t p = 0; p < m; ++p) visits[static_cast<std::size_t>(global_[p])] = y[p] + correction[p];
    }

private:
    void paced(std::size_t row) const {
        if (row % pace_rows == pace_rows - 1) pace_();
    }

    // `v` as `size` zeros, written a part at a time between calls of the pacer.
    void zeroed(std::vector<double>& v, std::size_t size) const {
        v.clear();
        v.reserve(size);
        for (std::size_t at = 0; at < size; at += 64 * pace_rows) {
            pace_();
            v.resize(std::min(size, at + 64 * pace_rows), 0.0);
        }
    }

    struct Link {
        std::int32_t to[edges_per_state];  // local numbers; -1 outside the cycle
        Kind kind;
    };

    // Calls visit(t, chance * amount) along the links of state p.
    template <class Visit>
    void push(std::size_t p, double amount, Visit&& visit) const {
        const Link& link = links_[p];
        for (int k = 0; k < edges_per_state; ++k) {
            if (link.to[k] >= 0) visit(static_cast<std::size_t>(link.to[k]), edge_chance[link.kind][k] * amount);
        }
    }

    // Pushes `width` flows at once through the states off step 0, in
    // order: w holds what reaches each of them (row-major, `width` columns),
    // `out` gathers what reaches each step-0 state. A row is final when its
    // turn comes, as all its inflow comes from earlier rows; `clear`
    // empties each row once it is passed on.
    template <std::size_t width, bool clear>
    void sweep(std::vector<double>& w, std::vector<double>& out, std::size_t from) {
        for (std::size_t p = from; p < acyclic_; ++p) {
            paced(p);
            double* row = &w[p * width];
            bool any = false;
            for (std::size_t j = 0; j < width; ++j) any = any || row[j] != 0;
            if (!any) continue;
            const Link& link = links_[p];
            for (int k = 0; k < edges_per_state; ++k) {
                const std::int32_t t = link.to[k];
                if (t < 0) continue;
                const double c = edge_chance[link.kind][k];
                const auto ti = static_cast<std::size_t>(t);
                double* into = ti < acyclic_ ? &w[ti * width] : &out[(ti - acyclic_) * width];
                for (std::size_t j = 0; j < width; ++j) into[j] += c * row[j];
            }
            if constexpr (clear) std::fill(row, row + width, 0.0);
        }
    }

    // I - R over the step-0 states, where R[t][s] is the flow that one
    // visit of s sends back to t through the rest of the cycle; then its
    // LU factorisation with partial pivoting, in place.
    void factorise() {
        constexpr std::size_t width = 8;
        const std::size_t f = cut_;
        zeroed(lu_, f * f);
        std::vector<double> w, out(f * width, 0.0);
        zeroed(w, acyclic_ * width);
        for (std::size_t first = 0; first < f; first += width) {
            pace_();
            std::size_t from = acyclic_;
            for (std::size_t j = 0; j < width && first + j < f; ++j) {
                push(acyclic_ + first + j, 1.0, [&](std::size_t t, double flow) {
                    if (t < acyclic_) {
                        w[t * width + j] += flow;
                        from = std::min(from, t);
                    } else {
                        out[(t - acyclic_) * width + j] += flow;
                    }
                });
            }
            sweep<width, true>(w, out, from);
            for (std::size_t t = 0; t < f; ++t) {
                for (std::size_t j = 0; j < width && first + j < f; ++j) lu_[t * f + first + j] = -out[t * width + j];
            }
            std::fill(out.begin(), out.end(), 0.0);
        }
        for (std::size_t t = 0; t < f; ++t) lu_[t * f + t] += 1.0;
        pivot_.resize(f);
        for (std::size_t k = 0; k < f; ++k) {
            pace_();
            std::size_t best = k;
            for (std::size_t i = k + 1; i < f; ++i) {
                if (std::abs(lu_[i * f + k]) > std::abs(lu_[best * f + k])) best = i;
            }
            pivot_[k] = best;
            if (best != k) std::swap_ranges(&lu_[k * f], &lu_[k * f] + f, &lu_[best * f]);
            const double* top = &lu_[k * f];
            for (std::size_t i = k + 1; i < f; ++i) {
                double* row = &lu_[i * f];
                const double l = row[k] / top[k];
                row[k] = l;
                if (l == 0) continue;
                for (std::size_t j = k + 1; j < f; ++j) row[j] -= l * top[j];
            }
        }
    }

    // The factorised system applied to g, in place.
    void solve_cut(std::vector<double>& g) const {
        const std::size_t f = cut_;
        for (std::size_t k = 0; k < f; ++k) {
            std::swap(g[k], g[pivot_[k]]);
            for (std::size_t i = k + 1; i < f; ++i) g[i] -= lu_[i * f + k] * g[k];
        }
        for (std::size_t k = f; k-- > 0;) {
            double sum = g[k];
            for (std::size_t j = k + 1; j < f; ++j) sum -= lu_[k * f + j] * g[j];
            g[k] = sum / lu_[k * f + k];
        }
    }

    // y with (I - Q)^T y = b over the cycle, both in the local numbering.
    std::vector<double> solved(const std::vector<double>& b) {
        std::vector<double> w(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(acyclic_)), g(cut_, 0.0);
        sweep<1, false>(w, g, 0);
        for (std::size_t t = 0; t < cut_; ++t) g[t] += b[acyclic_ + t];
        solve_cut(g);
        std::copy(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(acyclic_), w.begin());
        for (std::size_t s = 0; s < cut_; ++s) {
            push(acyclic_ + s, g[s], [&](std::size_t t, double flow) {
                if (t < acyclic_) w[t] += flow;
            });
        }
        std::vector<double> back_to_cut(cut_, 0.0);
        sweep<1, false>(w, back_to_cut, 0);
        w.insert(w.end(), g.begin(), g.end());
        return w;
    }

    const std::vector<Edges>& edges_;
    const std::vector<std::int32_t>& members_;
    std::vector<std::int32_t>& local_;
    const Pacer& pace_;
    std::size_t cut_ = 0, acyclic_ = 0;
    std::vector<std::int32_t> global_;  // local number -> state
    std::vector<Link> links_;
    std::vector<double> lu_;
    std::vector<std::size_t> pivot_;
};

}  // namespace

bool solve_cycle_by_cut(const std::vector<Edges>& edges, const std::vector<std::int32_t>& members,
                        std::vector<std::int32_t>& local, std::vector<double>& visits, const Pacer& pace) {
    CutCycle cycle(edges, members, local, pace);
    if (!cycle.order()) return false;
    cycle.solve(visits);
    return true;
}

}  // namespace zarvell::exact
