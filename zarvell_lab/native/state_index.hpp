#pragma once
// The transient states of the chain and the index that finds a state among
// those already built.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "rules/plain_number.hpp"
#include "rules/table.hpp"

namespace zarvell::exact {

using Num = rules::PlainNumber;

// What a simulated run carries from one continue test to the next; the
// stake is recomputed from it at every spin.
struct State {
    Num balance;
    std::int64_t step;
    rules::Phase phase;
};

// Open addressing over indices into the state list: the states themselves
// are the keys, so the table costs four bytes a slot.
class StateIndex {
public:
    explicit StateIndex(const std::vector<State>& states) : states_(states), slots_(1024, -1) {}

    // The index of `s`, or -1 with `slot` set to where it belongs.
    std::int32_t find(const State& s, std::size_t& slot) const;
    // Records the state just appended to the list at `slot`.
    void insert(std::size_t slot, std::int32_t index) {
        slots_[slot] = index;
        if (static_cast<std::size_t>(index + 1) * 2 > slots_.size()) grow();
    }

private:
    void grow();

    const std::vector<State>& states_;
    std::vector<std::int32_t> slots_;
};

}  // namespace zarvell::exact
