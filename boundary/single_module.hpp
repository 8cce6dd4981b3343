#pragma once
// The frame of a module that lives once per process: one interpreter may load
// it, a re-import returns the same module object, and the body runs once.
#include <Python.h>

#include <cstdint>
#include <span>

#include "boundary/errors.hpp"
#include "boundary/functions.hpp"

namespace boundary {

// The interpreter that a module whose state is the process's may live in:
// the first one that creates the module. Creating it from any other one of
// the process is refused.
class OneInterpreter {
public:
    // True for the first interpreter that asks, and for it again; false with
    // ImportError "Interpreter change detected - ..." set for any other, or
    // with the interpreter's error when its identifier cannot be read.
    bool admit();

private:
    std::int64_t first_ = -1;
};

// Owns the module definition and the module's function table too: a
// docstring, no per-module state, no method table (the body publishes the
// functions of the table), and the two slots of multi-phase initialisation,
// creation then execution.
class SingleModule {
public:
    using Body = void (*)(PyObject* module);

    // `name` is the module name, also used in messages and traceback
    // entries; `doc` (or null) its docstring. The functions of `rows` raise
    // RecursionError as `note` says and read C++ exceptions with `own` (or
    // null) before the standard mapping.
    SingleModule(const char* name, const char* doc, std::span<const FunctionRow> rows, RecursionNote note,
                 Body body, Translator own = nullptr) noexcept;
    SingleModule(const SingleModule&) = delete;
    SingleModule& operator=(const SingleModule&) = delete;

    // The module's functions, prepared by the body before it publishes them.
    FunctionTable& functions() noexcept { return functions_; }
    const FunctionTable& functions() const noexcept { return functions_; }

    // What the module's PyInit function returns.
    PyObject* init() noexcept { return PyModuleDef_Init(&definition_.def); }

    // The creation slot (Py_mod_create). Like every function that runs
    // interpreter code, the slots are not noexcept: the forced unwind of a
    // thread that ends must pass through them.
    PyObject* create(PyObject* spec);
    // The execution slot (Py_mod_exec): runs the body once, for the first
    // module object; returns 0 or -1 with an error set.
    int execute(PyObject* module);

private:
    // The interpreter hands the slots our definition; from it they find us.
    struct Definition {
        PyModuleDef def;
        SingleModule* owner;
    };
    static PyObject* create_slot(PyObject* spec, PyModuleDef* def);
    static int execute_slot(PyObject* module);

    const char* name_;
    Body body_;
    FunctionTable functions_;
    OneInterpreter interpreter_;
    PyObject* module_ = nullptr;
    PyModuleDef_Slot slots_[3];
    Definition definition_;
};

}  // namespace boundary
