/*
 * Estimates the base units the host offers and returns the best one with its percentage. The list
 * of percentages runs parallel to the host's sequence, so a position found in one picks the unit
 * from the other.
 */
#include "boundary/errors.hpp"
#include "boundary/pacing.hpp"
#include "rules/offline.hpp"
#include "strategy/host/host.hpp"
#include "strategy/offline/simulator.hpp"

namespace zarvell {
namespace {

using boundary::check;
using boundary::Ref;

// Compared as the interpreter compares the objects, unrounded.
bool eligible(PyObject* base_unit, PyObject* initial_balance, PyObject* goal, PyObject* max_loss) {
    return rules::search_eligible(Amount::of(base_unit), Amount::of(initial_balance), Amount::of(goal),
                                  Amount::of(max_loss));
}

}  // namespace

Ref optimal_base_unit(PyObject* casino, PyObject* table, PyObject* currency,
                      PyObject* initial_balance, PyObject* goal, PyObject* max_loss) {
    print_line(constants().base_unit_notice);
    Ref percentages = check(PyList_New(0));
    Ref base_units = corvane(names().get_base_units, {casino, table, currency});
    Ref candidates = check(PyObject_GetIter(base_units.get()));
    // PyIter_Next gives null both at the end and on an error; the check after the loop tells them
    // apart.
    while (Ref base_unit = Ref::steal(PyIter_Next(candidates.get()))) {
        state.pacing.let_interpreter_in();
        Ref percentage;
        if (eligible(base_unit.get(), initial_balance, goal, max_loss)) {
            percentage = check(PyFloat_FromDouble(estimate_percentage({base_unit.get(), initial_balance, goal, max_loss})));
        } else {
            // An ineligible unit still gets an entry, without any runs, to keep the positions
            // aligned.
            percentage = Ref::borrow(constants().float_0);
        }
        boundary::check_status(PyList_Append(percentages.get(), percentage.get()));
    }
    if (PyErr_Occurred()) boundary::fail();
    // max raises on an empty list, so having no candidates ends in an error here.
    Ref max_percentage = boundary::call(state.builtins.max, {percentages.get()});
    // The first of equal maxima wins: 0.0, 48.7, 48.7 gives index 1. When no unit is eligible, the
    // first one is returned with 0.0.
    const Py_ssize_t index = PySequence_Index(percentages.get(), max_percentage.get());
    if (index < 0) boundary::fail();
    Ref position = check(PyLong_FromSsize_t(index));
    Ref best = check(PyObject_GetItem(base_units.get(), position.get()));
    return check(PyTuple_Pack(2, best.get(), max_percentage.get()));
}

}  // namespace zarvell
