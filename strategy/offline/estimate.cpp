/*
 * Plays the simulator a fixed number of times with the same amounts and turns the count of yes
 * answers into a percentage. The simulator's global name is resolved again for each run, so a
 * replacement takes effect even in the middle of an estimate. An error in one run ends the whole
 * estimate.
 */
#include "boundary/errors.hpp"
#include "boundary/pacing.hpp"
#include "rules/offline.hpp"
#include "strategy/host/state.hpp"
#include "strategy/offline/simulator.hpp"

namespace zarvell {
namespace {

constexpr long repetition = rules::estimate_runs;

// One run through whatever `Zarvell_Simulator` names now. Our own function is
// run directly, with the traceback entry its call would have added.
bool published_run_says_yes(const RunAmounts& amounts) {
    boundary::Ref simulator = global(names().Zarvell_Simulator);
    if (simulator.get() == state.simulator_function) {
        const auto run = [&] { return simulate_run(amounts); };
        return boundary::on_error(run, [](const std::source_location& where) {
                   boundary::add_traceback("Zarvell.Zarvell_Simulator", where);
                   throw boundary::ErrorSet{std::source_location::current()};
               }) == SimulatorLabel::Yes;
    }
    PyObject* const arguments[] = {amounts.base_unit, amounts.initial_balance, amounts.goal, amounts.max_loss};
    boundary::Ref label = boundary::check(PyObject_Vectorcall(simulator.get(), arguments, 4, nullptr));
    // Identity settles the plain case; otherwise Python's own equality decides, and its result may
    // be any object, hence the truth test.
    if (label.get() == constants().yes) return true;
    boundary::Ref same = boundary::check(PyObject_RichCompare(label.get(), constants().yes, Py_EQ));
    return boundary::truth(same.get());
}

}  // namespace

double estimate_percentage(const RunAmounts& amounts) {
    long result = 0;
    for (long i = 0; i < repetition; ++i) {
        state.pacing.let_interpreter_in();
        if (published_run_says_yes(amounts)) ++result;
    }
    // For example, 4873 yes answers in 10000 runs give 48.73.
    return static_cast<double>(result * 100) / static_cast<double>(repetition);
}

}  // namespace zarvell
