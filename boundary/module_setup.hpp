#pragma once
// What a module's execution step does again and again: import a module,
// bind a name in the module namespace, publish a function.
#include <Python.h>

#include "boundary/ref.hpp"

namespace boundary {

// An absolute import with `globals` (the module namespace) as globals; the
// import machinery takes a module that is already loaded and fully
// initialised.
Ref import_module(PyObject* globals, const char* name);

// module.<name> = value
void bind(PyObject* module, PyObject* name, const Ref& value);

// Makes the function of `definition` (with `self` as its first argument and
// `module_name` as its __module__) and binds it in `module`.
Ref publish_function(PyObject* module, PyMethodDef& definition, PyObject* self, PyObject* module_name);

}  // namespace boundary
