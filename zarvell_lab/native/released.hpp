#pragma once
// The analysis runs with the GIL released: its loops touch no Python
// object, so other threads run meanwhile. It takes the GIL back to ask the
// caller's multiplier, and every few milliseconds to run pending signal
// handlers (Ctrl-C raises KeyboardInterrupt there) and the caller's own
// check, through which another thread cancels the analysis.
#include <Python.h>

#include <chrono>
#include <exception>
#include <utility>

namespace zarvell::exact {

class Released {
public:
    // `check`: a callable run with the signal handlers, or null; what it
    // raises ends the analysis. Borrowed: the caller holds it for the call.
    explicit Released(PyObject* check = nullptr) : check_(check), state_(PyEval_SaveThread()) {}
    // Only for an exception that escaped without the GIL and is not a
    // std::exception: the analysis throws none.
    ~Released() { hold(); }
    Released(const Released&) = delete;
    Released& operator=(const Released&) = delete;

    // Takes the GIL back. Marked held first: at interpreter exit taking it
    // may end the thread, and the unwind must not try again.
    void hold();
    void release() { state_ = PyEval_SaveThread(); }

    // Runs `body` with the GIL; an error it raises leaves the GIL held.
    template <class Body>
    auto with_gil(Body&& body) {
        hold();
        auto result = body();
        release();
        return result;
    }

    // Runs pending signal handlers and the check once the last run is
    // `check_interval` old, raising ErrorSet for the error one of them
    // raises. Cheap enough to call every few thousand states.
    void pace();

private:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration check_interval = std::chrono::milliseconds(20);

    PyObject* check_;
    PyThreadState* state_;
    Clock::time_point next_check_ = Clock::now() + check_interval;
};

// Runs `analyse(released)` without the GIL, `check` (or null) polled by its
// pacing; returns, or throws, with the
// GIL held. An interpreter error leaves the GIL held where it is raised;
// what the analysis itself throws (out of memory, an int overflow) gets it
// back here, outside any destructor, as taking it may end the thread.
template <class Analyse>
auto without_gil(PyObject* check, Analyse&& analyse) {
    Released released(check);
    try {
        auto result = analyse(released);
        released.hold();
        return result;
    } catch (const std::exception&) {
        released.hold();
        throw;
    }
}

// The same with nothing but the signal handlers to cancel it.
template <class Analyse>
auto without_gil(Analyse&& analyse) {
    return without_gil(nullptr, std::forward<Analyse>(analyse));
}

}  // namespace zarvell::exact
