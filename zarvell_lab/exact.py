"""Exact outcomes of a simulated and of a live run.

A run is an absorbing Markov chain over (balance, step, phase), where the
balance is the exact value that the run's own arithmetic and rounding
produce. `win_probability` builds the simulator's chain from the start state
and solves it, so it gives the chance that `Zarvell_Simulator` returns "yes"
for the given amounts, not an estimate of it, with the distribution of the
final balance. `live_outcomes` does the same for `Zarvell_Strategy` at a
table: live play's continue test, its labels, the table maxima and the zero
refund, under the table's protocol (when it answers a bet with its spin).

The multipliers are taken to depend on the step alone: each F(step) that the
chain needs is asked for once.
"""

from __future__ import annotations

import contextlib
import contextvars
import dataclasses
import math
from dataclasses import dataclass, field

from . import _exact
# Exploration limits. Stakes that keep growing end every run within a few
# dozen steps; the step limit is for multipliers that stop growing, where a
# run can climb without end. Past either limit the answer becomes a bound.
# The labels of a live run's end, and the search's test of a candidate base
# unit (unrounded, not above zero never ends a run), are the rules' own, as are the kinds of stake a
# live run places (on red, and on two dozens at once) and why it stops.
from ._exact import DEFAULT_MAX_STATES, DEFAULT_MAX_STEP, LIVE_LABELS, STAKE_KINDS, STOPS, eligible, round2

__all__ = ["WinProbability", "win_probability", "LiveOutcomes", "live_outcomes", "LIVE_LABELS", "PROTOCOLS",
           "STAKE_KINDS", "STOPS", "binomial_p_value", "eligible", "round2", "DEFAULT_MAX_STEP",
           "DEFAULT_MAX_STATES", "cancellable"]
# "reference": one bet per betting window, the run's continue test between a
# bet and its spin (the reference table's way); "same pass": a bet and its
# spin in the same pass.
PROTOCOLS = ("reference", "same pass")

# What may cancel the analyses of the calling thread (or task): a callable that the native
# analysis runs every few milliseconds, in every phase, and that ends it by raising.
_check: contextvars.ContextVar = contextvars.ContextVar("zarvell_lab_exact_check", default=None)


@contextlib.contextmanager
def cancellable(check):
    """Let `check()` end every analysis the block starts, from inside its native call, by raising."""
    token = _check.set(check)
    try:
        yield
    finally:
        _check.reset(token)


def current_check():
    """The check that `cancellable` set for this thread (or task), or None: other native work of the
    lab runs it as well."""
    return _check.get()


def _profit_bounds(expected_profit, profit_error, unresolved, max_loss):
    """Proven interval for the expected profit: the unresolved runs never end
    below the loss floor (less the cent a rounded stake may cost), and may
    end anywhere above it."""
    low, high = expected_profit - profit_error, expected_profit + profit_error
    if unresolved > 0:
        low -= unresolved * (round(max_loss, 2) + 0.01)
        high = math.inf
    return low, high


class _Explored:
    """What both chains say of how far they were explored."""

    @property
    def limit_reason(self) -> str | None:
        """Why part of the chain was left unexplored, if it was."""
        if self.exact:
            return None
        if self.multipliers > self.max_step:
            return (f"stakes stop outgrowing the loss range: runs climb past step {self.max_step} "
                    f"without ending")
        return f"the chain has more than {self.max_states} states"


@dataclass(frozen=True)
class WinProbability(_Explored):
    """Chances of the ways a run ends, as fractions that sum to 1.

    yes, no, none: the simulator's labels "yes", "no" and None.
    unresolved: the run reaches states beyond the exploration limits (this
        includes every run that never ends); each of the other chances may be
        larger by up to this much.
    expected_spins: mean spins per run (a lower bound when unresolved > 0).
    error_bound: proven bound on the numerical error of each chance.
    balances: (final balance, chance), ascending by balance, over the runs
        that end within the limits.
    expected_profit: mean final balance less the initial balance, over all
        runs when exact (unresolved runs count as no profit otherwise).
    expected_profit_bounds: proven interval that holds the expected profit,
        the unresolved runs included (with stakes that are not negative).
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
    balances: tuple[tuple[float, float], ...] = ()
    expected_profit: float = 0.0
    expected_profit_bounds: tuple[float, float] = (0.0, 0.0)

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

    def describe(self) -> str:
        """One line for people: the number, or the bound and why there is no number."""
        if self.exact:
            return (f"{self.percent:.4f} % (error below {100 * self.error_bound:.1e} %), "
                    f"expected profit {self.expected_profit:+.2f}")
        low, high = self.percent_bounds
        return f"between {low:.4f} % and {high:.4f} % ({self.limit_reason})"


def win_probability(base_unit, initial_balance, goal, max_loss, multiplier, *,
                    max_step: int = DEFAULT_MAX_STEP, max_states: int = DEFAULT_MAX_STATES) -> WinProbability:
    """Exact chances of the end of `Zarvell_Simulator(base_unit, initial_balance, goal, max_loss)`.

    `multiplier(step)` gives F(step), the host's `fibonacci`. Amounts and
    multipliers are ints or floats. Raises ValueError for a base unit that is
    not above zero, as the simulator does.
    """
    report = _exact.analyse(base_unit, initial_balance, goal, max_loss, multiplier, max_step, max_states,
                            _check.get())
    profit_error = report.pop("profit_error")
    for key in ("ends", "expected_left", "staked", "staked_error", "money_follows_balance"):
        del report[key]  # every stake the simulator places is spun, and there is no table
    return WinProbability(**report, max_step=max_step, max_states=max_states,
                          expected_profit_bounds=_profit_bounds(report["expected_profit"], profit_error,
                                                                report["unresolved"], max_loss))


@dataclass(frozen=True)
class LiveOutcomes(_Explored):
    """Chances of the ways a live run ends, as fractions that sum to 1.

    live_chances: the chance of each label the run's record can end with,
        by label ("Won", "Lost", "Tied", "Table Limit"); `won`, `lost`,
        `tied`, `table_limit` and `chances` are older names of the same.
    unresolved: the run reaches states beyond the exploration limits (this
        includes every run that never ends); each label's chance may be
        larger by up to this much.
    error_bound: proven bound on the numerical error of each chance.
    balances: (final balance, chance), ascending by balance; ended runs only.
    expected_profit: mean final balance less the initial balance, over all
        runs when exact (unresolved runs count as no profit otherwise).
    expected_profit_bounds: proven interval that holds the expected profit,
        the unresolved runs included (with stakes that are not negative).
    expected_spins: mean spins the run settles (a lower bound when unresolved).
    expected_stake_left: mean stake deducted and never settled by the run:
        the chips it leaves on the table when its continue test ends it
        between a bet and its spin ("reference" protocol only).

    The player's money at the table: the strategy's balance with the stake
    left on the table settled, as the table still spins it and pays it.
    money_changes: (change of the money at the table, chance), ascending.
    expected_money_change: its mean, within money_error.
    expected_staked_by_kind: the chips the table spins during and after the
        run, by kind of stake ("red", "dozens"), the stake left included, each
        within staked_error. The table keeps its edge of each
        (`TableRules.edge`).
    stops: chance of each reason a run stops ("goal", "loss limit", "table limit").
    money_follows_balance: every spin moved the strategy's balance by what
        the table paid less the chips, as it does for base units the chips
        make; otherwise rounding puts cents between the two, and the money
        figures follow the strategy's balance.
    These cover the runs that end within the limits.
    """

    live_chances: dict[str, float]
    unresolved: float
    error_bound: float
    balances: tuple[tuple[float, float], ...]
    expected_profit: float
    expected_profit_bounds: tuple[float, float]
    expected_spins: float
    expected_stake_left: float
    states: int
    protocol: str
    table: str
    cycles: int = 0
    largest_cycle: int = 0
    multipliers: int = 0
    max_step: int = DEFAULT_MAX_STEP
    max_states: int = DEFAULT_MAX_STATES
    initial_balance: float = 0.0
    goal: float = 0.0
    money_changes: tuple[tuple[float, float], ...] = ()
    expected_money_change: float = 0.0
    money_error: float = 0.0
    expected_staked_by_kind: dict[str, float] = field(default_factory=dict)
    staked_error: float = 0.0
    stops: dict[str, float] = field(default_factory=dict)
    money_follows_balance: bool = True

    @property
    def exact(self) -> bool:
        """The whole chain was solved: the chances are the answer, up to error_bound."""
        return self.unresolved == 0.0

    @property
    def expected_staked(self) -> dict[str, float]:
        """`expected_staked_by_kind` under its older name (the answer's `expected_staked` is their sum)."""
        return self.expected_staked_by_kind

    @property
    def chance_down(self) -> float:
        """The chance that the money at the table ends below where it started."""
        return math.fsum(p for change, p in self.money_changes if change < 0)

    @property
    def chance_goal(self) -> float:
        """The chance that the money at the table ends at least the goal above where it started."""
        goal = round(self.goal, 2)
        return math.fsum(p for change, p in self.money_changes if change >= goal)

    @property
    def chance_loss_limit(self) -> float:
        """The chance that the loss limit stops the run."""
        return self.stops.get("loss limit", 0.0)

    @property
    def chances(self) -> dict[str, float]:
        return dict(self.live_chances)

    won = property(lambda self: self.live_chances["Won"])
    lost = property(lambda self: self.live_chances["Lost"])
    tied = property(lambda self: self.live_chances["Tied"])
    table_limit = property(lambda self: self.live_chances["Table Limit"])

    def label_bounds(self, label: str) -> tuple[float, float]:
        """Interval that holds the chance of `label` ("Won", "Lost", "Tied", "Table Limit") in every case."""
        if label not in self.live_chances:
            raise ValueError(f"label is one of {LIVE_LABELS}, not {label!r}")
        chance = self.live_chances[label]
        return (max(0.0, chance - self.error_bound), min(1.0, chance + self.unresolved + self.error_bound))

    @property
    def percent(self) -> float:
        """The chance of "Won", in percent."""
        return 100.0 * self.live_chances["Won"]

    @property
    def percent_bounds(self) -> tuple[float, float]:
        low, high = self.label_bounds("Won")
        return 100.0 * low, 100.0 * high

    def describe(self) -> str:
        """One line for people: the win chance and the expected profit, or their bounds and why."""
        if self.exact:
            return (f"live ({self.protocol}): won {self.percent:.4f} % (error below {100 * self.error_bound:.1e} %), "
                    f"expected profit {self.expected_profit:+.2f}, {self.expected_spins:.1f} spins, "
                    f"{self.expected_stake_left:.2f} left on the table")
        low, high = self.percent_bounds
        return (f"live ({self.protocol}): won between {low:.4f} % and {high:.4f} %, expected profit at least "
                f"{self.expected_profit_bounds[0]:+.2f} ({self.limit_reason})")


def live_outcomes(base_unit, initial_balance, goal, max_loss, multiplier, *, table: str,
                  maxima: tuple | None = None, protocol: str = "reference",
                  max_step: int = DEFAULT_MAX_STEP, max_states: int = DEFAULT_MAX_STATES,
                  half_back_on_zero: bool | None = None) -> LiveOutcomes:
    """Exact chances of the end of a live run of `Zarvell_Strategy` at `table`.

    `multiplier(step)` gives F(step), the host's `fibonacci`. `maxima` is
    (max on red, max on a dozen), items 6 and 5 of `Corvane.max_bets`, or
    None for a table without limits. `protocol` says when the table answers a
    bet with its spin: "reference" (the reference table: one bet per betting
    window, the run's continue test between a bet and its spin) or "same
    pass". `half_back_on_zero` is the table's own rule for zero, from its
    catalogue entry, which the money at the table follows; None takes the
    rule of the table's name. The strategy's balance goes by the name
    whatever the rule. Amounts, maxima and multipliers are ints or floats.
    Raises ValueError for a base unit that is not above zero, as live play does.
    """
    if protocol not in PROTOCOLS:
        raise ValueError(f"protocol must be one of {PROTOCOLS}, not {protocol!r}")
    if maxima is None:
        max_red = max_dozen = None
    else:
        try:
            max_red, max_dozen = maxima
        except (TypeError, ValueError):
            raise ValueError(f"maxima must be (max on red, max on a dozen) or None, not {maxima!r}") from None
    report = _exact.analyse_live(base_unit, initial_balance, goal, max_loss, multiplier, table, max_red, max_dozen,
                                 protocol, max_step, max_states, half_back_on_zero, _check.get())
    given = dict(protocol=protocol, table=table, max_step=max_step, max_states=max_states,
                 initial_balance=initial_balance, goal=goal,
                 live_chances={label: report[_native_label(label)] for label in LIVE_LABELS},
                 expected_profit_bounds=_profit_bounds(report["expected_profit"], report["profit_error"],
                                                       report["unresolved"], max_loss))
    return LiveOutcomes(**given, **{f.name: report[_NATIVE_NAMES.get(f.name, f.name)]
                                    for f in dataclasses.fields(LiveOutcomes) if f.name not in given})


def _native_label(label: str) -> str:
    """The native report's key of a label's chance: "Table Limit" is `table_limit`."""
    return label.lower().replace(" ", "_")


# The native report's names of the fields that LiveOutcomes names as the answer does.
_NATIVE_NAMES = dict(expected_stake_left="expected_left", expected_staked_by_kind="expected_staked",
                     staked_error="expected_staked_error")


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
