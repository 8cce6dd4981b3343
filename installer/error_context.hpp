#pragma once
// Work done while an interpreter error is pending that is the installer's
// own: closing a file as a `with` block does, and the printed line that
// takes an ordinary error's place.
#include <Python.h>

#include "boundary/names.hpp"

namespace installer {

// Closes `file` while an error is pending, as leaving a `with` block does: an
// error of the close replaces the pending one, which becomes its context.
void close_after_error(PyObject* file);

// Prints the pending ordinary error with the namespace's `print` in place of
// raising it. An error of the print itself is raised, with the reported one
// as its context.
void report_error(const boundary::Namespace& ns);

// Prints `text` with the namespace's `print`.
void print_line(const boundary::Namespace& ns, PyObject* text);

}  // namespace installer
