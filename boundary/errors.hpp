#pragma once
// Interpreter errors inside our C++ code travel as a C++ exception that only
// says "an interpreter exception is set, here". The entry points catch it,
// add their traceback entry and return NULL: nothing of C++ reaches the
// interpreter.
#include <Python.h>

#include <exception>
#include <source_location>
#include <type_traits>

#include "boundary/ref.hpp"
#include "boundary/stack.hpp"

namespace boundary {

struct ErrorSet {
    std::source_location where;
};

// Raises for an interpreter error that is already set.
[[noreturn]] void fail(std::source_location where = std::source_location::current());

// Sets `type` with `message` and raises.
[[noreturn]] void fail_with(PyObject* type, const char* message,
                            std::source_location where = std::source_location::current());

// Takes ownership of a new reference; NULL means an interpreter error is set.
inline Ref check(PyObject* object, std::source_location where = std::source_location::current()) {
    if (object == nullptr) fail(where);
    return Ref::steal(object);
}

// For the C API's int results: -1 means an interpreter error is set.
inline int check_status(int status, std::source_location where = std::source_location::current()) {
    if (status < 0) fail(where);
    return status;
}

// The interpreter's truth rule, as `if x:` applies it.
inline bool truth(PyObject* object, std::source_location where = std::source_location::current()) {
    return check_status(PyObject_IsTrue(object), where) != 0;
}

// Adds a traceback entry named `function` for the place the error came from.
void add_traceback(const char* function, const std::source_location& where);

// A module's own reading of its C++ exceptions, asked before the standard
// mapping: sets the interpreter error for `error` and returns true, or
// returns false to leave it to the standard mapping.
using Translator = bool (*)(const std::exception& error) noexcept;

// Sets the interpreter error for the C++ exception being handled; called by
// the one catch-all below. `own` (or null) is asked first; then the standard
// mapping: std::bad_alloc is MemoryError, std::invalid_argument and
// std::domain_error ValueError, std::overflow_error OverflowError, any other
// std::exception SystemError, all with the exception's text. The forced
// unwind that ends a thread (glibc's pthread_exit, which the interpreter uses
// for a daemon thread that wakes up during exit) is rethrown from here
// untouched: the thread holds no thread state then, and a handler that
// swallowed it would abort the process.
void translate_current_exception(Translator own = nullptr);

// Runs `body`; any other C++ exception it throws becomes the interpreter
// error (read by `own` first, if given), raised on as ErrorSet from `where`.
// The one place that catches everything: every entry point, module body and
// error-path helper of ours goes through it.
template <class Body>
decltype(auto) as_interpreter_error(Body&& body, Translator own = nullptr,
                                    std::source_location where = std::source_location::current()) {
    try {
        return body();
    } catch (const ErrorSet&) {
        throw;
    } catch (...) {
        translate_current_exception(own);
        throw ErrorSet{where};
    }
}

// Runs `body`; on an error, `cleanup` runs while it is pending (as a
// `finally` would), then the error is raised on. `cleanup` is given where
// the error came from if it takes it, and may raise a replacement instead.
template <class Body, class Cleanup>
decltype(auto) on_error(Body&& body, Cleanup&& cleanup) {
    try {
        return as_interpreter_error(body);
    } catch (const ErrorSet& error) {
        if constexpr (std::is_invocable_v<Cleanup&, const std::source_location&>) {
            cleanup(error.where);
        } else {
            cleanup();
        }
        throw;
    }
}

// Runs `action` while an error is pending (cleanup on an error path): the
// pending error is set aside and put back afterwards, as the one worth
// reporting, and the action's own failure is dropped.
template <class Action>
void keeping_pending_error(Action&& action) {
    PyObject* pending = PyErr_GetRaisedException();
    try {
        as_interpreter_error(action);
    } catch (const ErrorSet&) {
        PyErr_Clear();
    }
    PyErr_SetRaisedException(pending);
}

// Runs `body` as an entry point: returns its result, or NULL with the
// interpreter error set and a traceback entry named `function` added, at the
// place the error came from (`where` for a C++ exception, read by `own` first
// if given). Any C++ exception becomes an interpreter error here, except the
// forced unwind, which passes. The interpreter's recursion check guards the
// call, as it guards its own C functions, and so does the stack that is
// left; `recursion_where` ends the RecursionError's message.
// Not noexcept: that would turn the forced unwind into std::terminate.
template <class Body>
PyObject* entry_point(const char* function, const char* recursion_where, Translator own, Body&& body,
                      std::source_location where = std::source_location::current()) {
    if (Py_EnterRecursiveCall(recursion_where) != 0) {
        add_traceback(function, where);
        return nullptr;
    }
    // Room for one more nesting through the host and for the interpreter's
    // handling of the error; the outermost call needs room for its own
    // callbacks only.
    constexpr std::size_t nested_reserve = std::size_t{64} * 1024 * frame_scale;
    constexpr std::size_t outermost_reserve = std::size_t{16} * 1024 * frame_scale;
    const Nesting nesting;
    const std::size_t left = stack_left();
    if (left < (nesting.outermost() ? outermost_reserve : nested_reserve)) {
        if (nesting.outermost()) {
            PyErr_Format(PyExc_RecursionError,
                         "the thread's stack is too small for %s: %zu KiB left, it needs %zu KiB "
                         "(threading.stack_size sets it for new threads)",
                         function, left / 1024, outermost_reserve / 1024);
        } else {
            PyErr_Format(PyExc_RecursionError, "maximum recursion depth exceeded%s", recursion_where);
        }
        Py_LeaveRecursiveCall();
        add_traceback(function, where);
        return nullptr;
    }
    PyObject* result = nullptr;
    try {
        result = as_interpreter_error(body, own, where);
    } catch (const ErrorSet& error) {
        add_traceback(function, error.where);
    }
    // Not reached by a forced unwind, which must not touch the interpreter.
    Py_LeaveRecursiveCall();
    return result;
}

}  // namespace boundary
