#include "strategy/frame/functions.hpp"

#include <optional>

#include "boundary/args.hpp"
#include "boundary/errors.hpp"
#include "boundary/module_setup.hpp"
#include "strategy/host/host.hpp"
#include "strategy/live/live_run.hpp"
#include "strategy/offline/simulator.hpp"

namespace zarvell {
namespace {

using boundary::Signature;

// Parameter descriptions, made at import.
std::optional<Signature<11>> strategy_signature;
std::optional<Signature<4>> simulator_signature;
std::optional<Signature<4>> percentage_signature;
std::optional<Signature<6>> search_signature;

PyObject* zarvell_strategy(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return boundary::entry_point("Zarvell.Zarvell_Strategy", " in Zarvell_Strategy", [&] {
        const auto bound = strategy_signature->bind(args, nargs, kwnames);
        play_live_run(bound.data());
        return Py_NewRef(Py_None);
    });
}

PyObject* zarvell_simulator(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return boundary::entry_point("Zarvell.Zarvell_Simulator", " in Zarvell_Simulator", [&] {
        const auto a = simulator_signature->bind(args, nargs, kwnames);
        return label_object(simulate_run(a[0], a[1], a[2], a[3]));
    });
}

PyObject* zarvell_percentage(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    return boundary::entry_point("Zarvell.Zarvell_Percentage", " in Zarvell_Percentage", [&] {
        const auto a = percentage_signature->bind(args, nargs, kwnames);
        print_line(constants().probability_notice);
        return boundary::check(PyFloat_FromDouble(estimate_percentage(a.data()))).release();
    });
}

PyObject* zarvell_optimal_base_unit(PyObject*, PyObject* const* args, Py_ssize_t nargs,
                                    PyObject* kwnames) {
    return boundary::entry_point("Zarvell.Zarvell_Optimal_Base_Unit", " in Zarvell_Optimal_Base_Unit", [&] {
        const auto a = search_signature->bind(args, nargs, kwnames);
        return optimal_base_unit(a[0], a[1], a[2], a[3], a[4], a[5]).release();
    });
}

using boundary::fastcall_method;

PyMethodDef definitions[] = {
    fastcall_method<zarvell_strategy>("Zarvell_Strategy"),
    fastcall_method<zarvell_simulator>("Zarvell_Simulator"),
    fastcall_method<zarvell_percentage>("Zarvell_Percentage"),
    fastcall_method<zarvell_optimal_base_unit>("Zarvell_Optimal_Base_Unit"),
};

}  // namespace

void publish_functions(PyObject* module) {
    // Each made once, by the first import attempt that gets that far.
    if (!strategy_signature) {
        strategy_signature.emplace("Zarvell_Strategy",
                                   std::array<const char*, 11>{"casino", "table", "currency",
                                                               "base_unit", "initial_balance",
                                                               "goal", "max_loss", "number",
                                                               "to_addr", "version", "liveStats"});
    }
    if (!simulator_signature) {
        simulator_signature.emplace("Zarvell_Simulator",
                                    std::array<const char*, 4>{"base_unit", "initial_balance",
                                                               "goal", "max_loss"});
    }
    if (!percentage_signature) {
        percentage_signature.emplace("Zarvell_Percentage",
                                     std::array<const char*, 4>{"base_unit", "initial_balance",
                                                                "goal", "max_loss"});
    }
    if (!search_signature) {
        search_signature.emplace("Zarvell_Optimal_Base_Unit",
                                 std::array<const char*, 6>{"casino", "table", "currency",
                                                            "initial_balance", "goal", "max_loss"});
    }
    boundary::Ref module_name = boundary::check(PyUnicode_FromString("Zarvell"));
    for (PyMethodDef& definition : definitions) {
        boundary::Ref function = boundary::publish_function(module, definition, nullptr, module_name.get());
        if (definition.ml_meth == definitions[1].ml_meth) {
            Py_XSETREF(state.simulator_function, Py_NewRef(function.get()));
        }
    }
}

}  // namespace zarvell
