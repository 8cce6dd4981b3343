#pragma once
// A module's exported functions, written once as a table. Each function's
// parameters are one list (BOUNDARY_PARAMETERS) that gives their
// names, the text signature and the struct its body receives; each row's
// name, parameters, docstring and implementation make its method entry, its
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
#include "boundary/parameters.hpp"
#include "boundary/ref.hpp"

namespace boundary {

// The ways our functions take their arguments, each the interpreter's own
// calling convention for it.
using FastcallWithKeywords = PyObject* (*)(PyObject* self, PyObject* const* args, Py_ssize_t nargsf,
                                           PyObject* kwnames);
using Fastcall = PyObject* (*)(PyObject* self, PyObject* const* args, Py_ssize_t nargs);
using SingleArgument = PyObject* (*)(PyObject* self, PyObject* arg);
using TupleArguments = PyObject* (*)(PyObject* self, PyObject* args);

struct FunctionRow {
    const char* name;
    std::span<const char* const> parameters;
    // One of these, which says how the parameters are taken: every one
    // required, by position or by keyword; every one required, by position
    // only; the one parameter, by position only; or as a tuple converted by
    // PyArg_ParseTuple, the optional ones with `defaults`.
    FastcallWithKeywords with_keywords = nullptr;
    Fastcall positional = nullptr;
    SingleArgument single = nullptr;
    TupleArguments tuple = nullptr;
    std::span<const char* const> defaults = {};  // the shown default of each parameter, or null
    const char* doc = nullptr;                    // what __doc__ says after the text signature
};

// The row of a function that takes `Arguments` (a struct of
// BOUNDARY_PARAMETERS), each by position or by keyword.
template <class Arguments>
constexpr FunctionRow keywords_row(const char* name, FastcallWithKeywords implementation,
                                   const char* doc = nullptr) noexcept {
    return {.name = name, .parameters = Arguments::parameter_names, .with_keywords = implementation, .doc = doc};
}

// The row of a function that takes `Arguments` by position only.
template <class Arguments>
constexpr FunctionRow positional_row(const char* name, Fastcall implementation, const char* doc = nullptr) noexcept {
    return {.name = name, .parameters = Arguments::parameter_names, .positional = implementation, .doc = doc};
}

// The row of a function of one argument, by position only.
template <class Arguments>
constexpr FunctionRow single_row(const char* name, SingleArgument implementation, const char* doc = nullptr) noexcept {
    static_assert(std::size(Arguments::parameter_names) == 1, "a single argument");
    return {.name = name, .parameters = Arguments::parameter_names, .single = implementation, .doc = doc};
}

// The row of a function that takes `Arguments` (a struct of
// BOUNDARY_TUPLE_PARAMETERS) as a tuple. Its text signature shows the
// defaults and, as the interpreter's own such functions have it, no "/".
template <class Arguments>
constexpr FunctionRow tuple_row(const char* name, TupleArguments implementation, const char* doc = nullptr) noexcept {
    return {.name = name,
            .parameters = Arguments::parameter_names,
            .tuple = implementation,
            .defaults = Arguments::parameter_defaults,
            .doc = doc};
}

// How a RecursionError raised on entry ends its message.
enum class RecursionNote {
    None,          // "maximum recursion depth exceeded"
    FunctionName,  // "... exceeded in <function>"
};

class FunctionTable {
public:
    static constexpr std::size_t max_parameters = 16;

    // `module` names the traceback entries ("<module>.<function>"); `own`
    // (or null) reads the module's own C++ exceptions before the standard
    // mapping does.
    constexpr FunctionTable(const char* module, std::span<const FunctionRow> rows, RecursionNote note,
                            Translator own = nullptr) noexcept
        : module_(module), rows_(rows), note_(note), own_(own) {}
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

    // The module's own reading of its C++ exceptions, or null.
    Translator own() const noexcept { return own_; }

    // Runs row `row`'s work as an entry point: `body(arguments)` with the
    // arguments bound into an `Arguments`, the struct of the row's
    // parameters. For a row that takes keywords.
    template <class Arguments, class Body>
    PyObject* call(std::size_t row, PyObject* const* args, Py_ssize_t nargsf, PyObject* kwnames, Body&& body,
                   std::source_location where = std::source_location::current()) const {
        const Made& made = (*made_)[row];
        return entry_point(made.entry.c_str(), made.recursion_where.c_str(), own_, [&]() -> PyObject* {
            require_row_of<Arguments>(row, where);
            std::array<PyObject*, max_parameters> bound{};
            bind_arguments(rows_[row].name, made.parameters.data(), made.parameters.size(), args, nargsf, kwnames,
                           bound.data(), where);
            Arguments arguments;
            arguments.take(bound);
            return body(static_cast<const Arguments&>(arguments));
        }, where);
    }

    // The same for a row that takes its arguments by position only.
    template <class Arguments, class Body>
    PyObject* call(std::size_t row, PyObject* const* args, Py_ssize_t nargs, Body&& body,
                   std::source_location where = std::source_location::current()) const {
        const Made& made = (*made_)[row];
        return entry_point(made.entry.c_str(), made.recursion_where.c_str(), own_, [&]() -> PyObject* {
            require_row_of<Arguments>(row, where);
            const std::size_t count = rows_[row].parameters.size();
            if (nargs != static_cast<Py_ssize_t>(count)) {
                PyErr_Format(PyExc_TypeError, "%.200s() takes %zd positional arguments (%zd given)",
                             rows_[row].name, static_cast<Py_ssize_t>(count), nargs);
                fail(where);
            }
            Arguments arguments;
            arguments.take(std::span<PyObject* const>(args, count));
            return body(static_cast<const Arguments&>(arguments));
        }, where);
    }

    // The same for a row of one argument.
    template <class Arguments, class Body>
    PyObject* call_single(std::size_t row, PyObject* arg, Body&& body,
                   std::source_location where = std::source_location::current()) const {
        const Made& made = (*made_)[row];
        return entry_point(made.entry.c_str(), made.recursion_where.c_str(), own_, [&]() -> PyObject* {
            require_row_of<Arguments>(row, where);
            Arguments arguments;
            arguments.take(std::span<PyObject* const>(&arg, 1));
            return body(static_cast<const Arguments&>(arguments));
        }, where);
    }

    // The same for a row that takes its arguments as a tuple.
    template <class Arguments, class Body>
    PyObject* call_tuple(std::size_t row, PyObject* args, Body&& body,
                         std::source_location where = std::source_location::current()) const {
        const Made& made = (*made_)[row];
        return entry_point(made.entry.c_str(), made.recursion_where.c_str(), own_, [&]() -> PyObject* {
            require_row_of<Arguments>(row, where);
            Arguments arguments;
            if (!arguments.parse(args)) fail(where);
            return body(static_cast<const Arguments&>(arguments));
        }, where);
    }

    // The method entries of the rows, ended by the empty one, for a module
    // definition's method table; after prepare().
    PyMethodDef* methods() const noexcept { return methods_->data(); }

private:
    struct Made {
        std::string entry, recursion_where, doc;
        std::vector<PyObject*> parameters;  // interned, for the rows that take keywords
        PyMethodDef method{};
    };

    // The struct a body receives is the one its row's parameters come from.
    template <class Arguments>
    void require_row_of(std::size_t row, const std::source_location& where) const {
        if (rows_[row].parameters.data() != std::data(Arguments::parameter_names)) {
            fail_with(PyExc_SystemError, "a function's body takes another function's parameters", where);
        }
    }

    const char* module_;
    std::span<const FunctionRow> rows_;
    RecursionNote note_;
    Translator own_;
    std::vector<Made>* made_ = nullptr;  // never freed
    std::vector<PyMethodDef>* methods_ = nullptr;  // never freed
};

}  // namespace boundary
