/*
 * Exposes the strategy's four entry points to Python through one function table. A call enters a
 * thin C wrapper, which hands its raw arguments to the table together with a lambda; the lambda
 * receives them as a positional array and turns the C++ result into a new reference. Publishing
 * prepares the table first, then binds the functions and keeps a reference to the simulator in the
 * shared state.
 */
#include "strategy/frame/functions.hpp"

#include "boundary/errors.hpp"
#include "boundary/functions.hpp"
#include "strategy/host/host.hpp"
#include "strategy/live/live_run.hpp"
#include "strategy/offline/simulator.hpp"

namespace zarvell {
namespace {

// The rows of the table below, in the order of publication.
enum Function : std::size_t { Strategy, Simulator, Percentage, Search };

// Declared ahead of the table because the rows store these addresses, while the bodies below use
// the table built from those rows.
PyObject* zarvell_strategy(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* zarvell_simulator(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* zarvell_percentage(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);
PyObject* zarvell_optimal_base_unit(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

// Order matters in these lists: the lambdas pick arguments by position, so in the search a[2] is
// currency and a[3] is initial_balance.
constexpr const char* live_parameters[] = {"casino",   "table",    "currency", "base_unit",
                                           "initial_balance", "goal", "max_loss", "number",
                                           "to_addr",  "version",  "liveStats"};
constexpr const char* run_parameters[] = {"base_unit", "initial_balance", "goal", "max_loss"};
constexpr const char* search_parameters[] = {"casino", "table", "currency", "initial_balance", "goal", "max_loss"};

// Row order must follow the Function enum, whose values select a row in each wrapper and index the
// published functions. Swapping two rows alone would pair a wrapper with another function's
// parameters.
constexpr boundary::FunctionRow rows[] = {
    {"Zarvell_Strategy", live_parameters, zarvell_strategy},
    {"Zarvell_Simulator", run_parameters, zarvell_simulator},
    {"Zarvell_Percentage", run_parameters, zarvell_percentage},
    {"Zarvell_Optimal_Base_Unit", search_parameters, zarvell_optimal_base_unit},
};

boundary::FunctionTable functions("Zarvell", rows, boundary::RecursionNote::FunctionName);

PyObject* zarvell_strategy(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return functions.call(Strategy, args, nargs, kwnames, [](PyObject* const* a) {
        // The run is made for its effects; the caller gets None.
        play_live_run(a);
        return Py_NewRef(Py_None);
    });
}

PyObject* zarvell_simulator(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return functions.call(Simulator, args, nargs, kwnames, [](PyObject* const* a) {
        // The braces pack the four arguments in the order of run_parameters.
        return label_object(simulate_run({a[0], a[1], a[2], a[3]}));
    });
}

PyObject* zarvell_percentage(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return functions.call(Percentage, args, nargs, kwnames, [](PyObject* const* a) {
        // The notice is printed before the estimate starts, so it appears even if the estimate
        // then fails.
        print_line(constants().probability_notice);
        return boundary::check(PyFloat_FromDouble(estimate_percentage({a[0], a[1], a[2], a[3]}))).release();
    });
}

PyObject* zarvell_optimal_base_unit(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return functions.call(Search, args, nargs, kwnames, [](PyObject* const* a) {
        // Ownership of the result passes to the interpreter through release().
        return optimal_base_unit(a[0], a[1], a[2], a[3], a[4], a[5]).release();
    });
}

}  // namespace

void publish_functions(PyObject* module) {
    functions.prepare();
    boundary::Ref module_name = boundary::check(PyUnicode_FromString("Zarvell"));
    // This vector holds its own references and drops them on return, so the state takes a separate
    // one to the simulator. Py_XSETREF also lets go of a reference stored earlier.
    const std::vector<boundary::Ref> published = functions.publish(module, nullptr, module_name.get());
    // The estimate recognises its own simulator by identity.
    Py_XSETREF(state.simulator_function, Py_NewRef(published[Simulator].get()));
}

}  // namespace zarvell
