#pragma once
// The interpreter's recursion check counts nested calls, not bytes: in a
// thread with a small stack, calls that nest through our frames and the
// host's can use it up before the count is reached. Entry points therefore
// also look at how much of the thread's stack is left.
#include <cstddef>

namespace boundary {

// True when less than `reserve` bytes of this thread's stack are left below
// the caller's frame. False where the stack's bounds cannot be known.
bool stack_nearly_used_up(std::size_t reserve) noexcept;

}  // namespace boundary
