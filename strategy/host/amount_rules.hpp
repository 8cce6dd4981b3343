#pragma once
// The rules core over the module's amounts, and the table sets as Python's
// `in` on the lists sees them.
#include <Python.h>

#include <source_location>

#include "boundary/parameters.hpp"
#include "rules/progression.hpp"
#include "strategy/host/amount.hpp"

namespace zarvell {

using rules::LiveLabel;
using rules::Outcome;
using rules::Phase;
using rules::SimulatorLabel;
using Progression = rules::Progression<Amount>;

// The four amounts of a run, as the module receives them (borrowed): the
// parameters of Zarvell_Simulator and Zarvell_Percentage.
#define ZARVELL_RUN_PARAMETERS(NAME) NAME(base_unit) NAME(initial_balance) NAME(goal) NAME(max_loss)
struct RunAmounts {
    BOUNDARY_PARAMETERS(ZARVELL_RUN_PARAMETERS)
};

// A run from the bound arguments.
Progression start_run(const RunAmounts& amounts);

// A run whose base unit is not above zero never ends; refuse it.
void require_positive_base_unit(const Progression& run, const char* function);

// Whether the bet of `phase` wins on `number`, exactly as Python's `in` on
// the lists of the table sets would decide it.
bool bet_wins(Phase phase, PyObject* number, std::source_location where = std::source_location::current());

}  // namespace zarvell
