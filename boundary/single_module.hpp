#pragma once
// The frame of a module that lives once per process: one interpreter may load
// it, a re-import returns the same module object, and the body runs once.
#include <Python.h>

#include <cstdint>

namespace boundary {

class SingleModule {
public:
    using Body = void (*)(PyObject* module);

    // `name` is the module name used in messages and traceback entries.
    SingleModule(const char* name, Body body) noexcept : name_(name), body_(body) {}

    // The creation slot (Py_mod_create).
    PyObject* create(PyObject* spec) noexcept;
    // The execution slot (Py_mod_exec): runs the body once, for the first
    // module object; returns 0 or -1 with an error set.
    int execute(PyObject* module) noexcept;

    PyObject* module() const noexcept { return module_; }

private:
    const char* name_;
    Body body_;
    std::int64_t interpreter_ = -1;
    PyObject* module_ = nullptr;
};

}  // namespace boundary
