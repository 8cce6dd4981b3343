/*
 * Finds states by linear probing in a table of indices into states_, where a negative entry is a
 * free slot; a miss leaves slot at the free place, and grow() doubles the table and places every
 * index again.
 */
#include "zarvell_lab/native/state_index.hpp"

namespace zarvell::exact {
namespace {

// Equal exact values (ints and floats apart), equal future.
bool same(const State& a, const State& b) noexcept {
    // Int 0 and float 0.0 share the same bits, so is_int() must match too.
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

}  // namespace

std::int32_t StateIndex::find(const State& s, std::size_t& slot) const {
    // Works as a modulo only while the slot count is a power of two.
    const std::size_t mask = slots_.size() - 1;
    // Ends on a miss only if some slot is free.
    for (slot = hash(s) & mask;; slot = (slot + 1) & mask) {
        const std::int32_t i = slots_[slot];
        if (i < 0 || same(states_[static_cast<std::size_t>(i)], s)) return i;
    }
}

void StateIndex::grow() {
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

}  // namespace zarvell::exact
