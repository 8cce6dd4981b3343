#pragma once
// Calls into the host and the standard modules, each resolved through the
// module namespace at the moment of use, so a caller may rebind them.
#include <Python.h>

#include <cstdint>
#include <initializer_list>
#include <source_location>

#include "boundary/calls.hpp"
#include "strategy/host/amount.hpp"
#include "strategy/host/state.hpp"

namespace zarvell {

// getattr(target, name) for a name that is not a dunder. On a plain module
// that is its namespace entry: the module type defines no such attribute and
// cannot gain one, so only a miss needs the full lookup (`__getattr__`, the
// error). Saves the generic attribute machinery on every host call and draw.
inline boundary::Ref member(PyObject* target, PyObject* name,
                            std::source_location where = std::source_location::current()) {
    if (PyModule_CheckExact(target)) {
        if (PyObject* found = PyDict_GetItemWithError(PyModule_GetDict(target), name)) {
            return boundary::Ref::borrow(found);
        }
        if (PyErr_Occurred()) boundary::fail(where);
    }
    return boundary::attribute(target, name, where);
}

// Module namespaces that member() caches from are watched: any change to
// any of them moves this counter on.
std::uint64_t namespaces_epoch() noexcept;
bool watch_namespace(PyObject* dict) noexcept;

// One call site's last member() of a plain module, by identity of the module
// and of its dict (a new module at a reused address has another dict; a
// freed dict moves the epoch on).
struct MemberCache {
    PyObject* target = nullptr;
    PyObject* dict = nullptr;
    PyObject* value = nullptr;  // borrowed from `dict`, which is unchanged
    std::uint64_t epoch = 0;
};

inline boundary::Ref member(PyObject* target, PyObject* name, MemberCache& cache,
                            std::source_location where = std::source_location::current()) {
    if (!PyModule_CheckExact(target)) return boundary::attribute(target, name, where);
    PyObject* dict = PyModule_GetDict(target);
    if (target == cache.target && dict == cache.dict && cache.epoch == namespaces_epoch()) {
        return boundary::Ref::borrow(cache.value);
    }
    boundary::Ref found = member(target, name, where);
    if (PyDict_GetItemWithError(dict, name) == found.get() && watch_namespace(dict)) {
        cache = MemberCache{target, dict, found.get(), namespaces_epoch()};
    }
    PyErr_Clear();
    return found;
}

// Corvane.<operation>(*args): the operation is fetched, then called, as
// Python evaluates `Corvane.operation(...)`.
inline boundary::Ref corvane(PyObject* operation, std::initializer_list<PyObject*> args,
                             std::source_location where = std::source_location::current()) {
    boundary::Ref host = global(names().Corvane, where);
    boundary::Ref function = member(host.get(), operation, where);
    return boundary::call(function.get(), args, where);
}

// The stake multiplier F(step), asked of the host every time it is needed.
// One call per stake and credit, so it skips the general argument stack.
inline Amount host_multiplier(std::int64_t step,
                              std::source_location where = std::source_location::current()) {
    static MemberCache fibonacci_cache;
    boundary::Ref host = global(names().Corvane, where);
    boundary::Ref fibonacci = member(host.get(), names().fibonacci, fibonacci_cache, where);
    boundary::Ref step_object = boundary::check(PyLong_FromLongLong(step), where);
    PyObject* arguments[] = {nullptr, step_object.get()};  // a free slot in front for the callee
    return Amount::adopt(boundary::check(
        PyObject_Vectorcall(fibonacci.get(), arguments + 1, 1 | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr), where));
}

// print(*arguments) with the built-in bound at import.
inline void print_line(PyObject* arguments, std::source_location where = std::source_location::current()) {
    boundary::check(PyObject_Call(state.builtins.print, arguments, nullptr), where);
}

}  // namespace zarvell
