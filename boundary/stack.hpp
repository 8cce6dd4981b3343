#pragma once
// The interpreter's recursion check counts nested calls, not bytes: in a
// thread with a small stack, calls that nest through our frames and the
// host's can use it up before the count is reached. Entry points therefore
// also look at how much of the thread's stack is left.
#include <cstddef>

namespace boundary {

// AddressSanitizer's redzones make every frame several times larger.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr std::size_t frame_scale = 4;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr std::size_t frame_scale = 4;
#else
inline constexpr std::size_t frame_scale = 1;
#endif
#else
inline constexpr std::size_t frame_scale = 1;
#endif

// Bytes of this thread's stack left below the caller's frame; SIZE_MAX where
// the stack's bounds cannot be known.
std::size_t stack_left() noexcept;

// One of our entry points under way in this thread. A call that is not nested
// in another cannot be part of a recursion through the host, and needs only
// the room its own work takes.
class Nesting {
public:
    Nesting() noexcept;
    ~Nesting();
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;
    bool outermost() const noexcept { return outermost_; }

private:
    bool outermost_;
};

}  // namespace boundary
