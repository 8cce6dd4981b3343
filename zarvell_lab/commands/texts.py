"""How the commands write the analyses' values for people."""

from __future__ import annotations

import sys

from ..analysis import LONG_ANALYSIS_STATES, LONG_ESTIMATE_SPINS, predicted_states
from ..exact import DEFAULT_MAX_STATES


def exact_text(value: dict) -> str:
    if value["resolved"]:
        return f"{value['percent']:.4f} %"
    return f"{value['low']:.4f} % to {value['high']:.4f} % ({value['note']})"


def live_text(value: dict) -> str:
    return f"{exact_text(value)} at {value['table']}"


def profit_text(value: dict) -> str:
    """The expected profit per run; where runs may never end, the bound that is proven."""
    if value["resolved"]:
        return f"{value['expected_profit']:+.2f}"
    return f"at least {value['profit_low']:+.2f} ({value['note']})"


def spins_text(value: dict) -> str:
    spins = f"{value['expected_spins']:.1f}"
    return spins if value["resolved"] else f"at least {spins}"


def consistency_text(value: dict) -> str:
    where = "inside" if value["inside"] else "outside"
    return f"exact value {where} the 95 % interval (two-sided binomial p = {value['p_value']:.3g})"


def warn_long_analysis(base_unit, initial_balance, goal, max_loss, max_states=DEFAULT_MAX_STATES, out=None) -> None:
    states = predicted_states(base_unit, initial_balance, goal, max_loss)
    if states > LONG_ANALYSIS_STATES:
        cut = (f"; past --max-states {max_states:,} it stops and gives an interval" if states > max_states
               else " (--max-states bounds it)")
        print(f"exact analysis: up to about {states:,} states to explore, which takes a while{cut}",
              file=out or sys.stderr, flush=True)


def warn_long_estimate(exact: dict, runs: int, out=None) -> None:
    spins = exact["expected_spins"] * runs
    if spins > LONG_ESTIMATE_SPINS:
        mean = ("at least " if not exact["resolved"] else "") + f"{exact['expected_spins']:,.0f}"
        print(f"estimate: a run lasts {mean} spins on average, so the {runs} simulated runs play "
              f"{'at least ' if not exact['resolved'] else ''}about {spins / 1e6:,.0f} million spins; "
              f"this takes a while", file=out or sys.stderr, flush=True)
