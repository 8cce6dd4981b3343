/*
 * Reacquires the GIL at most once per call, and periodically lends it to signal handlers and the
 * caller's check.
 */
#include "zarvell_lab/native/released.hpp"

#include <utility>

#include "boundary/calls.hpp"
#include "boundary/errors.hpp"

namespace zarvell::exact {

void Released::hold() {
    if (state_ == nullptr) return;
    PyEval_RestoreThread(std::exchange(state_, nullptr));
}

void Released::pace() {
    if (Clock::now() < next_check_) return;
    hold();
    // An error thrown from here on leaves state_ null, so the destructor's hold() does nothing.
    if (PyErr_CheckSignals() != 0) boundary::fail();
    if (check_ != nullptr) boundary::call(check_, {});
    release();
    // Counted from after the check, so a slow one still leaves a full interval of work.
    next_check_ = Clock::now() + check_interval;
}

}  // namespace zarvell::exact
