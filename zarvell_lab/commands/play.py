"""`play`: live runs of the strategy on the simulated table, on an accelerated clock.

One run by default; `--runs N` plays a batch of N at full speed and sets its
win rate beside the simulator's chances.
"""

from __future__ import annotations

import argparse
import contextlib
import dataclasses
import json
import math
import secrets
import sys

from .. import analysis, output, preflight
from ..batch import LABELS, play_batch
from ..glossary import label
from ..host.catalogue import Catalogue
from ..host.clock import VirtualClock
from ..host.errors import HostError
from ..host.progress import ProgressLine
from ..host.records import RECORD_FIELDS, Records
from ..host.timefmt import hms
from ..interrupts import Shield
from ..live import LiveRun, RunFailed, play
from ..output import Column
from ..progress import progress
from ..strategy import load_zarvell
from . import common, exact, texts

NAME = "play"
HELP = "live runs on the simulated table: one, or a batch with --runs"
DEFAULT_SPEED = 1000.0

# The strategy's balance counts a stake it placed but never saw settled as
# spent; the table still spins that stake after the run and pays it into its
# ledger. The rows between "final balance" and "table ledger" say what lies between them.
def _signed(value) -> str:
    return f"{value:+.2f}"


# What this run did to the money at the table first, then what the strategy recorded and why the
# two differ, then what a run of these amounts may expect (the money at the table, then the
# simulator's question), and where everything went.
COLUMNS = [
    Column("money_change", label("expected_money_change") + " (this run)", _signed),
    Column("host_ledger", "money at the table", output.amount),
    Column("result", "result"),
    Column("balance", label("final_balance"), output.amount),
    Column("left_stake", label("expected_stake_left"), output.amount),
    Column("left_number", "its spin's number"),
    Column("left_paid", label("left_paid"), output.amount),
    Column("left_note", "why"),
    *[Column(c.key, c.label + (", on average" if c.label in (label("expected_money_change"), label("expected_profit")) else ""), c.fmt)
      for c in texts.MONEY_COLUMNS],
    Column("exact", label("simulator_exact"), exact.exact_text),
    Column("exact", label("simulator_profit"), exact.profit_text),
    Column("spins", "spins played"),
    Column("total_time", "table time"),
    Column("seed", "seed"),
    Column("run_id", "record"),
    Column("rescued", "record kept in"),
    Column("graph", "curve"),
    Column("email", "e-mail"),
    Column("unsent_email", "unsent e-mail"),
    Column("replay", "replay with"),
]

LEFT_NOTE = ("the run stopped between its bet and the spin: the strategy counts that stake as lost, "
             "the table still spun it, and what it paid for it is in your money at the table")


def add_arguments(p) -> None:
    common.add_table(p)
    common.add_amounts(p)
    g = p.add_argument_group("live run")
    g.add_argument("--to", dest="to_addr", default=common.TO_ADDR, metavar="ADDRESS",
                   help=f"recipient of the end-of-run e-mail (default: {common.TO_ADDR})")
    g.add_argument("--host-version", dest="host_version", default=common.VERSION, metavar="NAME",
                   help=f"host version passed to the chip operations (default: {common.VERSION})")
    g.add_argument("--speed", type=common.speed, metavar="FACTOR",
                   help=f"table seconds per real second, or 'max' (default: {DEFAULT_SPEED:g}; max with --runs)")
    one_or_many = g.add_mutually_exclusive_group()  # the graph shows a single run
    one_or_many.add_argument("--runs", type=run_count, metavar="N",
                             help="play a batch of N runs, run i on the wheel seeded SEED+i, and show the win "
                                  "rate beside the simulator's chances")
    one_or_many.add_argument("--graph", action="store_true",
                   help="show the live graph (a window, or a PNG file without a display)")
    g.add_argument("--headless", action="store_true", help="draw the live graph only into its PNG file (implies --graph)")
    common.add_quiet(g)
    common.add_verbose(g)
    g.add_argument("--replay", type=int, metavar="ID",
                   help="play stored run ID again: its table, amounts, seed and clock (other options are ignored)")
    common.add_seed(p, "the wheel (with --runs: of the first run; default: a new one, printed with the result)")
    p.add_argument("--json", action="store_true", help="print the result as one JSON object")


def run_count(text: str) -> int:
    try:
        value = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a whole number: {text!r}") from None
    if value < 1:
        raise argparse.ArgumentTypeError(f"a batch plays at least one run, not {value}")
    return value


def live(args, zarvell=None, graph: bool | None = None, headless: bool | None = None, on_start=None):
    """Play one run with the options of `args`; returns the LiveOutcome (raises RunFailed,
    with the outcome, when the run fails after it started). `on_start(run)` is told the
    LiveRun played (a replay's, not the options')."""
    zarvell = zarvell or load_zarvell()
    headless = headless or getattr(args, "headless", False)
    overrides = {"headless": True} if headless else {}
    settings = common.settings_from(args, **overrides)
    start = None
    if getattr(args, "replay", None) is not None:
        args, start = replayed(args, settings)
    # Every run has a seed, so that any run can be played again from its record.
    seed = args.seed if args.seed is not None else secrets.randbelow(2**31)
    speed = args.speed if args.speed is not None else DEFAULT_SPEED
    session = common.open_session(
        args, settings=settings, clock=VirtualClock(speed=speed, start=start), seed=seed,
        progress=ProgressLine() if args.progress else None)
    run = LiveRun(casino=args.casino, table=args.table, currency=args.currency, base_unit=args.base_unit,
                  initial_balance=args.initial_balance, goal=args.goal, max_loss=args.max_loss,
                  to_addr=args.to_addr, version=args.host_version,
                  live_stats=(args.graph or headless) if graph is None else graph)
    common.check_amounts(args)
    announce_long_run(run, preflight.check_table(session.catalogue, run.casino, run.table, run.currency), speed)
    if args.progress:
        # The progress line says what the run can still expect after each spin.
        session.ahead = analysis.follow_run(run)
    if on_start is not None:
        on_start(run)
    return play(zarvell, session, run)


# A run expected to take longer than this in real time is announced before it starts.
LONG_RUN_SECONDS = 60.0


def announce_long_run(run: LiveRun, info, speed: float, out=None) -> None:
    """Say up front how long a run will take, from the exact mean length of a simulated run
    (live play differs a little: the zero refund, the table limits, the start-up)."""
    if not math.isfinite(speed) or analysis.long_analysis(exact.predicted_states(
            run.base_unit, run.initial_balance, run.goal, run.max_loss)):
        return
    mean = exact.summary(exact.analyse(run.base_unit, run.initial_balance, run.goal, run.max_loss))
    table_seconds = info.timing.startup + mean["expected_spins"] * info.timing.round_length
    if table_seconds / speed > LONG_RUN_SECONDS:
        print(f"play: a run of these amounts lasts {'at least ' if not mean['resolved'] else ''}"
              f"{mean['expected_spins']:,.0f} spins on average, about {hms(table_seconds)} of table time: "
              f"{hms(table_seconds / speed)} at --speed {speed:g} ('--speed max' does not wait)",
              file=out or sys.stderr, flush=True)


def replayed(args, settings):
    """`args` with the stored run's table, amounts, seed and versions, and its clock start."""
    stored = Records(settings.db_path).run(args.replay)
    missing = [k for k in ("seed", "max_loss", "table_name", "currency") if stored.get(k) is None]
    if missing:
        raise HostError(f"run {args.replay} was stored without {', '.join(missing)}: it cannot be played again")
    speed = stored["speed"] if stored["speed"] is not None and math.isfinite(stored["speed"]) else math.inf
    values = dict(casino=stored["casino"], table=stored["table_name"], currency=stored["currency"],
                  base_unit=stored["base_unit"], initial_balance=stored["initial_balance"], goal=stored["goal"],
                  max_loss=stored["max_loss"], seed=stored["seed"], to_addr=stored["to_addr"] or args.to_addr,
                  host_version=stored["host_version"] or args.host_version,
                  speed=args.speed if args.speed is not None else speed)
    check_same_table(stored, Catalogue.load(settings.catalogue_path) if settings.catalogue_path else Catalogue.builtin())
    return argparse.Namespace(**{**vars(args), **values}), stored["clock_start"]


def check_same_table(stored: dict, catalogue) -> None:
    """A replay plays the run again only at the table it was played at: the same catalogue entry."""
    try:
        now = _flat(dataclasses.asdict(catalogue.table(stored["casino"], stored["table_name"])))
    except HostError as exc:
        raise preflight.Refused(f"--catalogue: run {stored['id']} cannot be played again: {exc}", "--catalogue") from None
    try:
        then = _flat(json.loads(stored["table_json"]))
    except (TypeError, ValueError):  # a run from before the lab kept it, or a damaged cell
        then = None
    if then is None:
        print(f"play: run {stored['id']} was stored without its table's catalogue entry: it plays at the table "
              f"as the {catalogue.source} has it, which may not be the table it was played at", file=sys.stderr)
        return
    differ = [f"{key} {then.get(key, 'none')} then, {now.get(key, 'none')} now"
              for key in sorted(then.keys() | now.keys()) if then.get(key) != now.get(key)]
    if differ:
        raise preflight.Refused(
            f"--catalogue: run {stored['id']} was played at {stored['table_name']} of {stored['casino']} as another "
            f"catalogue has it ({'; '.join(differ)}): replay it with the catalogue it was played with", "--catalogue")


def _flat(value, prefix: str = "") -> dict:
    """{"timing.spin": 8.0, "max_bets": [...], ...}, lists as lists, for comparing entries."""
    if isinstance(value, dict):
        return {k: v for key, item in value.items() for k, v in _flat(item, f"{prefix}{key}.").items()}
    return {prefix[:-1]: list(value) if isinstance(value, (list, tuple)) else value}


def summary(outcome) -> dict:
    record = dict(zip(RECORD_FIELDS, outcome.record or ()))
    left = outcome.left
    start = record.get("initial_balance")
    money_change = round(outcome.ledger.balance - round(start, 2), 2) if isinstance(start, (int, float)) else None
    return dict(money_change=money_change, result=record.get("result"), balance=record.get("balance"),
                left_note=LEFT_NOTE if left else None,
                left_stake=left.staked if left else None,
                left_number=left.number if left else None, left_paid=left.paid if left else None,
                host_ledger=outcome.ledger.balance, spins=outcome.spins,
                total_time=record.get("total_time"), seed=outcome.seed, run_id=outcome.run_id,
                rescued=outcome.rescued and str(outcome.rescued),
                graph=outcome.graph_path and str(outcome.graph_path), email=outcome.email,
                unsent_email=outcome.unsent_email and str(outcome.unsent_email),
                replay=f"zarvell-lab play --replay {outcome.run_id}" if outcome.run_id is not None else None)


def print_summary(outcome, as_json: bool = False, columns=COLUMNS, chances=None, verbose: bool = False) -> None:
    values = {**summary(outcome), **(chances or {})}
    output.print_fields(values, columns, as_json)
    if verbose and not as_json:
        print()
        output.print_fields(values, texts.VERBOSE_COLUMNS)


def run_chances(run: LiveRun) -> dict:
    """What a run of these amounts at this table may expect, shown beside what this one got."""
    return exact.chances_of_run(run.base_unit, run.initial_balance, run.goal, run.max_loss, run.casino, run.table,
                                run.currency)


def run(args) -> int:
    if args.runs is not None:
        return run_batch(args)
    played = []
    try:
        outcome = live(args, on_start=played.append)
    except RunFailed as failed:
        # All that was kept, then the error in one line.
        print_summary(failed.outcome, args.json)
        if isinstance(failed.cause, KeyboardInterrupt):
            raise failed.cause from None
        raise
    print_summary(outcome, args.json, chances=run_chances(played[0]), verbose=args.verbose)
    return 0


def with_label_chances(values: dict) -> dict:
    """The batch's values for reading: each label's count beside its exact live chance."""
    chances = (values.get("live") or {}).get("chances")
    if not chances:
        return values
    return {**values, **{label: f"{values[label]:<6}exact live {chances[label]:.2f} %" for label in LABELS}}


BATCH_COLUMNS = [
    Column("played", "runs played"),
    Column("seeds", "wheel seeds"),
    Column("mean_money_change", label("mean_money_change"), _signed),
    Column("live", f"{label('expected_money_change')}, exact", lambda v: f"{v['expected_money_change']:+.2f}"),
    Column("goal_rate", label("goal_rate"), output.percent),
    Column("live", f"{label('chance_goal')}, exact", lambda v: texts.percent(v["chance_goal"])),
    Column("down_rate", label("down_rate"), output.percent),
    Column("live", f"{label('chance_down')}, exact", lambda v: texts.percent(v["chance_down"])),
    Column("live", label("expected_staked"), lambda v: f"{v['expected_staked']:.2f} per run"),
    *(Column(label_, label_) for label_ in LABELS),
    Column("win_rate", label("win_rate"), output.percent),
    Column("interval", "95 % interval", output.interval),
    Column("mean_profit", label("mean_profit"), _signed),
    Column("live", f"{label('expected_profit')}, exact", exact.profit_text),
    Column("left_runs", "runs ending with a stake left"),
    Column("mean_left_stake", "mean stake left on the table", output.amount),
    Column("live", "expected stake left, exact", lambda v: f"{v['expected_stake_left']:.2f}"),
    Column("mean_left_paid", "mean paid for it by the table", output.amount),
    Column("simulator_estimate", label("simulator_estimate"), lambda v: f"{v:.2f} % ({common.ESTIMATE_RUNS} simulated runs)"),
    Column("exact", label("simulator_exact"), exact.exact_text),
    Column("exact", label("simulator_profit"), exact.profit_text),
    Column("mean_spins", "mean spins per run", lambda v: f"{v:.2f}"),
    Column("chances", "simulator's chances"),
    Column("record", "record"),
    Column("rescued", "record kept in"),
    Column("mailbox", "e-mails"),
    Column("stopped", "stopped"),
]


# The proof of the batch's own figures: under --verbose, and in --json.
BATCH_PROOF_COLUMNS = [
    Column("money_standard_error", label("money_standard_error"), lambda v: f"{v:.2f}"),
]


def run_batch(args) -> int:
    zarvell = load_zarvell()
    first_seed = args.seed if args.seed is not None else secrets.randbelow(2**31)
    speed = math.inf if args.speed is None else args.speed
    session = common.open_session(args, settings=common.settings_from(args, headless=True))
    run = LiveRun(casino=args.casino, table=args.table, currency=args.currency, base_unit=args.base_unit,
                  initial_balance=args.initial_balance, goal=args.goal, max_loss=args.max_loss,
                  to_addr=args.to_addr, version=args.host_version)
    # Ctrl-C, SIGTERM or SIGHUP stops the play (play_batch lets it), the exact chances and the
    # estimate, never the summary of the runs played.
    with Shield() as shield:
        with progress(args.runs, "live runs", "runs", enabled=args.progress) as advance:
            batch = play_batch(zarvell, session, run, args.runs, first_seed, speed, on_run=lambda _: advance())
        if batch.played:
            values = batch_summary(batch, zarvell, session, shield, common.strategy_words(args))
            if args.json:
                output.print_fields(values, BATCH_COLUMNS + BATCH_PROOF_COLUMNS, as_json=True)
            else:
                output.print_fields(with_label_chances(values), BATCH_COLUMNS)
            if args.verbose and not args.json:
                print()
                output.print_fields(values, BATCH_PROOF_COLUMNS + texts.VERBOSE_COLUMNS)
        elif batch.rescued is not None:
            print(f"record kept in  {batch.rescued}")
        sys.stdout.flush()
    if batch.error is not None:
        raise batch.error
    if not batch.played:
        print("zarvell-lab: interrupted before the first run ended", file=sys.stderr)
    return shield.exit_code if batch.interrupted or shield.interrupted else 0


def batch_summary(batch, zarvell, session, shield: Shield | None = None, words=None) -> dict:
    """The batch's figures; what the simulator expects of such runs unless Ctrl-C stops its
    computation (through `shield`), which the summary then says."""
    run = batch.run
    extra = {}
    words = words or contextlib.redirect_stdout(sys.stderr)  # the strategy's progress line
    try:
        with shield.allowed() if shield is not None else contextlib.nullcontext():
            extra.update(exact.chances_of_run(run.base_unit, run.initial_balance, run.goal, run.max_loss,
                                              run.casino, run.table, run.currency, long_ok=True))
            common.seed_global_random(batch.first_seed)
            with words:
                extra["simulator_estimate"] = zarvell.Zarvell_Percentage(run.base_unit, run.initial_balance, run.goal,
                                                               run.max_loss)
    except KeyboardInterrupt:
        extra["chances"] = "interrupted: not computed"
    low, high = batch.win_interval
    first, last = batch.seeds
    stopped = None
    if batch.interrupted:
        stopped = "interrupted: the runs played so far are recorded"
    elif batch.error is not None:
        stopped = "by the error below: the runs played so far are kept"
    return dict(
        played=f"{batch.played} of {batch.asked}" if batch.played < batch.asked else batch.played,
        seeds=f"{first} to {last}" if last != first else first,
        **batch.counts,
        win_rate=100 * batch.win_rate, interval=(100 * low, 100 * high),
        **extra,
        mean_profit=round(batch.mean_profit, 2), left_runs=batch.left_runs,
        mean_left_stake=round(batch.mean_left_stake, 2), mean_left_paid=round(batch.mean_left_paid, 2),
        mean_money_change=round(batch.mean_money_change, 2), money_standard_error=batch.money_standard_error,
        mean_spins=batch.mean_spins,
        goal_rate=100 * batch.goal_rate, down_rate=100 * batch.down_rate,
        record=f"batch {batch.batch_id} in {session.records.path}" + (
            f" ({batch.stored} of the runs)" if batch.stored < batch.played else ""),
        rescued=batch.rescued and str(batch.rescued),
        mailbox=batch.mailbox and str(batch.mailbox),
        stopped=stopped,
    )
