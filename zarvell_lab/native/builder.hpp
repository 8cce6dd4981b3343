#pragma once
// Builds the chain from the start state by driving the rules core from each
// state it reaches. What ends a run and how it is labelled come from a
// policy, so the same builder serves any way of playing the rules:
//
//   struct Policy {
//       bool goes_on(const Run&) const;      // the continue test
//       bool stake_stops(const Run&) const;  // a stop test on the stake just computed
//       std::int32_t end(const Run&) const;  // to_yes, to_no or to_none for a run that ended
//   };
#include <cstddef>
#include <cstdint>
#include <vector>

#include "rules/progression.hpp"
#include "zarvell_lab/native/chain.hpp"
#include "zarvell_lab/native/edges.hpp"
#include "zarvell_lab/native/state_index.hpp"

namespace zarvell::exact {

using Run = rules::Progression<Num>;

template <class Policy>
class Builder {
public:
    Builder(const Run& start, const Policy& policy, const Multiplier& multiplier, const Limits& limits)
        : start_(start), policy_(policy), multiplier_(multiplier), limits_(limits), index_(states_) {}

    void build() {
        std::size_t slot = 0;
        const State first{start_.balance(), start_.step(), start_.phase()};
        index_.find(first, slot);
        add(first, slot);
        for (std::size_t i = 0; i < states_.size(); ++i) expand(i);
    }

    std::vector<State>& states() { return states_; }
    std::vector<Edges>& edges() { return edges_; }
    std::int64_t multipliers() const { return static_cast<std::int64_t>(known_.size()); }

private:
    // F(step), asked of the caller once per step.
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

    // Where the run goes after a spin left it as `run`.
    std::int32_t after_spin(const Run& run) {
        if (!policy_.goes_on(run)) return policy_.end(run);
        if (run.step() > limits_.max_step) return to_unresolved;
        const State s{run.balance(), run.step(), run.phase()};
        std::size_t slot = 0;
        const std::int32_t known = index_.find(s, slot);
        if (known >= 0) return known;
        if (states_.size() >= limits_.max_states) return to_unresolved;
        return add(s, slot);
    }

    void expand(std::size_t i) {
        const State s = states_[i];
        const auto f = [this](std::int64_t step) { return multiplier(step); };
        Run run = start_;
        run.resume(s.balance, s.step, s.phase);
        run.set_stake(f);
        if (policy_.stake_stops(run)) {
            const std::int32_t end = policy_.end(run);
            edges_[i] = {{end, end}, StakeFails};
            return;
        }
        run.deduct_stake();
        Edges e{};
        e.kind = s.phase == rules::Phase::Red ? RedSpin : DozensSpin;
        for (int k = 0; k < 2; ++k) {
            Run next = run;
            next.settle(k == 0, f);  // edge 0 is the win
            e.target[k] = after_spin(next);
        }
        edges_[i] = e;
    }

    const Run& start_;
    const Policy& policy_;
    const Multiplier& multiplier_;
    const Limits& limits_;
    std::vector<State> states_;
    std::vector<Edges> edges_;
    StateIndex index_;
    std::vector<Num> known_;
};

}  // namespace zarvell::exact
