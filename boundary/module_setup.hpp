#pragma once
// What a module's execution step does again and again: import a module,
// bind a name in the module namespace, describe and publish a function.
#include <Python.h>

#include "boundary/ref.hpp"

namespace boundary {

// An absolute import with `globals` (the module namespace) as globals; the
// import machinery takes a module that is already loaded and fully
// initialised.
Ref import_module(PyObject* globals, const char* name);

// module.<name> = value
void bind(PyObject* module, PyObject* name, const Ref& value);

// The method entry of a function of the fast calling convention with
// keywords.
template <auto Function>
constexpr PyMethodDef fastcall_method(const char* name, const char* doc = nullptr) {
    return {name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(Function)),
            METH_FASTCALL | METH_KEYWORDS, doc};
}

// Makes the function of `definition` (with `self` as its first argument and
// `module_name` as its __module__) and binds it in `module`.
Ref publish_function(PyObject* module, PyMethodDef& definition, PyObject* self, PyObject* module_name);

}  // namespace boundary
