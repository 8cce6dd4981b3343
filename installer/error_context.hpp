#pragma once
// Work done while an interpreter error is pending: cleanup as `finally` and
// `with` blocks do it, and the printed line that takes an ordinary error's
// place.
#include <Python.h>

#include <source_location>

#include "boundary/errors.hpp"
#include "boundary/names.hpp"
#include "boundary/forced_unwind.hpp"

namespace installer {

// `body`, and `cleanup` while its error is pending, as a `finally` would.
template <class Body, class Cleanup>
void on_error(Body&& body, Cleanup&& cleanup) {
    try {
        body();
    } catch (const boundary::ErrorSet&) {
        cleanup();
        throw;
    } catch (...) {
        boundary::rethrow_if_forced_unwind();
        boundary::translate_current_exception();
        cleanup();
        throw boundary::ErrorSet{std::source_location::current()};
    }
}

// Runs `action` with the pending error set aside, then puts that error back:
// the pending error is the one worth reporting, so the action's own failure
// is dropped.
template <class Action>
void keeping_pending_error(Action&& action) {
    PyObject* pending = PyErr_GetRaisedException();
    try {
        action();
    } catch (const boundary::ErrorSet&) {
        PyErr_Clear();
    } catch (...) {
        boundary::rethrow_if_forced_unwind();
        Py_XDECREF(pending);
        throw;
    }
    PyErr_SetRaisedException(pending);
}

// Closes `file` while an error is pending, as leaving a `with` block does: an
// error of the close replaces the pending one, which becomes its context.
void close_after_error(PyObject* file);

// Prints the pending ordinary error with the namespace's `print` in place of
// raising it. An error of the print itself is raised, with the reported one
// as its context.
void report_error(const boundary::Namespace& ns);

// Prints `text` with the namespace's `print`.
void print_line(const boundary::Namespace& ns, PyObject* text);

}  // namespace installer
