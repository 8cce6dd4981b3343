"""How the commands write the analyses' values for people: two decimals, in the glossary's words.

The money at the table comes first, then the simulator's question, named as
what the host shows. p-values, state counts and error bounds are for
--verbose (and are always in --json).
"""

from __future__ import annotations

import sys

from ..analysis import ESTIMATE_RUNS, long_analysis, long_estimates, predicted_states
from ..exact import DEFAULT_MAX_STATES
from ..glossary import TERMS, label
from ..host.timefmt import hms
from ..output import Column


def percent(value) -> str:
    return f"{value:.2f} %"


def money_change(value) -> str:
    return f"{value:+.2f}"


# How each kind of number the glossary names is written (`glossary.KINDS`).
BY_KIND = {"money change": money_change, "percent": percent, "amount": lambda v: f"{v:.2f}", "duration": hms}


def column(key: str, within: str | None = None) -> Column:
    """The column of a glossary term: its label, its value written as its kind is; `within`, the
    key of the summary that holds it (a row's `live`)."""
    write = BY_KIND[TERMS[key].kind]
    if within is None:
        return Column(key, label(key), write)
    return Column(within, label(key), lambda values: write(values[key]))


def exact_text(value: dict) -> str:
    if value["resolved"]:
        return percent(value["percent"])
    return f"{value['low']:.2f} % to {value['high']:.2f} % ({value['note']})"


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
    """For --verbose: whether the estimate agrees with the exact chance, and how surprising it is."""
    where = "inside" if value["inside"] else "outside"
    return (f"exact value {where} the estimate's 95 % interval; p-value {value['p_value']:.3g} "
            f"(below 0.05 one time in twenty by chance alone)")


def _money(value: dict) -> str:
    shown = f"{value['expected_money_change']:+.2f} per run"
    return shown if value["resolved"] else f"{shown} over the runs that end ({value['note']})"


def _live(key: str, fmt):
    """A column of the live outcomes; empty where there are none."""
    return Column("live", label(key), lambda v: fmt(v[key]))


# The money at the table, for a `live` summary (analysis.live_at); where the table's chips cannot
# make the base unit, `live_note` says so instead.
MONEY_COLUMNS = [
    Column("live", label("expected_money_change"), _money),
    _live("chance_goal", percent),
    _live("chance_down", percent),
    _live("chance_loss_limit", percent),
    _live("expected_staked", lambda v: f"{v:.2f} per run"),
    _live("expected_time", hms),
    Column("live", label("expected_profit"), lambda v: profit_text(v)),
    Column("live_note", "live play at the table"),
]

# The simulator's question, for an `exact` summary (and an estimate `percent` with its `interval`).
SIMULATOR_COLUMNS = [
    Column("simulator_estimate", label("simulator_estimate"), lambda v: f"{v:.2f} % ({ESTIMATE_RUNS} simulated runs)"),
    Column("interval", "95 % interval", lambda v: f"{v[0]:.2f} % to {v[1]:.2f} %"),
    Column("exact", label("simulator_exact"), exact_text),
    Column("exact", label("simulator_profit"), lambda v: profit_text(v)),
]

# The proof, for --verbose.
VERBOSE_COLUMNS = [
    Column("consistency", "estimate vs exact", consistency_text),
    Column("live", "chance of Won (live, exact)", lambda v: f"{v['percent']:.4f} %"),
    Column("exact", "chance of yes (simulator, exact)", lambda v: f"{v['percent']:.4f} %"),
    Column("exact", "mean spins (simulator)", lambda v: spins_text(v)),
    Column("live", "mean spins (live)", lambda v: spins_text(v)),
    Column("live", "states (live)", lambda v: f"{v['states']:,}"),
    Column("exact", "states (simulator)", lambda v: f"{v['states']:,}"),
    Column("live", "error bound (live)", lambda v: f"{v['error_bound']:.1e} %"),
    Column("exact", "error bound (simulator)", lambda v: f"{v['error_bound']:.1e} %"),
]


SIMULATOR_HEADING = "the simulator's question, what the host shows"


def print_sections(values: dict, sections, verbose: bool = False, out=None) -> None:
    """The money at the table, then the simulator's question under its own heading, then the proof."""
    from .. import output

    first = True
    for heading, columns in [*sections, *((("the proof", VERBOSE_COLUMNS),) if verbose else ())]:
        if not any(values.get(c.key) is not None for c in columns):
            continue
        if not first:
            print(file=out)
        if heading:
            print(f"{heading}:", file=out)
        output.print_fields(values, columns, out=out)
        first = False


def warn_long_states(states: int, what: str = "exact analysis", max_states=None, out=None) -> None:
    """Say before it starts that an analysis of about `states` states will take a while; with
    `max_states`, what bounds it. The analyses' rule (`analysis.long_analysis`), in the commands' words."""
    if long_analysis(states):
        cut = ("" if max_states is None else f"; past --max-states {max_states:,} it stops and gives an interval"
               if states > max_states else " (--max-states bounds it)")
        print(f"{what}: up to about {states:,} states to explore, which takes a while{cut}",
              file=out or sys.stderr, flush=True)


def warn_long_analysis(base_unit, initial_balance, goal, max_loss, max_states=DEFAULT_MAX_STATES, out=None) -> None:
    warn_long_states(predicted_states(base_unit, initial_balance, goal, max_loss), max_states=max_states, out=out)


def warn_long_spins(spins: float, what: str, out=None, at_least: bool = False) -> None:
    """Say before they start that simulated runs of about `spins` spins in all will take a while."""
    if long_estimates(spins):
        print(f"{what} {'at least ' if at_least else ''}about {spins / 1e6:,.0f} million spins; this takes a while",
              file=out or sys.stderr, flush=True)


def warn_long_estimate(exact: dict, runs: int, out=None) -> None:
    mean = ("at least " if not exact["resolved"] else "") + f"{exact['expected_spins']:,.0f}"
    warn_long_spins(exact["expected_spins"] * runs,
                    f"estimate: a run lasts {mean} spins on average, so the {runs} simulated runs play", out,
                    at_least=not exact["resolved"])
