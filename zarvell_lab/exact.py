"""Exact win probability of a simulated run.

The simulator's run is an absorbing Markov chain over (balance, step, phase),
where the balance is the exact value that the run's own arithmetic and
rounding produce. `win_probability` builds that chain from the start state
and solves it, so it gives the chance that `Zarvell_Simulator` returns "yes"
for the given amounts, not an estimate of it.

The multipliers are taken to depend on the step alone: each F(step) that the
chain needs is asked for once.
"""

from __future__ import annotations

import math
from dataclasses import dataclass

from . import _exact
from ._exact import round2

__all__ = ["WinProbability", "win_probability", "binomial_p_value", "round2",
           "DEFAULT_MAX_STEP", "DEFAULT_MAX_STATES"]

# Exploration limits. Stakes that keep growing end every run within a few
# dozen steps; the step limit is for multipliers that stop growing, where a
# run can climb without end. Past either limit the answer becomes a bound.
DEFAULT_MAX_STEP = 100_000
DEFAULT_MAX_STATES = 5_000_000


@dataclass(frozen=True)
class WinProbability:
    """Chances of the ways a run ends, as fractions that sum to 1.

    yes, no, none: the simulator's labels "yes", "no" and None.
    unresolved: the run reaches states beyond the exploration limits (this
        includes every run that never ends); each of the other chances may be
        larger by up to this much.
    expected_spins: mean spins per run (a lower bound when unresolved > 0).
    error_bound: proven bound on the numerical error of each chance.
    """

    yes: float
    no: float
    none: float
    unresolved: float
    expected_spins: float
    error_bound: float
    states: int
    cycles: int
    largest_cycle: int
    multipliers: int
    max_step: int
    max_states: int

    @property
    def exact(self) -> bool:
        """The whole chain was solved: `yes` is the answer, up to error_bound."""
        return self.unresolved == 0.0

    @property
    def yes_bounds(self) -> tuple[float, float]:
        """Interval that holds the chance of "yes" in every case."""
        return (max(0.0, self.yes - self.error_bound),
                min(1.0, self.yes + self.unresolved + self.error_bound))

    @property
    def percent(self) -> float:
        return 100.0 * self.yes

    @property
    def percent_bounds(self) -> tuple[float, float]:
        low, high = self.yes_bounds
        return 100.0 * low, 100.0 * high

    @property
    def limit_reason(self) -> str | None:
        """Why part of the chain was left unexplored, if it was."""
        if self.exact:
            return None
        if self.multipliers > self.max_step:
            return (f"stakes stop outgrowing the loss range: runs climb past step {self.max_step} "
                    f"without ending")
        return f"the chain has more than {self.max_states} states"

    def describe(self) -> str:
        """One line for people: the number, or the bound and why there is no number."""
        if self.exact:
            return f"{self.percent:.4f} % (error below {100 * self.error_bound:.1e} %)"
        low, high = self.percent_bounds
        return f"between {low:.4f} % and {high:.4f} % ({self.limit_reason})"


def win_probability(base_unit, initial_balance, goal, max_loss, multiplier, *,
                    max_step: int = DEFAULT_MAX_STEP, max_states: int = DEFAULT_MAX_STATES) -> WinProbability:
    """Exact chances of the end of `Zarvell_Simulator(base_unit, initial_balance, goal, max_loss)`.

    `multiplier(step)` gives F(step), the host's `fibonacci`. Amounts and
    multipliers are ints or floats. Raises ValueError for a base unit that is
    not above zero, as the simulator does.
    """
    report = _exact.analyse(base_unit, initial_balance, goal, max_loss, multiplier, max_step, max_states)
    return WinProbability(**report, max_step=max_step, max_states=max_states)


def binomial_p_value(successes: int, trials: int, p: float) -> float:
    """Two-sided p-value of `successes` in `trials` draws of chance `p`: the
    total chance of the outcomes no likelier than the one seen."""
    if not 0 <= successes <= trials:
        raise ValueError(f"need 0 <= successes <= trials, got {successes}/{trials}")
    if p <= 0.0 or p >= 1.0:
        return 1.0 if successes == round(p * trials) else 0.0
    log_p, log_q = math.log(p), math.log1p(-p)

    def log_chance(k: int) -> float:
        return (math.lgamma(trials + 1) - math.lgamma(k + 1) - math.lgamma(trials - k + 1)
                + k * log_p + (trials - k) * log_q)

    # A little slack, so that outcomes exactly as likely as the one seen count in.
    limit = log_chance(successes) + 1e-7
    return min(1.0, sum(math.exp(c) for c in map(log_chance, range(trials + 1)) if c <= limit))
