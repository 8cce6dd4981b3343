#pragma once
// The three anchored-insertion functions of the installer module.
#include <Python.h>

#include <span>

#include "boundary/functions.hpp"
#include "boundary/ref.hpp"
#include "boundary/single_module.hpp"

namespace installer {

// The module's frame, which holds its function table (module.cpp).
extern boundary::SingleModule frame;

// The rows of that table: the three insertion functions.
std::span<const boundary::FunctionRow> insertion_rows() noexcept;

// Makes the parameter descriptions and the names the functions use; called
// by the module body before anything is published.
void prepare_insertion(PyObject* builtins_module);

// Binds add_code_after_line, add_code_after_two_lines and
// add_code_after_three_lines on `module`, in that order, and returns the
// first of them for the installer run.
boundary::Ref publish_insertion_functions(PyObject* module);

}  // namespace installer
