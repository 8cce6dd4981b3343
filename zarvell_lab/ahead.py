"""A live run in progress: where it stands after each spin, and what it can still expect.

One exact analysis of the run's chain (`_exact.live_values`) gives, for every
state a run can be in (its balance, step and phase), the chance that the
money at the table ends at the goal or above, the expected money at the end
and its 5 % and 95 % points. The run is followed through its chain spin by
spin: the state's bet against the number the table spun gives the edge
taken. From the money at the table now and the state, the numbers follow
without another analysis.
"""

from __future__ import annotations

import math
from dataclasses import dataclass, field

from . import _exact
from .exact import DEFAULT_MAX_STEP

# Runs whose chains are larger are not followed: the analysis would hold up the run's start.
AHEAD_STATES = 200_000
# How many values of the money's distribution the solve may hold: 32 MB of them.
AHEAD_CELLS = 4_000_000
PHASES = ("red", "dozens")
_SPIN_KINDS = 4  # none, red, dozens, red with half back on zero


@dataclass
class Ahead:
    """Where a run stands and what it can still expect, in the player's money."""

    spins: int  # spins of the run's own stakes settled so far
    balance: float  # the strategy's balance
    step: int | None  # None once the run has ended
    phase: str | None
    money: float  # the money at the table now
    chance_goal: float  # percent
    expected_money: float  # at the end of the run
    low: float | None  # 5 % point of the money at the end
    high: float | None  # 95 % point
    ended: bool = False

    def as_dict(self) -> dict:
        return dict(spins=self.spins, balance=self.balance, step=self.step, phase=self.phase, money=self.money,
                    chance_goal=self.chance_goal, expected_money=self.expected_money, low=self.low, high=self.high,
                    ended=self.ended)

    def line(self) -> str:
        """For the progress line."""
        band = f" (5-95 %: {self.low:.2f} to {self.high:.2f})" if self.low is not None else ""
        return f"chance of the goal {self.chance_goal:.1f} %, money expected at the end {self.expected_money:.2f}{band}"


@dataclass
class RunAhead:
    """Follows one live run through its chain.

    `spun(table)` after each spin of the table; `now` is the latest position,
    `history` one position per spin of the run's stakes, the start first.
    A spin the chain does not explain (chips other than the state's stake,
    a state past the analysis' limits) ends the following: `now` is None from then on.
    """

    initial_balance: float
    goal: float
    states: int
    targets: memoryview
    kinds: bytes
    stakes: memoryview
    steps: memoryview
    phases: bytes
    balances: list
    chance_goal: memoryview
    expected_change: memoryview
    at: memoryview
    apart: memoryview
    low: memoryview
    high: memoryview
    winning: tuple
    band_exact: bool
    band: bool
    row: int | None = 0
    spins: int = 0
    history: list = field(default_factory=list)

    @classmethod
    def of_values(cls, values: dict, initial_balance, goal) -> RunAhead:
        ahead = cls(initial_balance=initial_balance, goal=goal, states=values["states"],
                    targets=memoryview(values["targets"]).cast("i"), kinds=values["kinds"],
                    stakes=memoryview(values["stakes"]).cast("d"), steps=memoryview(values["steps"]).cast("i"),
                    phases=values["phases"], balances=values["balances"],
                    chance_goal=memoryview(values["chance_goal"]).cast("d"),
                    expected_change=memoryview(values["expected_change"]).cast("d"),
                    at=memoryview(values["at"]).cast("d"), apart=memoryview(values["apart"]).cast("d"),
                    low=memoryview(values["low"]).cast("d"),
                    high=memoryview(values["high"]).cast("d"), winning=values["winning"],
                    band_exact=values["band_exact"], band=values["band"])
        ahead.row = ahead._settled(0)  # state 0, or the one end of a run that never starts
        ahead.history.append(ahead.position(round(initial_balance, 2)))
        return ahead

    @property
    def now(self) -> Ahead | None:
        return self.history[-1] if self.row is not None and self.history else None

    def position(self, money: float) -> Ahead | None:
        """The run's position with `money` at the table now."""
        r = self.row
        if r is None:
            return None
        start = self.initial_balance
        if r >= self.states:
            # An end, its stake (if it left one) settled: the money is final.
            reached = round(100 * (money - start)) >= round(100 * self.goal)
            return Ahead(spins=self.spins, balance=round(start + self.at[r], 2), step=None, phase=None, money=money,
                         chance_goal=100.0 if reached else 0.0, expected_money=money,
                         low=money if self.band else None, high=money if self.band else None, ended=True)
        # The cents that rounding may have put between the money and the strategy's balance carry on;
        # what the table's rule for zero paid beyond the balance is in the values already.
        offset = money - start - self.at[r] - self.apart[r]
        low = high = None
        if self.band:
            low, high = start + self.low[r] + offset, start + self.high[r] + offset
        return Ahead(spins=self.spins, balance=self.balances[r], step=self.steps[r], phase=PHASES[self.phases[r]],
                     money=money, chance_goal=100 * self.chance_goal[r],
                     expected_money=start + self.expected_change[r] + offset, low=low, high=high)

    def spun(self, table) -> None:
        """After a spin of `table`: follow the run if the spin settled chips of it."""
        if self.row is None or not table.felt.protocol:
            return
        entry = table.felt.protocol[-1]
        chips = round(100 * (entry["red"] + entry["dozen 1"] + entry["dozen 2"]))
        if chips == 0:
            return  # a round the run did not bet in
        self.row = self._next(self.row, entry["number"], chips)
        if self.row is None:
            return
        self.spins += 1
        self.history.append(self.position(table.ledger.balance))

    def _next(self, r: int, number: int, chips: int) -> int | None:
        if r >= self.states:
            return None  # chips after the run's end and its left stake: not the run's
        kind = self.kinds[r]
        if kind == 0:
            target = self.targets[3 * r]  # the stake stays on the table: this spin settles it
        else:
            if chips != round(100 * self.stakes[r]):
                return None
            phase = self.phases[r]
            if (self.winning[phase] >> number) & 1:
                edge = 0
            elif kind == _SPIN_KINDS - 1 and number == 0:
                edge = 2
            else:
                edge = 1
            target = self.targets[3 * r + edge]
        if target == -1:
            return None  # past the analysis' limits
        return self._settled(target if target >= 0 else self.states + (-2 - target))

    def _settled(self, r: int) -> int:
        """A state whose stake fails a stop test ends the run there, with nothing on the table: its end."""
        if r < self.states and self.kinds[r] == 0:
            end = self.states + (-2 - self.targets[3 * r])
            if self.at[end] == self.at[r]:
                return end
        return r


def for_run(run, maxima, protocol: str = "reference", max_states: int = AHEAD_STATES,
            multiplier=None, half_back_on_zero: bool | None = None) -> RunAhead | None:
    """The following of `run` (a LiveRun) at a table with `maxima` (max on red, max on a dozen)
    whose own rule for zero is `half_back_on_zero` (None: the rule of its name); None when its
    amounts are not analysed exactly or its chain is too large."""
    from .host import corvane

    amounts = (run.base_unit, run.initial_balance, run.goal, run.max_loss)
    if not all(isinstance(a, (int, float)) and math.isfinite(a) for a in amounts) or not run.base_unit > 0:
        return None
    try:
        values = _exact.live_values(*amounts, multiplier or corvane.fibonacci, run.table, *maxima, protocol,
                                    DEFAULT_MAX_STEP, max_states + 1, AHEAD_CELLS, half_back_on_zero)
    except (OverflowError, ValueError):
        return None
    if values["states"] > max_states:
        return None
    return RunAhead.of_values(values, run.initial_balance, run.goal)
