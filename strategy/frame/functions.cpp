/*
 * Gives Python its four entry points and binds them in the module namespace. A call lands in a C
 * wrapper, which hands the raw arguments and a row index to the frame's function table; the table
 * passes them on as an argument struct to a lambda that starts the work. The lambda returns a new
 * reference, which becomes the caller's result.
 */
#include "strategy/frame/functions.hpp"

#include "boundary/errors.hpp"
#include "boundary/functions.hpp"
#include "boundary/single_module.hpp"
#include "strategy/host/host.hpp"
#include "strategy/live/live_run.hpp"
#include "strategy/offline/simulator.hpp"

namespace zarvell {
namespace {

// The rows of the table below, in the order of publication.
enum Function : std::size_t { Strategy, Simulator, Percentage, Search };

#define ZARVELL_SEARCH_PARAMETERS(NAME) \
    NAME(casino) NAME(table) NAME(currency) NAME(initial_balance) NAME(goal) NAME(max_loss)
struct SearchArguments {
    BOUNDARY_PARAMETERS(ZARVELL_SEARCH_PARAMETERS)
};

PyObject* zarvell_strategy(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* zarvell_simulator(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* zarvell_percentage(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* zarvell_optimal_base_unit(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

// The order must match the Function enumerators, because the wrappers and publish_functions index
// by them. Being constexpr, the array is ready before the constructor of frame, in another source
// file, asks for it, whatever order static initialisation takes.
constexpr boundary::FunctionRow rows[] = {
    boundary::keywords_row<LiveArguments>("Zarvell_Strategy", zarvell_strategy),
    boundary::keywords_row<RunAmounts>("Zarvell_Simulator", zarvell_simulator),
    boundary::keywords_row<RunAmounts>("Zarvell_Percentage", zarvell_percentage),
    boundary::keywords_row<SearchArguments>("Zarvell_Optimal_Base_Unit", zarvell_optimal_base_unit),
};

const boundary::FunctionTable& functions() { return frame.functions(); }

PyObject* zarvell_strategy(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return functions().call<LiveArguments>(Strategy, args, nargs, kwnames, [](const LiveArguments& a) {
        play_live_run(a);
        return Py_NewRef(Py_None);
    });
}

PyObject* zarvell_simulator(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return functions().call<RunAmounts>(Simulator, args, nargs, kwnames,
                                        [](const RunAmounts& a) { return label_object(simulate_run(a)); });
}

PyObject* zarvell_percentage(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return functions().call<RunAmounts>(Percentage, args, nargs, kwnames, [](const RunAmounts& a) {
        // The notice is printed first, since the estimate after it keeps the caller waiting.
        print_line(constants().probability_notice);
        return boundary::check(PyFloat_FromDouble(estimate_percentage(a))).release();
    });
}

PyObject* zarvell_optimal_base_unit(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return functions().call<SearchArguments>(Search, args, nargs, kwnames, [](const SearchArguments& a) {
        // release() hands the result's reference over to the caller; without it the Ref would drop
        // it on return.
        return optimal_base_unit(a.casino, a.table, a.currency, a.initial_balance, a.goal, a.max_loss).release();
    });
}

}  // namespace

std::span<const boundary::FunctionRow> function_rows() noexcept { return rows; }

void publish_functions(PyObject* module) {
    frame.functions().prepare();
    boundary::Ref module_name = boundary::check(PyUnicode_FromString("Zarvell"));
    // These references die with the vector, so state takes one of its own to the simulator, and
    // Py_XSETREF lets go of the one an earlier import attempt left.
    const std::vector<boundary::Ref> published = functions().publish(module, nullptr, module_name.get());
    // The estimate recognises its own simulator by identity.
    Py_XSETREF(state.simulator_function, Py_NewRef(published[Simulator].get()));
}

}  // namespace zarvell
