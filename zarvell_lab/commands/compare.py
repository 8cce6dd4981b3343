"""`compare`: what each base unit does to the player's money at the table, the answer first."""

from __future__ import annotations

import argparse
import functools
import json
import sys

from .. import analysis, answers, colours, output, preflight
from ..glossary import ANSWER_COLUMNS, label
from ..host.curve_plot import offscreen_figure
from ..host.timefmt import hms
from ..output import Column
from ..progress import progress
from ..strategy import load_zarvell, words_each_once
from ..validation import LARGEST_AMOUNT, amount_problems
from . import common, texts
from .texts import percent as _percent

NAME = "compare"
HELP = "what each base unit does to your money at the table: the answer, a table and a chart"

MODULE_MARK = "*"


_money = texts.money_change


def _base_unit(row) -> str:
    return f"{row['base_unit']:g}{' ' + MODULE_MARK if row['module_choice'] else ''}"


# For people, the answer's columns (`glossary.ANSWER_COLUMNS`); --verbose adds the proof: states and
# error bounds.
COLUMNS = [Column("shown_unit", "base unit")] + [texts.column(key) for key in ANSWER_COLUMNS]
VERBOSE_COLUMNS = [
    texts.column("chance_loss_limit"),
    Column("states", label("states")),
    Column("error_bound", label("error_bound"), lambda v: f"{v:.1e} %"),
    Column("money_error", label("money_error"), lambda v: f"{v:.1e}"),
]
# What --json and --csv give of each candidate: the fields of its type, then the runs added up when
# asked; CSV leaves out `chances`, whose values are the columns chance_goal, chance_down and
# chance_loss_limit already.
EXPORT_KEYS = answers.export_keys(answers.Candidate, answers.CANDIDATE_WRITTEN) + list(answers.TOGETHER)
# What --json gives of each alternative: the fields of its type, then the runs added up when asked.
ALTERNATIVE_KEYS = answers.export_keys(answers.Alternative) + list(answers.TOGETHER)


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
    p.add_argument("--flat-stakes", type=common.grid, metavar="GRID",
                   help="flat stakes on red to compare as well, as a,b,c or start:stop:step (default: the host's "
                        "candidate base units)")
    p.add_argument("--evening", type=_runs, metavar="N",
                   help="an evening of N runs of each: the chance to be up, even and down, and what it costs")
    p.add_argument("--bankroll", type=common.amount, metavar="B",
                   help="a bankroll played run after run until --target or until it cannot cover a run's loss")
    p.add_argument("--target", type=common.amount, metavar="W", help="the money the bankroll plays to")
    common.add_seed(p, "the simulator's estimates")
    common.add_export(p, "the answer", csv=True)
    p.add_argument("-o", "--output", metavar="FILE",
                   help="PNG file of the chart (default: compare.png in the graph folder)")
    p.add_argument("--no-plot", action="store_true", help="no chart")
    common.add_quiet(p)
    common.add_verbose(p)


CSV_KEYS = [key for key in EXPORT_KEYS if key != "chances"]
LISTED = {"--goals": "goals", "--max-losses": "max_losses"}


def check_lists(args) -> None:
    """At most as many goals and max losses as the page compares: each cell of the heat map is
    an analysis of every base unit."""
    for option, key in LISTED.items():
        values = getattr(args, key)
        if values is not None and len(set(values)) > analysis.MAX_LISTED:
            raise preflight.Refused(f"{option}: at most {analysis.MAX_LISTED} values at once, not {len(set(values))}",
                                    option)


def _announce(what: str, count) -> None:
    if what == "states":
        texts.warn_long_states(count, "compare: the exact analyses")
    else:
        texts.warn_long_spins(count, "compare: the module's estimates play")


# More runs than an evening of them makes sense for, and than the sums stay quick for.
MAX_EVENING = 200


def _runs(text: str) -> int:
    try:
        runs = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"a whole number of runs, not {text!r}") from None
    if not 1 <= runs <= MAX_EVENING:
        raise argparse.ArgumentTypeError(f"between 1 and {MAX_EVENING} runs, not {runs}")
    return runs


def _check_bankroll(args) -> None:
    if (args.bankroll is None) != (args.target is None):
        raise preflight.Refused("--bankroll and --target go together: the money you bring and the money you "
                                "play to", "--bankroll" if args.bankroll is None else "--target")
    if args.bankroll is not None and not (args.bankroll > 0 and args.target > 0):
        raise preflight.Refused("--bankroll and --target are amounts above zero", "--bankroll")


LISTS = {"base_unit": "--base-units", "goal": "--goals", "max_loss": "--max-losses"}


def check_amount_lists(args) -> None:
    """The listed base units, goals and max losses, each refused as the amount it stands for
    would be; goals and max losses also as the largest pair of them, which reaches furthest."""
    amounts = dict(initial_balance=args.initial_balance, goal=args.goal, max_loss=args.max_loss)
    listed = {"base_unit": args.base_units, "goal": args.goals, "max_loss": args.max_losses}
    for field, values in listed.items():
        if values:
            common.check_listed(amounts, field, values, LISTS[field])
    for option, value in (("--bankroll", args.bankroll), ("--target", args.target)):
        if value is not None and value > LARGEST_AMOUNT:
            raise preflight.Refused(f"{option} {value:.15g} is too large: money is counted to the cent up to "
                                    f"{LARGEST_AMOUNT}", option)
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
    _check_bankroll(args)
    check_lists(args)
    check_amount_lists(args)
    common.open_session(args)
    zarvell = zarvell or load_zarvell()
    # The module's words ("Please wait", at every estimate) each once, where the command's words go.
    with words_each_once(common.words_of(args)), common.seeded_estimates(zarvell, args.seed):
        result = analysis.compare(args.casino, args.table, args.currency, args.initial_balance, args.goal,
                                  args.max_loss, args.base_units, zarvell=zarvell, goals=args.goals,
                                  max_losses=args.max_losses, announce=_announce,
                                  progress=functools.partial(progress, enabled=getattr(args, "progress", True)),
                                  flat_stakes=args.flat_stakes, evening_runs=args.evening,
                                  bankroll_money=args.bankroll, bankroll_target=args.target)
    if not result["candidates"] and not any(cell["best"] for cell in result.get("grid") or ()):
        # Nothing to show: why, as a refusal of the base units.
        which = ("--base-units: none can be played" if args.base_units else
                 f"no base unit the host offers in {args.currency} can be played")
        raise preflight.Refused(f"{which} at {args.table} with these amounts: {skipped_reasons(result['skipped'])}",
                                "--base-units")
    return result


def figure(result: dict):
    """Expected money change (bars) and the chance of the goal (line) for each way to play, in the
    answer's order (the page's too: the base units, the answer first and in its own colour, then the
    other ways to play); with a grid, a heat map of the least expected loss for each goal and max
    loss beside it."""
    fig = offscreen_figure()
    ways = analysis.ways_to_play(result)
    rows = [analysis.way_row(result, w) for w in ways]
    cells = result.get("grid")
    axes = fig.subplots(1, 2 if cells else 1, squeeze=False)[0]
    fig.set_size_inches(13 if cells else 9, 5)
    ax = axes[0]
    positions = range(len(rows))
    bars = [colours.ANSWER if w["part"] == "candidates" and w["index"] == 0 else colours.OTHER for w in ways]
    ax.bar(positions, [r["expected_money_change"] for r in rows], color=bars, width=0.6)
    ax.axhline(0, color="black", linewidth=0.8)
    ticks = [w["short"] + (f" {MODULE_MARK}" if r.get("module_choice") else "") for w, r in zip(ways, rows)]
    ax.set_xticks(list(positions), ticks, rotation=30 if len(rows) > 6 else 0,
                  ha="right" if len(rows) > 6 else "center")
    ax.set_xlabel(f"base unit or other way to play ({result['currency']}), the answer in colour; "
                  f"{MODULE_MARK} the module's choice")
    ax.set_ylabel(f"{label('expected_money_change')} per run ({result['currency']})")
    ax.grid(True, axis="y", alpha=0.3)
    twin = ax.twinx()
    twin.plot(list(positions), [r["chance_goal"] for r in rows], marker="o", color=colours.CHANCE)
    twin.set_ylabel(f"{label('chance_goal')} +{result['goal']:g} (%)", color=colours.CHANCE)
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
    values = [[float("nan")] * len(goals) for _ in losses]
    units = {c["best"]["base_unit"] for c in cells if c["best"]}
    for c in cells:
        i, j = losses.index(c["max_loss"]), goals.index(c["goal"])
        best = c["best"]
        if best:
            values[i][j] = best["expected_money_change"]
            ax.text(j, i, heat_text(best, len(units) > 1), ha="center", va="center", fontsize="x-small")
    low, high = colours.money_range([v for row in values for v in row])
    image = ax.imshow(values, cmap=colours.money_colormap(), vmin=low, vmax=high, origin="lower", aspect="auto")
    fig.colorbar(image, ax=ax, label=f"{label('expected_money_change')} per run")
    ax.set_xticks(range(len(goals)), [f"+{g:g}" for g in goals])
    ax.set_yticks(range(len(losses)), [f"{m:g}" for m in losses])
    ax.set_xlabel("goal")
    ax.set_ylabel("max loss")
    shared = f"base unit {next(iter(units)):g} in every cell; " if len(units) == 1 else ""
    ax.set_title(f"The base unit that loses least: {shared}its {label('expected_money_change')} "
                 f"and {label('chance_goal')}", fontsize="medium")


def heat_text(best: dict, with_unit: bool) -> str:
    """A heat-map cell: the money, the chance of the goal, and the base unit where they differ."""
    text = f"{best['expected_money_change']:+.2f}\n{best['chance_goal']:.0f} %"
    return f"{text}\nunit {best['base_unit']:g}" if with_unit else text


def _export(row: dict, keys=EXPORT_KEYS) -> dict:
    shown = {key: row.get(key) for key in keys if key in row or key not in ("evening", "bankroll")}
    if shown.get("evening"):
        shown["evening"] = {k: v for k, v in shown["evening"].items() if k != "distribution"}
    return shown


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


# A grid's rows in the CSV, after the candidates: each cell's base units, the best of each marked.
GRID_CSV_KEYS = ["grid_goal", "grid_max_loss", "grid_best"]


def _grid_export(cells) -> list[dict]:
    return [dict(option, grid_goal=c["goal"], grid_max_loss=c["max_loss"], grid_best=option is c["best"])
            for c in cells for option in c["candidates"]]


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
            candidates=[_export(r) for r in result["candidates"]],
            alternatives=[_export(r, ALTERNATIVE_KEYS) for r in result["alternatives"]],
            best_play=None if result["best_play"] is None else dict(
                _export(result["best_play"], ALTERNATIVE_KEYS), plays=result["best_play"]["plays"],
                how_it_plays=result["best_play"]["how_it_plays"]))],
            [Column(k, k) for k in (
                "verdict", "candidates", "alternatives", "best_chance_of_goal", "best_play", "skipped",
                "skipped_alternatives", "module_choice", "casino", "table", "currency", "initial_balance", "goal",
                "max_loss", "grid", "chart")])[0], allow_nan=False))
        return
    if args.csv:
        output.print_csv([_export(r) for r in result["candidates"]] + _grid_export(result.get("grid") or []),
                         [Column(k, k) for k in CSV_KEYS + (GRID_CSV_KEYS if result.get("grid") else [])])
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
    show_alternatives(result)
    if result.get("grid"):
        print()
        output.print_table(_grid_rows(result["grid"]), GRID_COLUMNS)
    if path is not None:
        print(f"\nchart: {path}")


# --- other ways to play, an evening, a bankroll, one run in a player's words -----

def _way(row: dict) -> str:
    if row.get("system") == analysis.FLAT_RED:
        return f"flat {row['stake']:g} on red"
    if row.get("system") == analysis.BOLD_RED:
        return "bold red"
    if row.get("system") == analysis.BEST_PLAY:
        return "the best any play can do"
    return f"Zarvell, base unit {row['base_unit']:g}"


def _or_blank(fmt):
    return lambda v: "" if v is None else fmt(v)


ALTERNATIVE_COLUMNS = [Column("way", "other ways to play")] + [c for c in COLUMNS if c.key in (
    "expected_money_change", "chance_goal", "chance_down", "expected_staked", "expected_time")]
EVENING_COLUMNS = [
    Column("way", "way of playing"),
    Column("chance_up", label("evening_chance_up"), _percent),
    Column("chance_even", label("evening_chance_even"), _percent),
    Column("chance_down", label("evening_chance_down"), _percent),
    Column("expected_money_change", label("evening_money_change"), _money),
    Column("q5", "5 % point", _money),
    Column("q50", "50 % point", _money),
    Column("q95", "95 % point", _money),
    Column("expected_time", label("expected_time"), hms),
]
BANKROLL_COLUMNS = [
    Column("way", "way of playing"),
    Column("chance_target", label("bankroll_chance_target"), _percent),
    Column("expected_runs", label("bankroll_expected_runs"), lambda v: f"{v:.1f}"),
    Column("expected_time", label("bankroll_expected_time"), hms),
]
SPREAD_COLUMNS = [Column("way", "one run, by the money at the table")] + [
    Column(key, label(key), _percent) for key in analysis.SPREAD_KEYS] + [
    Column("average_gain_up", label("average_gain_up"), _or_blank(lambda v: f"{v:.2f}")),
    Column("average_loss_down", label("average_loss_down"), _or_blank(lambda v: f"{v:.2f}")),
    Column("chance_over_hour", label("chance_over_hour"), _or_blank(_percent)),
]
LOSS_LIMIT_NOTE = ("The loss limit stops a run when its next stake would take the money below the balance less the "
                   "max loss; Zarvell's stakes grow, so that often happens with the money still up or only a little "
                   "down. \"Lost down to the loss limit\" counts only the runs whose money ends the whole max loss "
                   "down; \"ended down\" counts the money.")


def _notes(rows, key) -> None:
    for r in rows:
        if r.get(key, {}).get("note"):
            print(f"{_way(r)}: not computed, {r[key]['note']}")


def show_alternatives(result: dict) -> None:
    others = result["alternatives"] + ([result["best_play"]] if result["best_play"] else [])
    if others:
        print()
        output.print_table([dict(r, way=_way(r)) for r in others], ALTERNATIVE_COLUMNS)
    if result["best_play"]:
        print(f"the best any play can do: {result['best_play']['how_it_plays']}")
    for skipped in result.get("skipped_alternatives", []):
        stake = "" if skipped["stake"] is None else f" {skipped['stake']:g}"
        print(f"skipped {skipped['system']}{stake}: {skipped['reason']}")
    everyone = result["candidates"] + others
    if any("evening" in r for r in everyone):
        runs = next(r["evening"]["runs"] for r in everyone if "evening" in r)
        print(f"\nan evening of {runs} runs, each from a balance of {result['initial_balance']:g}:")
        output.print_table([dict(r["evening"], way=_way(r), **{f"q{q}": v for q, v in
                                                               r["evening"].get("quantiles", {}).items()})
                            for r in everyone if "evening" in r], EVENING_COLUMNS)
        _notes(everyone, "evening")
    if any("bankroll" in r for r in everyone):
        first = next(r["bankroll"] for r in everyone if "bankroll" in r)
        print(f"\na bankroll of {first['bankroll']:g}, played run after run to {first['target']:g} or until it "
              f"cannot cover a run's loss:")
        output.print_table([dict(r["bankroll"], way=_way(r)) for r in everyone if "bankroll" in r], BANKROLL_COLUMNS)
        _notes(everyone, "bankroll")
    print()
    output.print_table([dict(r["spread"], way=_way(r)) for r in everyone], SPREAD_COLUMNS)
    print(LOSS_LIMIT_NOTE)
