// A live run as a chain: live play's continue test, stop tests, labels and
// zero refund from the rules core, and the table's protocol deciding whether
// the continue test runs between a bet and its spin.
#include "rules/live.hpp"
#include "zarvell_lab/native/builder.hpp"
#include "zarvell_lab/native/chain.hpp"
#include "zarvell_lab/native/money.hpp"
#include "zarvell_lab/native/spin_tail.hpp"
#include "zarvell_lab/native/state_values_solve.hpp"

namespace zarvell::exact {
namespace {

class LivePolicy {
public:
    LivePolicy(const LiveTable& table, Protocol protocol) : table_(table), protocol_(protocol) {}

    bool goes_on(const Run& run) const { return rules::live_goes_on(run); }
    bool stake_stops(const Run& run) const {
        const auto over = [](const std::optional<Num>& maximum) {
            return [&maximum](const Num& stake) { return maximum.has_value() && greater(stake, *maximum); };
        };
        return rules::live_stake_stops(run, over(table_.max_color), over(table_.max_dozen));
    }
    // At the reference table the next pass's continue test comes before the spin.
    bool leaves_stake(const Run& run) const { return protocol_ == Protocol::Reference && !goes_on(run); }
    int label(const Run& run) const { return static_cast<int>(run.live_label()); }
    // Zero settles apart where the balance or the table gives half back on it.
    bool zero_apart(const Run& run) const {
        return (table_.refunds_zero || table_.rules.half_back_on_zero) && run.phase() == rules::Phase::Red;
    }
    rules::TableRules balance_rules() const { return {table_.refunds_zero}; }
    rules::TableRules table_rules() const { return table_.rules; }

private:
    const LiveTable& table_;
    Protocol protocol_;
};

}  // namespace

Analysis analyse_live(const Amounts& amounts, const Multiplier& multiplier, const LiveTable& table, Protocol protocol,
                      const Limits& limits, const Pacer& pace) {
    const Run start(amounts.base_unit, amounts.initial_balance, amounts.goal, amounts.max_loss);
    const LivePolicy policy(table, protocol);
    // The states carry the cents apart only where the two rules for zero differ.
    Analysis report = table.refunds_zero == table.rules.half_back_on_zero
                          ? analyse_chain<LivePolicy, State>(start, policy, multiplier, limits, pace)
                          : analyse_chain<LivePolicy, StateApart>(start, policy, multiplier, limits, pace);
    gather_balances(report);
    settle_money(report, amounts.initial_balance);
    return report;
}

StateValues live_state_values(const Amounts& amounts, const Multiplier& multiplier, const LiveTable& table,
                              Protocol protocol, const Limits& limits, const Pacer& pace, double goal_cents,
                              std::size_t most_cells) {
    const Run start(amounts.base_unit, amounts.initial_balance, amounts.goal, amounts.max_loss);
    const LivePolicy policy(table, protocol);
    // As for analyse_live: the cents apart where the two rules for zero differ.
    return table.refunds_zero == table.rules.half_back_on_zero
               ? state_values<LivePolicy, State>(start, policy, multiplier, limits, pace, goal_cents, most_cells)
               : state_values<LivePolicy, StateApart>(start, policy, multiplier, limits, pace, goal_cents, most_cells);
}

double live_spins_beyond(const Amounts& amounts, const Multiplier& multiplier, const LiveTable& table,
                         Protocol protocol, const Limits& limits, const Pacer& pace, std::int64_t spins) {
    const Run start(amounts.base_unit, amounts.initial_balance, amounts.goal, amounts.max_loss);
    return spins_beyond(start, LivePolicy(table, protocol), multiplier, limits, pace, spins);
}

}  // namespace zarvell::exact
