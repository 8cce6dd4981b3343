#pragma once
// Interned names and lookups in a module's namespace. Names are made once at
// import and kept for the life of the process, so every lookup compares by
// identity and uses the cached hash.
#include <Python.h>

#include <source_location>

#include "boundary/ref.hpp"

namespace boundary {

// A new interned string that is never released.
PyObject* intern(const char* text);

// The fields of a struct of interned names, one per name of `LIST`, an
// X-macro that applies its argument to each name; `intern_all()` fills them.
// Each field is named by its own text, so a field cannot be filled with
// another name's text:
//
//     #define MY_NAMES(NAME) NAME(open) NAME(print)
//     struct Names { BOUNDARY_INTERNED_NAMES(MY_NAMES) };
#define BOUNDARY_INTERNED_NAMES(LIST)         \
    LIST(BOUNDARY_NAME_FIELD_)                \
    void intern_all() { LIST(BOUNDARY_INTERN_FIELD_) }
#define BOUNDARY_NAME_FIELD_(name) PyObject* name = nullptr;
#define BOUNDARY_INTERN_FIELD_(name) name = ::boundary::intern(#name);

// A module's globals, then the built-in module's namespace, as a name in a
// function body is resolved.
class Namespace {
public:
    void attach(PyObject* globals, PyObject* builtins) noexcept {
        globals_ = globals;
        builtins_ = builtins;
    }

    // NameError "name '...' is not defined" when found in neither.
    Ref lookup(PyObject* name, std::source_location where = std::source_location::current()) const;

    PyObject* globals() const noexcept { return globals_; }
    PyObject* builtins() const noexcept { return builtins_; }

private:
    PyObject* globals_ = nullptr;
    PyObject* builtins_ = nullptr;
};

}  // namespace boundary
