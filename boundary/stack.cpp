#include "boundary/stack.hpp"

#include <cstdint>
#include <cstddef>

#if defined(_WIN32)
#include <windows.h>
#include <intrin.h>
#elif defined(__APPLE__)
#include <pthread.h>
#elif defined(__linux__)
#include <pthread.h>
#endif

namespace boundary {
namespace {

// The lowest address of this thread's stack, or 0 if unknown. Stacks grow
// downwards on every platform we build for.
std::uintptr_t find_stack_low() noexcept {
#if defined(_WIN32)
    ULONG_PTR low = 0, high = 0;
    GetCurrentThreadStackLimits(&low, &high);
    return static_cast<std::uintptr_t>(low);
#elif defined(__APPLE__)
    pthread_t self = pthread_self();
    auto* top = static_cast<char*>(pthread_get_stackaddr_np(self));
    // The platform reports the high end of the stack, so the size is taken off to reach the low
    // one.
    return reinterpret_cast<std::uintptr_t>(top - pthread_get_stacksize_np(self));
#elif defined(__linux__)
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return 0;
    void* low = nullptr;
    std::size_t size = 0;
    const int status = pthread_attr_getstack(&attributes, &low, &size);
    // Destroyed before the status is looked at, so both outcomes release what the attributes hold.
    pthread_attr_destroy(&attributes);
    return status == 0 ? reinterpret_cast<std::uintptr_t>(low) : 0;
#else
    return 0;
#endif
}

// The frame's real address, also where a sanitizer moves locals elsewhere.
std::uintptr_t current_frame() noexcept {
#if defined(_MSC_VER)
    return reinterpret_cast<std::uintptr_t>(_AddressOfReturnAddress());
#else
    return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
#endif
}

}  // namespace

std::size_t stack_left() noexcept {
    // Looked up once per thread; a 0 is kept too, so a failed lookup is not repeated.
    thread_local std::uintptr_t low = find_stack_low();
    if (low == 0) return SIZE_MAX;
    const std::uintptr_t here = current_frame();
    // The subtraction is unsigned: a frame below the bound would wrap to a huge amount of room
    // instead of none.
    return here < low ? 0 : static_cast<std::size_t>(here - low);
}

namespace {
thread_local unsigned entries_under_way = 0;
}  // namespace

// The count before the increment decides: the first entry sees 0 and is outermost, one nested in
// it sees 1. The destructor takes the entry off again.
Nesting::Nesting() noexcept : outermost_(entries_under_way++ == 0) {}

Nesting::~Nesting() { --entries_under_way; }

}  // namespace boundary
