/*
 * Makes interned names and resolves them, in globals first and then in builtins.
 */
#include "boundary/names.hpp"

#include "boundary/errors.hpp"

namespace boundary {

PyObject* intern(const char* text) {
    PyObject* name = PyUnicode_InternFromString(text);
    if (name == nullptr) fail();
    return name;
}

Ref Namespace::lookup(PyObject* name, std::source_location where) const {
    PyObject* found = PyDict_GetItemWithError(globals_, name);
    // Null without an error means the name is absent; a real lookup error skips the builtins and
    // is raised as it is.
    if (found == nullptr && !PyErr_Occurred()) {
        found = PyDict_GetItemWithError(builtins_, name);
        if (found == nullptr && !PyErr_Occurred()) {
            PyErr_Format(PyExc_NameError, "name '%U' is not defined", name);
        }
    }
    if (found == nullptr) fail(where);
    return Ref::borrow(found);
}

}  // namespace boundary
