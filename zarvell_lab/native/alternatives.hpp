#pragma once
// Other ways to play the same run, exactly: flat and bold stakes on red, and
// the play with the highest chance of the goal over red and dozen stakes;
// and what runs add up to: the sum of several runs, and a bankroll played
// run after run. Money is in whole cents, as the table counts it. Nothing
// here touches the interpreter.
#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

#include "rules/table.hpp"

namespace zarvell::alternatives {

using Pacer = std::function<void()>;
using Cents = std::int64_t;
// (money change, chance), ascending by change.
using Spread = std::vector<std::pair<Cents, double>>;

// A chain too large to solve in the time a player waits for it.
struct TooLarge : std::length_error {
    using std::length_error::length_error;
};

enum class Bet : std::uint8_t { Red, Dozen, TwoDozens };

// One spin's stake: all the chips on the table (for two dozens, both halves).
struct Play {
    Bet bet = Bet::Red;
    Cents stake = 0;
};

struct Table {
    rules::TableRules rules;         // what the table pays, and its rule for zero
    std::vector<Cents> stakes;       // the amounts the chips make, ascending
    Cents max_red = std::numeric_limits<Cents>::max();
    Cents max_dozen = std::numeric_limits<Cents>::max();  // on each dozen
};

// The run: it starts at `start`, ends at `target` or above, and places no
// stake that would take the money below `floor`.
struct Amounts {
    Cents start = 0, floor = 0, target = 0;
};

struct RunOutcome {
    Spread ends;                  // the money's change at the end
    double spins = 0;             // expected spins
    double staked = 0;            // expected chips staked, cents
    double longer = 0;            // chance the run lasts more than `long_spins` spins
    std::vector<std::pair<Cents, Play>> plays;  // money -> its play, for the money the run can reach
    std::size_t states = 0;
};

RunOutcome flat_red(const Amounts& amounts, const Table& table, Cents stake, std::int64_t long_spins,
                    std::size_t max_states, const Pacer& pace);
RunOutcome bold_red(const Amounts& amounts, const Table& table, std::int64_t long_spins, std::size_t max_states,
                    const Pacer& pace);
// `red_only`: red stakes alone, the game bold play is best at without a refund.
RunOutcome best_play(const Amounts& amounts, const Table& table, bool red_only, std::int64_t long_spins,
                     std::size_t max_states, const Pacer& pace);

struct Sum {
    Cents lowest = 0;   // the change of chances[0]
    Cents step = 1;     // chances[k] is the chance of lowest + k * step
    std::vector<double> chances;
};
Sum sum_of_runs(const Spread& run, int runs, std::size_t max_states, const Pacer& pace);

struct Bankroll {
    double chance_target = 0;
    double expected_runs = 0;
    std::size_t states = 0;
};
// Runs of `run` from `money` until the money reaches `target` or is less than
// the most a run can lose.
Bankroll bankroll(const Spread& run, Cents money, Cents target, std::size_t max_states, const Pacer& pace);

}  // namespace zarvell::alternatives
