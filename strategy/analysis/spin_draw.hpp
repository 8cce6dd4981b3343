#pragma once
#include <Python.h>

#include <source_location>

#include "boundary/ref.hpp"

namespace zarvell {

// One spin: random.choice over the numbers 0 to 36, with `random` resolved in
// the module namespace at this moment.
boundary::Ref draw_spin(std::source_location where = std::source_location::current());

}  // namespace zarvell
