#include "strategy/offline/simulator.hpp"

#include <cstdint>

#include "boundary/pacing.hpp"
#include "rules/offline.hpp"
#include "strategy/host/host.hpp"
#include "strategy/offline/spin_draw.hpp"

namespace zarvell {

namespace {

// A long run lets the interpreter in every so many spins.
constexpr std::uint32_t spins_between_turns = 4096;

}  // namespace

SimulatorLabel simulate_run(PyObject* base_unit, PyObject* initial_balance, PyObject* goal,
                            PyObject* max_loss) {
    Progression run = start_run(base_unit, initial_balance, goal, max_loss);
    require_positive_base_unit(run, "Zarvell_Simulator");
    const auto multiplier = [](std::int64_t step) { return host_multiplier(step); };
    std::uint32_t spins = 0;
    while (rules::simulator_goes_on(run)) {
        run.set_stake(multiplier);
        if (run.stake_breaks_floor()) break;
        run.deduct_stake();
        boundary::Ref number = draw_spin();
        run.settle(bet_wins(run.phase(), number.get()), multiplier);
        // After a whole spin, so an interrupted run has drawn whole spins only.
        if (++spins % spins_between_turns == 0) boundary::let_interpreter_in();
    }
    return run.simulator_label();
}

PyObject* label_object(SimulatorLabel label) noexcept {
    switch (label) {
        case SimulatorLabel::Yes: return Py_NewRef(constants().yes);
        case SimulatorLabel::No: return Py_NewRef(constants().no);
        default: Py_RETURN_NONE;
    }
}

}  // namespace zarvell
