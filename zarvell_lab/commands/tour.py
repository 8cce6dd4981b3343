"""`tour`: estimate, optimal base unit, a fast live run with its graph, and where it all went."""

from __future__ import annotations

import argparse
import math

from .. import output
from ..strategy import load_zarvell
from . import common, estimate, optimal, play

NAME = "tour"
HELP = "the main job on the embedded defaults: estimate, optimal base unit, a fast live run"


def add_arguments(p) -> None:
    common.add_table(p)
    common.add_amounts(p, base_unit=False)
    p.add_argument("--to", dest="to_addr", default=common.TO_ADDR, metavar="ADDRESS",
                   help=f"recipient of the run's e-mail (default: {common.TO_ADDR})")
    p.add_argument("--speed", type=common.speed, default=math.inf, metavar="FACTOR",
                   help="table seconds per real second for the live run (default: max)")
    common.add_seed(p, "the simulated spins and the wheel", default=common.SEED)


def run(args) -> int:
    zarvell = load_zarvell()
    print(f"1. Win probability with base unit {common.BASE_UNIT:g}")
    est = estimate.compute(_with(args, base_unit=common.BASE_UNIT), zarvell)
    output.print_fields(est, estimate.COLUMNS[4:6])

    print(f"\n2. Best base unit at {args.table} ({args.casino}, {args.currency})")
    best = optimal.compute(args, zarvell)
    output.print_fields(best, optimal.COLUMNS[3:])

    print(f"\n3. Live run with base unit {best['base_unit']:g} on the simulated table")
    outcome = play.live(_with(args, base_unit=best["base_unit"], host_version=common.VERSION, progress=True),
                        zarvell, graph=True, headless=True)
    summary = play.summary(outcome)
    shown = ("result", "balance", "left_stake", "left_number", "left_paid", "host_ledger")
    output.print_fields(summary, [c for c in play.COLUMNS if c.key in shown])

    session_db = common.settings_from(args).db_path
    print("\n4. Where it went")
    output.print_fields(
        dict(record=f"run {outcome.run_id} in {session_db}", graph=summary["graph"], email=summary["email"]),
        [output.Column("record", "record"), output.Column("graph", "curve PNG"), output.Column("email", "e-mail")])
    return 0


def _with(args, **values) -> argparse.Namespace:
    return argparse.Namespace(**{**vars(args), **values})
