#include "boundary/args.hpp"

#include "boundary/errors.hpp"

namespace boundary {
namespace {

// Index of the parameter a keyword names, or -1: identity first, as the
// interpreter's own lookup does, then by value.
Py_ssize_t find_parameter(PyObject* const* names, std::size_t count, PyObject* keyword) {
    for (std::size_t i = 0; i < count; ++i) {
        if (names[i] == keyword) return static_cast<Py_ssize_t>(i);
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (PyUnicode_Compare(names[i], keyword) == 0) return static_cast<Py_ssize_t>(i);
    }
    return -1;
}

// Position of the keyword that names parameter `name` among `kwnames`, or -1.
Py_ssize_t find_keyword(PyObject* kwnames, PyObject* name) {
    const Py_ssize_t n = PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t k = 0; k < n; ++k) {
        if (PyTuple_GET_ITEM(kwnames, k) == name) return k;
    }
    for (Py_ssize_t k = 0; k < n; ++k) {
        PyObject* keyword = PyTuple_GET_ITEM(kwnames, k);
        if (PyUnicode_Check(keyword) && PyUnicode_Compare(keyword, name) == 0) return k;
    }
    return -1;
}

[[noreturn]] void count_error(const char* function, std::size_t count, Py_ssize_t given,
                              const std::source_location& where) {
    PyErr_Format(PyExc_TypeError, "%.200s() takes %.8s %zd positional argument%.1s (%zd given)",
                 function, "exactly", static_cast<Py_ssize_t>(count), count == 1 ? "" : "s",
                 given);
    fail(where);
}

// Reports the first keyword that binds nothing: not a string, naming no
// parameter, or naming one that is bound already.
[[noreturn]] void leftover_keyword_error(const char* function, PyObject* const* names,
                                         std::size_t count, Py_ssize_t nargs, PyObject* kwnames,
                                         const std::source_location& where) {
    const Py_ssize_t n = PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t k = 0; k < n; ++k) {
        PyObject* keyword = PyTuple_GET_ITEM(kwnames, k);
        if (!PyUnicode_Check(keyword)) {
            PyErr_Format(PyExc_TypeError, "%.200s() keywords must be strings", function);
            fail(where);
        }
        const Py_ssize_t index = find_parameter(names, count, keyword);
        if (index < 0) {
            PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", function,
                         keyword);
            fail(where);
        }
        // A keyword for a parameter after the positional ones was bound in
        // parameter order; another keyword of the same name repeats it.
        if (index < nargs || find_keyword(kwnames, names[index]) != k) {
            PyErr_Format(PyExc_TypeError, "%s() got multiple values for keyword argument '%U'",
                         function, keyword);
            fail(where);
        }
    }
    count_error(function, count, nargs, where);
}

}  // namespace

void bind_arguments(const char* function, PyObject* const* names, std::size_t count,
                    PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames, PyObject** out,
                    std::source_location where) {
    const Py_ssize_t nargs = PyVectorcall_NARGS(nargsf);
    const Py_ssize_t params = static_cast<Py_ssize_t>(count);
    if (nargs > params) count_error(function, count, nargs, where);
    for (Py_ssize_t i = 0; i < nargs; ++i) out[i] = args[i];

    const Py_ssize_t nkw = kwnames == nullptr ? 0 : PyTuple_GET_SIZE(kwnames);
    Py_ssize_t used = 0;
    for (Py_ssize_t i = nargs; i < params; ++i) {
        const Py_ssize_t k = nkw == 0 ? -1 : find_keyword(kwnames, names[i]);
        if (k < 0) count_error(function, count, i, where);
        out[i] = args[nargs + k];
        ++used;
    }
    if (used < nkw) leftover_keyword_error(function, names, count, nargs, kwnames, where);
}

}  // namespace boundary
