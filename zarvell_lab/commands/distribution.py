"""`exact --distribution`: the exact distribution of a run's final balance, live at the table and in
the simulator, as a table and as bars with the mean final balance marked."""

from __future__ import annotations

import json
import sys

from .. import output, preflight
from ..analysis import analyse, analyse_live, live_summary, summary
from ..host.curve_plot import offscreen_figure
from ..output import Column
from ..validation import amount_problems
from .common import plot_or_error
from .texts import exact_text, live_text, profit_text, warn_long_analysis


def distribution(args) -> dict:
    """The final balance's exact distribution at the given amounts, live and in the simulator."""
    amounts = (args.base_unit, args.initial_balance, args.goal, args.max_loss)
    problems = amount_problems(base_unit=args.base_unit, initial_balance=args.initial_balance, goal=args.goal,
                               max_loss=args.max_loss)
    if problems:
        raise preflight.Refused(problems[0].message, problems[0].option)
    warn_long_analysis(*amounts, max_states=args.max_states)
    limits = dict(max_step=args.max_step, max_states=args.max_states)
    simulated = analyse(*amounts, **limits)
    live = analyse_live(*amounts, args.casino, args.table, **limits)
    return dict(base_unit=args.base_unit, initial_balance=args.initial_balance, goal=args.goal,
                max_loss=args.max_loss, live=dict(live_summary(live), balances=[list(b) for b in live.balances]),
                exact=dict(summary(simulated), balances=[list(b) for b in simulated.balances]))


def distribution_figure(values: dict, args):
    """Bars of the final balance's chances, one panel for live play and one for the simulator,
    each with the mean final balance (the initial balance plus the expected profit) marked."""
    fig = offscreen_figure()
    fig.set_size_inches(11, 4.8)
    panels = (("live", f"Live play at {args.table}"), ("exact", "Simulator"))
    axes = fig.subplots(1, len(panels), sharey=True)
    start = values["initial_balance"]
    for ax, (key, title) in zip(axes, panels):
        result = values[key]
        balances = [b for b, _ in result["balances"]]
        gaps = [b - a for a, b in zip(balances, balances[1:])]
        ax.bar(balances, [100 * c for _, c in result["balances"]], width=0.8 * min(gaps, default=1.0),
               color="tab:red" if key == "live" else "tab:blue", label="chance of the final balance")
        ax.axvline(start + result["expected_profit"], color="black", linestyle="--",
                   label=f"mean final balance: expected profit {profit_text(result)}")
        ax.axvline(start, color="grey", linestyle=":", label=f"initial balance {start:g}")
        ax.set_title(f"{title}: won {result['percent']:.2f} %")
        ax.set_xlabel(f"final balance ({args.currency})")
        ax.grid(True, axis="y", alpha=0.3)
        ax.legend(loc="upper left", fontsize="small")
    axes[0].set_ylabel("chance (%)")
    fig.suptitle(f"Exact distribution of the final balance: base unit {values['base_unit']:g}, balance "
                 f"{values['initial_balance']:g}, goal {values['goal']:g}, max loss {values['max_loss']:g}\n"
                 f"{args.casino}, {args.table}, {args.currency}")
    fig.subplots_adjust(top=0.8, wspace=0.08)
    return fig


DISTRIBUTION_COLUMNS = [
    Column("live", "exact live probability", live_text),
    Column("live", "expected profit (live)", profit_text),
    Column("exact", "exact probability (simulator)", exact_text),
    Column("exact", "expected profit (simulator)", profit_text),
]


def balance_rows(values: dict) -> list[dict]:
    """One row per final balance that either analysis reaches."""
    live, simulated = dict(map(tuple, values["live"]["balances"])), dict(map(tuple, values["exact"]["balances"]))
    return [dict(balance=b, live=live.get(b), simulated=simulated.get(b)) for b in sorted({*live, *simulated})]


BALANCE_COLUMNS = [
    Column("balance", "final balance", output.amount),
    Column("live", "live chance", lambda c: f"{100 * c:.4f} %"),
    Column("simulated", "simulator chance", lambda c: f"{100 * c:.4f} %"),
]


def run_distribution(args, session) -> int:
    values = distribution(args)
    path = unwritten = None
    if not args.no_plot:
        path, unwritten = plot_or_error(lambda: distribution_figure(values, args),
                                        args.output or session.settings.graph_dir / "exact-distribution.png")
    values["plot"] = None if path is None else str(path)
    if args.json:
        print(json.dumps(output.json_rows([values], [Column(k, k) for k in values])[0]))
    elif args.csv:
        output.print_csv(balance_rows(values), BALANCE_COLUMNS)
    else:
        output.print_fields(values, [*DISTRIBUTION_COLUMNS, Column("plot", "plot")])
        print()
        output.print_table(balance_rows(values), BALANCE_COLUMNS)
    if unwritten is not None:
        sys.stdout.flush()
        raise unwritten
    return 0
