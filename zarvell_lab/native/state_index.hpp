#pragma once
// The transient states of the chain and the index that finds a state among
// those already built.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "rules/plain_number.hpp"
#include "rules/table.hpp"
#include "zarvell_lab/native/big_vector.hpp"

namespace zarvell::exact {

using Num = rules::PlainNumber;

// What a simulated run carries from one continue test to the next; the
// stake is recomputed from it at every spin. Packed in 16 bytes, as the
// largest chains hold millions: the step stays within the step limit,
// which is at most 2^31 - 1.
class State {
public:
    State(const Num& balance, std::int64_t step, rules::Phase phase) noexcept
        : bits_(balance.bits()), step_(static_cast<std::int32_t>(step)), is_int_(balance.is_int()), phase_(phase) {}

    Num balance() const noexcept {
        return is_int_ ? Num::of_int(static_cast<std::int64_t>(bits_)) : Num::of_float(std::bit_cast<double>(bits_));
    }
    std::int64_t step() const noexcept { return step_; }
    rules::Phase phase() const noexcept { return phase_; }
    bool is_int() const noexcept { return is_int_; }
    std::uint64_t bits() const noexcept { return bits_; }
    // Where the table's rule for zero is the strategy's own, the money at
    // the table follows the balance: nothing apart.
    static constexpr std::int64_t apart() noexcept { return 0; }

private:
    std::uint64_t bits_;
    std::int32_t step_;
    bool is_int_;
    rules::Phase phase_;
};
static_assert(sizeof(State) == 16);

// A state of a run at a table whose rule for zero is not the strategy's
// own: the table pays on zero what the strategy's balance does not count,
// or counts what the table does not pay, so the state also carries the
// cents the money at the table stands apart from the balance.
class StateApart {
public:
    StateApart(const Num& balance, std::int64_t step, rules::Phase phase, std::int64_t apart) noexcept
        : core_(balance, step, phase), apart_(apart) {}

    Num balance() const noexcept { return core_.balance(); }
    std::int64_t step() const noexcept { return core_.step(); }
    rules::Phase phase() const noexcept { return core_.phase(); }
    bool is_int() const noexcept { return core_.is_int(); }
    std::uint64_t bits() const noexcept { return core_.bits(); }
    std::int64_t apart() const noexcept { return apart_; }
    const State& core() const noexcept { return core_; }

private:
    State core_;
    std::int64_t apart_;
};
static_assert(sizeof(StateApart) == 24);

// The state of `Key` for a run's balance, step and phase, and the cents apart.
template <class Key>
Key state_of(const Num& balance, std::int64_t step, rules::Phase phase, std::int64_t apart) noexcept {
    if constexpr (std::is_same_v<Key, State>) {
        return State(balance, step, phase);
    } else {
        return Key(balance, step, phase, apart);
    }
}

// Open addressing over indices into the state list: the states themselves
// are the keys, so the table costs four bytes a slot. A slot holds a
// state's index and, in the bits the most states leave free, a few bits of
// its hash that tell most other states apart without reading them: a
// look-up mostly reads one state. The top bits of the hash place a state,
// so growing the table keeps neighbouring slots together.
template <class Key>
class StateIndex {
public:
    StateIndex(const BigVector<Key>& states, std::size_t most_states)
        : states_(states),
          index_bits_(static_cast<int>(std::bit_width(std::max<std::size_t>(most_states, 1)))),
          slots_(std::size_t{1} << 10, empty) {}

    // The index of `s`, or -1 with `slot` set to where it belongs.
    std::int32_t find(const Key& s, std::size_t& slot) const;
    // Asks the memory of the first slot of `s`, then of the state it holds,
    // ahead of the look-up.
    void prefetch_slot(const Key& s) const noexcept;
    void prefetch_state(const Key& s) const noexcept;
    // Records the state just appended to the list at `slot`; a table that
    // grows calls `pace()` every few thousand states it moves.
    template <class Pace>
    void insert(std::size_t slot, std::int32_t index, Pace&& pace);
    // Frees the table; the index is of no further use.
    void clear() { BigVector<std::uint32_t>().swap(slots_); }

private:
    // No index reaches all ones in its bits (the most states fit in fewer), so no slot in use is empty.
    static constexpr std::uint32_t empty = ~std::uint32_t{0};
    std::uint32_t index_mask() const noexcept {
        return index_bits_ >= 32 ? empty : (std::uint32_t{1} << index_bits_) - 1;
    }
    // The slot's content for a state of this hash and index: the hash's low bits above the index.
    std::uint32_t held(std::uint64_t hash, std::uint32_t index) const noexcept {
        return index_bits_ >= 32 ? index : (static_cast<std::uint32_t>(hash) << index_bits_) | index;
    }
    std::size_t home(std::uint64_t hash) const noexcept { return static_cast<std::size_t>(hash >> (64 - bits_)); }

    template <class Pace>
    void grow(Pace& pace);

    const BigVector<Key>& states_;
    int index_bits_;
    BigVector<std::uint32_t> slots_;
    int bits_ = 10;  // the table has 2^bits_ slots
};

namespace detail {

// Equal exact values (ints and floats apart), equal future.
inline bool same(const State& a, const State& b) noexcept {
    return a.step() == b.step() && a.phase() == b.phase() && a.is_int() == b.is_int() && a.bits() == b.bits();
}

inline std::uint64_t mix(std::uint64_t x) noexcept {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ull;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

inline std::uint64_t hash(const State& s) noexcept {
    const std::uint64_t tag = (static_cast<std::uint64_t>(s.step()) << 2) |
                              (static_cast<std::uint64_t>(s.phase()) << 1) | static_cast<std::uint64_t>(s.is_int());
    return mix(s.bits() ^ mix(tag));
}

inline bool same(const StateApart& a, const StateApart& b) noexcept {
    return a.apart() == b.apart() && same(a.core(), b.core());
}

inline std::uint64_t hash(const StateApart& s) noexcept {
    return mix(hash(s.core()) ^ static_cast<std::uint64_t>(s.apart()));
}

}  // namespace detail

template <class Key>
void StateIndex<Key>::prefetch_slot(const Key& s) const noexcept {
    prefetch(&slots_[home(detail::hash(s))]);
}

template <class Key>
void StateIndex<Key>::prefetch_state(const Key& s) const noexcept {
    const std::uint32_t in = slots_[home(detail::hash(s))];
    if (in != empty) prefetch(&states_[in & index_mask()]);
}

template <class Key>
std::int32_t StateIndex<Key>::find(const Key& s, std::size_t& slot) const {
    const std::size_t mask = slots_.size() - 1;
    const std::uint64_t hash = detail::hash(s);
    const std::uint32_t index_mask = this->index_mask(), print = held(hash, 0);
    for (slot = home(hash);; slot = (slot + 1) & mask) {
        const std::uint32_t in = slots_[slot];
        if (in == empty) return -1;
        const std::uint32_t i = in & index_mask;
        if ((in & ~index_mask) == print && detail::same(states_[i], s)) return static_cast<std::int32_t>(i);
    }
}

template <class Key>
template <class Pace>
void StateIndex<Key>::insert(std::size_t slot, std::int32_t index, Pace&& pace) {
    slots_[slot] = held(detail::hash(states_[static_cast<std::size_t>(index)]), static_cast<std::uint32_t>(index));
    if (static_cast<std::size_t>(index + 1) * 2 > slots_.size()) grow(pace);
}

template <class Key>
template <class Pace>
void StateIndex<Key>::grow(Pace& pace) {
    constexpr std::size_t pace_interval = 16384;
    // Filled a part at a time too: a table of millions takes a while to touch.
    BigVector<std::uint32_t> old;
    old.reserve(slots_.size() * 2);
    for (std::size_t at = 0; at < slots_.size() * 2; at += 64 * pace_interval) {
        pace();
        old.resize(std::min(slots_.size() * 2, at + 64 * pace_interval), empty);
    }
    old.swap(slots_);
    ++bits_;
    const std::size_t mask = slots_.size() - 1;
    // The states in the order of the list, read from one end to the other,
    // the slots of those a little ahead asked for while one is placed.
    constexpr std::size_t ahead = 16;
    const std::size_t count = states_.size();
    std::uint64_t hashes[ahead];
    for (std::size_t i = 0; i < std::min(ahead, count); ++i) {
        hashes[i] = detail::hash(states_[i]);
        prefetch(&slots_[home(hashes[i])]);
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (i % pace_interval == pace_interval - 1) pace();
        const std::uint64_t hash = hashes[i % ahead];
        if (i + ahead < count) {
            hashes[i % ahead] = detail::hash(states_[i + ahead]);
            prefetch(&slots_[home(hashes[i % ahead])]);
        }
        std::size_t slot = home(hash);
        while (slots_[slot] != empty) slot = (slot + 1) & mask;
        slots_[slot] = held(hash, static_cast<std::uint32_t>(i));
    }
}

}  // namespace zarvell::exact
