"""`play`: one live run of the strategy on the simulated table, on an accelerated clock."""

from __future__ import annotations


from .. import output
from ..host.clock import VirtualClock
from ..host.progress import ProgressLine
from ..live import LiveRun, play
from ..output import Column
from ..strategy import load_zarvell
from . import common

NAME = "play"
HELP = "one live run on the simulated table"
DEFAULT_SPEED = 1000.0

COLUMNS = [
    Column("result", "result"),
    Column("balance", "final balance", output.amount),
    Column("host_ledger", "table ledger", output.amount),
    Column("spins", "spins played"),
    Column("total_time", "table time"),
    Column("run_id", "record"),
    Column("graph", "curve"),
    Column("email", "e-mail"),
]


def add_arguments(p) -> None:
    common.add_table(p)
    common.add_amounts(p)
    g = p.add_argument_group("live run")
    g.add_argument("--to", dest="to_addr", default=common.TO_ADDR, metavar="ADDRESS",
                   help=f"recipient of the end-of-run e-mail (default: {common.TO_ADDR})")
    g.add_argument("--host-version", dest="host_version", default=common.VERSION, metavar="NAME",
                   help=f"host version passed to the chip operations (default: {common.VERSION})")
    g.add_argument("--speed", type=common.speed, default=DEFAULT_SPEED, metavar="FACTOR",
                   help=f"table seconds per real second, or 'max' (default: {DEFAULT_SPEED:g})")
    g.add_argument("--graph", action="store_true",
                   help="show the live graph (a window, or a PNG file without a display)")
    g.add_argument("--headless", action="store_true", help="draw the graph only into its PNG file")
    g.add_argument("--no-progress", dest="progress", action="store_false", help="no progress line on stderr")
    common.add_seed(p, "the wheel")


def live(args, zarvell=None, graph: bool | None = None, headless: bool | None = None):
    """Play one run with the options of `args`; returns the LiveOutcome."""
    zarvell = zarvell or load_zarvell()
    overrides = {"headless": True} if (headless or getattr(args, "headless", False)) else {}
    session = common.open_session(
        args, settings=common.settings_from(args, **overrides),
        clock=VirtualClock(speed=args.speed), seed=args.seed,
        progress=ProgressLine() if args.progress else None)
    run = LiveRun(casino=args.casino, table=args.table, currency=args.currency, base_unit=args.base_unit,
                  initial_balance=args.initial_balance, goal=args.goal, max_loss=args.max_loss,
                  to_addr=args.to_addr, version=args.host_version,
                  live_stats=args.graph if graph is None else graph)
    return play(zarvell, session, run)


def summary(outcome) -> dict:
    record = dict(zip(("date", "casino", "strategy", "base_unit", "initial_balance", "goal",
                       "balance", "result", "total_time"), outcome.record or ()))
    return dict(result=record.get("result"), balance=record.get("balance"),
                host_ledger=outcome.ledger.balance, spins=outcome.spins,
                total_time=record.get("total_time"), run_id=outcome.run_id,
                graph=outcome.graph_path and str(outcome.graph_path), email=outcome.email)


def run(args) -> int:
    outcome = live(args)
    output.print_fields(summary(outcome), COLUMNS)
    return 0


