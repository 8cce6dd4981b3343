#pragma once
// A run as an absorbing Markov chain. A transient state is what a run
// carries from one continue test to the next: the balance (the exact value
// the run's own arithmetic and rounding produce), the step and the phase.
// The stake is recomputed from them at every spin, and the continue test is
// applied on the way into a state, so nothing else is needed. The chain is
// built from the start state by driving the rules core (builder.hpp), then
// solved exactly, strongly connected component by component (solver.cpp).
// The simulator's run and a live run are two ways of playing the rules over
// the same chain (chain.cpp, live_chain.cpp).
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <optional>
#include <utility>
#include <vector>

#include "rules/plain_number.hpp"
#include "rules/table.hpp"

namespace zarvell::exact {

using Num = rules::PlainNumber;
using rules::IntOverflow;

struct Amounts {
    Num base_unit, initial_balance, goal, max_loss;
};

// Where exploration stops. States beyond these are not built: the chance of
// reaching one is reported as unresolved, and bounds the answer.
struct Limits {
    std::int64_t max_step = 100000;
    std::size_t max_states = 5000000;
    // The most states of a cycle that one sparse LU factorisation may take.
    // Nothing can stop a factorisation once it runs, so a caller that must
    // be able to cancel the analysis at any moment bounds its length here.
    std::size_t max_factorised = std::numeric_limits<std::size_t>::max();
};

// A cycle that only a factorisation larger than Limits::max_factorised solves.
class TooLargeToFactorise : public std::length_error {
public:
    using std::length_error::length_error;
};

// F(step). Asked once per step that the chain needs: the analysis takes the
// multipliers to be a function of the step alone.
using Multiplier = std::function<Num(std::int64_t)>;
// Called now and then during long loops; may throw to stop the analysis.
using Pacer = std::function<void()>;

// One way the runs end, with its chance: the stake left on the table
// (chips, in currency units), the kind of spin the table gives it (an
// edges.hpp Kind, 0 for none), why the run stopped (an edges.hpp Stop) and
// what the table paid beyond the strategy's balance on the way (currency
// units; below zero where the balance counted more than the table paid).
struct End {
    int label;
    Num balance;
    double chance;
    double left = 0;
    int left_kind = 0;
    int stop = 0;
    double apart = 0;
};

struct Analysis {
    // Chances that a run ends with each label (the simulator's "yes", "no",
    // None; live play's "Won", "Lost", "Tied", "Table Limit"), and that it
    // reaches states beyond the limits (unresolved). They sum to 1. Below
    // any step there are finitely many states, each with a chance to end or
    // climb, so a run that never ends reaches ever higher steps: its chance
    // is part of the unresolved one.
    std::array<double, 4> labels{};
    double unresolved = 0;
    // Mean spins per run, stake left on the table unsettled, and final
    // balance less the initial balance, over the runs that end within the
    // limits (the spins: a lower bound when part of the chain is unresolved).
    double expected_spins = 0, expected_left = 0, expected_profit = 0;
    // Proven bounds on the absolute error of each chance above and of each
    // end's chance, and of the expected profit, from the residuals of the
    // computed solution.
    double error_bound = 0, profit_error = 0;
    // The chips the table spins during the run, by the kind of spin (an
    // edges.hpp Kind: red, the two dozens, red where zero gives half back),
    // the stakes left on the table not included, and a proven bound on the
    // error of each. Over the runs that end within the limits.
    std::array<double, 4> staked{};
    double staked_error = 0;
    // Every spin moved the run's balance by exactly what the table paid for
    // its chips, less the chips: then the money at the table is the final
    // balance plus what the table pays for the stake left on it.
    bool money_follows_balance = true;
    std::vector<End> ends;           // the final balances by label, with their chances
    // (final balance, chance), ascending; a balance met as an int and as a
    // float is one, by the form met first.
    std::vector<std::pair<Num, double>> balances;
    // The player's money at the table: the strategy's balance with what the
    // table paid beyond it and with the stake left on the table settled, as
    // the table still spins it and pays it (money.hpp).
    std::vector<std::pair<double, double>> money_changes;  // (change, chance), ascending
    double expected_money_change = 0, money_error = 0;
    // The chips the table spins during and after the run, the stake left
    // included, by kind of stake (red, dozens), each within money_staked_error.
    std::array<double, 2> money_staked{};
    double money_staked_error = 0;
    std::array<double, 3> stops{};   // chance of each edges.hpp Stop
    std::size_t states = 0;          // transient states built
    std::size_t cycles = 0;          // strongly connected components with more than one state
    std::size_t largest_cycle = 0;   // states in the largest of them
    std::int64_t multipliers = 0;    // steps whose multiplier was asked for
};

// The simulator's run: labels 0, 1, 2 are "yes", "no" and None. The base
// unit is above zero (the entry points refuse any other, with
// rules::require_run_ends: such a run never ends). Throws IntOverflow where
// int arithmetic would leave 64 bits, and whatever `multiplier` or `pace`
// throws.
Analysis analyse(const Amounts& amounts, const Multiplier& multiplier, const Limits& limits, const Pacer& pace);

// When the table answers in a live run.
enum class Protocol {
    // One bet per betting window: the continue test runs between a bet and
    // its spin, so a run can end with its last stake deducted and unsettled.
    Reference,
    // A bet and its spin fall in the same pass.
    SamePass,
};

struct LiveTable {
    // The strategy's balance takes half the red stake back on zero: it goes
    // by the table's name (rules::balance_refunds_zero).
    bool refunds_zero = false;
    // The table's own rules, which the money at the table follows.
    rules::TableRules rules;
    std::optional<Num> max_color, max_dozen;  // none: no limit
};

// A live run: labels 0 to 3 are "Won", "Lost", "Tied" and "Table Limit".
// Throws as analyse() does.
Analysis analyse_live(const Amounts& amounts, const Multiplier& multiplier, const LiveTable& table, Protocol protocol,
                      const Limits& limits, const Pacer& pace);

}  // namespace zarvell::exact
