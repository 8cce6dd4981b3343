"""`estimate`: the strategy's win probability for given amounts, with a 95 % interval."""

from __future__ import annotations

import contextlib
import sys

from .. import output
from ..output import Column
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
    p.add_argument("--json", action="store_true", help="print one JSON object")


def compute(args, zarvell=None) -> dict:
    zarvell = zarvell or load_zarvell()
    common.open_session(args)
    common.seed_global_random(args.seed)
    with contextlib.redirect_stdout(sys.stderr):  # its progress line; results go to stdout
        percent = zarvell.Zarvell_Percentage(args.base_unit, args.initial_balance, args.goal, args.max_loss)
    interval = percent_interval(percent, common.ESTIMATE_RUNS)
    return dict(base_unit=args.base_unit, initial_balance=args.initial_balance, goal=args.goal,
                max_loss=args.max_loss, percent=percent, interval=interval, runs=common.ESTIMATE_RUNS,
                **exact.beside_estimate(args.base_unit, args.initial_balance, args.goal, args.max_loss,
                                        percent, interval, common.ESTIMATE_RUNS))


def run(args) -> int:
    output.print_fields(compute(args), COLUMNS, args.json)
    return 0
