#pragma once
// A thread that the runtime ends (pthread_exit, which the interpreter calls
// for a daemon thread that wakes up during exit) unwinds with the C++ runtime's
// forced-unwind exception. It must pass every catch-all untouched: the thread
// holds no thread state then, and a handler that swallows it aborts the process.
#include <version>

#if defined(__GLIBCXX__)
#include <cxxabi.h>
#endif

namespace boundary {

// The first statement of every `catch (...)`: rethrows a forced unwind.
inline void rethrow_if_forced_unwind() {
#if defined(__GLIBCXX__)
    try {
        throw;
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {  // any other exception is the caller's to handle
    }
#endif
}

}  // namespace boundary
