#pragma once
// Vectors for the chain's large tables (millions of states). Blocks of a
// megabyte and more come straight from the system and go back to it when
// freed. The C library's heap would keep them: once it has given back a
// block that large, it serves the next ones itself, and the holes that the
// growing tables leave make a process that analyses again and again ever
// larger.
#include <cstddef>
#include <new>
#include <vector>

#if defined(_MSC_VER) && !defined(__clang__) && (defined(_M_X64) || defined(_M_IX86))
#include <xmmintrin.h>
#endif

namespace zarvell::exact {

namespace detail {

constexpr std::size_t mapped_from = std::size_t{1} << 20;
// Fresh zeroed pages of the system for `bytes`; throws std::bad_alloc when
// there are none.
void* map_pages(std::size_t bytes);
void unmap_pages(void* block, std::size_t bytes) noexcept;

}  // namespace detail

template <class T>
struct BigAllocator {
    using value_type = T;
    static_assert(alignof(T) <= alignof(std::max_align_t));

    BigAllocator() noexcept = default;
    template <class U>
    BigAllocator(const BigAllocator<U>& /*other*/) noexcept {}

    T* allocate(std::size_t n) {
        if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
        const std::size_t bytes = n * sizeof(T);
        if (bytes < detail::mapped_from) return static_cast<T*>(::operator new(bytes));
        return static_cast<T*>(detail::map_pages(bytes));
    }
    void deallocate(T* block, std::size_t n) noexcept {
        const std::size_t bytes = n * sizeof(T);
        if (bytes < detail::mapped_from) {
            ::operator delete(block);
        } else {
            detail::unmap_pages(block, bytes);
        }
    }

    template <class U>
    bool operator==(const BigAllocator<U>& /*other*/) const noexcept {
        return true;
    }
};

template <class T>
using BigVector = std::vector<T, BigAllocator<T>>;

// A hint that `address` is read soon: the large tables are read far apart,
// and a miss asked for ahead overlaps the work before it.
inline void prefetch(const void* address) noexcept {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(address);
#elif defined(_M_X64) || defined(_M_IX86)
    _mm_prefetch(static_cast<const char*>(address), _MM_HINT_T0);
#else
    (void)address;
#endif
}

// `v` as `size` copies of `value`, written a part at a time between calls
// of `pace`: tens of megabytes of fresh pages take a while to touch.
template <class T, class Pace>
void assign_paced(BigVector<T>& v, std::size_t size, const T& value, const Pace& pace) {
    constexpr std::size_t part = std::size_t{1} << 18;
    v.clear();
    v.reserve(size);
    for (std::size_t at = 0; at < size; at += part) {
        pace();
        v.resize(at + part < size ? at + part : size, value);
    }
}

}  // namespace zarvell::exact
