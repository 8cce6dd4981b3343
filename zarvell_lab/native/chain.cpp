#include "zarvell_lab/native/chain.hpp"

#include <stdexcept>
#include <vector>

#include "zarvell_lab/native/builder.hpp"
#include "zarvell_lab/native/solver.hpp"

namespace zarvell::exact {
namespace {

// How the simulator plays the rules: its continue test, the loss-floor stop
// and its labels.
struct SimulatorPolicy {
    bool goes_on(const Run& run) const { return run.balance_holds_floor() && run.below_target(); }
    bool stake_stops(const Run& run) const { return run.stake_breaks_floor(); }
    std::int32_t end(const Run& run) const {
        switch (run.simulator_label()) {
            case rules::SimulatorLabel::Yes: return to_yes;
            case rules::SimulatorLabel::No: return to_no;
            default: return to_none;
        }
    }
};

}  // namespace

Analysis analyse(const Amounts& amounts, const Multiplier& multiplier, const Limits& limits) {
    if (!greater(amounts.base_unit, Num::of_int(0))) {
        throw std::invalid_argument("the base unit must be greater than zero");
    }
    const Run start(amounts.base_unit, amounts.initial_balance, amounts.goal, amounts.max_loss);
    const SimulatorPolicy policy;
    Analysis report;
    if (!policy.goes_on(start)) {
        // Ends before any stake, with the starting stake as the one computed last.
        const std::int32_t end = policy.end(start);
        (end == to_yes ? report.yes : end == to_no ? report.no : report.none) = 1.0;
        return report;
    }
    if (limits.max_states < 1) {
        report.unresolved = 1.0;
        return report;
    }

    Builder builder(start, policy, multiplier, limits);
    builder.build();
    report.states = builder.states().size();
    report.multipliers = builder.multipliers();
    std::vector<State>().swap(builder.states());  // the solve needs the edges only
    solve(builder.edges(), report);
    return report;
}

}  // namespace zarvell::exact
