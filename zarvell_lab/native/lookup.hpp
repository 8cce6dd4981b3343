#pragma once
// A host operation whose usual answers are a table: a callable that gives
// values[i] for an exact int i inside the table, with no interpreter frame,
// and leaves every other call (other types, steps past the table, keywords,
// wrong argument counts) to the operation written in Python, so answers and
// errors stay that operation's.
#include <Python.h>

namespace zarvell::exact {

// lookup_or_call(values, fallback, name, doc, module, /): values a tuple.
PyObject* lookup_or_call_entry(PyObject* module, PyObject* const* args, Py_ssize_t nargs);

}  // namespace zarvell::exact
