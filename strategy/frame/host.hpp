#pragma once
// Calls into the host and the standard modules, each resolved through the
// module namespace at the moment of use, so a caller may rebind them.
#include <Python.h>

#include <cstdint>
#include <initializer_list>
#include <source_location>

#include "boundary/calls.hpp"
#include "strategy/analysis/amount.hpp"
#include "strategy/frame/state.hpp"

namespace zarvell {

// Corvane.<operation>(*args)
inline boundary::Ref corvane(PyObject* operation, std::initializer_list<PyObject*> args,
                             std::source_location where = std::source_location::current()) {
    boundary::Ref host = global(names().Corvane, where);
    return boundary::call_method(host.get(), operation, args, where);
}

// The stake multiplier F(step), asked of the host every time it is needed.
inline Amount host_multiplier(std::int64_t step,
                              std::source_location where = std::source_location::current()) {
    boundary::Ref step_object = boundary::check(PyLong_FromLongLong(step), where);
    return Amount::adopt(corvane(names().fibonacci, {step_object.get()}, where));
}

// print(*arguments) with the built-in bound at import.
inline void print_line(PyObject* arguments, std::source_location where = std::source_location::current()) {
    boundary::check(PyObject_Call(state.builtins.print, arguments, nullptr), where);
}

}  // namespace zarvell
