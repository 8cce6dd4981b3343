#pragma once
// Argument binding for functions of the fast calling convention with
// keywords: every parameter required, each by position or by keyword.
#include <Python.h>

#include <array>
#include <cstddef>
#include <source_location>

#include "boundary/names.hpp"

namespace boundary {

// Binds into `out` (borrowed references, valid for the call) or raises
// TypeError with the interpreter's usual messages.
void bind_arguments(const char* function, PyObject* const* names, std::size_t count,
                    PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames,
                    PyObject** out, std::source_location where);

template <std::size_t N>
class Signature {
public:
    using Bound = std::array<PyObject*, N>;

    // Called at import: the parameter names are interned once.
    Signature(const char* function, const std::array<const char*, N>& parameters)
        : function_(function) {
        for (std::size_t i = 0; i < N; ++i) names_[i] = intern(parameters[i]);
    }

    Bound bind(PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames,
               std::source_location where = std::source_location::current()) const {
        Bound bound{};
        bind_arguments(function_, names_.data(), N, args, nargsf, kwnames, bound.data(), where);
        return bound;
    }

private:
    const char* function_;
    std::array<PyObject*, N> names_{};
};

}  // namespace boundary
