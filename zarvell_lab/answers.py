"""The numbers of an answer, as types whose fields are the glossary's keys.

An exact analysis (`zarvell_lab.exact`) gives its chances as fractions, with
its proof; these types hold what the lab says of it, in percent, each number
once and under its glossary key (`zarvell_lab.glossary`): the command line's
JSON and CSV, the page's JSON and the answer's columns are written from them.
Adding a number to the answer is a term in the glossary and a field here.

- `ExactChance`: the exact chance of the result asked about (the simulator's
  "yes", or "Won" of a live run), with its bounds and the strategy's record.
- `MoneyAtTable`: what a live run does to the player's money at the table.
- `LiveAnswer`: the exact answer for a live run: both, and how the run ends.
- `Candidate`: a base unit of the answer, what `compare` lists.
- `Alternative`: another way to play the same run (flat red, bold red, the best play).

The simulator's exact chance has one source, `WinProbability.percent`; it goes
out as `percent` in an `ExactChance` (the key the summaries of both analyses
share) and as `simulator_exact` on a candidate. A live run's chance of each
label is `LiveOutcomes.live_chances`, written `chances` in a `LiveAnswer`.
"""

from __future__ import annotations

import dataclasses
from dataclasses import dataclass, field

from . import glossary

__all__ = ["ExactChance", "MoneyAtTable", "LiveRun", "LiveAnswer", "Candidate", "Alternative", "ANSWER_TYPES", "keys",
           "export_keys", "as_dict", "labelled_chances", "TOGETHER", "CANDIDATE_WRITTEN"]


def _named(key: str):
    """A field written under another JSON key than its own name: the key the older face writes."""
    return field(metadata=dict(key=key))


_NOT_EXPORTED = dict(export=False)


def as_dict(answer) -> dict:
    """The answer's fields as the JSON holds them: each under its key, in the order of the fields."""
    return {f.metadata.get("key", f.name): getattr(answer, f.name) for f in dataclasses.fields(answer)}


def keys(cls) -> list[str]:
    """The JSON keys of an answer type, in its order."""
    return [f.metadata.get("key", f.name) for f in dataclasses.fields(cls)]


def export_keys(cls, written=()) -> list[str]:
    """What the command line's JSON and CSV give of an answer type: the fields it exports, first in
    the order `written` (the columns of the files already written), then the others in their own."""
    exported = [f.name for f in dataclasses.fields(cls) if f.metadata.get("export", True)]
    return [k for k in written if k in exported] + [k for k in exported if k not in written]


def labelled_chances(values: dict) -> dict[str, float]:
    """The chances of the goal, of ending down and of the loss limit of a way of playing, under the
    names a player reads."""
    return {glossary.label(key): values[key] for key in ("chance_goal", "chance_down", "chance_loss_limit")}


@dataclass(frozen=True, kw_only=True)
class ExactChance:
    """An exact chance in percent with its proof (of a `WinProbability` or a `LiveOutcomes`)."""

    percent: float
    low: float
    high: float
    resolved: bool
    error_bound: float
    expected_spins: float
    states: int
    note: str | None
    expected_profit: float
    profit_low: float
    profit_high: float

    @staticmethod
    def values(result) -> dict:
        low, high = result.percent_bounds
        profit_low, profit_high = result.expected_profit_bounds
        return dict(percent=result.percent, low=low, high=high, resolved=result.exact,
                    error_bound=100 * result.error_bound, expected_spins=result.expected_spins, states=result.states,
                    note=result.limit_reason, expected_profit=result.expected_profit, profit_low=profit_low,
                    profit_high=profit_high)

    @classmethod
    def of(cls, result) -> ExactChance:
        return cls(**cls.values(result))


@dataclass(frozen=True, kw_only=True)
class LiveRun:
    """How a live run ends, as its record says: each label's chance, the stake it leaves on the table."""

    live_chances: dict[str, float] = _named("chances")
    expected_stake_left: float
    protocol: str
    table: str

    @staticmethod
    def values(live) -> dict:
        return dict(live_chances={label: 100 * chance for label, chance in live.live_chances.items()},
                    expected_stake_left=live.expected_stake_left, protocol=live.protocol, table=live.table)


@dataclass(frozen=True, kw_only=True)
class MoneyAtTable:
    """What a live run does to the player's money at the table (of a `LiveOutcomes`), chances in percent."""

    expected_money_change: float
    money_error: float
    chance_goal: float
    chance_down: float
    chance_loss_limit: float
    expected_staked: float
    expected_staked_by_kind: dict[str, float]
    money_follows_balance: bool

    @staticmethod
    def values(live) -> dict:
        return dict(expected_money_change=live.expected_money_change, money_error=live.money_error,
                    chance_goal=100 * live.chance_goal, chance_down=100 * live.chance_down,
                    chance_loss_limit=100 * live.chance_loss_limit,
                    expected_staked=sum(live.expected_staked_by_kind.values()),
                    expected_staked_by_kind=dict(live.expected_staked_by_kind),
                    money_follows_balance=live.money_follows_balance)

    @classmethod
    def of(cls, live) -> MoneyAtTable:
        return cls(**cls.values(live))


@dataclass(frozen=True, kw_only=True)
class LiveAnswer(MoneyAtTable, LiveRun, ExactChance):
    """The exact answer for a live run at a table: the chance of "Won" with its proof, how the run
    ends, and the money at the table (fields in that order)."""

    @classmethod
    def of(cls, live) -> LiveAnswer:
        return cls(**ExactChance.values(live), **LiveRun.values(live), **MoneyAtTable.values(live))


@dataclass(frozen=True, kw_only=True)
class Candidate(MoneyAtTable):
    """A base unit of the answer: the money at the table, the strategy's record and what the host shows.

    `resolved` and `note` cover both analyses, live and simulated; `error_bound` is the live one's.
    `simulator_estimate` and `module_choice` are the module's, filled in when it is asked.
    """

    base_unit: float
    chances: dict[str, float]
    expected_time: float
    expected_spins: float
    expected_profit: float
    live_chances: dict[str, float]
    simulator_exact: float
    simulator_estimate: float | None = None
    module_choice: bool = False
    resolved: bool
    note: str | None
    states: int
    error_bound: float
    money_changes: list = field(metadata=_NOT_EXPORTED)
    chance_over_hour: float | None = field(metadata=_NOT_EXPORTED)
    spread: dict

    @classmethod
    def of(cls, base_unit, live, simulated, *, expected_time, chance_over_hour, spread) -> Candidate:
        """The candidate of its live analysis at the table and its simulated one."""
        money = MoneyAtTable.values(live)
        return cls(**money, base_unit=base_unit, chances=labelled_chances(money),
                   expected_time=expected_time, expected_spins=live.expected_spins,
                   expected_profit=live.expected_profit, live_chances=LiveRun.values(live)["live_chances"],
                   simulator_exact=simulated.percent, resolved=live.exact and simulated.exact,
                   note=live.limit_reason or simulated.limit_reason, states=live.states,
                   error_bound=100 * live.error_bound, money_changes=[list(c) for c in live.money_changes],
                   chance_over_hour=chance_over_hour, spread=spread)


@dataclass(frozen=True, kw_only=True)
class Alternative:
    """Another way to play the same run at the same table (`zarvell_lab.alternatives`): a flat stake on
    red (`stake`), bold red or the best play (`system`), with the numbers a candidate has of the money."""

    system: str
    stake: float | None
    chances: dict[str, float]
    chance_goal: float
    chance_down: float
    chance_loss_limit: float
    expected_money_change: float
    expected_staked: float
    expected_time: float
    expected_spins: float
    spread: dict
    money_changes: list = field(metadata=_NOT_EXPORTED)
    chance_over_hour: float = field(metadata=_NOT_EXPORTED)
    states: int = field(metadata=_NOT_EXPORTED)

    @classmethod
    def of(cls, row: dict) -> Alternative:
        """The way to play of a row of `zarvell_lab.alternatives`, its chances named."""
        return cls(**row, chances=labelled_chances(row))


# What the best play says beside its numbers: how it plays, amount by amount (bold red has it too).
PLAYS = ("plays",)


# The order of a candidate's keys in the command line's JSON and CSV, as the files already written
# have their columns; a field added since comes after them (`export_keys`).
CANDIDATE_WRITTEN = ("base_unit", "chances", "expected_money_change", "expected_staked", "expected_staked_by_kind",
                     "expected_time", "expected_spins", "expected_profit", "live_chances", "simulator_estimate",
                     "simulator_exact", "module_choice", "chance_goal", "chance_down", "chance_loss_limit",
                     "resolved", "note", "money_follows_balance", "states", "error_bound", "money_error", "spread")

# What `compare` adds to every way to play when asked: runs added up, not numbers of one run.
TOGETHER = ("evening", "bankroll")

ANSWER_TYPES = (ExactChance, LiveRun, MoneyAtTable, LiveAnswer, Candidate, Alternative)
