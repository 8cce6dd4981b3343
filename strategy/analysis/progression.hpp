#pragma once
// The rules of the game, written once: the table sets, the run state, the
// stakes, the effect of every spin outcome and the labels of a finished run.
// The simulator and live play both drive a Progression; they differ only in
// where spins come from and in the tests they apply around it.
#include <Python.h>

#include <cstdint>
#include <source_location>

#include "boundary/errors.hpp"
#include "strategy/analysis/amount.hpp"

namespace zarvell {

enum class Phase : std::uint8_t { Red, Dozens };

// Which row of the outcome table a spin settled by.
enum class Outcome : std::uint8_t {
    RedWinAtStepZero = 1,
    RedLoss = 2,
    RedWinRaised = 3,
    DozensLoss = 4,
    DozensWin = 5,
};

enum class SimulatorLabel : std::uint8_t { Yes, No, None };

// Whether the bet of `phase` wins on `number`, by membership in the table
// sets exactly as Python's `in` on the lists would decide it.
bool bet_wins(Phase phase, PyObject* number, std::source_location where = std::source_location::current());

class Progression {
public:
    // Rounds the start amounts (initial balance, loss limit, goal, in that
    // order), then the starting stake from the base unit.
    Progression(PyObject* base_unit, PyObject* initial_balance, PyObject* goal, PyObject* max_loss);

    // A run whose base unit is not above zero never ends; refuse it.
    void require_positive_base_unit(const char* function) const;

    Amount loss_floor() const { return sub(initial_balance_, max_loss_); }
    Amount target() const { return add(initial_balance_, goal_); }

    // The simulator's continue test. Operands are evaluated in Python's
    // order, which a host's numeric type can observe.
    bool simulator_goes_on() const {
        if (!greater_equal(balance_, loss_floor())) return false;
        return less(balance_, target());
    }
    // Live play keeps a margin of the stake computed last.
    bool live_goes_on() const {
        const Amount margin = sub(balance_, bet_amount_);
        if (!greater_equal(margin, loss_floor())) return false;
        return less(balance_, target());
    }

    // Sets the stake of the current phase; `multiplier(step)` asks the host
    // for F(step).
    template <class Multiplier>
    void set_stake(Multiplier&& multiplier) {
        if (phase_ == Phase::Red) {
            const Amount factor = multiplier(step_);
            bet_amount_ = round2(mul(base_unit_, factor));
        } else {
            const Amount pair = mul(Amount::of_int(2), base_unit_);
            const Amount factor = multiplier(step_);
            bet_amount_ = mul(pair, factor);
        }
    }
    // The stake would take the balance below the loss floor.
    bool stake_breaks_floor() const {
        const Amount left = sub(balance_, bet_amount_);
        return less(left, loss_floor());
    }
    // The stake as chips and deduction see it.
    Amount placed_stake() const { return round2(bet_amount_); }
    void deduct_stake() {
        const Amount placed = placed_stake();
        balance_ = round2(sub(balance_, placed));
    }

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
                credit(mul(Amount::of_int(2), base_unit_));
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

    // Half the dozen stake, as each dozen's chips and the table limit see it.
    Amount half_stake() const { return round2(div(bet_amount_, Amount::of_int(2))); }

    // The zero refund of one live table: half the stake back, rounded.
    void refund_half_stake() {
        const Amount half = round2(div(bet_amount_, Amount::of_int(2)));
        credit(half);
    }

    SimulatorLabel simulator_label() const {
        if (greater_equal(balance_, target())) return SimulatorLabel::Yes;
        if (stake_breaks_floor()) return SimulatorLabel::No;
        return SimulatorLabel::None;
    }
    // "Won", "Lost", "Tied" or "Table Limit".
    const char* live_label() const {
        if (greater_equal(balance_, target())) return "Won";
        if (stake_breaks_floor() && not_equal(balance_, initial_balance_)) return "Lost";
        if (equal(balance_, initial_balance_)) return "Tied";
        return "Table Limit";
    }

    Phase phase() const noexcept { return phase_; }
    std::int64_t step() const noexcept { return step_; }
    const Amount& balance() const noexcept { return balance_; }
    const Amount& bet_amount() const noexcept { return bet_amount_; }
    const Amount& base_unit() const noexcept { return base_unit_; }
    const Amount& initial_balance() const noexcept { return initial_balance_; }
    const Amount& goal() const noexcept { return goal_; }
    const Amount& max_loss() const noexcept { return max_loss_; }

private:
    void credit(const Amount& amount) { balance_ = round2(add(balance_, amount)); }
    // balance + (times * base_unit) * F(step), rounded.
    template <class Multiplier>
    void credit_multiple(std::int64_t times, Multiplier& multiplier) {
        const Amount stake = mul(Amount::of_int(times), base_unit_);
        const Amount factor = multiplier(step_);
        credit(mul(stake, factor));
    }

    Amount base_unit_;  // unrounded: it enters stakes and credits as given
    Amount initial_balance_, goal_, max_loss_;
    Amount balance_, bet_amount_;
    std::int64_t step_ = 0;
    Phase phase_ = Phase::Red;
};

}  // namespace zarvell
