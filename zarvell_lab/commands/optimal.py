"""`optimal`: the best base unit the host offers for a table and currency."""

from __future__ import annotations

import contextlib
import sys

from .. import output
from ..host import corvane
from ..output import Column
from ..stats import percent_interval
from ..strategy import load_zarvell
from . import common, exact

NAME = "optimal"
HELP = "best base unit of a casino, table and currency"

COLUMNS = [
    Column("casino", "casino"),
    Column("table", "table"),
    Column("currency", "currency"),
    Column("candidates", "candidates", lambda units: ", ".join(f"{u:g}" for u in units)),
    Column("base_unit", "best base unit", output.amount),
    Column("percent", "win probability", output.percent),
    Column("interval", "95 % interval", output.interval),
    *exact.OPTIMAL_COLUMNS,
]


def add_arguments(p) -> None:
    common.add_table(p)
    common.add_amounts(p, base_unit=False)
    common.add_seed(p, "the simulated spins")
    p.add_argument("--json", action="store_true", help="print one JSON object")


def compute(args, zarvell=None) -> dict:
    zarvell = zarvell or load_zarvell()
    common.open_session(args)
    candidates = corvane.get_base_units(args.casino, args.table, args.currency)
    common.seed_global_random(args.seed)
    with contextlib.redirect_stdout(sys.stderr):
        base_unit, percent = zarvell.Zarvell_Optimal_Base_Unit(
            args.casino, args.table, args.currency, args.initial_balance, args.goal, args.max_loss)
    return dict(casino=args.casino, table=args.table, currency=args.currency, candidates=candidates,
                base_unit=base_unit, percent=percent,
                interval=percent_interval(percent, common.ESTIMATE_RUNS),
                **exact.beside_search(candidates, args.initial_balance, args.goal, args.max_loss, base_unit))


def run(args) -> int:
    output.print_fields(compute(args), COLUMNS, args.json)
    return 0
