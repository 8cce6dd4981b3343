#include "boundary/pacing.hpp"

#include <chrono>

#include "boundary/errors.hpp"

namespace boundary {
namespace {

using Clock = std::chrono::steady_clock;

// A thread that waits for the GIL asks for it once it has waited the
// interpreter's switch interval (5 ms unless set) without any change of
// holder; a release after that request hands the GIL over. Releasing and
// retaking it more often would count as a change each time and starve the
// waiting thread, so the handovers are a little further apart.
Clock::duration handover_interval() {
    return std::chrono::microseconds(_PyEval_GetSwitchInterval()) + std::chrono::milliseconds(1);
}

}  // namespace

void Pacing::let_interpreter_in(std::source_location where) {
    if (PyErr_CheckSignals() != 0) fail(where);
    if (Clock::now() < next_handover_) return;
    Py_BEGIN_ALLOW_THREADS
    Py_END_ALLOW_THREADS
    next_handover_ = Clock::now() + handover_interval();
}

}  // namespace boundary
