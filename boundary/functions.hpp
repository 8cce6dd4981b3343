#pragma once
// A module's exported functions, written once as a table. Each row's name,
// parameters, docstring and implementation make its method entry, its
// docstring (led by the text signature, so that help() and inspect.signature
// show the parameters; with no docstring of the row, __doc__ stays None),
// the binding of its arguments with the interpreter's messages, and its
// traceback entry.
#include <Python.h>

#include <array>
#include <cstddef>
#include <source_location>
#include <span>
#include <string>
#include <vector>

#include "boundary/args.hpp"
#include "boundary/errors.hpp"
#include "boundary/ref.hpp"

namespace boundary {

// A function of the fast calling convention with keywords.
using FastcallWithKeywords = PyObject* (*)(PyObject* self, PyObject* const* args, Py_ssize_t nargsf,
                                           PyObject* kwnames);

struct FunctionRow {
    const char* name;
    std::span<const char* const> parameters;  // every one required, by position or by keyword
    FastcallWithKeywords implementation;
    const char* doc = nullptr;  // what __doc__ says after the text signature
};

// How a RecursionError raised on entry ends its message.
enum class RecursionNote {
    None,          // "maximum recursion depth exceeded"
    FunctionName,  // "... exceeded in <function>"
};

class FunctionTable {
public:
    static constexpr std::size_t max_parameters = 16;

    // `module` names the traceback entries ("<module>.<function>").
    constexpr FunctionTable(const char* module, std::span<const FunctionRow> rows, RecursionNote note) noexcept
        : module_(module), rows_(rows), note_(note) {}
    FunctionTable(const FunctionTable&) = delete;
    FunctionTable& operator=(const FunctionTable&) = delete;

    // Interns the parameter names and makes the docstrings and method
    // entries; once, by the first import attempt that gets this far. Kept
    // for the life of the process, as the function objects refer to them.
    void prepare();

    // Makes each row's function object, with `self` as its first argument
    // and `module_name` as its __module__, and binds it in `module`, in the
    // order of the rows. Returns them in that order.
    std::vector<Ref> publish(PyObject* module, PyObject* self, PyObject* module_name) const;

    // Runs row `row`'s work as an entry point: `body(bound)` with the
    // arguments bound in parameter order (borrowed, valid for the call).
    template <class Body>
    PyObject* call(std::size_t row, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames, Body&& body,
                   std::source_location where = std::source_location::current()) const {
        const Made& made = (*made_)[row];
        return entry_point(made.entry.c_str(), made.recursion_where.c_str(), [&]() -> PyObject* {
            std::array<PyObject*, max_parameters> bound{};
            bind_arguments(rows_[row].name, made.parameters.data(), made.parameters.size(), args, nargsf, kwnames,
                           bound.data(), where);
            return body(static_cast<PyObject* const*>(bound.data()));
        });
    }

private:
    struct Made {
        std::string entry, recursion_where, doc;
        std::vector<PyObject*> parameters;  // interned
        PyMethodDef method{};
    };

    const char* module_;
    std::span<const FunctionRow> rows_;
    RecursionNote note_;
    std::vector<Made>* made_ = nullptr;  // never freed
};

}  // namespace boundary
