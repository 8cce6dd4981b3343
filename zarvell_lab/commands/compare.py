"""`compare`: what each base unit does to the player's money at the table, the answer first."""

from __future__ import annotations

import json
import sys

from .. import analysis, output, preflight
from ..glossary import label
from ..host.curve_plot import offscreen_figure
from ..host.timefmt import hms
from ..output import Column
from ..strategy import load_zarvell
from ..validation import amount_problems
from . import common
from .texts import percent as _percent

NAME = "compare"
HELP = "what each base unit does to your money at the table: the answer, a table and a chart"

MODULE_MARK = "*"


def _money(value) -> str:
    return f"{value:+.2f}"


def _base_unit(row) -> str:
    return f"{row['base_unit']:g}{' ' + MODULE_MARK if row['module_choice'] else ''}"


# For people; --verbose adds the proof: states and error bounds.
COLUMNS = [
    Column("shown_unit", "base unit"),
    Column("expected_money_change", label("expected_money_change"), _money),
    Column("chance_goal", label("chance_goal"), _percent),
    Column("chance_down", label("chance_down"), _percent),
    Column("expected_staked", label("expected_staked"), lambda v: f"{v:.2f}"),
    Column("expected_time", label("expected_time"), hms),
    Column("expected_profit", label("expected_profit"), _money),
    Column("simulator_estimate", label("simulator_estimate"), _percent),
    Column("simulator_exact", label("simulator_exact"), _percent),
]
VERBOSE_COLUMNS = [
    Column("chance_loss_limit", label("chance_loss_limit"), _percent),
    Column("states", label("states")),
    Column("error_bound", label("error_bound"), lambda v: f"{v:.1e} %"),
    Column("money_error", "money error bound", lambda v: f"{v:.1e}"),
]
# What --json and --csv give of each candidate.
EXPORT_KEYS = ["base_unit", "chances", "expected_money_change", "expected_staked", "expected_staked_by_kind",
               "expected_time", "expected_spins", "expected_profit", "live_chances", "simulator_estimate",
               "simulator_exact", "module_choice", "chance_goal", "chance_down", "chance_loss_limit", "resolved",
               "note", "money_follows_balance", "states", "error_bound", "money_error"]


def add_arguments(p) -> None:
    common.add_table(p)
    common.add_amounts(p, base_unit=False)
    p.add_argument("--base-units", type=common.grid, metavar="GRID",
                   help="base units to compare, as a,b,c or start:stop:step (default: the host's candidates "
                        "for the table and currency); those the table's chips cannot make are skipped")
    p.add_argument("--goals", type=common.grid, metavar="GRID",
                   help="goals to compare as well: the answer for each goal, and a heat map")
    p.add_argument("--max-losses", type=common.grid, metavar="GRID",
                   help="max losses to compare as well: the answer for each max loss, and a heat map")
    common.add_seed(p, "the simulator's estimates")
    common.add_export(p, "the answer", csv=True)
    p.add_argument("-o", "--output", metavar="FILE",
                   help="PNG file of the chart (default: compare.png in the graph folder)")
    p.add_argument("--no-plot", action="store_true", help="no chart")
    common.add_quiet(p)
    common.add_verbose(p)


LISTS = {"base_unit": "--base-units", "goal": "--goals", "max_loss": "--max-losses"}


def check_lists(args) -> None:
    """The listed base units, goals and max losses, each refused as the amount it stands for
    would be; goals and max losses also as the largest pair of them, which reaches furthest."""
    amounts = dict(initial_balance=args.initial_balance, goal=args.goal, max_loss=args.max_loss)
    listed = {"base_unit": args.base_units, "goal": args.goals, "max_loss": args.max_losses}
    for field, values in listed.items():
        if values:
            common.check_listed(amounts, field, values, LISTS[field])
    if args.goals and args.max_losses:
        widest = dict(amounts, goal=max(args.goals), max_loss=max(args.max_losses))
        for problem in amount_problems(**widest, varied=("goal", "max_loss"))[:1]:
            option = LISTS.get(problem.field, problem.option)
            raise preflight.Refused(problem.message.replace(problem.option, option, 1), option)


def skipped_reasons(skipped: list[dict]) -> str:
    """"0.3 cannot be staked ...; 60, 80 are above the balance, goal or max loss"."""
    own, shared = [], {}
    for s in skipped:
        unit = f"{s['base_unit']:g}"
        if s["reason"].startswith(unit + " "):
            own.append(s["reason"])
        else:
            shared.setdefault(s["reason"], []).append(unit)
    return "; ".join(own + [f"{', '.join(units)} {'is' if len(units) == 1 else 'are'} {reason}"
                            for reason, units in shared.items()])


def compute(args, zarvell=None) -> dict:
    common.check_amounts(args, base_unit=False)
    check_lists(args)
    common.open_session(args)
    result = analysis.compare(args.casino, args.table, args.currency, args.initial_balance, args.goal, args.max_loss,
                              args.base_units, zarvell=zarvell or load_zarvell(), seed=args.seed, goals=args.goals,
                              max_losses=args.max_losses, words=common.words_of(args))
    if not result["candidates"] and not any(cell["best"] for cell in result.get("grid") or ()):
        # Nothing to show: why, as a refusal of the base units.
        which = ("--base-units: none can be played" if args.base_units else
                 f"no base unit the host offers in {args.currency} can be played")
        raise preflight.Refused(f"{which} at {args.table} with these amounts: {skipped_reasons(result['skipped'])}",
                                "--base-units")
    return result


def figure(result: dict):
    """Expected money change (bars) and the chance of the goal (line) over base units; with a grid,
    a heat map of the least expected loss for each goal and max loss beside it."""
    fig = offscreen_figure()
    rows = sorted(result["candidates"], key=lambda r: r["base_unit"])
    cells = result.get("grid")
    axes = fig.subplots(1, 2 if cells else 1, squeeze=False)[0]
    fig.set_size_inches(13 if cells else 9, 5)
    ax = axes[0]
    positions = range(len(rows))
    colours = ["tab:orange" if r["module_choice"] else "tab:red" for r in rows]
    ax.bar(positions, [r["expected_money_change"] for r in rows], color=colours, width=0.6)
    ax.axhline(0, color="black", linewidth=0.8)
    ax.set_xticks(list(positions), [_base_unit(r) for r in rows])
    ax.set_xlabel(f"base unit ({result['currency']}); {MODULE_MARK} the module's choice")
    ax.set_ylabel(f"{label('expected_money_change')} per run ({result['currency']})")
    ax.grid(True, axis="y", alpha=0.3)
    twin = ax.twinx()
    twin.plot(list(positions), [r["chance_goal"] for r in rows], marker="o", color="tab:blue")
    twin.set_ylabel(f"{label('chance_goal')} +{result['goal']:g} (%)", color="tab:blue")
    twin.set_ylim(0, 100)
    ax.set_title(f"Balance {result['initial_balance']:g}, goal +{result['goal']:g}, max loss {result['max_loss']:g}"
                 f"\n{result['casino']}, {result['table']}, {result['currency']}", fontsize="medium")
    if cells:
        _heat_map(fig, axes[1], cells)
    fig.tight_layout()
    return fig


def _heat_map(fig, ax, cells) -> None:
    goals = sorted({c["goal"] for c in cells})
    losses = sorted({c["max_loss"] for c in cells})
    values = [[None] * len(goals) for _ in losses]
    for c in cells:
        i, j = losses.index(c["max_loss"]), goals.index(c["goal"])
        values[i][j] = c["best"]["expected_money_change"] if c["best"] else float("nan")
        if c["best"]:
            ax.text(j, i, f"base unit {c['best']['base_unit']:g}\n{c['best']['chance_goal']:.0f} %", ha="center",
                    va="center", fontsize="x-small")
    image = ax.imshow(values, cmap="RdYlGn", origin="lower", aspect="auto")
    fig.colorbar(image, ax=ax, label=f"{label('expected_money_change')} per run")
    ax.set_xticks(range(len(goals)), [f"{g:g}" for g in goals])
    ax.set_yticks(range(len(losses)), [f"{m:g}" for m in losses])
    ax.set_xlabel("goal")
    ax.set_ylabel("max loss")
    ax.set_title(f"The base unit that loses least, and its {label('chance_goal')}", fontsize="medium")


def _export(row: dict) -> dict:
    return {key: row.get(key) for key in EXPORT_KEYS}


GRID_COLUMNS = [
    Column("goal", "goal", output.amount),
    Column("max_loss", "max loss", output.amount),
    Column("best_unit", "base unit that loses least", lambda v: f"{v:g}"),
    Column("best_money", label("expected_money_change"), _money),
    Column("best_goal", label("chance_goal"), _percent),
    Column("best_down", label("chance_down"), _percent),
]


def _grid_rows(cells) -> list[dict]:
    rows = []
    for c in cells:
        best = c["best"] or {}
        rows.append(dict(goal=c["goal"], max_loss=c["max_loss"], best_unit=best.get("base_unit"),
                         best_money=best.get("expected_money_change"), best_goal=best.get("chance_goal"),
                         best_down=best.get("chance_down")))
    return rows


def run(args) -> int:
    result = compute(args)
    path = unwritten = None
    if not args.no_plot and result["candidates"]:
        session_graphs = common.settings_from(args).graph_dir
        path, unwritten = common.plot_or_error(lambda: figure(result), args.output or session_graphs / "compare.png")
    show(result, path, args)
    if unwritten is not None:  # the answer first, then what could not be written
        sys.stdout.flush()
        raise unwritten
    return 0


def show(result: dict, path, args) -> None:
    if args.json:
        print(json.dumps(output.json_rows([dict(
            {k: v for k, v in result.items() if k != "candidates"}, chart=None if path is None else str(path),
            candidates=[_export(r) for r in result["candidates"]])], [Column(k, k) for k in (
                "verdict", "candidates", "skipped", "module_choice", "casino", "table", "currency",
                "initial_balance", "goal", "max_loss", "grid", "chart")])[0], allow_nan=False))
        return
    if args.csv:
        output.print_csv([_export(r) for r in result["candidates"]], [Column(k, k) for k in EXPORT_KEYS])
        return
    print(result["verdict"])
    print()
    rows = [dict(r, shown_unit=_base_unit(r)) for r in result["candidates"]]
    output.print_table(rows, COLUMNS + (VERBOSE_COLUMNS if args.verbose else []))
    notes = []
    if any(r["module_choice"] for r in rows):
        notes.append(f"{MODULE_MARK} the module's choice: the base unit Zarvell_Optimal_Base_Unit picks "
                     f"by {label('simulator_estimate')}")
    notes += [f"skipped {s['base_unit']:g}: {s['reason']}" for s in result["skipped"]]
    if notes:
        print()
        print("\n".join(notes))
    if result.get("grid"):
        print()
        output.print_table(_grid_rows(result["grid"]), GRID_COLUMNS)
    if path is not None:
        print(f"\nchart: {path}")
