#include "zarvell_lab/native/cut_cycle.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

namespace zarvell::exact {
namespace {

// Rows of a loop between calls of the pacer; of the dense system, whose
// rows hold up to a few thousand entries each, fewer.
constexpr std::size_t pace_rows = 4096;
constexpr std::size_t pace_dense_rows = 256;

}  // namespace

bool CutCycle::prepare(const std::vector<std::int32_t>& members, BigVector<std::int32_t>& local) {
    if (!order(members, local)) return false;
    mark(local, false);
    factorise();
    return true;
}

void CutCycle::mark(BigVector<std::int32_t>& local, bool on) const {
    for (std::size_t p = 0; p < global_.size(); ++p) {
        paced(p);
        local[state(p)] = on ? static_cast<std::int32_t>(p) : -1;
    }
}

void CutCycle::paced(std::size_t row) const {
    if (row % pace_rows == pace_rows - 1) pace_();
}

// `v` as `size` zeros, written a part at a time between calls of the pacer:
// millions of them take a while to touch.
// The first `size` entries of `from` into `into`, a part at a time between
// calls of the pacer, as `zeroed` writes.
void CutCycle::copied(const std::vector<double>& from, std::size_t size, std::vector<double>& into) const {
    into.clear();
    into.reserve(size);
    for (std::size_t at = 0; at < size; at += 64 * pace_rows) {
        pace_();
        const std::size_t end = std::min(size, at + 64 * pace_rows);
        into.insert(into.end(), from.begin() + static_cast<std::ptrdiff_t>(at),
                    from.begin() + static_cast<std::ptrdiff_t>(end));
    }
}

template <class Vector>
void CutCycle::zeroed(Vector& v, std::size_t size) const {
    v.clear();
    v.reserve(size);
    for (std::size_t at = 0; at < size; at += 64 * pace_rows) {
        pace_();
        v.resize(std::min(size, at + 64 * pace_rows), typename Vector::value_type{});
    }
}

bool CutCycle::order(const std::vector<std::int32_t>& members, BigVector<std::int32_t>& local) {
    const std::size_t m = members.size();
    const auto is_cut = [&](std::size_t li) { return edges_[static_cast<std::size_t>(members[li])].at_step_zero; };
    for (std::size_t li = 0; li < m; ++li) {
        paced(li);
        cut_ += is_cut(li) ? 1 : 0;
    }
    if (cut_ == 0 || cut_ > most_cut_states) return false;
    acyclic_ = m - cut_;
    for (std::size_t li = 0; li < m; ++li) {
        paced(li);
        local[static_cast<std::size_t>(members[li])] = static_cast<std::int32_t>(li);
    }
    // Kahn's order of the states off step 0; a state it cannot place lies
    // on a cycle that avoids step 0.
    std::vector<std::int32_t> waiting;
    zeroed(waiting, m);
    const auto each_inner_edge = [&](std::size_t li, auto&& visit) {
        const Edges& e = edges_[static_cast<std::size_t>(members[li])];
        for (int k = 0; k < edges_per_state; ++k) {
            if (!leads_to_state(e, k)) continue;
            const std::int32_t t = local[static_cast<std::size_t>(e.target[k])];
            if (t >= 0 && !is_cut(static_cast<std::size_t>(t))) visit(static_cast<std::size_t>(t));
        }
    };
    for (std::size_t li = 0; li < m; ++li) {
        paced(li);
        if (!is_cut(li)) each_inner_edge(li, [&](std::size_t t) { ++waiting[t]; });
    }
    global_.reserve(m);
    for (std::size_t li = 0; li < m; ++li) {
        paced(li);
        if (!is_cut(li) && waiting[li] == 0) global_.push_back(members[li]);
    }
    for (std::size_t next = 0; next < global_.size(); ++next) {
        paced(next);
        const auto li = static_cast<std::size_t>(local[static_cast<std::size_t>(global_[next])]);
        each_inner_edge(li, [&](std::size_t t) {
            if (--waiting[t] == 0) global_.push_back(members[t]);
        });
    }
    if (global_.size() != acyclic_) {
        for (std::size_t li = 0; li < m; ++li) {
            paced(li);
            local[static_cast<std::size_t>(members[li])] = -1;
        }
        return false;
    }
    for (std::size_t li = 0; li < m; ++li) {
        paced(li);
        if (is_cut(li)) global_.push_back(members[li]);
    }
    mark(local, true);
    links_.resize(m);
    for (std::size_t p = 0; p < m; ++p) {
        paced(p);
        const Edges& e = edges_[state(p)];
        links_[p].kind = e.kind;
        for (int k = 0; k < edges_per_state; ++k) {
            links_[p].to[k] = leads_to_state(e, k) ? local[static_cast<std::size_t>(e.target[k])] : -1;
        }
    }
    return true;
}

// Calls visit(t, chance * amount) along the links of state p.
template <class Visit>
void CutCycle::push(std::size_t p, double amount, Visit&& visit) const {
    const Link& link = links_[p];
    for (int k = 0; k < edges_per_state; ++k) {
        if (link.to[k] >= 0) visit(static_cast<std::size_t>(link.to[k]), edge_chance[link.kind][k] * amount);
    }
}

// Pushes `width` flows at once through the states off step 0, in order: w
// holds what reaches each of them (row-major, `width` columns), `out`
// gathers what reaches each step-0 state. A row is final when its turn
// comes, as all its inflow comes from earlier rows; `clear` empties each
// row once it is passed on.
template <std::size_t width, bool clear>
void CutCycle::sweep(std::vector<double>& w, std::vector<double>& out, std::size_t from) const {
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

// I - R, then its LU factorisation with partial pivoting, in place. The
// columns of R come `width` step-0 states at a time, one sweep each.
void CutCycle::factorise() {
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

// (I - R) x = g, in place: P (I - R) = L U.
void CutCycle::solve_cut(std::vector<double>& g) const {
    const std::size_t f = cut_;
    for (std::size_t k = 0; k < f; ++k) std::swap(g[k], g[pivot_[k]]);
    for (std::size_t i = 0; i < f; ++i) {
        if (i % pace_dense_rows == 0) pace_();
        const double* row = &lu_[i * f];
        double sum = g[i];
        for (std::size_t j = 0; j < i; ++j) sum -= row[j] * g[j];
        g[i] = sum;
    }
    for (std::size_t i = f; i-- > 0;) {
        if (i % pace_dense_rows == 0) pace_();
        const double* row = &lu_[i * f];
        double sum = g[i];
        for (std::size_t j = i + 1; j < f; ++j) sum -= row[j] * g[j];
        g[i] = sum / row[i];
    }
}

// (I - R)^T x = g, in place: U^T L^T P x = g.
void CutCycle::solve_cut_transposed(std::vector<double>& g) const {
    const std::size_t f = cut_;
    for (std::size_t j = 0; j < f; ++j) {
        if (j % pace_dense_rows == 0) pace_();
        const double* row = &lu_[j * f];
        g[j] /= row[j];
        for (std::size_t i = j + 1; i < f; ++i) g[i] -= row[i] * g[j];
    }
    for (std::size_t j = f; j-- > 0;) {
        if (j % pace_dense_rows == 0) pace_();
        const double* row = &lu_[j * f];
        for (std::size_t i = 0; i < j; ++i) g[i] -= row[i] * g[j];
    }
    for (std::size_t k = f; k-- > 0;) std::swap(g[k], g[pivot_[k]]);
}

std::vector<double> CutCycle::forwards_once(const std::vector<double>& b) const {
    // What the inflow of the states off step 0 brings to the step-0 states.
    std::vector<double> w, g(cut_, 0.0);
    copied(b, acyclic_, w);
    sweep<1, false>(w, g, 0);
    for (std::size_t t = 0; t < cut_; ++t) g[t] += b[acyclic_ + t];
    solve_cut(g);
    // Then the visits off step 0, from their inflow and the step-0 states'.
    copied(b, acyclic_, w);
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

std::vector<double> CutCycle::backwards_once(const std::vector<double>& c) const {
    // What each state off step 0 gets before a run reaches step 0 again,
    // later states first.
    std::vector<double> t;
    copied(c, c.size(), t);
    const auto gather = [&](std::size_t p, const std::vector<double>* at_cut) {
        push(p, 1.0, [&](std::size_t to, double chance) {
            if (to < acyclic_) {
                t[p] += chance * t[to];
            } else if (at_cut != nullptr) {
                t[p] += chance * (*at_cut)[to - acyclic_];
            }
        });
    };
    for (std::size_t p = acyclic_; p-- > 0;) {
        paced(p);
        gather(p, nullptr);
    }
    std::vector<double> g(cut_);
    for (std::size_t s = 0; s < cut_; ++s) {
        g[s] = c[acyclic_ + s];
        push(acyclic_ + s, 1.0, [&](std::size_t to, double chance) {
            if (to < acyclic_) g[s] += chance * t[to];
        });
    }
    solve_cut_transposed(g);
    for (std::size_t p = 0; p < acyclic_; ++p) {
        paced(p);
        t[p] = c[p];
    }
    for (std::size_t p = acyclic_; p-- > 0;) {
        paced(p);
        gather(p, &g);
    }
    std::copy(g.begin(), g.end(), t.begin() + static_cast<std::ptrdiff_t>(acyclic_));
    return t;
}

std::vector<double> CutCycle::forwards(const std::vector<double>& b) {
    std::vector<double> y = forwards_once(b);
    // One step of refinement takes the residual to the rounding level.
    std::vector<double> residual;
    copied(b, b.size(), residual);
    for (std::size_t p = 0; p < y.size(); ++p) {
        paced(p);
        push(p, y[p], [&](std::size_t t, double flow) { residual[t] += flow; });
    }
    for (std::size_t p = 0; p < y.size(); ++p) {
        paced(p);
        residual[p] -= y[p];
    }
    const std::vector<double> correction = forwards_once(residual);
    for (std::size_t p = 0; p < y.size(); ++p) {
        paced(p);
        y[p] += correction[p];
    }
    return y;
}

std::vector<double> CutCycle::backwards(const std::vector<double>& c) {
    std::vector<double> t = backwards_once(c);
    std::vector<double> residual;
    copied(c, c.size(), residual);
    for (std::size_t p = 0; p < t.size(); ++p) {
        paced(p);
        push(p, 1.0, [&](std::size_t to, double chance) { residual[p] += chance * t[to]; });
        residual[p] -= t[p];
    }
    const std::vector<double> correction = backwards_once(residual);
    for (std::size_t p = 0; p < t.size(); ++p) {
        paced(p);
        t[p] += correction[p];
    }
    return t;
}

}  // namespace zarvell::exact
