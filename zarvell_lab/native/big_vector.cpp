#include "zarvell_lab/native/big_vector.hpp"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZARVELL_HEAP_ONLY 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ZARVELL_HEAP_ONLY 1
#endif

#if defined(ZARVELL_HEAP_ONLY)
// AddressSanitizer sees into the heap only: every block comes from there.
namespace zarvell::exact::detail {
void* map_pages(std::size_t bytes) { return ::operator new(bytes); }
void unmap_pages(void* block, std::size_t /*bytes*/) noexcept { ::operator delete(block); }
}  // namespace zarvell::exact::detail
#elif defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
namespace zarvell::exact::detail {
void* map_pages(std::size_t bytes) {
    void* block = VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}
void unmap_pages(void* block, std::size_t /*bytes*/) noexcept { VirtualFree(block, 0, MEM_RELEASE); }
}  // namespace zarvell::exact::detail
#else
#include <sys/mman.h>
namespace zarvell::exact::detail {
void* map_pages(std::size_t bytes) {
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    // Large pages where the system offers them: a table of tens of
    // megabytes then takes a few dozen page faults to fill, not thousands.
    madvise(block, bytes, MADV_HUGEPAGE);
#endif
    return block;
}
void unmap_pages(void* block, std::size_t bytes) noexcept { munmap(block, bytes); }
}  // namespace zarvell::exact::detail
#endif
