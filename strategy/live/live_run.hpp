#pragma once
#include <Python.h>

#include "boundary/ref.hpp"

namespace zarvell {

// One live run at a table through the host, from set-up to the end-of-run
// report. `args` holds the eleven bound arguments of Zarvell_Strategy.
void play_live_run(PyObject* const* args);

}  // namespace zarvell
