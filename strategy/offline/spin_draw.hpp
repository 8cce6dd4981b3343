#pragma once
#include <Python.h>

#include <source_location>

#include "boundary/ref.hpp"

namespace zarvell {

// One spin: random.choice over the numbers 0 to 36, with `random` resolved in
// the module namespace at this moment.
boundary::Ref draw_spin(std::source_location where = std::source_location::current());

// Records the standard generator's own `choice`, `_randbelow` and
// `getrandbits` (import step, right after `random` is imported), so a draw can
// tell whether `random.choice` is still exactly them. Never raises an
// interpreter error: if the standard module or the wheel does not look as
// expected, every draw takes the ordinary path.
void capture_generator_originals(PyObject* random_module);

}  // namespace zarvell
