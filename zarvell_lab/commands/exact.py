"""`exact`: exact win probabilities over a grid of base units or goals, with a plot.

Also the exact columns that `estimate` and `optimal` show beside the strategy's
own estimates.
"""

from __future__ import annotations

import argparse
import json
import sys
import time

from .. import analysis, output, preflight
from ..analysis import (  # noqa: F401  (the analyses, under the names the commands have used)
    LONG_ANALYSIS_STATES, RANKS, analyse, analyse_live, beside_estimate, beside_search, eligible,
    live_summary, predicted_states, rank_value, ranked, summary, table_maxima)
from ..exact import DEFAULT_MAX_STATES, DEFAULT_MAX_STEP
from ..host import corvane
from ..host.curve_plot import offscreen_figure
from ..output import Column
from ..progress import progress
from ..strategy import load_zarvell
from . import common, distribution, texts
from .common import MAX_GRID, grid, plot_or_error  # noqa: F401
from ..glossary import label
from .texts import (  # noqa: F401
    consistency_text, exact_text, live_text, percent, profit_text, spins_text, warn_long_analysis,
    warn_long_estimate)

NAME = "exact"
HELP = "exact win probability for a grid of base units or goals, with a PNG plot"


def chances_of_run(base_unit, initial_balance, goal, max_loss, casino, table, currency=None,
                   long_ok: bool = False) -> dict:
    """The exact outcomes of a run of these amounts at the table and in the simulator, a long
    analysis announced (nothing when it would be long and `long_ok` is false)."""
    return analysis.chances_of_run(base_unit, initial_balance, goal, max_loss, casino, table, currency, long_ok,
                                   on_long=lambda amounts: warn_long_analysis(*amounts))


def exact_first(base_unit, initial_balance, goal, max_loss) -> dict:
    """The exact analysis of the amounts, said up front when it will be long."""
    warn_long_analysis(base_unit, initial_balance, goal, max_loss)
    return dict(exact=summary(analyse(base_unit, initial_balance, goal, max_loss)))


def candidates_text(rows: list) -> str:
    return ", ".join(f"{r['base_unit']:g}: " + (exact_text(r["exact"]) if r["exact"] else "not eligible")
                     for r in rows)


def best_text(value: dict) -> str:
    text = f"{value['base_unit']:g} at {value['percent']:.4f} %"
    if value["agrees"]:
        return text + ", the estimate's choice too"
    return text + f"; the estimate chose {value['chosen']:g}, which is not the exact best"


def ranked_best_text(value: dict) -> str:
    shown = f"{value['value']:+.2f}" if value["by"] == "profit" else f"{value['value']:.4f} %"
    text = f"{value['base_unit']:g} ({RANKS[value['by']]} {shown})"
    return text + (", the module's choice too" if value["agrees"] else f"; the module's choice is {value['chosen']:g}")


def percent_or_none(value) -> str:
    return "" if value is None else f"{value:.2f} %"


# Appended to the columns of `optimal`.
OPTIMAL_COLUMNS = [
    Column("exact_candidates", "exact by candidate", candidates_text),
    Column("exact_best", "exact best", best_text),
    Column("ranked_best", "best by rank", ranked_best_text),
]

# One row per candidate, best first under --rank.
CANDIDATE_COLUMNS = [
    Column("base_unit", "base unit", output.amount),
    Column("simulator_estimate", label("simulator_estimate"), percent_or_none),
    Column("exact", "exact simulator", lambda v: exact_text(v) if v else "not eligible"),
    Column("live", "exact live", lambda v: exact_text(v) if v else "not eligible"),
    Column("live", "expected profit (live)", lambda v: profit_text(v) if v else ""),
    Column("exact", "expected profit (simulator)", lambda v: profit_text(v) if v else ""),
]


# --- the subcommand ---------------------------------------------------------

# The money at the table first, then the simulator's question; --verbose adds the proof.
COLUMNS = [
    Column("base_unit", "base unit", output.amount),
    Column("initial_balance", "initial balance", output.amount),
    Column("goal", "goal", output.amount),
    Column("max_loss", "max loss", output.amount),
    *(texts.column(key, within="live") for key in ("expected_money_change", "chance_goal", "chance_down")),
    Column("live", "chance of Won", exact_text),
    Column("live", label("expected_profit"), profit_text),
    Column("simulator_estimate", label("simulator_estimate"), percent_or_none),
    Column("exact", label("simulator_exact"), exact_text),
    Column("exact", label("simulator_profit"), profit_text),
    Column("live_note", "live play at the table"),
]
JSON_COLUMNS = [*COLUMNS, Column("states", "states"), Column("ms", "ms")]
VERBOSE_COLUMNS = [
    Column("exact", "mean spins (simulator)", spins_text),
    Column("states", "states"),
    Column("ms", "ms", lambda ms: f"{ms:.1f}"),
]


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
    p.add_argument("--rank", choices=list(RANKS),
                   help="list the rows best first by the simulator's estimate, the exact simulator probability, "
                        "the exact live probability or the expected profit of live play (default: grid order)")
    p.add_argument("--estimates", action=argparse.BooleanOptionalAction,
                   help=f"the simulator's estimate ({common.ESTIMATE_RUNS} simulated runs) at each point too "
                        "(default: for the host's candidates only, a grid of a few points)")
    common.add_seed(p, "the simulated spins of the estimates")
    g.add_argument("--distribution", action="store_true",
                   help="instead of a grid: the exact distribution of the final balance at the given amounts, "
                        "live at the table and in the simulator, plotted as bars with the expected profit marked")
    common.add_export(p, "the rows (and the plot's path)", csv=True)
    common.add_quiet(p)
    common.add_verbose(p)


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
    common.check_listed(grid_amounts[0], varied, values, GRID_OPTIONS[varied])
    warn_long_analysis(**max(grid_amounts, key=lambda a: predicted_states(**a)), max_states=args.max_states)
    rows = []
    estimates = args.estimates if args.estimates is not None else varied == "base_unit" and args.base_units is None
    zarvell = load_zarvell() if estimates else None
    analysed = analysis.exact_grid(grid_amounts[0], varied, values, args.casino, args.table, args.currency,
                                   searched=False, max_step=args.max_step, max_states=args.max_states)
    with progress(len(values), "exact", "points", enabled=getattr(args, "progress", True)) as tick:
        for amounts in grid_amounts:
            start = time.perf_counter()
            row = next(analysed)
            ms = 1000 * (time.perf_counter() - start)
            rows.append(dict(amounts, simulator_estimate=estimate_of(zarvell, amounts, args) if zarvell else None,
                             **row, states=row["exact"]["states"], ms=ms))
            tick()
    return varied, rows


def estimate_of(zarvell, amounts: dict, args=None) -> float:
    # Each estimate from the seed, as `estimate --seed` makes it, wherever it comes in the grid.
    common.seed_global_random(getattr(args, "seed", None))
    with common.strategy_words(args):
        return zarvell.Zarvell_Percentage(amounts["base_unit"], amounts["initial_balance"], amounts["goal"],
                                          amounts["max_loss"])


LABELS = dict(base_unit="base unit", initial_balance="balance", goal="goal", max_loss="max loss")


def figure(varied: str, rows: list[dict], args):
    """Solved points as a line; a point the limits cut is drawn as the interval it is known to lie in."""
    fig = offscreen_figure()
    ax = fig.add_subplot()
    solved = [r for r in rows if r["exact"]["resolved"]]
    cut = [r for r in rows if not r["exact"]["resolved"]]
    if solved:
        ax.plot([r[varied] for r in solved], [r["exact"]["percent"] for r in solved], marker="o",
                linewidth=1.5, color="tab:blue", label="simulator, exact")
    live = [r for r in rows if r.get("live") and r["live"]["resolved"]]
    if live:
        ax.plot([r[varied] for r in live], [r["live"]["percent"] for r in live], marker="s",
                linewidth=1.5, color="tab:red", label="live at the table, exact")
    live_cut = [r for r in rows if r.get("live") and not r["live"]["resolved"]]
    if live_cut:
        ax.vlines([r[varied] for r in live_cut], [r["live"]["low"] for r in live_cut],
                  [r["live"]["high"] for r in live_cut], linewidth=4, color="tab:red", alpha=0.3,
                  label="live bounds where the chain was cut")
    estimated = [r for r in rows if r.get("simulator_estimate") is not None]
    if estimated:
        ax.plot([r[varied] for r in estimated], [r["simulator_estimate"] for r in estimated], marker="x", linestyle="none",
                color="tab:green", label=f"simulator estimate ({common.ESTIMATE_RUNS} runs)")
    if cut:
        ax.vlines([r[varied] for r in cut], [r["exact"]["low"] for r in cut], [r["exact"]["high"] for r in cut],
                  linewidth=4, color="tab:grey", alpha=0.6, label="bounds where the chain was cut")
    if solved:
        best = max(solved, key=lambda r: r["exact"]["percent"])
        ax.plot([best[varied]], [best["exact"]["percent"]], marker="*", markersize=14, color="tab:orange",
                linestyle="none", label=f"simulator's best: {best[varied]:g} at {best['exact']['percent']:.2f} %")
    others = ", ".join(f"{label} {getattr(args, key):g}" for key, label in LABELS.items() if key != varied)
    where = f"{args.casino}, {args.table}, {args.currency}"
    ax.set_title(f"Win probability by {LABELS[varied]}, live and simulated ({others})\n{where}")
    unit = f" ({args.currency})"
    ax.set_xlabel(LABELS[varied] + unit)
    ax.set_ylabel("win probability (%)")
    ax.grid(True, alpha=0.3)
    ax.legend(loc="upper left", bbox_to_anchor=(1.01, 1.0), borderaxespad=0.0, fontsize="small")
    fig.subplots_adjust(right=0.72, top=0.86)
    return fig


def run(args) -> int:
    session = common.open_session(args)
    if args.distribution:
        return distribution.run_distribution(args, session)
    varied, rows = compute(args)
    if args.rank is not None:
        rows = ranked(rows, args.rank)
    path = unwritten = None
    if not args.no_plot:
        name = "exact-base-units.png" if varied == "base_unit" else "exact-goals.png"
        path, unwritten = plot_or_error(lambda: figure(varied, rows, args),
                                        args.output or session.settings.graph_dir / name)
    if args.json:
        print(json.dumps(dict(varied=varied, rows=output.json_rows(rows, JSON_COLUMNS),
                              plot=None if path is None else str(path))))
    else:
        if args.csv:
            output.print_table(rows, JSON_COLUMNS, as_csv=True)
        else:
            # A column no row fills (the estimates of a grid of goals, a note no base unit needs) is left out.
            columns = COLUMNS + (VERBOSE_COLUMNS if args.verbose else [])
            output.print_table(rows, [c for c in columns if any(r.get(c.key) is not None for r in rows)])
        if path is not None:
            print(f"plot: {path}", file=sys.stderr if args.csv else sys.stdout)
    if unwritten is not None:
        sys.stdout.flush()
        raise unwritten
    return 0
