"""`exact`: exact win probabilities over a grid of base units or goals, with a plot.

Also the exact columns that `estimate` and `optimal` show beside the strategy's
own estimates.
"""

from __future__ import annotations

import argparse
import time
from decimal import Decimal, InvalidOperation

from .. import output
from ..exact import DEFAULT_MAX_STATES, DEFAULT_MAX_STEP, binomial_p_value, win_probability
from ..host import corvane
from ..host.curve_plot import offscreen_figure, save_png
from ..output import Column
from . import common

NAME = "exact"
HELP = "exact win probability for a grid of base units or goals, with a PNG plot"

MAX_GRID = 1000


def analyse(base_unit, initial_balance, goal, max_loss, max_step=DEFAULT_MAX_STEP, max_states=DEFAULT_MAX_STATES):
    """The exact chances with the host's multipliers."""
    return win_probability(base_unit, initial_balance, goal, max_loss, corvane.fibonacci,
                           max_step=max_step, max_states=max_states)


def summary(result) -> dict:
    """What the commands show of an exact result, in plain values (JSON too)."""
    low, high = result.percent_bounds
    return dict(percent=result.percent, low=low, high=high, resolved=result.exact,
                error_bound=100 * result.error_bound, expected_spins=result.expected_spins,
                states=result.states, note=result.limit_reason)


def exact_text(value: dict) -> str:
    if value["resolved"]:
        return f"{value['percent']:.4f} %"
    return f"{value['low']:.4f} % to {value['high']:.4f} % ({value['note']})"


def spins_text(value: dict) -> str:
    spins = f"{value['expected_spins']:.1f}"
    return spins if value["resolved"] else f"at least {spins}"


def consistency_text(value: dict) -> str:
    where = "inside" if value["inside"] else "outside"
    return f"exact value {where} the 95 % interval (two-sided binomial p = {value['p_value']:.3g})"


# Appended to the columns of `estimate`.
ESTIMATE_COLUMNS = [
    Column("exact", "exact probability", exact_text),
    Column("consistency", "estimate vs exact", consistency_text),
    Column("exact", "mean spins per run", spins_text),
]


def beside_estimate(base_unit, initial_balance, goal, max_loss, percent, interval, runs) -> dict:
    """The keys of ESTIMATE_COLUMNS for an estimate of `percent` from `runs` runs."""
    exact = summary(analyse(base_unit, initial_balance, goal, max_loss))
    values = dict(exact=exact)
    if exact["resolved"]:
        wins = round(percent * runs / 100)
        values["consistency"] = dict(
            p_value=binomial_p_value(wins, runs, exact["percent"] / 100),
            inside=interval[0] <= exact["percent"] <= interval[1])
    return values


def eligible(base_unit, initial_balance, goal, max_loss) -> bool:
    """The search's test, unrounded; a base unit not above zero never ends a run."""
    return base_unit > 0 and base_unit <= goal and base_unit <= initial_balance and base_unit <= max_loss


def candidates_text(rows: list) -> str:
    return ", ".join(f"{r['base_unit']:g}: " + (exact_text(r["exact"]) if r["exact"] else "not eligible")
                     for r in rows)


def best_text(value: dict) -> str:
    text = f"{value['base_unit']:g} at {value['percent']:.4f} %"
    if value["agrees"]:
        return text + ", the estimate's choice too"
    return text + f"; the estimate chose {value['chosen']:g}, which is not the exact best"


# Appended to the columns of `optimal`.
OPTIMAL_COLUMNS = [
    Column("exact_candidates", "exact by candidate", candidates_text),
    Column("exact_best", "exact best", best_text),
]


def beside_search(candidates, initial_balance, goal, max_loss, chosen) -> dict:
    """The keys of OPTIMAL_COLUMNS, given the candidate the search returned."""
    rows = []
    for unit in candidates:
        exact = (summary(analyse(unit, initial_balance, goal, max_loss))
                 if eligible(unit, initial_balance, goal, max_loss) else None)
        rows.append(dict(base_unit=unit, exact=exact))
    if not rows:
        return {}
    # As the search ranks: ineligible candidates count 0, the first of equals wins.
    scores = [r["exact"]["percent"] if r["exact"] else 0.0 for r in rows]
    best = scores.index(max(scores))
    chosen_at = next((i for i, unit in enumerate(candidates) if unit is chosen),
                     next((i for i, unit in enumerate(candidates) if unit == chosen), None))
    return dict(exact_candidates=rows,
                exact_best=dict(base_unit=candidates[best], percent=scores[best], chosen=chosen,
                                agrees=chosen_at == best))


# --- the subcommand ---------------------------------------------------------

COLUMNS = [
    Column("base_unit", "base unit", output.amount),
    Column("initial_balance", "initial balance", output.amount),
    Column("goal", "goal", output.amount),
    Column("max_loss", "max loss", output.amount),
    Column("exact", "exact probability", exact_text),
    Column("exact", "mean spins", spins_text),
    Column("states", "states"),
    Column("ms", "ms", lambda ms: f"{ms:.1f}"),
]


def grid(text: str) -> list[float]:
    """"a,b,c" or "start:stop:step" (stop included)."""
    try:
        if ":" in text:
            start, stop, step = (Decimal(part) for part in text.split(":"))
            if step <= 0 or stop < start:
                raise argparse.ArgumentTypeError(f"need start <= stop and a positive step: {text!r}")
            count = int((stop - start) / step) + 1
            if count > MAX_GRID:
                raise argparse.ArgumentTypeError(f"{count} grid points; at most {MAX_GRID}")
            values = [float(start + k * step) for k in range(count)]
        else:
            values = [float(Decimal(part)) for part in text.split(",") if part.strip()]
    except (InvalidOperation, ValueError):
        raise argparse.ArgumentTypeError(f"not a list a,b,c or a range start:stop:step: {text!r}") from None
    if not values:
        raise argparse.ArgumentTypeError("an empty grid")
    return values


def add_arguments(p) -> None:
    common.add_table(p)
    common.add_amounts(p)
    g = p.add_mutually_exclusive_group()
    g.add_argument("--base-units", type=grid, metavar="GRID",
                   help="base units to compare, as a,b,c or start:stop:step "
                        "(default: the candidates the host offers for the table and currency)")
    g.add_argument("--goals", type=grid, metavar="GRID", help="goals to compare, at --base-unit")
    p.add_argument("-o", "--output", metavar="FILE",
                   help="PNG file of the plot (default: exact-base-units.png or exact-goals.png in the graph folder)")
    p.add_argument("--no-plot", action="store_true", help="print the table only")
    p.add_argument("--max-step", type=int, default=DEFAULT_MAX_STEP,
                   help=f"explore runs up to this step; beyond it the answer is a bound (default: {DEFAULT_MAX_STEP})")
    p.add_argument("--max-states", type=int, default=DEFAULT_MAX_STATES,
                   help=f"explore at most this many states (default: {DEFAULT_MAX_STATES})")
    p.add_argument("--json", action="store_true", help="print the rows as JSON")


def compute(args) -> tuple[str, list[dict]]:
    """The varied amount ("base_unit" or "goal") and one row per grid point."""
    if args.goals is not None:
        varied, values = "goal", args.goals
    else:
        varied = "base_unit"
        values = args.base_units or list(corvane.get_base_units(args.casino, args.table, args.currency))
        if not values:
            raise ValueError(f"the host offers no base units for {args.table} in {args.currency}; give --base-units")
        bad = [v for v in values if not v > 0]
        if bad:
            raise ValueError(f"base units must be greater than zero: {', '.join(f'{v:g}' for v in bad)}")
    rows = []
    for value in values:
        amounts = dict(base_unit=args.base_unit, initial_balance=args.initial_balance, goal=args.goal,
                       max_loss=args.max_loss)
        amounts[varied] = value
        start = time.perf_counter()
        exact = summary(analyse(**amounts, max_step=args.max_step, max_states=args.max_states))
        rows.append(dict(amounts, exact=exact, states=exact["states"], ms=1000 * (time.perf_counter() - start)))
    return varied, rows


def plot(path, varied: str, rows: list[dict], args):
    fig = offscreen_figure()
    ax = fig.add_subplot()
    xs = [r[varied] for r in rows]
    ys = [r["exact"]["percent"] for r in rows]
    cut = not all(r["exact"]["resolved"] for r in rows)
    below = [y - r["exact"]["low"] for y, r in zip(ys, rows)]
    above = [r["exact"]["high"] - y for y, r in zip(ys, rows)]
    ax.errorbar(xs, ys, yerr=[below, above], marker="o", linewidth=1.5, capsize=3, color="tab:blue",
                label="exact (bars: bounds where the chain was cut)" if cut else "exact")
    best = ys.index(max(ys))
    ax.plot([xs[best]], [ys[best]], marker="*", markersize=14, color="tab:orange", linestyle="none",
            label=f"best: {xs[best]:g} at {ys[best]:.2f} %")
    labels = dict(base_unit="base unit", initial_balance="balance", goal="goal", max_loss="max loss")
    others = ", ".join(f"{label} {getattr(args, key):g}" for key, label in labels.items() if key != varied)
    ax.set_title(f"Exact win probability by {labels[varied]} ({others})")
    ax.set_xlabel(labels[varied])
    ax.set_ylabel("win probability (%)")
    ax.grid(True, alpha=0.3)
    ax.legend(loc="best")
    return save_png(fig, path)


def run(args) -> int:
    session = common.open_session(args)
    varied, rows = compute(args)
    output.print_table(rows, COLUMNS, args.json)
    if not args.no_plot:
        name = "exact-base-units.png" if varied == "base_unit" else "exact-goals.png"
        path = plot(args.output or session.settings.graph_dir / name, varied, rows, args)
        if not args.json:
            print(f"plot: {path}")
    return 0
