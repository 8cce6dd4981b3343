#pragma once
// Offline play: one simulated run, the estimate over many runs, and the
// search for the best base unit.
#include <Python.h>

#include "strategy/host/amount_rules.hpp"

namespace zarvell {

// One run against random spins; raises ErrorSet on any interpreter error.
SimulatorLabel simulate_run(const RunAmounts& amounts);

// "yes", "no" or None, as a new reference.
PyObject* label_object(SimulatorLabel label) noexcept;

// The percentage of 10000 runs of the published simulator that say "yes".
double estimate_percentage(const RunAmounts& amounts);

// The candidate base unit of the host with the best estimate, and that estimate.
boundary::Ref optimal_base_unit(PyObject* casino, PyObject* table, PyObject* currency,
                                PyObject* initial_balance, PyObject* goal, PyObject* max_loss);

}  // namespace zarvell
