/*
 * Builds the edited list of lines in one forward pass, then joins such a list into the text to
 * write. Lines are copied until the first one holding the anchor; the placement decides what else
 * is copied before the code goes in, and the rest follows unchanged. A missing anchor gives an
 * empty Ref, while interpreter errors leave through the check helpers.
 */
#include "installer/line_edit.hpp"

#include "boundary/calls.hpp"
#include "boundary/errors.hpp"
#include "installer/state.hpp"

namespace installer {
namespace {

using boundary::check;
using boundary::check_status;
using boundary::Ref;

// The list takes its own reference, so borrowed items can be passed.
void append(PyObject* list, PyObject* item) { check_status(PyList_Append(list, item)); }

// The size is read again at every use, as Python's `for` over a list does.
bool has_index(PyObject* list, Py_ssize_t i) { return i < PyList_GET_SIZE(list); }

}  // namespace

// Lines placed before the text are passed over by the scan, so each line of
// the file is written once.
Ref insert_after_anchor(PyObject* file_lines, PyObject* code, PyObject* anchor,
                        Placement placement) {
    const Names& n = names();
    Ref lines = check(PySequence_List(file_lines));
    Ref result = check(PyList_New(0));
    bool found = false;
    for (Py_ssize_t i = 0; has_index(lines.get(), i); ++i) {
        const Ref line = Ref::borrow(PyList_GET_ITEM(lines.get(), i));
        append(result.get(), line.get());
        // Once found is set the test is skipped, so later lines with the anchor get no second
        // insertion.
        if (found || check_status(PySequence_Contains(line.get(), anchor)) == 0) continue;
        switch (placement) {
            case after_anchor:
                // The code has to bring its own line break: "a\n" with code "\nb\n" becomes "a"
                // and "\nb\n", joined as "a\nb\n".
                if (boundary::truth(
                        boundary::call_method(line.get(), n.endswith, {n.line_feed}).get())) {
                    Ref stripped = boundary::call_method(line.get(), n.rstrip, {n.line_feed});
                    // Replaces the copy appended above; the list takes over the released
                    // reference.
                    check_status(PyList_SetItem(result.get(), PyList_GET_SIZE(result.get()) - 1,
                                                stripped.release()));
                }
                break;
            case after_next_line:
                if (has_index(lines.get(), i + 1)) {
                    // Advancing i here keeps the loop from copying this line again after the code.
                    append(result.get(), PyList_GET_ITEM(lines.get(), ++i));
                }
                break;
            case after_next_three:
                // All three or none: with the anchor at index 2, six lines pass (5 < 6) and
                // indexes 3 to 5 are copied first; with five lines the code directly follows the
                // anchor line.
                if (has_index(lines.get(), i + 3)) {
                    for (int k = 0; k < 3; ++k) {
                        append(result.get(), PyList_GET_ITEM(lines.get(), ++i));
                    }
                }
                break;
        }
        append(result.get(), code);
        found = true;
    }
    return found ? result : Ref();
}

Ref joined(PyObject* lines) {
    const Py_ssize_t count = PyList_GET_SIZE(lines);
    for (Py_ssize_t i = 0; i < count; ++i) {
        PyObject* line = PyList_GET_ITEM(lines, i);
        if (!PyUnicode_Check(line)) {
            PyErr_Format(PyExc_TypeError, "write() argument must be str, not %.50s",
                         Py_TYPE(line)->tp_name);
            boundary::fail();
        }
    }
    return check(PyUnicode_Join(names().nothing, lines));
}

}  // namespace installer
