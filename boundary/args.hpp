#pragma once
// Argument binding for functions of the fast calling convention with
// keywords: every parameter required, each by position or by keyword.
#include <Python.h>

#include <cstddef>
#include <source_location>

namespace boundary {

// Binds into `out` (borrowed references, valid for the call) or raises
// TypeError with the interpreter's usual messages.
void bind_arguments(const char* function, PyObject* const* names, std::size_t count,
                    PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames,
                    PyObject** out, std::source_location where);

}  // namespace boundary
