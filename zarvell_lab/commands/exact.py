"""`exact`: exact win probabilities over a grid of base units or goals, with a plot.

Also the exact columns that `estimate` and `optimal` show beside the strategy's
own estimates.
"""

from __future__ import annotations

import argparse
import json
import sys
import time
from decimal import Decimal, InvalidOperation

from .. import output, preflight
from ..exact import DEFAULT_MAX_STATES, DEFAULT_MAX_STEP, binomial_p_value, win_probability
from ..host import corvane
from ..host.curve_plot import offscreen_figure, save_png
from ..output import Column
from ..progress import progress
from ..validation import amount_problems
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
    Column("exact", "exact mean spins per run", spins_text),
]

# Above this many states an analysis takes seconds; the warning says so before it starts.
LONG_ANALYSIS_STATES = 2_000_000
# Above this many simulated spins an estimate takes tens of seconds.
LONG_ESTIMATE_SPINS = 20_000_000


def predicted_states(base_unit, initial_balance, goal, max_loss) -> int:
    """Roughly how many states the analysis explores (it found fewer in every case we measured):
    the balance levels one stake apart between the loss floor and the goal, times the steps
    until a stake outgrows that range."""
    span = goal + max_loss
    cell = max(base_unit, 0.01)  # balances are kept to the cent
    steps, stake = 1, base_unit
    a, b = 1, 1
    while stake <= span and steps < DEFAULT_MAX_STEP:
        a, b = b, a + b
        stake = base_unit * a
        steps += 1
    return int(span / cell + 1) * steps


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


def exact_first(base_unit, initial_balance, goal, max_loss) -> dict:
    """The exact analysis of the amounts, said up front when it will be long."""
    warn_long_analysis(base_unit, initial_balance, goal, max_loss)
    return dict(exact=summary(analyse(base_unit, initial_balance, goal, max_loss)))


def beside_estimate(base_unit, initial_balance, goal, max_loss, percent, interval, runs, exact_values=None) -> dict:
    """The keys of ESTIMATE_COLUMNS for an estimate of `percent` from `runs` runs."""
    values = dict(exact_values or exact_first(base_unit, initial_balance, goal, max_loss))
    exact = values["exact"]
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
    common.add_export(p, "the rows (and the plot's path)", csv=True)
    p.add_argument("--no-progress", dest="progress", action="store_false", help="no progress bar on stderr")


GRID_OPTIONS = {"base_unit": "--base-units", "goal": "--goals"}


def compute(args) -> tuple[str, list[dict]]:
    """The varied amount ("base_unit" or "goal") and one row per grid point."""
    if args.goals is not None:
        varied, values = "goal", args.goals
    else:
        varied = "base_unit"
        values = args.base_units
        if values is None:
            values = list(preflight.check_table(corvane.current().catalogue, args.casino, args.table,
                                                args.currency).currency(args.currency).base_units)
            if not values:
                raise ValueError(f"the host offers no base units for {args.table} in {args.currency}; "
                                 "give --base-units")
    grid_amounts = [{**dict(base_unit=args.base_unit, initial_balance=args.initial_balance, goal=args.goal,
                            max_loss=args.max_loss), varied: value} for value in values]
    for amounts in grid_amounts:
        problems = amount_problems(**amounts)
        if problems:
            problem = problems[0]
            option = GRID_OPTIONS[varied] if problem.field == varied else problem.option
            raise preflight.Refused(problem.message.replace(problem.option, option, 1), option)
    warn_long_analysis(**max(grid_amounts, key=lambda a: predicted_states(**a)), max_states=args.max_states)
    rows = []
    with progress(len(values), "exact", "points", enabled=getattr(args, "progress", True)) as tick:
        for amounts in grid_amounts:
            start = time.perf_counter()
            exact = summary(analyse(**amounts, max_step=args.max_step, max_states=args.max_states))
            rows.append(dict(amounts, exact=exact, states=exact["states"],
                             ms=1000 * (time.perf_counter() - start)))
            tick()
    return varied, rows


LABELS = dict(base_unit="base unit", initial_balance="balance", goal="goal", max_loss="max loss")


def figure(varied: str, rows: list[dict], args):
    """Solved points as a line; a point the limits cut is drawn as the interval it is known to lie in."""
    fig = offscreen_figure()
    ax = fig.add_subplot()
    solved = [r for r in rows if r["exact"]["resolved"]]
    cut = [r for r in rows if not r["exact"]["resolved"]]
    if solved:
        ax.plot([r[varied] for r in solved], [r["exact"]["percent"] for r in solved], marker="o",
                linewidth=1.5, color="tab:blue", label="exact")
    if cut:
        ax.vlines([r[varied] for r in cut], [r["exact"]["low"] for r in cut], [r["exact"]["high"] for r in cut],
                  linewidth=4, color="tab:grey", alpha=0.6, label="bounds where the chain was cut")
    if solved:
        best = max(solved, key=lambda r: r["exact"]["percent"])
        ax.plot([best[varied]], [best["exact"]["percent"]], marker="*", markersize=14, color="tab:orange",
                linestyle="none", label=f"best: {best[varied]:g} at {best['exact']['percent']:.2f} %")
    others = ", ".join(f"{label} {getattr(args, key):g}" for key, label in LABELS.items() if key != varied)
    where = f"{args.casino}, {args.table}, {args.currency}"
    ax.set_title(f"Exact win probability by {LABELS[varied]} ({others})\n{where}")
    unit = f" ({args.currency})"
    ax.set_xlabel(LABELS[varied] + unit)
    ax.set_ylabel("win probability (%)")
    ax.grid(True, alpha=0.3)
    ax.legend(loc="upper left", bbox_to_anchor=(1.01, 1.0), borderaxespad=0.0, fontsize="small")
    fig.subplots_adjust(right=0.72, top=0.86)
    return fig


def run(args) -> int:
    session = common.open_session(args)
    varied, rows = compute(args)
    path = None
    if not args.no_plot:
        name = "exact-base-units.png" if varied == "base_unit" else "exact-goals.png"
        path = save_png(figure(varied, rows, args), args.output or session.settings.graph_dir / name)
    if args.json:
        print(json.dumps(dict(varied=varied, rows=output.json_rows(rows, COLUMNS),
                              plot=None if path is None else str(path))))
        return 0
    output.print_table(rows, COLUMNS, as_csv=args.csv)
    if path is not None:
        print(f"plot: {path}", file=sys.stderr if args.csv else sys.stdout)
    return 0
