#pragma once
// The rules core over the module's amounts, and the table sets as Python's
// `in` on the lists sees them.
#include <Python.h>

#include <source_location>

#include "rules/progression.hpp"
#include "strategy/host/amount.hpp"

namespace zarvell {

using rules::LiveLabel;
using rules::Outcome;
using rules::Phase;
using rules::SimulatorLabel;
using Progression = rules::Progression<Amount>;

// A run from the bound arguments, as the module receives them.
Progression start_run(PyObject* base_unit, PyObject* initial_balance, PyObject* goal, PyObject* max_loss);

// A run whose base unit is not above zero never ends; refuse it.
void require_positive_base_unit(const Progression& run, const char* function);

// Whether the bet of `phase` wins on `number`, exactly as Python's `in` on
// the lists of the table sets would decide it.
bool bet_wins(Phase phase, PyObject* number, std::source_location where = std::source_location::current());

}  // namespace zarvell
