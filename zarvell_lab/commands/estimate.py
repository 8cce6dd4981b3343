"""`estimate`: what a run of given amounts does to the money at the table, and the strategy's own
estimate of its chance (10000 simulated runs, with a 95 % interval) beside the exact one."""

from __future__ import annotations

from .. import analysis, output, preflight
from ..output import Column
from ..progress import counting_runs
from ..strategy import load_zarvell
from . import common, exact, texts

NAME = "estimate"
HELP = "what a run of given amounts does to your money at the table, and the host's estimate"

AMOUNT_COLUMNS = [
    Column("base_unit", "base unit", output.amount),
    Column("initial_balance", "initial balance", output.amount),
    Column("goal", "goal", output.amount),
    Column("max_loss", "max loss", output.amount),
]
# For people: the amounts, the money at the table, the simulator's question; the proof with --verbose.
SECTIONS = [(None, AMOUNT_COLUMNS), ("at the table", texts.MONEY_COLUMNS),
            (texts.SIMULATOR_HEADING, texts.SIMULATOR_COLUMNS)]
# A new value: add its column to a section, and fill its key in compute(). JSON and CSV carry every key.
COLUMNS = [*AMOUNT_COLUMNS, Column("simulator_estimate", "simulator_estimate"), Column("interval", "interval"), Column("runs", "runs"),
           Column("exact", "exact"), Column("consistency", "consistency"), Column("live", "live"),
           Column("live_note", "live_note")]


def add_arguments(p) -> None:
    common.add_table(p)  # the table of the exact live chance
    common.add_amounts(p)
    common.add_seed(p, "the simulated spins")
    common.add_export(p, "the result", csv=True)
    common.add_quiet(p)
    common.add_verbose(p)


def compute(args, zarvell=None) -> dict:
    common.check_amounts(args)
    zarvell = zarvell or load_zarvell()
    session = common.open_session(args)
    preflight.check_table(session.catalogue, args.casino, args.table, args.currency)
    amounts = (args.base_unit, args.initial_balance, args.goal, args.max_loss)
    # The exact analysis first: it is quick, and its mean run length says how long the estimate takes.
    exact_values = exact.exact_first(*amounts)
    exact.warn_long_estimate(exact_values["exact"], common.ESTIMATE_RUNS)
    common.seed_global_random(args.seed)
    with (common.strategy_words(args),
          counting_runs(zarvell, common.ESTIMATE_RUNS, "estimate", getattr(args, "progress", True))):
        found = analysis.estimate(zarvell, *amounts, exact_values)
    return dict(base_unit=args.base_unit, initial_balance=args.initial_balance, goal=args.goal,
                max_loss=args.max_loss, **found, **analysis.live_at(*amounts, args.casino, args.table, args.currency))


def run(args) -> int:
    values = compute(args)
    if args.json or args.csv:
        output.print_fields(values, COLUMNS, args.json, as_csv=args.csv)
    else:
        texts.print_sections(values, SECTIONS, args.verbose)
    return 0
