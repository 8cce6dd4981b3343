#pragma once
// Calls into interpreter objects with the fast calling convention.
#include <Python.h>

#include <initializer_list>
#include <source_location>
#include <string>

#include "boundary/errors.hpp"
#include "boundary/ref.hpp"

namespace boundary {

// callable(*args)
Ref call(PyObject* callable, std::initializer_list<PyObject*> args,
         std::source_location where = std::source_location::current());

// target.name(*args), as `target.name(...)` in Python resolves and calls it.
Ref call_method(PyObject* target, PyObject* name, std::initializer_list<PyObject*> args,
                std::source_location where = std::source_location::current());

// target.name(*args, **{kwnames[i]: kwargs[i]})
Ref call_method_kw(PyObject* target, PyObject* name, std::initializer_list<PyObject*> args,
                   PyObject* kwnames, std::initializer_list<PyObject*> kwargs,
                   std::source_location where = std::source_location::current());

// repr(object), as UTF-8 text.
std::string repr_text(PyObject* object, std::source_location where = std::source_location::current());

// getattr(target, name)
inline Ref attribute(PyObject* target, PyObject* name,
                     std::source_location where = std::source_location::current()) {
    return check(PyObject_GetAttr(target, name), where);
}

}  // namespace boundary
