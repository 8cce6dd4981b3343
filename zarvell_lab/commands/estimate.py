"""`estimate`: the strategy's win probability for given amounts, with a 95 % interval."""

from __future__ import annotations

import contextlib
import sys

from .. import output
from ..output import Column
from ..progress import counting_runs
from ..stats import percent_interval
from ..strategy import load_zarvell
from . import common, exact

NAME = "estimate"
HELP = "win probability of given amounts (10000 simulated runs)"

# A new column: add it here and fill its key in compute().
COLUMNS = [
    Column("base_unit", "base unit", output.amount),
    Column("initial_balance", "initial balance", output.amount),
    Column("goal", "goal", output.amount),
    Column("max_loss", "max loss", output.amount),
    Column("percent", "win probability", output.percent),
    Column("interval", "95 % interval", output.interval),
    Column("runs", "simulated runs"),
    *exact.ESTIMATE_COLUMNS,
]


def add_arguments(p) -> None:
    common.add_amounts(p)
    common.add_seed(p, "the simulated spins")
    common.add_export(p, "the result", csv=True)
    p.add_argument("--no-progress", dest="progress", action="store_false", help="no progress bar on stderr")


def compute(args, zarvell=None) -> dict:
    common.check_amounts(args)
    zarvell = zarvell or load_zarvell()
    common.open_session(args)
    amounts = (args.base_unit, args.initial_balance, args.goal, args.max_loss)
    # The exact analysis first: it is quick, and its mean run length says how long the estimate takes.
    exact_values = exact.exact_first(*amounts)
    exact.warn_long_estimate(exact_values["exact"], common.ESTIMATE_RUNS)
    common.seed_global_random(args.seed)
    with (contextlib.redirect_stdout(sys.stderr),  # its progress line; results go to stdout
          counting_runs(zarvell, common.ESTIMATE_RUNS, "estimate", getattr(args, "progress", True))):
        percent = zarvell.Zarvell_Percentage(*amounts)
    interval = percent_interval(percent, common.ESTIMATE_RUNS)
    return dict(base_unit=args.base_unit, initial_balance=args.initial_balance, goal=args.goal,
                max_loss=args.max_loss, percent=percent, interval=interval, runs=common.ESTIMATE_RUNS,
                **exact.beside_estimate(*amounts, percent, interval, common.ESTIMATE_RUNS, exact_values))


def run(args) -> int:
    output.print_fields(compute(args), COLUMNS, args.json, as_csv=args.csv)
    return 0
