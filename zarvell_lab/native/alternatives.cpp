/*
 * Computes how a betting run ends, exactly up to floating point, by treating each money level
 * below the target as a state of an absorbing Markov chain. A Grid fixes the levels and a Policy
 * gives each level a play or none. chain_of turns both into a banded linear system, and outcome_of
 * solves it for visits, endings and duration. flat_red, bold_red and best_play differ in how they
 * fill the policy. The last two functions start from a finished spread of one run and either add
 * runs up or play them until the bankroll reaches its goal or cannot cover another.
 */
#include "zarvell_lab/native/alternatives.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <optional>
#include <unordered_map>

#include "rules/table.hpp"

namespace zarvell::alternatives {
namespace {

constexpr double wheel = rules::wheel_size;
constexpr double red_numbers = rules::winning_numbers(rules::Phase::Red);
constexpr double pair_numbers = rules::winning_numbers(rules::Phase::Dozens);
constexpr double dozen_numbers = static_cast<double>(rules::first_dozen.size());
// Zero is the one number a red stake loses on that a table may refund.
static_assert(!rules::bet_wins(rules::Phase::Red, 0));
// Zero is taken out here because moves_of adds its chance back, either to the plain loss or as a
// move of its own. With 18 red numbers on 37 this is 37 - 18 - 1 = 18.
constexpr double other_losers = wheel - red_numbers - 1;

// The delta is net of the stake, so a lost stake x is -x and a refund of back is back - x.
struct Move {
    Cents delta;
    double chance;
};

// What one spin of `play` does to the money.
std::vector<Move> moves_of(const Play& play, const Table& table) {
    const Cents x = play.stake;
    switch (play.bet) {
        case Bet::Red: {
            const Cents back = table.rules.zero_pays(x);
            std::vector<Move> m{{rules::win_pays(rules::Phase::Red, x) - x, red_numbers / wheel},
                                {-x, other_losers / wheel}};
            if (back == 0) {
                // Without a refund zero is an ordinary loss, so its chance joins the entry at
                // index 1, which must stay the losing move.
                m[1].chance += 1 / wheel;
            } else {
                m.push_back({back - x, 1 / wheel});
            }
            return m;
        }
        case Bet::Dozen:
            // A win leaves the stake on top of what it pays, so the net gain is one stake less
            // than the return factor gives.
            return {{x * (rules::dozen_returns - 1), dozen_numbers / wheel}, {-x, 1 - dozen_numbers / wheel}};
        case Bet::TwoDozens:
            return {{rules::win_pays(rules::Phase::Dozens, x) - x, pair_numbers / wheel},
                    {-x, 1 - pair_numbers / wheel}};
    }
    // Reached only for a value outside the three bets; no moves means no chance of going anywhere.
    return {};
}

// A banded matrix, LU-factored in place without pivoting: I - Q of an
// absorbing chain is an M-matrix, for which that is stable.
class Band {
public:
    Band(std::size_t n, std::size_t below, std::size_t above)
        : n_(n), below_(below), above_(above), width_(below + above + 1), a_(n * width_, 0.0) {}

    // Each row stores only its width_ columns around the diagonal, so j must lie between i -
    // below_ and i + above_. With below 2 and above 1 the width is 4: (5,3) is slot 20, the
    // diagonal (5,5) is slot 22 and (5,6) is slot 23.
    double& at(std::size_t i, std::size_t j) { return a_[i * width_ + (j + below_ - i)]; }

    void factor(const Pacer& pace) {
        for (std::size_t k = 0; k < n_; ++k) {
            if ((k & 63) == 0) pace();
            const double pivot = at(k, k);
            const std::size_t last_row = std::min(n_ - 1, k + below_);
            const std::size_t last_col = std::min(n_ - 1, k + above_);
            // Columns next to each other in a row are next to each other in memory, so row_k[j] is
            // entry (k, k + j), and row_i[j] below is (i, k + j).
            const double* row_k = &at(k, k);
            for (std::size_t i = k + 1; i <= last_row; ++i) {
                double* row_i = &at(i, k);
                const double f = row_i[0] / pivot;
                // The multiplier takes the place of the entry it eliminates. Both solvers read it
                // there as the lower factor, whose diagonal of ones is not stored.
                row_i[0] = f;
                if (f == 0) continue;
                for (std::size_t j = 1; j <= last_col - k; ++j) row_i[j] -= f * row_k[j];
            }
        }
    }

    // A x = b, b replaced by x.
    void solve(std::vector<double>& b) {
        // Forward substitution through the lower factor; there is no division because its diagonal
        // is one. factor must have run first.
        for (std::size_t i = 0; i < n_; ++i) {
            for (std::size_t j = i > below_ ? i - below_ : 0; j < i; ++j) b[i] -= at(i, j) * b[j];
        }
        // Back substitution through the upper factor, last row first, since each unknown needs
        // those after it. The test decrements an unsigned index, so the loop also ends properly at
        // row 0.
        for (std::size_t i = n_; i-- > 0;) {
            for (std::size_t j = i + 1; j <= std::min(n_ - 1, i + above_); ++j) b[i] -= at(i, j) * b[j];
            b[i] /= at(i, i);
        }
    }

    // A^T x = b, b replaced by x.
    void solve_transposed(std::vector<double>& b) {
        // The transpose reverses the factors: the upper one now comes first and is solved
        // downwards, dividing by the pivots. The lower one follows, upwards and without division.
        for (std::size_t j = 0; j < n_; ++j) {
            b[j] /= at(j, j);
            for (std::size_t i = j + 1; i <= std::min(n_ - 1, j + above_); ++i) b[i] -= at(j, i) * b[j];
        }
        for (std::size_t j = n_; j-- > 0;) {
            for (std::size_t i = j > below_ ? j - below_ : 0; i < j; ++i) b[i] -= at(j, i) * b[j];
        }
    }

private:
    std::size_t n_, below_, above_, width_;
    // Must stay declared after the sizes: members are initialised in declaration order, and this
    // one's length is computed from width_.
    std::vector<double> a_;
};

// The states of a run on one grid of money: floor + k * step below the
// target. A state without a play ends the run there.
struct Grid {
    Cents low = 0, step = 1;
    std::size_t size = 0;
    // Money must be at least low and a whole number of steps above it; anything between two levels
    // would be rounded down to the lower one.
    std::size_t index(Cents money) const { return static_cast<std::size_t>((money - low) / step); }
    Cents money(std::size_t i) const { return low + static_cast<Cents>(i) * step; }
};

Grid grid_of(const Amounts& a, Cents step, std::size_t max_states) {
    Grid g;
    g.step = step;
    // The lowest money of the start's grid at or above the floor.
    const Cents below = (a.start - a.floor) / step;
    // Counting down from the start, not up from the floor, keeps the start itself on the grid.
    // Start 1000, floor 250 and step 200 give 3 steps down, so low is 400.
    g.low = a.start - below * step;
    // The top state is the highest level strictly below the target. With low 400, step 200 and
    // target 1500, 1099 / 200 + 1 = 6 states, from 400 to 1400. A start at or above the target
    // leaves no states at all.
    g.size = a.start < a.target ? static_cast<std::size_t>((a.target - 1 - g.low) / step + 1) : 0;
    if (g.size > max_states) throw TooLarge("more money levels than the analysis solves");
    return g;
}

// Zero is a neutral start value, since gcd(0, x) is x.
Cents gcd_of_moves(Cents step, const std::vector<Move>& moves) {
    for (const Move& m : moves) step = std::gcd(step, m.delta < 0 ? -m.delta : m.delta);
    return step;
}

using Policy = std::vector<std::optional<Play>>;

// The chain of one policy on its grid: (I - Q), the chance of reaching the
// target in one spin, and the chips of each state's play.
struct Chain {
    Grid grid;
    // Once chain_of returns, this holds the factors of I - Q, no longer its entries.
    Band band;
    std::vector<double> to_target;
};

Chain chain_of(const Grid& grid, const Policy& policy, const Table& table, const Amounts& a, const Pacer& pace) {
    std::size_t below = 0, above = 0;
    std::vector<std::vector<Move>> moves(grid.size);
    // A first pass only measures how far moves reach within the grid, because the band's shape
    // must be known before it is allocated. Moves past either end are not counted, as they get no
    // matrix entry.
    for (std::size_t i = 0; i < grid.size; ++i) {
        const std::optional<Play>& play = policy[i];
        if (!play) continue;
        moves[i] = moves_of(*play, table);
        for (const Move& m : moves[i]) {
            const Cents to = grid.money(i) + m.delta;
            if (to >= a.target || to < grid.low) continue;
            const std::size_t j = grid.index(to);
            if (j < i) below = std::max(below, i - j);
            if (j > i) above = std::max(above, j - i);
        }
    }
    Chain c{grid, Band(grid.size, below, above), std::vector<double>(grid.size, 0.0)};
    for (std::size_t i = 0; i < grid.size; ++i) {
        if (i % 4096 == 0) pace();
        // A state without a play keeps just this 1 and a zero in to_target, so its solved value is
        // 0.
        c.band.at(i, i) = 1;
        for (const Move& m : moves[i]) {
            const Cents to = grid.money(i) + m.delta;
            if (to >= a.target) {
                c.to_target[i] += m.chance;
            } else if (to >= grid.low) {
                // Subtracting instead of assigning lets several moves share a destination, and
                // lets a move that changes nothing lower the diagonal.
                c.band.at(i, grid.index(to)) -= m.chance;
            }
        }
    }
    c.band.factor(pace);
    return c;
}

// The whole outcome of one policy from the start.
RunOutcome outcome_of(const Grid& grid, const Policy& policy, const Table& table, const Amounts& a,
                      std::int64_t long_spins, const Pacer& pace) {
    RunOutcome out;
    out.states = grid.size;
    const std::size_t s = grid.size ? grid.index(a.start) : 0;
    // The run is over before its first spin, so the money changes by 0 with certainty.
    if (grid.size == 0 || !policy[s]) {
        out.ends = {{0, 1.0}};
        return out;
    }
    Chain chain = chain_of(grid, policy, table, a, pace);
    std::vector<double> visits(grid.size, 0.0);
    visits[s] = 1;
    // Solving the transposed system for a 1 at the start gives the expected number of visits to
    // each state. Each visit to a state with a play is one spin, so spins, chips and endings below
    // are sums weighted by visits.
    chain.band.solve_transposed(visits);
    std::unordered_map<Cents, double> ends;
    for (std::size_t i = 0; i < grid.size; ++i) {
        const std::optional<Play>& play = policy[i];
        if (!play || visits[i] == 0) continue;
        out.spins += visits[i];
        out.staked += visits[i] * static_cast<double>(play->stake);
        out.plays.emplace_back(grid.money(i), *play);
        for (const Move& m : moves_of(*play, table)) {
            const Cents to = grid.money(i) + m.delta;
            // A move ends the run above the target, below the grid or on a state without a play.
            // Visits times chance is the probability of ending by that move, and endings with the
            // same change are merged.
            if (to >= a.target || to < grid.low || !policy[grid.index(to)]) ends[to - a.start] += visits[i] * m.chance;
        }
    }
    out.ends.assign(ends.begin(), ends.end());
    // The map has no order, while a Spread must ascend by change.
    std::sort(out.ends.begin(), out.ends.end());
    // The chance to be still playing after `long_spins` spins, spin by spin.
    std::vector<double> now(grid.size, 0.0), next(grid.size, 0.0);
    now[s] = 1;
    for (std::int64_t k = 0; k < long_spins; ++k) {
        pace();
        std::fill(next.begin(), next.end(), 0.0);
        for (std::size_t i = 0; i < grid.size; ++i) {
            const std::optional<Play>& play = policy[i];
            if (now[i] == 0 || !play) continue;
            for (const Move& m : moves_of(*play, table)) {
                const Cents to = grid.money(i) + m.delta;
                // Only chance that lands on a state with a play is carried on; the rest drops out,
                // so what remains after the last spin is the chance of still playing.
                if (to < a.target && to >= grid.low && policy[grid.index(to)]) next[grid.index(to)] += now[i] * m.chance;
            }
        }
        now.swap(next);
    }
    out.longer = std::accumulate(now.begin(), now.end(), 0.0);
    return out;
}

// The largest amount the chips make at most `most`, if any.
std::optional<Cents> at_most(const Table& table, Cents most) {
    // Finds the first stake above the limit and steps back one, which needs ascending stakes. With
    // 100, 200, 500 and a limit of 400 it stops at 500 and returns 200.
    auto it = std::upper_bound(table.stakes.begin(), table.stakes.end(), most);
    if (it == table.stakes.begin()) return std::nullopt;
    return *(it - 1);
}

// Bold play's stake at `money`: what reaches the target if red wins, or all
// there is above the floor if that is less, rounded down to the chips and
// kept within the maximum; the smallest chip where rounding down leaves none.
std::optional<Play> bold_at(Cents money, const Table& table, const Amounts& a) {
    if (money >= a.target) return std::nullopt;
    const Cents room = std::min(money - a.floor, table.max_red);
    if (room <= 0 || table.stakes.empty()) return std::nullopt;
    if (auto x = at_most(table, std::min(a.target - money, room))) return Play{Bet::Red, *x};
    // If 50 is missing and the smallest chip is 100, the stake overshoots the target rather than
    // ending the run short of it.
    if (table.stakes.front() <= room) return Play{Bet::Red, table.stakes.front()};
    return std::nullopt;
}

Cents table_step(const Table& table) {
    Cents step = 0;
    for (Cents x : table.stakes) {
        step = std::gcd(step, x);
        // A refund can be finer than the chips: if a stake of 25 returned 12, the step would drop
        // from 25 to 1.
        if (table.rules.half_back_on_zero) step = std::gcd(step, table.rules.zero_pays(x));
    }
    // An empty stake list leaves 0, which grid_of would divide by.
    return std::max<Cents>(step, 1);
}

}  // namespace

RunOutcome flat_red(const Amounts& a, const Table& table, Cents stake, std::int64_t long_spins, std::size_t max_states,
                    const Pacer& pace) {
    const Play play{Bet::Red, stake};
    // The step comes from this one stake's moves, not from all the table's chips, which can make
    // the grid much coarser and the chain smaller.
    const Grid grid = grid_of(a, std::max<Cents>(gcd_of_moves(0, moves_of(play, table)), 1), max_states);
    Policy policy(grid.size);
    for (std::size_t i = 0; i < grid.size; ++i) {
        // Levels where losing the stake would go below the floor get no play, and the run ends
        // there.
        if (grid.money(i) - stake >= a.floor) policy[i] = play;
    }
    return outcome_of(grid, policy, table, a, long_spins, pace);
}

RunOutcome bold_red(const Amounts& a, const Table& table, std::int64_t long_spins, std::size_t max_states,
                    const Pacer& pace) {
    const Grid grid = grid_of(a, table_step(table), max_states);
    Policy policy(grid.size);
    for (std::size_t i = 0; i < grid.size; ++i) policy[i] = bold_at(grid.money(i), table, a);
    return outcome_of(grid, policy, table, a, long_spins, pace);
}

RunOutcome best_play(const Amounts& a, const Table& table, bool red_only, std::int64_t long_spins,
                     std::size_t max_states, const Pacer& pace) {
    const Grid grid = grid_of(a, table_step(table), max_states);
    // Every play a state allows: no stake above what reaches the target on a
    // win, as more can only lose more.
    std::vector<std::vector<Play>> options(grid.size);
    for (std::size_t i = 0; i < grid.size; ++i) {
        // Starting the dozen flags as true under red_only keeps those bets from being offered at
        // all.
        const Cents money = grid.money(i), room = money - a.floor, need = a.target - money;
        // Per kind of bet: whether a smaller stake already reaches the target on a win.
        bool red_covers = false, dozen_covers = red_only, pair_covers = red_only;
        for (Cents x : table.stakes) {
            if (x > room) break;
            if (!red_covers && x <= table.max_red) {
                options[i].push_back({Bet::Red, x});
                // Set after the push, so the first stake that covers the need is still offered. At
                // even money with 300 needed, stakes 100, 200, 500 and 1000 give the options 100,
                // 200 and 500.
                red_covers = x * (rules::red_returns - 1) >= need;
            }
            if (!dozen_covers && x <= table.max_dozen) {
                options[i].push_back({Bet::Dozen, x});
                dozen_covers = x * (rules::dozen_returns - 1) >= need;
            }
            if (!pair_covers && 2 * x <= room && x <= table.max_dozen) {
                // Here x is the amount on each dozen, which is what max_dozen limits, while Play
                // counts both halves. One half wins and the other is lost, hence the factor less 2
                // in the next line.
                options[i].push_back({Bet::TwoDozens, 2 * x});
                pair_covers = x * (rules::dozen_returns - 2) >= need;
            }
        }
        pace();
    }
    // Policy iteration from bold play: each round solves the policy exactly and
    // changes a state's play only for one clearly better, so it ends, and
    // every round's chances are at least bold play's.
    Policy policy(grid.size);
    for (std::size_t i = 0; i < grid.size; ++i) policy[i] = bold_at(grid.money(i), table, a);
    for (int round = 0; round < 64; ++round) {
        Chain chain = chain_of(grid, policy, table, a, pace);
        std::vector<double> value = chain.to_target;
        // Turns the chance of reaching the target in one spin into the chance of ever reaching it
        // under the current policy.
        chain.band.solve(value);
        const auto value_at = [&](Cents money) {
            if (money >= a.target) return 1.0;
            if (money < grid.low) return 0.0;
            const std::size_t j = grid.index(money);
            // Giving a state its first play during the sweep does not disturb later lookups, as
            // its solved value is 0 too. All comparisons in a round therefore use the same old
            // values.
            return policy[j] ? value[j] : 0.0;
        };
        bool changed = false;
        for (std::size_t i = 0; i < grid.size; ++i) {
            if (i % 64 == 0) pace();
            const Cents money = grid.money(i);
            double best = policy[i] ? value[i] : 0.0;
            std::optional<Play> choice = policy[i];
            for (const Play& p : options[i]) {
                double q = 0;
                for (const Move& m : moves_of(p, table)) q += m.chance * value_at(money + m.delta);
                // The margin keeps rounding noise between equally good plays from switching them
                // back and forth; on a tie the present choice stays.
                if (q > best + 1e-12) {
                    best = q;
                    choice = p;
                }
            }
            if (choice && (!policy[i] || choice->bet != policy[i]->bet || choice->stake != policy[i]->stake)) {
                policy[i] = choice;
                changed = true;
            }
        }
        if (!changed) break;
    }
    // Solves again, because the last chain was local to the loop and, if the round limit was hit,
    // belongs to the policy before its latest changes.
    return outcome_of(grid, policy, table, a, long_spins, pace);
}

Sum sum_of_runs(const Spread& run, int runs, std::size_t max_states, const Pacer& pace) {
    constexpr double max_work = 4e9;
    if (run.empty() || runs < 1) throw std::invalid_argument("a sum needs one run's outcomes and at least one run");
    Cents step = 0;
    const Cents low = run.front().first, high = run.back().first;
    // Distances from the lowest change give a coarser grid than the changes themselves: -300, 100
    // and 500 have step 400 and 3 slots, where their own gcd of 100 would need 9.
    for (const auto& [change, chance] : run) step = std::gcd(step, change - low);
    // A run with a single outcome has only zero distances; step 1 then gives one slot.
    step = std::max<Cents>(step, 1);
    const std::size_t width = static_cast<std::size_t>((high - low) / step) + 1;
    // Adding n runs needs (width - 1) * n + 1 slots: width 3 and 4 runs give 9.
    if (width > max_states || (width - 1) * static_cast<std::size_t>(runs) + 1 > max_states) {
        throw TooLarge("more sums than the analysis adds up");
    }
    // Each run more is a pass over all the sums so far: the work grows with the square of the runs.
    const double work = 0.5 * static_cast<double>(width) * static_cast<double>(width) * runs * runs;
    // At width 1000, 89 runs are about 3.96e9 multiplications and pass, while 100 runs are 5e9 and
    // are refused.
    if (work > max_work) throw TooLarge("too many runs of so spread a run to add up in a player's wait");
    std::vector<double> one(width, 0.0);
    for (const auto& [change, chance] : run) one[static_cast<std::size_t>((change - low) / step)] += chance;
    std::vector<double> total = one;
    for (int r = 1; r < runs; ++r) {
        std::vector<double> next(total.size() + width - 1, 0.0);
        for (std::size_t i = 0; i < total.size(); ++i) {
            if (i % 1024 == 0) pace();
            if (total[i] == 0) continue;
            // Convolution: the slot numbers of independent runs add, and their chances multiply.
            for (std::size_t j = 0; j < width; ++j) next[i + j] += total[i] * one[j];
        }
        total.swap(next);
    }
    return Sum{low * runs, step, std::move(total)};
}

Bankroll bankroll(const Spread& run, Cents money, Cents target, std::size_t max_states, const Pacer& pace) {
    if (run.empty()) throw std::invalid_argument("a bankroll needs one run's outcomes");
    const Cents lowest = run.front().first, highest = run.back().first;
    if (lowest >= 0 && highest <= 0) throw std::invalid_argument("runs that never change the money never end");
    // The money must cover the most one run can lose.
    const Cents cover = std::max<Cents>(0, -lowest);
    Bankroll out;
    if (money >= target) {
        out.chance_target = 1;
        return out;
    }
    // Not even one run can be covered, so the chance and the expected runs stay 0.
    if (money < cover) return out;
    Cents step = 0;
    for (const auto& [change, chance] : run) step = std::gcd(step, change < 0 ? -change : change);
    // With cover as the floor, every level on the grid can afford a run, so no policy is needed;
    // falling below the grid is the end.
    const Amounts a{money, cover, target};
    const Grid grid = grid_of(a, step, max_states);
    // The step divides every change, so these divisions are exact: a largest loss of 300 at step
    // 100 reaches 3 columns below the diagonal.
    const std::size_t below = static_cast<std::size_t>(std::max<Cents>(0, -lowest) / step);
    const std::size_t above = static_cast<std::size_t>(std::max<Cents>(0, highest) / step);
    Band band(grid.size, below, above);
    std::vector<double> to_target(grid.size, 0.0);
    for (std::size_t i = 0; i < grid.size; ++i) {
        if (i % 1024 == 0) pace();
        band.at(i, i) += 1;
        for (const auto& [change, chance] : run) {
            const Cents to = grid.money(i) + change;
            if (to >= target) {
                to_target[i] += chance;
            } else if (to >= grid.low) {
                // An unchanged result lands on the diagonal: a 0.2 chance of no change leaves 0.8
                // there, which raises the expected runs accordingly.
                band.at(i, grid.index(to)) -= chance;
            }
        }
    }
    band.factor(pace);
    std::vector<double> visits(grid.size, 0.0);
    visits[grid.index(money)] = 1;
    band.solve_transposed(visits);
    for (std::size_t i = 0; i < grid.size; ++i) {
        out.expected_runs += visits[i];
        // The target is reached on exactly one run at most, so visits times the one-run chance add
        // up to the total probability.
        out.chance_target += visits[i] * to_target[i];
    }
    out.states = grid.size;
    return out;
}

}  // namespace zarvell::alternatives
