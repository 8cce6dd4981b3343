#pragma once
// Interpreter errors inside our C++ code travel as a C++ exception that only
// says "an interpreter exception is set, here". The entry points catch it,
// add their traceback entry and return NULL: nothing of C++ reaches the
// interpreter.
#include <Python.h>

#include <source_location>

#include "boundary/ref.hpp"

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

// Sets the interpreter error for the C++ exception being handled.
void translate_current_exception() noexcept;

// Runs `body`; any other C++ exception it throws becomes the interpreter
// error, raised on as ErrorSet. The one place that catches everything.
template <class Body>
decltype(auto) as_interpreter_error(Body&& body) {
    try {
        return body();
    } catch (const ErrorSet&) {
        throw;
    } catch (...) {
        translate_current_exception();
        throw ErrorSet{std::source_location::current()};
    }
}

// Runs `body`; on an error, `cleanup(where)` runs while it is pending (as a
// `finally` would), then the error is raised on. `cleanup` may raise a
// replacement instead.
template <class Body, class Cleanup>
decltype(auto) on_error(Body&& body, Cleanup&& cleanup) {
    try {
        return as_interpreter_error(body);
    } catch (const ErrorSet& error) {
        cleanup(error.where);
        throw;
    }
}

// Runs `body` as an entry point: returns its result, or NULL with the
// interpreter error set and a traceback entry named `function` added.
// Any C++ exception becomes an interpreter error here.
template <class Body>
PyObject* entry_point(const char* function, Body&& body) noexcept {
    try {
        return as_interpreter_error(body);
    } catch (const ErrorSet& error) {
        add_traceback(function, error.where);
    }
    return nullptr;
}

}  // namespace boundary
