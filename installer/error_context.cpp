/*
 * Runs interpreter code while an exception is pending: the exception is first taken out of the
 * thread state, then restored, dropped once reported, or made the context of a newer one.
 */
#include "installer/error_context.hpp"

#include "boundary/calls.hpp"
#include "installer/state.hpp"

namespace installer {

using boundary::Ref;

void close_after_error(PyObject* file) {
    PyObject* pending = PyErr_GetRaisedException();
    PyObject* result = PyObject_CallMethodNoArgs(file, names().close);
    if (result != nullptr) {
        Py_DECREF(result);
        PyErr_SetRaisedException(pending);
        return;
    }
    PyObject* raised = PyErr_GetRaisedException();
    // The close may raise the pending exception object itself. It must not become its own context,
    // so only the extra reference is dropped.
    if (raised != pending) {
        PyException_SetContext(raised, pending);
    } else {
        Py_XDECREF(pending);
    }
    PyErr_SetRaisedException(raised);
}

void print_line(const boundary::Namespace& ns, PyObject* text) {
    Ref print = ns.lookup(names().print);
    boundary::call(print.get(), {text});
}

void report_error(const boundary::Namespace& ns) {
    Ref error = Ref::steal(PyErr_GetRaisedException());
    try {
        Ref message = boundary::check(PyUnicode_FromFormat("An error occurred: %S", error.get()));
        print_line(ns, message.get());
    } catch (const boundary::ErrorSet&) {
        PyObject* raised = PyErr_GetRaisedException();
        // The context call takes over the reference, hence the release; if both are the same
        // object, the Ref drops its own.
        if (raised != error.get()) PyException_SetContext(raised, error.release());
        PyErr_SetRaisedException(raised);
        throw;
    }
}

}  // namespace installer
