"""`exact`: exact win probabilities over a grid of base units or goals, with a plot.

Also the exact columns that `estimate` and `optimal` show beside the strategy's
own estimates.
"""

from __future__ import annotations

import argparse
import contextlib
import json
import math
import sys
import time
from decimal import Decimal, InvalidOperation

from .. import output, preflight
from .. import exact as exact_chains
from ..exact import DEFAULT_MAX_STATES, DEFAULT_MAX_STEP, binomial_p_value, win_probability
from ..host import corvane
from ..host.curve_plot import offscreen_figure, save_png
from ..output import Column
from ..progress import progress
from ..strategy import load_zarvell
from ..validation import amount_problems
from . import common
from .tables import DOZEN_LIMIT, RED_LIMIT

NAME = "exact"
HELP = "exact win probability for a grid of base units or goals, with a PNG plot"

MAX_GRID = 1000


def analyse(base_unit, initial_balance, goal, max_loss, max_step=DEFAULT_MAX_STEP, max_states=DEFAULT_MAX_STATES):
    """The exact chances with the host's multipliers."""
    return win_probability(base_unit, initial_balance, goal, max_loss, corvane.fibonacci,
                           max_step=max_step, max_states=max_states)


def table_maxima(casino, table) -> tuple[float, float]:
    """(max on red, max on a dozen) of a catalogue table, as live play meets them."""
    limits = corvane.max_bets(casino, table)
    return limits[RED_LIMIT], limits[DOZEN_LIMIT]


def analyse_live(base_unit, initial_balance, goal, max_loss, casino, table, max_step=DEFAULT_MAX_STEP,
                 max_states=DEFAULT_MAX_STATES):
    """The exact chances of a live run at the catalogue's table, as the reference table answers."""
    return exact_chains.live_outcomes(base_unit, initial_balance, goal, max_loss, corvane.fibonacci, table=table,
                                      maxima=table_maxima(casino, table), protocol="reference",
                                      max_step=max_step, max_states=max_states)


def _profit(result) -> dict:
    low, high = result.expected_profit_bounds
    return dict(expected_profit=result.expected_profit, profit_low=low, profit_high=high)


def summary(result) -> dict:
    """What the commands show of an exact result, in plain values (JSON too)."""
    low, high = result.percent_bounds
    return dict(percent=result.percent, low=low, high=high, resolved=result.exact,
                error_bound=100 * result.error_bound, expected_spins=result.expected_spins,
                states=result.states, note=result.limit_reason, **_profit(result))


def live_summary(result) -> dict:
    """What the commands show of an exact live result: the chance of "Won" as `summary` gives
    the simulator's "yes", each label's chance and the stake a run leaves on the table."""
    low, high = result.percent_bounds
    return dict(percent=result.percent, low=low, high=high, resolved=result.exact,
                error_bound=100 * result.error_bound, expected_spins=result.expected_spins,
                states=result.states, note=result.limit_reason, **_profit(result),
                chances={label: 100 * chance for label, chance in result.chances.items()},
                expected_stake_left=result.expected_stake_left, protocol=result.protocol, table=result.table)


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


# Appended to the columns of `estimate`.
ESTIMATE_COLUMNS = [
    Column("exact", "exact probability", exact_text),
    Column("consistency", "estimate vs exact", consistency_text),
    Column("exact", "exact mean spins per run", spins_text),
    Column("exact", "expected profit (simulator)", profit_text),
]

# What live play at the table makes of the same amounts (reference protocol).
LIVE_COLUMNS = [
    Column("live", "exact live probability", live_text),
    Column("live", "expected profit (live)", profit_text),
]

# Above this many states an analysis takes seconds; the warning says so before it starts.
LONG_ANALYSIS_STATES = 2_000_000
# Above this many simulated spins an estimate takes tens of seconds.
LONG_ESTIMATE_SPINS = 20_000_000


def predicted_states(base_unit, initial_balance, goal, max_loss, multiplier=corvane.fibonacci) -> int:
    """Roughly how many states the analysis explores (it found fewer in every case we measured):
    the balance levels one stake apart between the loss floor and the goal, times the steps
    until a stake outgrows that range."""
    span = goal + max_loss
    cell = max(base_unit, 0.01)  # balances are kept to the cent
    steps, stake = 1, base_unit
    while stake <= span and steps < DEFAULT_MAX_STEP:
        stake = base_unit * multiplier(steps)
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


def chances_of_run(base_unit, initial_balance, goal, max_loss, casino, table, long_ok: bool = False) -> dict:
    """The exact chance of a win and the expected profit, live at the table and in the simulator;
    nothing when the analysis would take long and `long_ok` is false (a run's report waits for it)."""
    amounts = (base_unit, initial_balance, goal, max_loss)
    if not eligible(*amounts):
        return {}
    if predicted_states(*amounts) > LONG_ANALYSIS_STATES:
        if not long_ok:
            return {}
        warn_long_analysis(*amounts)
    return dict(exact=summary(analyse(*amounts)), live=live_summary(analyse_live(*amounts, casino, table)))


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
    return exact_chains.eligible(base_unit, initial_balance, goal, max_loss)


def candidates_text(rows: list) -> str:
    return ", ".join(f"{r['base_unit']:g}: " + (exact_text(r["exact"]) if r["exact"] else "not eligible")
                     for r in rows)


def best_text(value: dict) -> str:
    text = f"{value['base_unit']:g} at {value['percent']:.4f} %"
    if value["agrees"]:
        return text + ", the estimate's choice too"
    return text + f"; the estimate chose {value['chosen']:g}, which is not the exact best"




# What --rank orders candidates by; "estimate" is the module's own way.
RANKS = {
    "estimate": "simulator estimate",
    "exact": "exact simulator probability",
    "live": "exact live probability",
    "profit": "expected profit (live)",
}


def rank_value(row: dict, rank: str) -> float:
    """A candidate's score under `rank`; one that cannot be played counts as the worst."""
    if rank == "estimate":
        return row["estimate"] if row.get("estimate") is not None else -math.inf
    which = row.get("exact" if rank == "exact" else "live")
    if not which:
        return -math.inf
    if rank == "profit":
        return which["expected_profit"] if which["resolved"] else which["profit_low"]
    return which["percent"]


def ranked(rows: list[dict], rank: str) -> list[dict]:
    """The rows best first; the first of equals keeps its place, as the search ranks."""
    return sorted(rows, key=lambda r: -rank_value(r, rank))


def beside_search(candidates, initial_balance, goal, max_loss, chosen, table_at=None, estimates=None,
                  rank: str = "estimate") -> dict:
    """The keys of OPTIMAL_COLUMNS, given the candidate the search returned; with `table_at`
    (casino, table) each candidate's exact live chance too, with `estimates` the search's own
    estimate of each, and the best by `rank`."""
    rows = []
    for unit in candidates:
        playable = eligible(unit, initial_balance, goal, max_loss)
        row = dict(base_unit=unit, exact=summary(analyse(unit, initial_balance, goal, max_loss)) if playable else None)
        if estimates is not None:
            row["estimate"] = estimates.get(unit)
        if table_at is not None:
            row["live"] = live_summary(analyse_live(unit, initial_balance, goal, max_loss, *table_at)) if playable else None
        rows.append(row)
    if not rows:
        return {}
    # As the search ranks: ineligible candidates count 0, the first of equals wins.
    scores = [r["exact"]["percent"] if r["exact"] else 0.0 for r in rows]
    best = scores.index(max(scores))
    chosen_at = next((i for i, unit in enumerate(candidates) if unit is chosen),
                     next((i for i, unit in enumerate(candidates) if unit == chosen), None))
    values = dict(exact_candidates=rows,
                  exact_best=dict(base_unit=candidates[best], percent=scores[best], chosen=chosen,
                                  agrees=chosen_at == best))
    if rank != "estimate" or estimates is not None:
        top = ranked(rows, rank)[0]
        values["ranked_best"] = dict(by=rank, base_unit=top["base_unit"], value=rank_value(top, rank), chosen=chosen,
                                     agrees=top["base_unit"] == chosen)
    return values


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
    Column("estimate", "simulator estimate", percent_or_none),
    Column("exact", "exact simulator", lambda v: exact_text(v) if v else "not eligible"),
    Column("live", "exact live", lambda v: exact_text(v) if v else "not eligible"),
    Column("live", "expected profit (live)", lambda v: profit_text(v) if v else ""),
    Column("exact", "expected profit (simulator)", lambda v: profit_text(v) if v else ""),
]


# --- the subcommand ---------------------------------------------------------

COLUMNS = [
    Column("base_unit", "base unit", output.amount),
    Column("initial_balance", "initial balance", output.amount),
    Column("goal", "goal", output.amount),
    Column("max_loss", "max loss", output.amount),
    Column("estimate", "simulator estimate", percent_or_none),
    Column("exact", "exact probability", exact_text),
    Column("live", "exact live", exact_text),
    Column("live", "expected profit (live)", profit_text),
    Column("exact", "expected profit (simulator)", profit_text),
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
    estimates = args.estimates if args.estimates is not None else varied == "base_unit" and args.base_units is None
    zarvell = load_zarvell() if estimates else None
    common.seed_global_random(args.seed)
    limits = dict(max_step=args.max_step, max_states=args.max_states)
    with progress(len(values), "exact", "points", enabled=getattr(args, "progress", True)) as tick:
        for amounts in grid_amounts:
            start = time.perf_counter()
            exact = summary(analyse(**amounts, **limits))
            live = live_summary(analyse_live(**amounts, casino=args.casino, table=args.table, **limits))
            ms = 1000 * (time.perf_counter() - start)
            rows.append(dict(amounts, estimate=estimate_of(zarvell, amounts) if zarvell else None, exact=exact,
                             live=live, states=exact["states"], ms=ms))
            tick()
    return varied, rows


def estimate_of(zarvell, amounts: dict) -> float:
    with contextlib.redirect_stdout(sys.stderr):  # the strategy's progress line; results go to stdout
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
    estimated = [r for r in rows if r.get("estimate") is not None]
    if estimated:
        ax.plot([r[varied] for r in estimated], [r["estimate"] for r in estimated], marker="x", linestyle="none",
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
        from .distribution import run_distribution

        return run_distribution(args, session)
    varied, rows = compute(args)
    if args.rank is not None:
        rows = ranked(rows, args.rank)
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
