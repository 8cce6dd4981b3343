#include "boundary/errors.hpp"
#include "boundary/pacing.hpp"
#include "strategy/host/host.hpp"
#include "strategy/offline/simulator.hpp"

namespace zarvell {
namespace {

using boundary::check;
using boundary::Ref;

bool holds(PyObject* a, int op, PyObject* b) {
    Ref result = check(PyObject_RichCompare(a, b, op));
    return boundary::truth(result.get());
}

// A candidate that fits the goal, the balance and the loss limit, compared
// unrounded in this order. One not above zero would make runs that never end.
bool eligible(PyObject* base_unit, PyObject* initial_balance, PyObject* goal, PyObject* max_loss) {
    return holds(base_unit, Py_LE, goal) && holds(base_unit, Py_LE, initial_balance) &&
           holds(base_unit, Py_LE, max_loss) && holds(base_unit, Py_GT, constants().int_0);
}

}  // namespace

Ref optimal_base_unit(PyObject* casino, PyObject* table, PyObject* currency,
                      PyObject* initial_balance, PyObject* goal, PyObject* max_loss) {
    print_line(constants().base_unit_notice);
    Ref percentages = check(PyList_New(0));
    Ref base_units = corvane(names().get_base_units, {casino, table, currency});
    Ref candidates = check(PyObject_GetIter(base_units.get()));
    while (Ref base_unit = Ref::steal(PyIter_Next(candidates.get()))) {
        boundary::let_interpreter_in();
        Ref percentage;
        if (eligible(base_unit.get(), initial_balance, goal, max_loss)) {
            PyObject* const amounts[] = {base_unit.get(), initial_balance, goal, max_loss};
            percentage = check(PyFloat_FromDouble(estimate_percentage(amounts)));
        } else {
            percentage = Ref::borrow(constants().float_0);
        }
        boundary::check_status(PyList_Append(percentages.get(), percentage.get()));
    }
    if (PyErr_Occurred()) boundary::fail();
    Ref max_percentage = boundary::call(state.builtins.max, {percentages.get()});
    const Py_ssize_t index = PySequence_Index(percentages.get(), max_percentage.get());
    if (index < 0) boundary::fail();
    Ref position = check(PyLong_FromSsize_t(index));
    Ref best = check(PyObject_GetItem(base_units.get(), position.get()));
    return check(PyTuple_Pack(2, best.get(), max_percentage.get()));
}

}  // namespace zarvell
