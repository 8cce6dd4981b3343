"""`play`: live runs of the strategy on the simulated table, on an accelerated clock.

One run by default; `--runs N` plays a batch of N at full speed and sets its
win rate beside the simulator's chances.
"""

from __future__ import annotations

import argparse
import contextlib
import math
import random
import sys

from .. import output
from ..batch import LABELS, play_batch
from ..host.clock import VirtualClock
from ..host.progress import ProgressLine
from ..live import LiveRun, play
from ..output import Column
from ..strategy import load_zarvell
from . import common, exact

NAME = "play"
HELP = "live runs on the simulated table: one, or a batch with --runs"
DEFAULT_SPEED = 1000.0

# The strategy's balance counts a stake it placed but never saw settled as
# spent; the table still spins that stake after the run and pays it into its
# ledger. The rows between "final balance" and "table ledger" say what lies between them.
COLUMNS = [
    Column("result", "result"),
    Column("balance", "final balance", output.amount),
    Column("left_stake", "stake left on the table", output.amount),
    Column("left_number", "its spin's number"),
    Column("left_paid", "table paid for it", output.amount),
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
    g.add_argument("--speed", type=common.speed, default=None, metavar="FACTOR",
                   help=f"table seconds per real second, or 'max' (default: {DEFAULT_SPEED:g}; max with --runs)")
    one_or_many = g.add_mutually_exclusive_group()  # the graph shows a single run
    one_or_many.add_argument("--runs", type=run_count, metavar="N",
                   help="play a batch of N runs, run i on the wheel seeded SEED+i, and show the win rate "
                        "beside the simulator's chances")
    one_or_many.add_argument("--graph", action="store_true",
                   help="show the live graph (a window, or a PNG file without a display)")
    g.add_argument("--headless", action="store_true", help="draw the graph only into its PNG file")
    g.add_argument("--no-progress", dest="progress", action="store_false", help="no progress line on stderr")
    common.add_seed(p, "the wheel (with --runs: of the first run; drawn and shown when not given)")


def run_count(text: str) -> int:
    try:
        value = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a whole number: {text!r}") from None
    if value < 1:
        raise argparse.ArgumentTypeError(f"a batch plays at least one run, not {value}")
    return value


def live(args, zarvell=None, graph: bool | None = None, headless: bool | None = None):
    """Play one run with the options of `args`; returns the LiveOutcome."""
    zarvell = zarvell or load_zarvell()
    overrides = {"headless": True} if (headless or getattr(args, "headless", False)) else {}
    session = common.open_session(
        args, settings=common.settings_from(args, **overrides),
        clock=VirtualClock(speed=DEFAULT_SPEED if args.speed is None else args.speed), seed=args.seed,
        progress=ProgressLine() if args.progress else None)
    run = LiveRun(casino=args.casino, table=args.table, currency=args.currency, base_unit=args.base_unit,
                  initial_balance=args.initial_balance, goal=args.goal, max_loss=args.max_loss,
                  to_addr=args.to_addr, version=args.host_version,
                  live_stats=args.graph if graph is None else graph)
    return play(zarvell, session, run)


def summary(outcome) -> dict:
    record = dict(zip(("date", "casino", "strategy", "base_unit", "initial_balance", "goal",
                       "balance", "result", "total_time"), outcome.record or ()))
    left = outcome.left
    return dict(result=record.get("result"), balance=record.get("balance"),
                left_stake=left.staked if left else None,
                left_number=left.number if left else None, left_paid=left.paid if left else None,
                host_ledger=outcome.ledger.balance, spins=outcome.spins,
                total_time=record.get("total_time"), run_id=outcome.run_id,
                graph=outcome.graph_path and str(outcome.graph_path), email=outcome.email)


def run(args) -> int:
    if args.runs is not None:
        return run_batch(args)
    outcome = live(args)
    output.print_fields(summary(outcome), COLUMNS)
    return 0


BATCH_COLUMNS = [
    Column("played", "runs played"),
    Column("seeds", "wheel seeds"),
    *(Column(label, label) for label in LABELS),
    Column("win_rate", "live win rate", output.percent),
    Column("interval", "95 % interval", output.interval),
    # The exact live chance joins here once the live analysis exists.
    Column("estimate", "simulator estimate", lambda v: f"{v:.2f} % ({common.ESTIMATE_RUNS} simulated runs)"),
    Column("exact", "simulator exact", exact.exact_text),
    Column("mean_profit", "mean profit", output.amount),
    Column("left_runs", "runs ending with a stake left"),
    Column("mean_left_stake", "mean stake left on the table", output.amount),
    Column("mean_left_paid", "mean paid for it by the table", output.amount),
    Column("mean_table_profit", "mean profit at the table", output.amount),
    Column("mean_spins", "mean spins per run", lambda v: f"{v:.1f}"),
    Column("record", "record"),
    Column("mailbox", "e-mails"),
    Column("stopped", "stopped"),
]


def run_batch(args) -> int:
    zarvell = load_zarvell()
    first_seed = args.seed if args.seed is not None else random.SystemRandom().randrange(10 ** 6)
    speed = math.inf if args.speed is None else args.speed
    session = common.open_session(args, settings=common.settings_from(args, headless=True))
    run = LiveRun(casino=args.casino, table=args.table, currency=args.currency, base_unit=args.base_unit,
                  initial_balance=args.initial_balance, goal=args.goal, max_loss=args.max_loss,
                  to_addr=args.to_addr, version=args.host_version)
    with _progress_bar(args.runs, args.progress) as advance:
        batch = play_batch(zarvell, session, run, args.runs, first_seed, speed, on_run=advance)
    if not batch.played:
        print("zarvell-lab: interrupted before the first run ended", file=sys.stderr)
        return 130
    output.print_fields(batch_summary(batch, zarvell, session), BATCH_COLUMNS)
    return 130 if batch.interrupted else 0


def batch_summary(batch, zarvell, session) -> dict:
    run = batch.run
    common.seed_global_random(batch.first_seed)
    with contextlib.redirect_stdout(sys.stderr):  # the strategy's progress line
        estimate = zarvell.Zarvell_Percentage(run.base_unit, run.initial_balance, run.goal, run.max_loss)
    low, high = batch.win_interval
    first, last = batch.seeds
    return dict(
        played=f"{batch.played} of {batch.asked}" if batch.interrupted else batch.played,
        seeds=f"{first} to {last}" if last != first else first,
        **batch.counts,
        win_rate=100 * batch.win_rate, interval=(100 * low, 100 * high),
        estimate=estimate,
        exact=exact.summary(exact.analyse(run.base_unit, run.initial_balance, run.goal, run.max_loss)),
        mean_profit=round(batch.mean_profit, 2), left_runs=batch.left_runs,
        mean_left_stake=round(batch.mean_left_stake, 2), mean_left_paid=round(batch.mean_left_paid, 2),
        mean_table_profit=round(batch.mean_table_profit, 2), mean_spins=batch.mean_spins,
        record=f"batch {batch.batch_id} in {session.records.path}",
        mailbox=batch.mailbox and str(batch.mailbox),
        stopped="interrupted: the runs played so far are recorded" if batch.interrupted else None,
    )


@contextlib.contextmanager
def _progress_bar(total: int, shown: bool):
    from tqdm import tqdm

    with tqdm(total=total, unit="run", file=sys.stderr, disable=not shown, dynamic_ncols=True,
              desc="live runs") as bar:
        def advance(batch):
            bar.set_postfix_str(f"won {batch.counts['Won']}", refresh=False)
            bar.update(1)

        yield advance
