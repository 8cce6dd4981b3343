#pragma once
// The rules of the game, written once: the run state, the stakes, the effect
// of every spin outcome and the labels of a finished run. The simulator,
// live play and the exact analysis all drive a Progression; they differ in
// where spins come from and in the tests they apply around it (the continue
// test stays with each of them).
//
// `Number` is the amount type. It needs `Number::of_int`, and these free
// functions with the interpreter's meaning, found by argument-dependent
// lookup: mul, add, sub, div, round2, less, less_equal, greater,
// greater_equal, equal, not_equal. Operands are evaluated in the order Python evaluates the
// reading of the rules, which a host's numeric type can observe.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "rules/table.hpp"

namespace zarvell::rules {

// Which row of the outcome table a spin settled by.
enum class Outcome : std::uint8_t {
    RedWinAtStepZero = 1,
    RedLoss = 2,
    RedWinRaised = 3,
    DozensLoss = 4,
    DozensWin = 5,
};

enum class SimulatorLabel : std::uint8_t { Yes, No, None };
enum class LiveLabel : std::uint8_t { Won, Lost, Tied, TableLimit };

// What a live run's end is called, by LiveLabel.
inline constexpr const char* live_label_texts[] = {"Won", "Lost", "Tied", "Table Limit"};
constexpr const char* live_label_text(LiveLabel label) { return live_label_texts[static_cast<std::size_t>(label)]; }

// A base unit not above zero makes every stake and credit zero or negative,
// so a run never moves towards its end: every user of the rules refuses it.
template <class Number>
bool base_unit_ends_runs(const Number& base_unit) {
    return greater(base_unit, Number::of_int(0));
}

// Refuses such a run in the one message every entry point gives: throws
// std::invalid_argument naming `function` and the base unit as `shown()`
// writes it (asked only for the refusal).
template <class Number, class Shown>
void require_run_ends(const Number& base_unit, const char* function, Shown&& shown) {
    if (base_unit_ends_runs(base_unit)) return;
    throw std::invalid_argument(std::string(function) + "() needs a base_unit greater than zero, got " + shown() +
                                ": such a run never ends");
}

template <class Number>
class Progression {
public:
    // Rounds the start amounts (initial balance, loss limit, goal, in that
    // order), then the starting stake from the base unit.
    Progression(const Number& base_unit, const Number& initial_balance, const Number& goal, const Number& max_loss)
        : base_unit_(base_unit),
          initial_balance_(round2(initial_balance)),
          max_loss_(round2(max_loss)),
          goal_(round2(goal)),
          balance_(round2(initial_balance_)),
          bet_amount_(round2(base_unit_)) {}

    // Computed afresh at every test, unrounded.
    Number loss_floor() const { return sub(initial_balance_, max_loss_); }
    Number target() const { return add(initial_balance_, goal_); }

    // The pieces of the continue tests.
    bool balance_holds_floor() const { return greater_equal(balance_, loss_floor()); }
    // Live play keeps a margin of the stake computed last.
    bool margin_holds_floor() const {
        const Number margin = sub(balance_, bet_amount_);
        return greater_equal(margin, loss_floor());
    }
    bool below_target() const { return less(balance_, target()); }

    // Sets the stake of the current phase; `multiplier(step)` gives F(step).
    template <class Multiplier>
    void set_stake(Multiplier&& multiplier) {
        if (phase_ == Phase::Red) {
            const Number factor = multiplier(step_);
            bet_amount_ = round2(mul(base_unit_, factor));
        } else {
            const Number pair = mul(Number::of_int(2), base_unit_);
            const Number factor = multiplier(step_);
            bet_amount_ = mul(pair, factor);
        }
    }
    // The stake would take the balance below the loss floor.
    bool stake_breaks_floor() const {
        const Number left = sub(balance_, bet_amount_);
        return less(left, loss_floor());
    }
    // The stake as chips and deduction see it.
    Number placed_stake() const { return round2(bet_amount_); }
    void deduct_stake() {
        const Number placed = placed_stake();
        balance_ = round2(sub(balance_, placed));
    }
    // Half the dozen stake, as each dozen's chips and the table limit see it.
    Number half_stake() const { return round2(div(bet_amount_, Number::of_int(2))); }

    // Applies the first matching outcome; `multiplier(step)` gives F(step)
    // for the credits that need it.
    template <class Multiplier>
    Outcome settle(bool bet_won, Multiplier&& multiplier) {
        if (phase_ == Phase::Red) {
            if (!bet_won) {
                ++step_;
                return Outcome::RedLoss;
            }
            if (step_ == 0) {
                credit(mul(Number::of_int(2), base_unit_));
                return Outcome::RedWinAtStepZero;
            }
            credit_multiple(2, multiplier);
            phase_ = Phase::Dozens;
            return Outcome::RedWinRaised;
        }
        phase_ = Phase::Red;
        if (!bet_won) {
            ++step_;
            return Outcome::DozensLoss;
        }
        credit_multiple(3, multiplier);
        step_ = 0;
        return Outcome::DozensWin;
    }

    // The zero refund of one live table, after a red loss on zero: half the
    // stake back, and the balance rounded as after every credit (an
    // unrounded sum would show 99.99000000000001 where the table shows 99.99).
    void refund_on_zero() { credit(half_stake()); }

    SimulatorLabel simulator_label() const {
        if (greater_equal(balance_, target())) return SimulatorLabel::Yes;
        if (stake_breaks_floor()) return SimulatorLabel::No;
        return SimulatorLabel::None;
    }
    LiveLabel live_label() const {
        if (greater_equal(balance_, target())) return LiveLabel::Won;
        if (stake_breaks_floor() && not_equal(balance_, initial_balance_)) return LiveLabel::Lost;
        if (equal(balance_, initial_balance_)) return LiveLabel::Tied;
        return LiveLabel::TableLimit;
    }

    // Puts the run in a state it reached before (the exact analysis visits
    // each state once and resumes from it).
    void resume(const Number& balance, std::int64_t step, Phase phase) {
        balance_ = balance;
        step_ = step;
        phase_ = phase;
    }

    // The same run over another number type, every amount passed through
    // `convert` as it stands, nothing rounded again.
    template <class Other, class Convert>
    Progression<Other> converted(Convert&& convert) const {
        Progression<Other> other;
        other.base_unit_ = convert(base_unit_);
        other.initial_balance_ = convert(initial_balance_);
        other.max_loss_ = convert(max_loss_);
        other.goal_ = convert(goal_);
        other.balance_ = convert(balance_);
        other.bet_amount_ = convert(bet_amount_);
        other.step_ = step_;
        other.phase_ = phase_;
        return other;
    }

    Phase phase() const noexcept { return phase_; }
    std::int64_t step() const noexcept { return step_; }
    const Number& balance() const noexcept { return balance_; }
    const Number& bet_amount() const noexcept { return bet_amount_; }
    const Number& base_unit() const noexcept { return base_unit_; }
    const Number& initial_balance() const noexcept { return initial_balance_; }
    const Number& goal() const noexcept { return goal_; }

private:
    template <class>
    friend class Progression;
    Progression() = default;

    void credit(const Number& amount) { balance_ = round2(add(balance_, amount)); }
    // balance + (times * base_unit) * F(step), rounded.
    template <class Multiplier>
    void credit_multiple(std::int64_t times, Multiplier& multiplier) {
        const Number stake = mul(Number::of_int(times), base_unit_);
        const Number factor = multiplier(step_);
        credit(mul(stake, factor));
    }

    Number base_unit_;  // unrounded: it enters stakes and credits as given
    Number initial_balance_, max_loss_, goal_;  // in the order they are rounded
    Number balance_, bet_amount_;
    std::int64_t step_ = 0;
    Phase phase_ = Phase::Red;
};

}  // namespace zarvell::rules
