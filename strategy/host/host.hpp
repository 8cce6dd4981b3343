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

// The same for one call site, cached in `cache` (see caches.hpp).
inline bool cache_holds(const MemberCache& cache, PyObject* target) noexcept {
    return cache.epoch == state.watch.epoch() && cache.target == target && Py_TYPE(target) == cache.type &&
           (cache.dict_slot == nullptr || *cache.dict_slot == cache.dict);
}
boundary::Ref refresh_member(PyObject* target, PyObject* name, MemberCache& cache, const std::source_location& where);

inline boundary::Ref member(PyObject* target, PyObject* name, MemberCache& cache,
                            std::source_location where = std::source_location::current()) {
    if (cache_holds(cache, target)) return boundary::Ref::borrow(cache.value);
    return refresh_member(target, name, cache, where);
}

// Corvane.<operation>(*args): the operation is fetched, then called, as
// Python evaluates `Corvane.operation(...)`.
inline boundary::Ref corvane(PyObject* operation, std::initializer_list<PyObject*> args,
                             std::source_location where = std::source_location::current()) {
    boundary::Ref host = global(names().Corvane, where);
    boundary::Ref function = member(host.get(), operation, where);
    return boundary::call(function.get(), args, where);
}

// The stake multiplier F(step), asked of the host every time it is needed,
// as the host returned it. One call per stake and credit, so it skips the
// general argument stack.
inline boundary::Ref host_factor(std::int64_t step, std::source_location where = std::source_location::current()) {
    LookupCaches& caches = state.caches;
    boundary::Ref host = global(names().Corvane, caches.corvane, where);
    boundary::Ref fibonacci = member(host.get(), names().fibonacci, caches.fibonacci, where);
    boundary::Ref step_object = boundary::check(PyLong_FromLongLong(step), where);
    PyObject* arguments[] = {nullptr, step_object.get()};  // a free slot in front for the callee
    return boundary::check(
        PyObject_Vectorcall(fibonacci.get(), arguments + 1, 1 | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr), where);
}

inline Amount host_multiplier(std::int64_t step, std::source_location where = std::source_location::current()) {
    return Amount::adopt(host_factor(step, where));
}

// print(*arguments) with the built-in bound at import.
inline void print_line(PyObject* arguments, std::source_location where = std::source_location::current()) {
    boundary::check(PyObject_Call(state.builtins.print, arguments, nullptr), where);
}

}  // namespace zarvell
