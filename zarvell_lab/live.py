"""One live run of the strategy on the simulated table."""

from __future__ import annotations

import contextlib
import functools
import itertools
import json
import tempfile
from dataclasses import dataclass
from datetime import datetime
from pathlib import Path

from . import preflight
from .host.errors import HostError
from .host.felt import Ledger
from .host.records import CURVE_FIELDS
from .host.session import HostSession
from .host.table import LeftStake


@dataclass
class LiveRun:
    casino: str
    table: str
    currency: str
    base_unit: float
    initial_balance: float
    goal: float
    max_loss: float
    to_addr: str
    version: str = "1"
    live_stats: bool = False
    number: object = None


@dataclass
class LiveOutcome:
    """How a live run ended, for the strategy and for the table.

    `record` is the strategy's own run record: its balance counts a stake it
    placed but never saw settled as spent. `left` is that stake, if any, and
    what the table paid for it when it spun it after the run; `ledger` is the
    table's account, that payment included. `spins` counts the spins whose
    end the table told the strategy, the spins its run settled.
    """

    run_id: int | None
    record: list | None
    ledger: Ledger
    spins: int
    missed_spins: int
    graph_path: Path | None
    email: str | None
    seed: object = None
    unsent_email: Path | None = None  # kept in the outbox when sending failed
    rescued: Path | None = None  # the record and curve, when the database could not take them
    left: LeftStake | None = None  # a stake left on the table, as the table settled it

    @property
    def label(self):
        return self.record[7] if self.record else None

    @property
    def balance(self):
        return self.record[6] if self.record else None

    @property
    def allowed_difference(self) -> float:
        """Each split dozen stake may be a cent off the amount the strategy deducts."""
        return 0.01 * self.ledger.split_dozen_rounds


class RunFailed(HostError):
    """A run that started and then failed; `outcome` holds all of it that was kept."""

    def __init__(self, cause: BaseException, outcome: LiveOutcome):
        text = " ".join(str(cause).split()) or type(cause).__name__
        super().__init__(text)
        self.cause = cause
        self.outcome = outcome


@contextlib.contextmanager
def rebound(module, **names):
    """Temporarily rebind names in a module's namespace."""
    missing = object()
    saved = {name: getattr(module, name, missing) for name in names}
    for name, value in names.items():
        setattr(module, name, value)
    try:
        yield module
    finally:
        for name, value in saved.items():
            if value is missing:
                delattr(module, name)
            else:
                setattr(module, name, value)


def play(zarvell, session: HostSession, run: LiveRun, checked: bool = False) -> LiveOutcome:
    """Play one run; checks what it can first (`preflight.Refused`, `preflight.NotReady`),
    unless the caller has (`checked`: a batch checks once for all its runs).

    A failure once the run has started raises `RunFailed`, whose outcome says
    what was kept: the record number, the unsent e-mail, the graph.
    """
    if not checked:
        preflight.check_live_run(session, run)
    sim = session.open_table(run.casino, run.table, opening_balance=run.initial_balance)
    clock = session.clock
    session.begin_run(casino=run.casino, table=run.table, currency=run.currency, base_unit=run.base_unit,
                      initial_balance=run.initial_balance, goal=run.goal, max_loss=run.max_loss,
                      to_addr=run.to_addr, host_version=run.version, seed=session.seed,
                      speed=getattr(clock, "speed", None), clock_start=getattr(clock, "start", None),
                      lab_version=lab_version())
    run_before = session.last_run_id
    failure = None
    try:
        # The strategy paces itself with Zarvell.time; on our clock its sleeps are virtual.
        with rebound(zarvell, time=clock, datetime=session.clock_datetime()):
            zarvell.Zarvell_Strategy(run.casino, run.table, run.currency, run.base_unit,
                                     run.initial_balance, run.goal, run.max_loss, run.number,
                                     run.to_addr, run.version, run.live_stats)
    except (Exception, KeyboardInterrupt) as exc:
        failure = exc
    finally:
        if session.progress is not None:
            session.progress.finish()
    run_id = session.last_run_id if session.last_run_id != run_before else None
    spins = sim.reported_spins
    left = sim.settle_left_stake() if failure is None else None
    record = session.last_record
    if run_id is not None and failure is None:
        try:
            session.records.settle_left(run_id, left.staked if left else 0.0, left.paid if left else 0.0,
                                        sim.ledger.balance)
            record = session.records.stored_record(run_id)
        except HostError as exc:
            failure = exc
    outcome = LiveOutcome(
        run_id=run_id,
        record=record,
        ledger=sim.ledger,
        spins=spins,
        missed_spins=sim.missed_spins,
        graph_path=None,
        email=session.last_email if failure is None else None,
        seed=session.seed,
        unsent_email=session.unsent_email,
        left=left,
    )
    if failure is not None:
        _keep_what_was_played(session, outcome)
    if run.live_stats:
        outcome.graph_path = session.last_graph_path
    if failure is not None:
        raise RunFailed(failure, outcome) from failure
    return outcome


def _keep_what_was_played(session: HostSession, outcome: LiveOutcome) -> None:
    """After a failure: the graph the strategy did not get to draw, and a record the
    database did not take, go to files."""
    graph = session.live_graph
    if graph is not None and graph.png_path is None:
        with contextlib.suppress(Exception):
            graph.save()
    if outcome.record is not None and outcome.run_id is None:
        outcome.rescued = rescue_file(session, outcome)


def rescue_file(session: HostSession, outcome: LiveOutcome) -> Path | None:
    """The record, the curve and the table's protocol as JSON: in the data folder, else
    in the temporary folder."""
    sim = session.current_table()
    data = dict(record=outcome.record, run=session.run_info, curve=dict(zip(CURVE_FIELDS, session.saved_lists)),
                protocol=sim.felt.protocol if sim is not None else None)
    text = json.dumps(data, default=str, indent=1)
    stem = f"unsaved-run-{datetime.now():%Y%m%d-%H%M%S}"
    for folder in (session.settings.data_dir, Path(tempfile.gettempdir())):
        try:
            folder.mkdir(parents=True, exist_ok=True)
            return _write_new(folder, stem, text)
        except OSError:
            continue
    return None


def _write_new(folder: Path, stem: str, text: str) -> Path:
    """`text` in a file of `folder` named after `stem` that did not exist before: never over another."""
    for n in itertools.count(1):
        path = folder / (f"{stem}.json" if n == 1 else f"{stem}-{n}.json")
        try:
            with open(path, "x", encoding="utf-8") as f:
                f.write(text)
        except FileExistsError:
            continue
        except BaseException:  # a full disk or a Ctrl-C mid-write: a part-written file is no record
            path.unlink(missing_ok=True)
            raise
        return path


@functools.cache
def lab_version() -> str:
    # Reading the installed metadata costs about a millisecond: a batch would pay it every run.
    from importlib.metadata import PackageNotFoundError, version

    try:
        return version("zarvell")
    except PackageNotFoundError:
        return "unknown"
