"""Other ways to play the same run, and what runs add up to, exactly.

Flat stakes on red, bold stakes on red and the play with the highest chance of
the goal, each at the catalogue's table with its chips, limits and zero rule,
from the same balance with the same goal and stop rule as a Zarvell run: a run
ends when the money reaches the goal, or when the next stake would take it
below the balance less the loss limit. Each is played as a player plays by
hand, every stake settled before the next is chosen, so the money at the
table is the run's money. The sum of several runs and a bankroll played run
after run work on any run's distribution of money changes.

Money goes to the native code in whole cents; chances come back as fractions
and leave here in percent.
"""

from __future__ import annotations

import math
from functools import lru_cache

from . import _alternatives
from ._exact import COLOR_MAXIMUM_INDEX, DOZEN_MAXIMUM_INDEX
from .exact import DEFAULT_MAX_STATES, DEFAULT_MAX_STEP, current_check
from .host import corvane

__all__ = ["FLAT", "BOLD", "BEST", "table_of", "flat_red", "bold_red", "best_play", "sum_of_runs", "evening",
           "bankroll", "spread", "how_it_plays", "zarvell_longer", "HOUR", "TooLarge", "SPREAD_KEYS", "QUANTILES"]

FLAT, BOLD, BEST = "flat red", "bold red", "best play"
HOUR = 3600.0
# Beyond these the chains take longer than a player waits; the run is skipped with the reason.
MAX_FLAT_STATES = 1_000_000
MAX_BOLD_STATES = 1_500
MAX_SUMS = 5_000_000
MAX_BANKROLL_STATES = 20_000
_NO_LIMIT = 2**50


class TooLarge(ValueError):
    """A chain with more states than the analysis solves in a player's wait."""


def cents(amount) -> int:
    return round(amount * 100)


@lru_cache(maxsize=64)
def _makeable(chips: tuple[int, ...], most: int) -> tuple[int, ...]:
    """Every amount up to `most` cents that the chips make, ascending."""
    if not chips or most <= 0:
        return ()
    step = math.gcd(*chips)
    made = bytearray(most // step + 1)
    made[0] = 1
    units = [c // step for c in chips]
    for v in range(1, len(made)):
        made[v] = any(u <= v and made[v - u] for u in units)
    return tuple(v * step for v in range(1, len(made)) if made[v])


class Table:
    """A catalogue table as the alternatives play it, in cents."""

    def __init__(self, casino, table, currency):
        info = corvane.current().table_info(casino, table)
        self.casino, self.table, self.currency = casino, table, currency
        self.rules = info.rules
        limits = info.max_bets
        self.max_red = cents(limits[COLOR_MAXIMUM_INDEX]) if len(limits) > COLOR_MAXIMUM_INDEX else _NO_LIMIT
        self.max_dozen = cents(limits[DOZEN_MAXIMUM_INDEX]) if len(limits) > DOZEN_MAXIMUM_INDEX else _NO_LIMIT
        self.chips = tuple(sorted({cents(c) for c in info.currency(currency).chips if cents(c) > 0}))
        self.timing = info.timing

    def stakes(self, span: int) -> tuple[int, ...]:
        return _makeable(self.chips, span)

    def time(self, spins: float) -> float:
        return self.timing.startup + spins * self.timing.round_length

    def long_spins(self) -> int:
        return hour_of_spins(self.timing)


def hour_of_spins(timing) -> int:
    """The most spins a run makes within an hour at a table of this timing."""
    return max(0, math.floor((HOUR - timing.startup) / timing.round_length))


def table_of(casino, table, currency) -> Table:
    return Table(casino, table, currency)


def _run(kind, table: Table, initial_balance, goal, max_loss, stake=None, max_states=MAX_BOLD_STATES) -> dict:
    start, floor, target = cents(initial_balance), cents(initial_balance - max_loss), cents(initial_balance + goal)
    try:
        raw = _alternatives.run(kind, start, floor, target, table.rules.half_back_on_zero, table.stakes(target - floor),
                                table.max_red, table.max_dozen, 0 if stake is None else cents(stake),
                                table.long_spins(), max_states, current_check())
    except ValueError as exc:
        raise TooLarge(str(exc)) from None
    changes = [[c / 100, p] for c, p in raw["ends"]]
    goal_c = cents(goal)
    row = dict(
        money_changes=changes,
        chance_goal=100 * math.fsum(p for c, p in raw["ends"] if c >= goal_c),
        chance_down=100 * math.fsum(p for c, p in raw["ends"] if c < 0),
        # Every run that ends short of the goal ends because its next stake would break the loss limit.
        chance_loss_limit=100 * math.fsum(p for c, p in raw["ends"] if c < goal_c),
        expected_money_change=math.fsum(c * p for c, p in raw["ends"]) / 100,
        expected_staked=raw["staked"] / 100, expected_spins=raw["spins"],
        expected_time=table.time(raw["spins"]), chance_over_hour=100 * raw["longer"], states=raw["states"],
        plays=[dict(money=m / 100, bet=bet, stake=x / 100) for m, bet, x in raw["plays"]])
    row["spread"] = spread(changes, goal, max_loss, row["chance_over_hour"])
    return row


def flat_red(table: Table, initial_balance, goal, max_loss, stake) -> dict:
    """The same stake on red every spin."""
    row = _run("flat", table, initial_balance, goal, max_loss, stake, MAX_FLAT_STATES)
    row.pop("plays")
    return dict(system=FLAT, stake=stake, **row)


def bold_red(table: Table, initial_balance, goal, max_loss) -> dict:
    """Each spin, the red stake that reaches the goal if it wins, or all that is left above the loss
    limit if that is less, rounded down to what the chips make (the smallest chip where that leaves
    nothing) and kept within the table's maximum."""
    return dict(system=BOLD, stake=None, **_run("bold", table, initial_balance, goal, max_loss))


def best_play(table: Table, initial_balance, goal, max_loss, bets: str = "red and dozens") -> dict:
    """The highest chance of the goal any sequence of red, dozen and two-dozen stakes the chips make
    reaches at this table with this loss limit, and the play that reaches it (`plays`: at each money
    the run can reach, the stake and where it goes). `bets="red"`: red stakes alone."""
    if bets not in ("red and dozens", "red"):
        raise ValueError(f"bets is 'red and dozens' or 'red', not {bets!r}")
    kind = "best red" if bets == "red" else "best"
    return dict(system=BEST, stake=None, **_run(kind, table, initial_balance, goal, max_loss))


def how_it_plays(best: dict, bold: dict, initial_balance) -> str:
    """The best play in a sentence: its first stake, and where it differs from bold red."""
    plays = best["plays"]
    if not plays:
        return "it places no stake: nothing the chips make fits above the loss limit"
    first = plays[0] if plays[0]["money"] == initial_balance else next(
        (p for p in plays if math.isclose(p["money"], initial_balance)), plays[0])
    opening = f"at {first['money']:.2f} it stakes {first['stake']:.2f} on {_where(first['bet'])}"
    bold_plays = {round(p["money"], 2): p for p in bold["plays"]}
    differ = [p for p in plays if bold_plays.get(round(p["money"], 2)) != p]
    if not differ:
        return f"{opening}, and plays as bold red does at every amount"
    sample = ", ".join(f"{p['money']:.2f}: {p['stake']:.2f} on {_where(p['bet'])}" for p in differ[:3])
    gain = best["chance_goal"] - bold["chance_goal"]
    # A gain a player would read as 0.00 points is said as such, not in scientific notation.
    by = (f"{gain:.2f} points more often than bold red" if gain >= 0.005
          else "less than 0.01 points more often than bold red")
    return (f"{opening}; it plays as bold red does except at {len(differ)} of the {len(plays)} amounts "
            f"it can reach ({sample}{', ...' if len(differ) > 3 else ''}), which reach the goal {by}")


def _where(bet: str) -> str:
    return {"red": "red", "dozen": "one dozen", "two dozens": "two dozens"}.get(bet, bet)


def zarvell_longer(base_unit, initial_balance, goal, max_loss, casino, table, spins: int | None = None,
                   max_step=DEFAULT_MAX_STEP, max_states=DEFAULT_MAX_STATES) -> float:
    """The chance (percent) that a live Zarvell run at the catalogue's table settles more than `spins`
    spins: by default, that it lasts more than an hour at the table."""
    info = corvane.current().table_info(casino, table)
    limits = info.max_bets
    maxima = [limits[i] if len(limits) > i else None for i in (COLOR_MAXIMUM_INDEX, DOZEN_MAXIMUM_INDEX)]
    spins = hour_of_spins(info.timing) if spins is None else spins
    return 100 * _alternatives.live_longer(base_unit, initial_balance, goal, max_loss, corvane.fibonacci,
                                           table, info.rules.half_back_on_zero, *maxima, "reference",
                                           spins, max_step, max_states, current_check())


# --- what runs add up to ------------------------------------------------------

def _cents_spread(money_changes) -> list[tuple[int, float]]:
    return [(cents(c), p) for c, p in money_changes]


def sum_of_runs(money_changes, runs: int) -> list[tuple[float, float]]:
    """The exact distribution of the sum of `runs` independent runs' money changes, (sum, chance) ascending."""
    try:
        lowest, step, chances = _alternatives.sum_of_runs(_cents_spread(money_changes), runs, MAX_SUMS,
                                                          current_check())
    except ValueError as exc:
        raise TooLarge(str(exc)) from None
    return [((lowest + k * step) / 100, p) for k, p in enumerate(chances) if p > 0]


def _quantile(distribution, q: float) -> float:
    """The smallest sum at which the chance of that sum or less reaches q."""
    total = 0.0
    for value, p in distribution:
        total += p
        if total >= q - 1e-12:
            return value
    return distribution[-1][0]


QUANTILES = (5, 50, 95)


def evening(row: dict, runs: int) -> dict:
    """`runs` runs of one way of playing, each from the same balance, as the host plays them: the chance
    to be up, even and down after them, the expected change (runs times one run's), the 5, 50 and 95 %
    points and the time at the table. `distribution`: (sum, chance) pairs, ascending."""
    distribution = sum_of_runs(row["money_changes"], runs)
    return dict(runs=runs,
                chance_up=100 * math.fsum(p for v, p in distribution if v > 0),
                chance_even=100 * math.fsum(p for v, p in distribution if v == 0),
                chance_down=100 * math.fsum(p for v, p in distribution if v < 0),
                expected_money_change=runs * row["expected_money_change"],
                quantiles={str(q): _quantile(distribution, q / 100) for q in QUANTILES},
                expected_time=runs * row["expected_time"], expected_staked=runs * row["expected_staked"],
                distribution=distribution)


def bankroll(row: dict, money, target) -> dict:
    """Runs from a bankroll of `money` until it reaches `target` or can no longer cover the most a run
    can lose: the chance of reaching the target first, the expected runs and time at the table."""
    worst = -min(c for c, _ in row["money_changes"])
    try:
        raw = _alternatives.bankroll(_cents_spread(row["money_changes"]), cents(money), cents(target),
                                     MAX_BANKROLL_STATES, current_check())
    except ValueError as exc:
        raise TooLarge(str(exc)) from None
    return dict(bankroll=money, target=target, chance_target=100 * raw["chance_target"],
                expected_runs=raw["expected_runs"], expected_time=raw["expected_runs"] * row["expected_time"],
                covers=max(worst, 0.0))


# The five ways a run's money can end, in a player's words, and their keys.
SPREAD_KEYS = ("chance_goal", "chance_up_short", "chance_even", "chance_down_above_stop", "chance_stop_loss")


def spread(money_changes, goal, max_loss, chance_over_hour=None) -> dict:
    """One run's money at the table in five outcomes that add up to 100 %: reached the goal, ended up but
    short of it, ended even, ended down but above the loss limit, lost down to the loss limit; the
    average gain of a run that ends up, the average loss of one that ends down, and (when known) the
    chance that a run lasts more than an hour."""
    goal_c, stop_c = cents(goal), -cents(max_loss)
    parts = dict.fromkeys(SPREAD_KEYS, 0.0)
    up = down = up_chance = down_chance = 0.0
    for change, p in money_changes:
        c = cents(change)
        key = ("chance_goal" if c >= goal_c else "chance_up_short" if c > 0 else "chance_even" if c == 0
               else "chance_down_above_stop" if c > stop_c else "chance_stop_loss")
        parts[key] += 100 * p
        if c > 0:
            up, up_chance = up + change * p, up_chance + p
        elif c < 0:
            down, down_chance = down - change * p, down_chance + p
    return dict(parts, average_gain_up=up / up_chance if up_chance else None,
                average_loss_down=down / down_chance if down_chance else None, chance_over_hour=chance_over_hour)
