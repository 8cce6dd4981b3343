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
    bool stake_stops(const Run& run) const { return rules::simulator_stake_stops(run); }
    bool leaves_stake(const Run&) const { return false; }
    int label(const Run& run) const { return static_cast<int>(run.simulator_label()); }
    bool zero_apart(const Run&) const { return false; }
    rules::TableRules balance_rules() const { return {}; }
    rules::TableRules table_rules() const { return {}; }
};

}  // namespace

Analysis analyse(const Amounts& amounts, const Multiplier& multiplier, const Limits& limits, const Pacer& pace) {
    const Run start(amounts.base_unit, amounts.initial_balance, amounts.goal, amounts.max_loss);
    Analysis report = analyse_chain(start, SimulatorPolicy{}, multiplier, limits, pace);
    gather_balances(report);
    return report;
}

}  // namespace zarvell::exact
