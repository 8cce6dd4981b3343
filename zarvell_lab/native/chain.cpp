#include "zarvell_lab/native/chain.hpp"

#include <Eigen/SparseCore>
#include <Eigen/SparseLU>

#include <algorithm>
#include <array>
#include <limits>
#include <stdexcept>
#include <vector>

namespace zarvell::exact {
namespace {

enum class Phase : std::uint8_t { Red, Dozens };

// How a transient state is left: its stake fails the loss-floor test (no
// spin), or one spin of the red or of the two-dozen bet.
enum Kind : std::uint8_t { StakeFails = 0, RedSpin = 1, DozensSpin = 2 };

// Chances of the two edges of each kind: a win first, then a loss. 18 red
// numbers, 24 in the first two dozens, of 37.
constexpr double edge_chance[3][2] = {
    {1.0, 0.0},
    {18.0 / 37.0, 19.0 / 37.0},
    {24.0 / 37.0, 13.0 / 37.0},
};

// Edge targets below zero are ends of the run.
constexpr std::int32_t to_yes = -1, to_no = -2, to_none = -3, to_unresolved = -4;

// One column per quantity solved for: the chance of each way out, and the
// spins on the way.
enum Column { Yes, No, None, Unresolved, Spins, columns };
using Values = std::array<double, columns>;

struct State {
    Num balance;
    std::int64_t step;
    Phase phase;
};

struct Edges {
    std::int32_t target[2];
    Kind kind;
};

bool same(const State& a, const State& b) noexcept {
    return a.step == b.step && a.phase == b.phase && a.balance.is_int() == b.balance.is_int() &&
           a.balance.bits() == b.balance.bits();
}

std::uint64_t mix(std::uint64_t x) noexcept {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ull;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

std::uint64_t hash(const State& s) noexcept {
    const std::uint64_t tag = (static_cast<std::uint64_t>(s.step) << 2) |
                              (static_cast<std::uint64_t>(s.phase) << 1) |
                              static_cast<std::uint64_t>(s.balance.is_int());
    return mix(s.balance.bits() ^ mix(tag));
}

// Open addressing over indices into the state list: the states themselves
// are the keys, so the table costs four bytes a slot.
class StateIndex {
public:
    explicit StateIndex(const std::vector<State>& states) : states_(states), slots_(1024, -1) {}

    // The index of `s`, or -1 with `slot` set to where it belongs.
    std::int32_t find(const State& s, std::size_t& slot) const {
        const std::size_t mask = slots_.size() - 1;
        for (slot = hash(s) & mask;; slot = (slot + 1) & mask) {
            const std::int32_t i = slots_[slot];
            if (i < 0 || same(states_[static_cast<std::size_t>(i)], s)) return i;
        }
    }
    // Records the state just appended to the list at `slot`.
    void insert(std::size_t slot, std::int32_t index) {
        slots_[slot] = index;
        if (static_cast<std::size_t>(index + 1) * 2 > slots_.size()) grow();
    }

private:
    void grow() {
        std::vector<std::int32_t> old(slots_.size() * 2, -1);
        old.swap(slots_);
        const std::size_t mask = slots_.size() - 1;
        for (const std::int32_t i : old) {
            if (i < 0) continue;
            std::size_t slot = hash(states_[static_cast<std::size_t>(i)]) & mask;
            while (slots_[slot] >= 0) slot = (slot + 1) & mask;
            slots_[slot] = i;
        }
    }

    const std::vector<State>& states_;
    std::vector<std::int32_t> slots_;
};

// The simulator's rules over plain numbers, with its exact sequence of
// operations and roundings, so every balance is the one a run would hold.
class Rules {
public:
    explicit Rules(const Amounts& a)
        : base_unit_(a.base_unit),
          // The simulator rounds the initial balance, the loss limit and the
          // goal, and never the base unit itself.
          initial_balance_(round2(a.initial_balance)),
          max_loss_(round2(a.max_loss)),
          goal_(round2(a.goal)),
          floor_(sub(initial_balance_, max_loss_)),
          target_(add(initial_balance_, goal_)),
          two_units_(mul(Num::of_int(2), base_unit_)),
          three_units_(mul(Num::of_int(3), base_unit_)) {}

    Num start_balance() const { return round2(initial_balance_); }
    Num start_stake() const { return round2(base_unit_); }

    bool goes_on(Num balance) const { return greater_equal(balance, floor_) && less(balance, target_); }
    bool stake_breaks_floor(Num balance, Num stake) const { return less(sub(balance, stake), floor_); }
    std::int32_t label(Num balance, Num stake) const {
        if (greater_equal(balance, target_)) return to_yes;
        if (stake_breaks_floor(balance, stake)) return to_no;
        return to_none;
    }

    Num stake(Phase phase, Num multiplier) const {
        return phase == Phase::Red ? round2(mul(base_unit_, multiplier)) : mul(two_units_, multiplier);
    }
    Num deduct(Num balance, Num stake) const { return round2(sub(balance, round2(stake))); }
    Num red_win_at_zero(Num balance) const { return round2(add(balance, two_units_)); }
    Num red_win_raised(Num balance, Num multiplier) const {
        return round2(add(balance, mul(two_units_, multiplier)));
    }
    Num dozens_win(Num balance, Num multiplier) const {
        return round2(add(balance, mul(three_units_, multiplier)));
    }

private:
    Num base_unit_, initial_balance_, max_loss_, goal_, floor_, target_, two_units_, three_units_;
};

class Builder {
public:
    Builder(const Rules& rules, const Multiplier& multiplier, const Limits& limits)
        : rules_(rules), multiplier_(multiplier), limits_(limits), index_(states_) {}

    void build(const State& start) {
        std::size_t slot = 0;
        index_.find(start, slot);
        add(start, slot);
        for (std::size_t i = 0; i < states_.size(); ++i) expand(i);
    }

    std::vector<State>& states() { return states_; }
    std::vector<Edges>& edges() { return edges_; }
    std::int64_t multipliers() const { return static_cast<std::int64_t>(known_.size()); }

private:
    Num multiplier(std::int64_t step) {
        while (static_cast<std::int64_t>(known_.size()) <= step) {
            known_.push_back(multiplier_(static_cast<std::int64_t>(known_.size())));
        }
        return known_[static_cast<std::size_t>(step)];
    }

    std::int32_t add(const State& s, std::size_t slot) {
        const auto i = static_cast<std::int32_t>(states_.size());
        states_.push_back(s);
        edges_.push_back({{to_no, to_no}, StakeFails});
        index_.insert(slot, i);
        return i;
    }

    // Where the run goes after a spin left it in `s`, with `stake` the stake
    // computed last (the label needs it).
    std::int32_t settle(const State& s, Num stake) {
        if (!rules_.goes_on(s.balance)) return rules_.label(s.balance, stake);
        if (s.step > limits_.max_step) return to_unresolved;
        std::size_t slot = 0;
        const std::int32_t known = index_.find(s, slot);
        if (known >= 0) return known;
        if (states_.size() >= limits_.max_states) return to_unresolved;
        return add(s, slot);
    }

    void expand(std::size_t i) {
        const State s = states_[i];
        const Num f = multiplier(s.step);
        const Num stake = rules_.stake(s.phase, f);
        if (rules_.stake_breaks_floor(s.balance, stake)) return;  // the edge to "no" is preset
        const Num after = rules_.deduct(s.balance, stake);
        Edges e{};
        if (s.phase == Phase::Red) {
            e.kind = RedSpin;
            e.target[0] = s.step == 0 ? settle({rules_.red_win_at_zero(after), 0, Phase::Red}, stake)
                                      : settle({rules_.red_win_raised(after, f), s.step, Phase::Dozens}, stake);
        } else {
            e.kind = DozensSpin;
            e.target[0] = settle({rules_.dozens_win(after, f), 0, Phase::Red}, stake);
        }
        e.target[1] = settle({after, s.step + 1, Phase::Red}, stake);
        edges_[i] = e;
    }

    const Rules& rules_;
    const Multiplier& multiplier_;
    const Limits& limits_;
    std::vector<State> states_;
    std::vector<Edges> edges_;
    StateIndex index_;
    std::vector<Num> known_;
};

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
        const std::size_t n = edges_.size();
        std::vector<std::int32_t> order(n, -1), low(n, 0);
        std::vector<char> on_stack(n, 0);
        std::vector<std::int32_t> stack;
        struct Frame {
            std::int32_t v;
            int next;
        };
        std::vector<Frame> calls;
        std::int32_t counter = 0;
        const auto open = [&](std::int32_t v) {
            order[static_cast<std::size_t>(v)] = low[static_cast<std::size_t>(v)] = counter++;
            stack.push_back(v);
            on_stack[static_cast<std::size_t>(v)] = 1;
            calls.push_back({v, 0});
        };
        for (std::size_t root = 0; root < n; ++root) {
            if (order[root] >= 0) continue;
            open(static_cast<std::int32_t>(root));
            while (!calls.empty()) {
                const std::int32_t v = calls.back().v;
                const auto vi = static_cast<std::size_t>(v);
                if (calls.back().next < 2) {
                    const int k = calls.back().next++;
                    const std::int32_t t = edges_[vi].target[k];
                    if (!follows(vi, k)) continue;
                    const auto ti = static_cast<std::size_t>(t);
                    if (order[ti] < 0) {
                        open(t);
                    } else if (on_stack[ti]) {
                        low[vi] = std::min(low[vi], order[ti]);
                    }
                    continue;
                }
                calls.pop_back();
                if (!calls.empty()) {
                    const auto parent = static_cast<std::size_t>(calls.back().v);
                    low[parent] = std::min(low[parent], low[vi]);
                }
                if (low[vi] != order[vi]) continue;
                std::vector<std::int32_t> members;
                std::int32_t w;
                do {
                    w = stack.back();
                    stack.pop_back();
                    on_stack[static_cast<std::size_t>(w)] = 0;
                    members.push_back(w);
                } while (w != v);
                if (members.size() == 1) {
                    solve_single(vi);
                } else {
                    solve_cycle(members);
                }
            }
        }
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
    // Whether edge k of state v leads to a transient state.
    bool follows(std::size_t v, int k) const {
        return edge_chance[edges_[v].kind][k] > 0 && edges_[v].target[k] >= 0;
    }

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
                if (!follows(i, k)) continue;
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

Analysis analyse(const Amounts& amounts, const Multiplier& multiplier, const Limits& limits) {
    if (!greater(amounts.base_unit, Num::of_int(0))) {
        throw std::invalid_argument("the base unit must be greater than zero");
    }
    const Rules rules(amounts);
    Analysis report;
    const Num balance = rules.start_balance();
    if (!rules.goes_on(balance)) {
        // Ends before any stake, with the starting stake as the one computed last.
        const std::int32_t end = rules.label(balance, rules.start_stake());
        (end == to_yes ? report.yes : end == to_no ? report.no : report.none) = 1.0;
        return report;
    }
    if (limits.max_states < 1) {
        report.unresolved = 1.0;
        return report;
    }

    Builder builder(rules, multiplier, limits);
    builder.build({balance, 0, Phase::Red});
    report.states = builder.states().size();
    report.multipliers = builder.multipliers();
    std::vector<State>().swap(builder.states());  // the solve needs the edges only

    Solver solver(builder.edges(), report);
    solver.solve();
    const Values& x = solver.at(0);
    report.yes = x[Yes];
    report.no = x[No];
    report.none = x[None];
    report.unresolved = x[Unresolved];
    report.expected_spins = x[Spins];
    report.error_bound = solver.error_bound();
    return report;
}

}  // namespace zarvell::exact
