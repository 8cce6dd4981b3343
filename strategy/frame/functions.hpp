#pragma once
#include <Python.h>

#include <span>

#include "boundary/functions.hpp"
#include "boundary/single_module.hpp"

namespace zarvell {

// The module's frame, which holds its function table (module.cpp).
extern boundary::SingleModule frame;

// The rows of that table, one per exported function.
std::span<const boundary::FunctionRow> function_rows() noexcept;

// Creates the four function objects and binds them in the module namespace,
// in the order Zarvell_Strategy, Zarvell_Simulator, Zarvell_Percentage,
// Zarvell_Optimal_Base_Unit.
void publish_functions(PyObject* module);

}  // namespace zarvell
