"""`exact --distribution`: the exact distribution of where a run ends: the money at the table, the
strategy's final balance and the simulator's, as a table and as bars with each mean marked."""

from __future__ import annotations

import json
import sys

from .. import output, preflight
from ..analysis import outcomes
from ..glossary import label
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
    return outcomes(*amounts, args.casino, args.table, max_step=args.max_step, max_states=args.max_states)


def _bars_panel(ax, chances, start: float, mean: float, *, color: str, bar_label: str, mean_label: str,
                start_label: str, title: str, xlabel: str) -> None:
    """Bars of (amount, chance) pairs, their mean dashed and the starting amount dotted."""
    amounts = [a for a, _ in chances]
    gaps = [b - a for a, b in zip(amounts, amounts[1:])]
    ax.bar(amounts, [100 * c for _, c in chances], width=0.8 * min(gaps, default=1.0), color=color, label=bar_label)
    ax.axvline(mean, color="black", linestyle="--", label=mean_label)
    ax.axvline(start, color="grey", linestyle=":", label=start_label)
    ax.set_title(title, fontsize="medium")
    ax.set_xlabel(xlabel)
    ax.grid(True, axis="y", alpha=0.3)
    ax.legend(loc="upper left", fontsize="small")


def _money_panel(ax, values: dict, currency) -> None:
    start, live = values["initial_balance"], values["live"]
    _bars_panel(ax, [(start + change, c) for change, c in live["money_changes"]], start,
                start + live["expected_money_change"], color="tab:orange",
                bar_label="chance of ending with this money",
                mean_label=f"on average: {live['expected_money_change']:+.2f}",
                start_label=f"where it started, {start:g}",
                title=f"Your money at the table: goal {live['chance_goal']:.2f} %, down {live['chance_down']:.2f} %",
                xlabel=f"money at the table at the end ({currency})")


def distribution_figure(values: dict, args):
    """Bars of the chances of where a run ends: the money at the table, then the final balance
    live and in the simulator, each with its mean (the expected change) marked."""
    fig = offscreen_figure()
    # Wide enough that each panel's title, which names the table, stays clear of its neighbours'.
    fig.set_size_inches(18, 5.2)
    panels = (("live", f"The strategy's record at {args.table}"), ("exact", "Simulator"))
    axes = fig.subplots(1, len(panels) + 1, sharey=True)
    _money_panel(axes[0], values, args.currency)
    start = values["initial_balance"]
    for ax, (key, title) in zip(axes[1:], panels):
        result = values[key]
        _bars_panel(ax, result["balances"], start, start + result["expected_profit"],
                    color="tab:red" if key == "live" else "tab:blue", bar_label="chance of the final balance",
                    mean_label=f"mean final balance: expected profit {profit_text(result)}",
                    start_label=f"initial balance {start:g}", title=f"{title}: won {result['percent']:.2f} %",
                    xlabel=f"final balance ({args.currency})")
    axes[0].set_ylabel("chance (%)")
    fig.suptitle(f"Exact distribution of where a run ends: base unit {values['base_unit']:g}, balance "
                 f"{values['initial_balance']:g}, goal {values['goal']:g}, max loss {values['max_loss']:g}\n"
                 f"{args.casino}, {args.table}, {args.currency}")
    fig.subplots_adjust(left=0.05, right=0.98, top=0.8, wspace=0.12)
    return fig


DISTRIBUTION_COLUMNS = [
    Column("live", label("expected_money_change"), lambda v: f"{v['expected_money_change']:+.2f} per run"),
    Column("live", label("chance_goal"), lambda v: f"{v['chance_goal']:.2f} %"),
    Column("live", label("chance_down"), lambda v: f"{v['chance_down']:.2f} %"),
    Column("live", "chance of Won", live_text),
    Column("live", label("expected_profit"), profit_text),
    Column("exact", label("simulator_exact"), exact_text),
    Column("exact", label("simulator_profit"), profit_text),
]


def balance_rows(values: dict) -> list[dict]:
    """One row per amount a run can end with: as the money at the table, as the strategy's final
    balance, and as the simulator's."""
    start = values["initial_balance"]
    money = {round(start + change, 2): chance for change, chance in values["live"]["money_changes"]}
    live, simulated = dict(map(tuple, values["live"]["balances"])), dict(map(tuple, values["exact"]["balances"]))
    return [dict(balance=b, money=money.get(b), live=live.get(b), simulated=simulated.get(b))
            for b in sorted({*money, *live, *simulated})]


BALANCE_COLUMNS = [
    Column("balance", "amount at the end", output.amount),
    Column("money", "money at the table", lambda c: f"{100 * c:.4f} %"),
    Column("live", "the strategy's record", lambda c: f"{100 * c:.4f} %"),
    Column("simulated", "simulator", lambda c: f"{100 * c:.4f} %"),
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
