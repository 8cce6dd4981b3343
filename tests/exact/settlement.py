"""The money at the table settled in plain Python from the ends of a native live analysis: an
independent reading of what the analysis settles itself.

Each end is (label, final balance, chance, stake left, its kind of spin, why the run stopped,
what the table paid beyond the balance). The table pays for the stake left on it even money on
red, on zero half of red back where it gives it (the odd cent kept), two to one on each dozen's half.
"""

from __future__ import annotations

import math
from collections import defaultdict

WHEEL = 37
STAKE_KINDS = ("red", "dozens")
STOPS = ("goal", "loss limit", "table limit")


def balances(ends) -> tuple[tuple[float, float], ...]:
    by_balance = defaultdict(float)
    for _label, balance, chance, *_ in ends:
        by_balance[balance] += chance  # 100 and 100.0 are one balance here
    return tuple(sorted(by_balance.items()))


def left_payouts(left: float, kind: str) -> tuple[tuple[float, float], ...]:
    if kind == "none" or left == 0:
        return ((0.0, 1.0),)
    if kind == "dozens":
        return ((1.5 * left, 24 / WHEEL), (0.0, 13 / WHEEL))
    paid = ((2 * left, 18 / WHEEL),)
    if kind == "red half back":
        return paid + ((math.floor(round(left * 100) / 2) / 100, 1 / WHEEL), (0.0, 18 / WHEEL))
    return paid + ((0.0, 19 / WHEEL),)


def money(report: dict, initial_balance) -> dict:
    """The money fields of a native live report, from its ends."""
    start = round(initial_balance, 2)
    by_change = defaultdict(float)
    left_by_kind = dict.fromkeys(STAKE_KINDS, 0.0)
    stops = dict.fromkeys(STOPS, 0.0)
    for _label, balance, chance, left, kind, stop, apart in report["ends"]:
        if kind != "none":
            left_by_kind["dozens" if kind == "dozens" else "red"] += chance * left
        moved = balance - start
        if apart:
            moved += apart
        for paid, p in left_payouts(left, kind):
            by_change[round(moved + paid, 2)] += chance * p
        stops[stop] += chance
    changes = tuple(sorted(by_change.items()))
    spun = report["staked"]
    largest = max((abs(change) for change, _ in changes), default=0.0)
    return dict(money_changes=changes, expected_money_change=math.fsum(change * p for change, p in changes),
                money_error=(report["error_bound"] + 4e-16 * len(changes)) * largest,
                expected_staked={"red": spun["red"] + spun["red half back"] + left_by_kind["red"],
                                 "dozens": spun["dozens"] + left_by_kind["dozens"]},
                expected_staked_error=report["staked_error"] + report["error_bound"] * largest, stops=stops,
                balances=balances(report["ends"]))
