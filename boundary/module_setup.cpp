/*
 * Wraps import, attribute and function creation calls so that each failure raises ErrorSet.
 */
#include "boundary/module_setup.hpp"

#include "boundary/errors.hpp"

namespace boundary {

Ref import_module(PyObject* globals, const char* name) {
    Ref module_name = check(PyUnicode_FromString(name));
    // Level 0 makes the import absolute; with no fromlist, "a.b" returns the top package a.
    return check(PyImport_ImportModuleLevelObject(module_name.get(), globals, nullptr, nullptr, 0));
}

void bind(PyObject* module, PyObject* name, const Ref& value) {
    check_status(PyObject_SetAttr(module, name, value.get()));
}

Ref publish_function(PyObject* module, PyMethodDef& definition, PyObject* self, PyObject* module_name) {
    // The function keeps a pointer to `definition`, which must outlive it.
    Ref function = check(PyCFunction_NewEx(&definition, self, module_name));
    check_status(PyModule_AddObjectRef(module, definition.ml_name, function.get()));
    return function;
}

}  // namespace boundary
