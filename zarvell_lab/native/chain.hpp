#pragma once
// A simulated run as an absorbing Markov chain. A transient state is what
// the simulator carries from one continue test to the next: the balance
// (the exact value the run's own arithmetic and rounding produce), the step
// and the phase. The stake is recomputed from them at every spin, so nothing
// else is needed. The chain is built from the start state by driving the
// rules core (builder.hpp), then solved exactly, strongly connected
// component by component (solver.cpp).
#include <cstddef>
#include <cstdint>
#include <functional>

#include "rules/plain_number.hpp"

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
};

// F(step). Asked once per step that the chain needs: the analysis takes the
// multipliers to be a function of the step alone.
using Multiplier = std::function<Num(std::int64_t)>;

struct Analysis {
    // Chances that a run ends labelled "yes", "no" or None, and that it
    // reaches states beyond the limits (unresolved). They sum to 1. Below
    // any step there are finitely many states, each with a chance to end or
    // climb, so a run that never ends reaches ever higher steps: its chance
    // is part of the unresolved one.
    double yes = 0, no = 0, none = 0, unresolved = 0;
    // Mean number of spins per run; a lower bound when part of the chain is
    // unresolved.
    double expected_spins = 0;
    // Proven bound on the absolute error of each chance above, from the
    // residual of the computed solution.
    double error_bound = 0;
    std::size_t states = 0;          // transient states built
    std::size_t cycles = 0;          // strongly connected components with more than one state
    std::size_t largest_cycle = 0;   // states in the largest of them
    std::int64_t multipliers = 0;    // steps whose multiplier was asked for
};

// Throws std::invalid_argument when the base unit is not above zero (the
// simulator refuses such a run), IntOverflow where int arithmetic would
// leave 64 bits, and whatever `multiplier` throws.
Analysis analyse(const Amounts& amounts, const Multiplier& multiplier, const Limits& limits);

}  // namespace zarvell::exact
