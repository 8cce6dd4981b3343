#pragma once
#include <Python.h>

namespace zarvell {

// Creates the four function objects and binds them in the module namespace,
// in the order Zarvell_Strategy, Zarvell_Simulator, Zarvell_Percentage,
// Zarvell_Optimal_Base_Unit.
void publish_functions(PyObject* module);

}  // namespace zarvell
