#include "zarvell_lab/native/chain.hpp"

#include "rules/offline.hpp"
#include "zarvell_lab/native/builder.hpp"
#include "zarvell_lab/native/money.hpp"

namespace zarvell::exact {
namespace {

// How the simulator plays the rules: its continue test, the loss-floor stop
// and its labels; every stake it places is spun.
struct SimulatorPolicy {
    bool goes_on(const Run& run) const { return rules::simulator_goes_on(run); }
    bool stake_stops(const Run& run) const { return run.stake_breaks_floor(); }
    bool leaves_stake(const Run&) const { return false; }
    int label(const Run& run) const { return static_cast<int>(run.simulator_label()); }
    bool zero_apart(const Run&) const { return false; }
    bool balance_half_back() const { return false; }
    bool table_half_back() const { return false; }
    template <class F>
    void settle(Run& run, int edge, F& multiplier) const {
        run.settle(edge == win_edge, multiplier);
    }
};

}  // namespace

Analysis analyse(const Amounts& amounts, const Multiplier& multiplier, const Limits& limits, const Pacer& pace) {
    const Run start(amounts.base_unit, amounts.initial_balance, amounts.goal, amounts.max_loss);
    Analysis report = analyse_chain(start, SimulatorPolicy{}, multiplier, limits, pace);
    gather_balances(report);
    return report;
}

}  // namespace zarvell::exact
