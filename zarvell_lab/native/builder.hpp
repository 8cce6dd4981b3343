#pragma once
// Builds the chain from the start state by driving the rules core from each
// state it reaches. What ends a run and how it is labelled come from a
// policy, so the same builder serves any way of playing the rules:
//
//   struct Policy {
//       bool goes_on(const Run&) const;       // the continue test
//       bool stake_stops(const Run&) const;   // a stop test on the stake just computed
//       bool leaves_stake(const Run&) const;  // after the deduction: the run ends, its stake unsettled
//       int label(const Run&) const;          // the label of a run that ended
//       bool zero_apart(const Run&) const;    // zero settles apart from the other losing numbers
//       rules::TableRules balance_rules() const;  // what the balance counts the table as paying
//       rules::TableRules table_rules() const;    // what the table pays, by its own rule for zero
//   };
//
// Where the last two differ, the states also carry the cents the money at
// the table stands apart from the balance (StateApart).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

#include "rules/progression.hpp"
#include "rules/spin.hpp"
#include "rules/wide_arith.hpp"
#include "zarvell_lab/native/big_vector.hpp"
#include "zarvell_lab/native/chain.hpp"
#include "zarvell_lab/native/edges.hpp"
#include "zarvell_lab/native/solver.hpp"
#include "zarvell_lab/native/state_index.hpp"

namespace zarvell::exact {

using Run = rules::Progression<Num>;

// An amount in cents, as the table counts money; NaN where a double no
// longer holds every cent.
inline double cents(const Num& amount) {
    const double c = std::round(amount.as_double() * 100);
    return std::abs(c) < 0x1p53 ? c : std::nan("");
}

// The stake as it lies on the table, in cents: the red stake, or both dozens' halves.
inline double chips_on_table(const Run& run) {
    if (run.phase() == rules::Phase::Red) return cents(run.placed_stake());
    return 2 * cents(run.half_stake());
}

namespace detail {

// x as hi + lo exactly, two doubles: an int beyond 2^53 rounds, and its
// rounding error is a small int.
inline void split(const Num& x, double& hi, double& lo) noexcept {
    if (!x.is_int()) {
        hi = x.float_value();
        lo = 0;
        return;
    }
    const std::int64_t i = x.int_value();
    hi = static_cast<double>(i);
    // hi is 2^63 at most, which wraps to INT64_MIN as an unsigned difference.
    const std::uint64_t whole =
        hi >= 9223372036854775808.0 ? std::uint64_t{1} << 63 : static_cast<std::uint64_t>(static_cast<std::int64_t>(hi));
    lo = static_cast<double>(static_cast<std::int64_t>(static_cast<std::uint64_t>(i) - whole));
}

}  // namespace detail

// a - b from the exact values, rounded once (ints that differ by less than
// 2^63) or to within an ulp: as doubles first, balances of 2^53 and more
// would lose their cents and units.
inline double exact_difference(const Num& a, const Num& b) noexcept {
    std::int64_t whole = 0;
    if (a.is_int() && b.is_int() && !wide::sub_overflow(a.int_value(), b.int_value(), &whole)) {
        return static_cast<double>(whole);
    }
    double a_hi = 0, a_lo = 0, b_hi = 0, b_lo = 0;
    detail::split(a, a_hi, a_lo);
    detail::split(b, b_hi, b_lo);
    // Knuth's two-sum: s + e is a_hi + (-b_hi) exactly.
    const double minus_b = -b_hi;
    const double s = a_hi + minus_b;
    const double b_part = s - a_hi;
    const double a_part = s - b_part;
    const double e = (a_hi - a_part) + (minus_b - b_part);
    return s + (e + (a_lo - b_lo));
}

// Makes room for one more element, of at most `most`: a vector that has to
// grow moves its elements a part at a time between calls of `pace`, as
// millions of them take a while to move. Once it holds many large pages
// of its own (big_vector.hpp), it grows eightfold: the pages it does not
// fill are never touched, so it costs address space, not memory, and it
// moves its elements (and the system zeroes fresh pages for them) far less
// often.
template <class Vector, class Pace>
void room_for_one_more(Vector& v, const Pace& pace, std::size_t most) {
    if (v.size() < v.capacity()) return;
    constexpr std::size_t part = std::size_t{1} << 16;
    const bool large = v.capacity() * sizeof(typename Vector::value_type) >= 16 * detail::mapped_from;
    const std::size_t wanted = std::max<std::size_t>(1024, (large ? 8 : 2) * v.capacity());
    Vector grown;
    grown.reserve(std::max(v.size() + 1, std::min(wanted, most)));
    for (std::size_t at = 0; at < v.size(); at += part) {
        pace();
        grown.insert(grown.end(), v.begin() + static_cast<std::ptrdiff_t>(at),
                     v.begin() + static_cast<std::ptrdiff_t>(std::min(v.size(), at + part)));
    }
    v.swap(grown);
}

template <class Policy, class Key = State>
class Builder {
public:
    Builder(const Run& start, const Policy& policy, const Multiplier& multiplier, const Limits& limits,
            const Pacer& pace)
        : start_(start), policy_(policy), multiplier_(multiplier), limits_(limits), pace_(pace), index_(states_, limits.max_states) {}

    // States are expanded a batch at a time: first every spin of the batch,
    // then the look-ups of the states they lead to, whose memory is asked
    // for ahead, so that the misses of a table of millions overlap. The
    // look-ups keep the order of the spins, so the states get the numbers
    // they get one at a time.
    void build() {
        std::size_t slot = 0;
        const Key first = state_of<Key>(start_.balance(), start_.step(), start_.phase(), 0);
        index_.find(first, slot);
        add(first, slot);
        std::vector<Pending> pending;
        pending.reserve(batch * edges_per_state);
        for (std::size_t i = 0; i < states_.size();) {
            const std::size_t last = std::min(states_.size(), i + batch);
            pending.clear();
            for (; i < last; ++i) {
                if (i % pace_interval == pace_interval - 1) pace_();
                expand(i, pending);
                edges_[i].at_step_zero = states_[i].step() == 0;
            }
            resolve(pending);
        }
    }

    // The end of a run that stops as `run` for `stop`, leaving `left` on the
    // table for a spin of kind `left_kind`, the table having paid `apart`
    // cents beyond its balance.
    std::int32_t end(const Run& run, Stop stop, double left = 0, Kind left_kind = NoSpin, std::int64_t apart = 0) {
        const Num& b = run.balance();
        const int label = policy_.label(run);
        const auto key = std::make_tuple(label, b.is_int(), b.bits(), left, left_kind, stop, apart);
        const auto [at, added] = end_index_.try_emplace(key, static_cast<std::int32_t>(ends_.size()));
        if (added) {
            ends_.push_back({label, exact_difference(b, start_.initial_balance()), left, left_kind, stop, apart});
            end_balances_.push_back(b);
        }
        return to_end(at->second);
    }

    // Why a run that fails its continue test stops.
    static Stop stop_of(const Run& run) { return run.below_target() ? Stop::LossLimit : Stop::Goal; }

    std::size_t size() const { return edges_.size(); }
    // Frees the states and what finds them: the solve needs the edges only.
    void drop_states() {
        index_.clear();
        end_index_.clear();
        BigVector<Key>().swap(states_);
    }
    const BigVector<Edges>& edges() const { return edges_; }
    const BigVector<Key>& states() const { return states_; }
    // The chips each state's spin puts on the table, in currency units (0 without a spin).
    const BigVector<double>& stakes() const { return stakes_; }
    bool money_follows_balance() const { return money_follows_balance_; }
    const std::vector<EndInfo>& ends() const { return ends_; }
    const std::vector<Num>& end_balances() const { return end_balances_; }
    std::int64_t multipliers() const { return static_cast<std::int64_t>(known_.size()); }

private:
    static constexpr std::size_t pace_interval = 4096;
    static constexpr std::size_t batch = 64;

    // A state that edge `edge` of state `from` leads to, to be looked up.
    struct Pending {
        Key key;
        std::size_t from;
        int edge;
    };

    // F(step), asked of the caller once per step.
    Num multiplier(std::int64_t step) {
        while (static_cast<std::int64_t>(known_.size()) <= step) {
            known_.push_back(multiplier_(static_cast<std::int64_t>(known_.size())));
        }
        return known_[static_cast<std::size_t>(step)];
    }

    std::int32_t add(const Key& s, std::size_t slot) {
        const auto i = static_cast<std::int32_t>(states_.size());
        room_for_one_more(states_, pace_, limits_.max_states);
        room_for_one_more(edges_, pace_, limits_.max_states);
        states_.push_back(s);
        edges_.push_back({{to_unresolved, to_unresolved, to_unresolved}, NoSpin});
        room_for_one_more(stakes_, pace_, limits_.max_states);
        stakes_.push_back(0);
        index_.insert(slot, i, pace_);
        return i;
    }

    // Where edge k of state i goes after a spin left the run as `run`, the
    // table having paid `apart` cents beyond its balance: an end, the
    // unexplored part, or a state to look up with the rest of the batch.
    void after_spin(const Run& run, std::int64_t apart, std::size_t i, int k, std::vector<Pending>& pending) {
        if (!policy_.goes_on(run)) {
            edges_[i].target[k] = end(run, stop_of(run), 0, NoSpin, apart);
        } else if (run.step() <= limits_.max_step) {
            pending.push_back({state_of<Key>(run.balance(), run.step(), run.phase(), apart), i, k});
        }
    }

    void resolve(const std::vector<Pending>& pending) {
        for (const Pending& p : pending) index_.prefetch_slot(p.key);
        for (const Pending& p : pending) index_.prefetch_state(p.key);
        for (const Pending& p : pending) {
            std::size_t slot = 0;
            std::int32_t target = index_.find(p.key, slot);
            if (target < 0) target = states_.size() >= limits_.max_states ? to_unresolved : add(p.key, slot);
            edges_[p.from].target[p.edge] = target;
        }
    }

    void expand(std::size_t i, std::vector<Pending>& pending) {
        const Key s = states_[i];
        auto f = [this](std::int64_t step) { return multiplier(step); };
        Run run = start_;
        run.resume(s.balance(), s.step(), s.phase());
        Kind kind = NoSpin;
        double chips = 0, before = 0;
        const auto stops = [this](const Run& r) { return policy_.stake_stops(r); };
        const auto place = [&](const Run& r) {
            kind = s.phase() == rules::Phase::Dozens ? DozensSpin : policy_.zero_apart(r) ? RedSpinZeroApart : RedSpin;
            chips = chips_on_table(r);
            before = cents(r.balance());
        };
        if (!rules::place_stake(run, f, stops, place)) {
            const std::int32_t stop =
                end(run, run.stake_breaks_floor() ? Stop::LossLimit : Stop::TableLimit, 0, NoSpin, s.apart());
            edges_[i] = {{stop, stop, stop}, NoSpin};
            return;
        }
        const double after = cents(run.balance());
        if (!(before - after == chips)) money_follows_balance_ = false;
        if (policy_.leaves_stake(run)) {
            // The table spins it by its own rule for zero.
            const Kind left_kind = kind == DozensSpin                        ? DozensSpin
                                   : policy_.table_rules().half_back_on_zero ? RedSpinZeroApart
                                                                             : RedSpin;
            const std::int32_t stop = end(run, Stop::LossLimit, chips / 100, left_kind, s.apart());
            edges_[i] = {{stop, stop, stop}, NoSpin};
            return;
        }
        edges_[i] = {{to_unresolved, to_unresolved, to_unresolved}, kind};
        stakes_[i] = chips / 100;
        for (int k = 0; k < edges_per_state; ++k) {
            if (edge_chance[kind][k] == 0) continue;
            Run next = run;
            rules::settle_spin(
                next, k == win_edge, f, [this] { return policy_.balance_rules().half_back_on_zero; },
                [k] { return k == zero_edge; });
            const double counted = policy_.balance_rules().pays(run.phase(), landing_of(k), chips);
            if (!(cents(next.balance()) - after == counted)) money_follows_balance_ = false;
            const double more = policy_.table_rules().pays(run.phase(), landing_of(k), chips) - counted;
            after_spin(next, apart_after(s.apart(), more), i, k, pending);
        }
    }

    // The cents apart after a spin that paid `more` cents beyond the balance.
    std::int64_t apart_after(std::int64_t apart, double more) {
        if (more == 0) return apart;
        std::int64_t sum = 0;
        // Cents no double holds exactly, or beyond 64 bits: the money no longer follows.
        if (!(std::abs(more) < 0x1p53) || wide::add_overflow(apart, static_cast<std::int64_t>(more), &sum)) {
            money_follows_balance_ = false;
            return apart;
        }
        return sum;
    }

    const Run& start_;
    const Policy& policy_;
    const Multiplier& multiplier_;
    const Limits& limits_;
    const Pacer& pace_;
    BigVector<Key> states_;
    BigVector<Edges> edges_;
    BigVector<double> stakes_;
    bool money_follows_balance_ = true;
    StateIndex<Key> index_;
    std::vector<Num> known_;
    std::vector<EndInfo> ends_;
    std::vector<Num> end_balances_;
    std::map<std::tuple<int, bool, std::uint64_t, double, Kind, Stop, std::int64_t>, std::int32_t> end_index_;
};

// The whole analysis of a run from `start` played by `policy`.
template <class Policy, class Key = State>
Analysis analyse_chain(const Run& start, const Policy& policy, const Multiplier& multiplier, const Limits& limits,
                       const Pacer& pace) {
    Analysis report;
    Builder<Policy, Key> builder(start, policy, multiplier, limits, pace);
    if (!policy.goes_on(start)) {
        // Ends before any stake, with the starting stake as the one computed last.
        builder.end(start, Builder<Policy, Key>::stop_of(start));
    } else if (limits.max_states < 1) {
        report.unresolved = 1.0;
        return report;
    } else {
        builder.build();
    }
    report.states = builder.size();
    report.multipliers = builder.multipliers();
    std::vector<double> chances(1, 1.0);
    if (report.states == 0) {
        report.labels[static_cast<std::size_t>(builder.ends()[0].label)] = 1.0;
        report.expected_profit = builder.ends()[0].profit;
    } else {
        builder.drop_states();
        chances = solve(builder.edges(), builder.ends(), builder.stakes(), report, pace, limits.max_factorised);
    }
    report.money_follows_balance = builder.money_follows_balance();
    for (std::size_t e = 0; e < chances.size(); ++e) {
        if (chances[e] <= 0) continue;
        const EndInfo& info = builder.ends()[e];
        report.ends.push_back({info.label, builder.end_balances()[e], chances[e], info.left,
                               static_cast<int>(info.left_kind), static_cast<int>(info.stop),
                               static_cast<double>(info.apart) / 100});
    }
    return report;
}

}  // namespace zarvell::exact
