#pragma once
// A host operation whose usual answers are a table: a callable that gives
// values[i] for an exact int i inside the table, with no interpreter frame,
// and leaves every other call (other types, steps past the table, keywords,
// wrong argument counts) to the operation written in Python, so answers and
// errors stay that operation's.
#include <Python.h>

#include "boundary/parameters.hpp"
#include "boundary/ref.hpp"

namespace zarvell::exact {

// The parameters of lookup_or_call, all by position.
#define EXACT_LOOKUP_PARAMETERS(NAME) NAME(values) NAME(fallback) NAME(name) NAME(doc) NAME(module)
struct LookupArguments {
    BOUNDARY_PARAMETERS(EXACT_LOOKUP_PARAMETERS)
};

// The callable named `name` with docstring `doc` and `module` as its
// __module__; `values` a tuple.
boundary::Ref lookup_or_call(const LookupArguments& a);

}  // namespace zarvell::exact
