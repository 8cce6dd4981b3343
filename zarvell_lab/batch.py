"""Many live runs of the strategy on the simulated table, as one recorded batch."""

from __future__ import annotations

import contextlib
import dataclasses
import math
import secrets
import statistics
import tempfile
from collections import Counter
from dataclasses import dataclass, field
from pathlib import Path

from .host.clock import VirtualClock
from .host.errors import HostError
from .host.session import HostSession
from . import preflight
from .interrupts import Shield
from .live import LiveOutcome, LiveRun, RunFailed, play, rescue_file
from .stats import wilson_interval
from .exact import LIVE_LABELS as LABELS


def run_seed(first_seed: int, index: int) -> int:
    """The wheel's seed of run `index`: `play --seed` with it replays that run alone."""
    return first_seed + index


@dataclass(frozen=True)
class BatchRun:
    index: int
    seed: int
    run_id: int | None
    label: str
    balance: float
    ledger: float
    left_stake: float
    left_paid: float
    spins: int

    @classmethod
    def of(cls, index: int, seed: int, outcome: LiveOutcome) -> BatchRun:
        left = outcome.left
        return cls(index, seed, outcome.run_id, outcome.label, outcome.balance, outcome.ledger.balance,
                   left.staked if left else 0.0, left.paid if left else 0.0, outcome.spins)


@dataclass
class Batch:
    """The runs of a batch, in the order played, and what they add up to."""

    run: LiveRun
    asked: int
    first_seed: int
    batch_id: int | None = None
    runs: list[BatchRun] = field(default_factory=list)
    interrupted: bool = False
    mailbox: Path | None = None
    # What stopped the batch before its end, other than an interrupt; raised after the summary.
    error: Exception | None = None
    rescued: Path | None = None  # a run the database did not take

    @property
    def played(self) -> int:
        return len(self.runs)

    @property
    def stored(self) -> int:
        """The runs in the database; the others are in the rescue file."""
        return sum(r.run_id is not None for r in self.runs)

    @property
    def counts(self) -> dict[str, int]:
        seen = Counter(r.label for r in self.runs)
        return {label: seen.get(label, 0) for label in LABELS}

    @property
    def win_rate(self) -> float:
        return self.counts["Won"] / self.played

    @property
    def win_interval(self) -> tuple[float, float]:
        return wilson_interval(self.counts["Won"], self.played)

    def _mean(self, values) -> float:
        return statistics.fmean(values) if self.runs else math.nan

    @property
    def mean_profit(self) -> float:
        """By the strategy's own balance, in which a stake left on the table counts as spent."""
        return self._mean(r.balance - round(self.run.initial_balance, 2) for r in self.runs)

    @property
    def mean_money_change(self) -> float:
        """By the table's ledger, which holds what the table paid for the stakes left on it."""
        return self._mean(r.ledger - round(self.run.initial_balance, 2) for r in self.runs)

    @property
    def money_standard_error(self) -> float:
        """Of the mean money change at the table: the runs' spread over the root of their count."""
        if len(self.runs) < 2:
            return math.nan
        start = round(self.run.initial_balance, 2)
        return statistics.stdev(r.ledger - start for r in self.runs) / math.sqrt(len(self.runs))

    @property
    def goal_rate(self) -> float:
        """How often the money at the table ended at least the goal above where it started."""
        target = round(self.run.initial_balance, 2) + round(self.run.goal, 2)
        return self._mean(float(r.ledger >= target - 0.005) for r in self.runs)

    @property
    def down_rate(self) -> float:
        """How often the money at the table ended below where it started."""
        start = round(self.run.initial_balance, 2)
        return self._mean(float(r.ledger < start - 0.005) for r in self.runs)

    @property
    def left_runs(self) -> int:
        return sum(r.left_stake > 0 for r in self.runs)

    @property
    def mean_left_stake(self) -> float:
        return self._mean(r.left_stake for r in self.runs)

    @property
    def mean_left_paid(self) -> float:
        return self._mean(r.left_paid for r in self.runs)

    @property
    def mean_spins(self) -> float:
        return self._mean(r.spins for r in self.runs)

    @property
    def seeds(self) -> tuple[int, int]:
        return run_seed(self.first_seed, 0), run_seed(self.first_seed, max(self.played, 1) - 1)


def play_batch(zarvell, session: HostSession, run: LiveRun, count: int, first_seed: int,
               speed: float = math.inf, on_run=None) -> Batch:
    """Play `count` runs of `run`, run i on the wheel seeded `run_seed(first_seed, i)`.

    Each run has a table of its own on a fresh clock, so it plays exactly as
    `play` plays it alone with that seed. Each run goes into the database
    whole as soon as it has been played, and then its e-mail into the batch's
    mailbox file, so that a batch killed on the way keeps both. An interrupt
    (Ctrl-C, SIGTERM, SIGHUP) or an error stops the batch after the runs played
    so far, which are kept: in the database, and a run it did not take in a
    rescue file (`rescued`); the error is in `error`. `on_run(batch)` is called
    after each run. An interrupt stops only the play: storing a run and the
    batch's end are finished first, so that the records, the mailbox and
    `batch.runs` agree.
    """
    if count < 1:
        raise ValueError(f"a batch plays at least one run, not {count}")
    batch = Batch(run=run, asked=count, first_seed=first_seed)
    preflight.check_live_run(session, run)
    preflight.check_seed(run_seed(first_seed, count - 1))
    settings = dict(casino=run.casino, table=run.table, currency=run.currency, base_unit=run.base_unit,
                    initial_balance=run.initial_balance, goal=run.goal, max_loss=run.max_loss)
    with Shield() as shield, session.records.batch(count, first_seed, settings) as stored:
        batch.batch_id = stored.id
        mail = _BatchMail(batch, session.settings.outbox_dir)
        quiet_run = dataclasses.replace(run, live_stats=False)  # no graph for each of the runs
        try:
            for index in range(count):
                _play_one(zarvell, session, batch, quiet_run, stored, shield, mail, index, speed)
                if on_run is not None:
                    on_run(batch)
        except KeyboardInterrupt:
            batch.interrupted = True
        except Exception as exc:
            batch.error = exc
        finally:
            session.gathered_mail = None
            try:
                stored.finish()
            except HostError as exc:
                batch.error = batch.error or exc
            try:
                batch.mailbox = mail.close()
            except HostError as exc:
                batch.error = batch.error or exc
            batch.error = batch.error or mail.error
        batch.interrupted = batch.interrupted or shield.interrupted
    return batch


def _play_one(zarvell, session, batch: Batch, run: LiveRun, stored, shield: Shield, mail: _BatchMail, index: int,
              speed: float) -> None:
    seed = run_seed(batch.first_seed, index)
    session.seed = seed
    session.clock = VirtualClock(speed=speed)
    session.gathered_mail = []  # this run's e-mail
    outcome = None
    try:
        try:
            with shield.allowed():
                outcome = play(zarvell, session, run, checked=True)
        except RunFailed as failed:
            outcome = failed.outcome
            raise failed.cause from None
        stored.keep_run()
    except BaseException:
        stored.drop_run()
        # A run whose record the strategy made counts with the batch, e-mail or not: what of it
        # reached the database went with the run's transaction, so it is kept in a file.
        if outcome is not None and outcome.record is not None:
            batch.rescued = outcome.rescued or rescue_file(session, outcome)
            if batch.rescued is not None:
                batch.runs.append(BatchRun.of(index, seed, dataclasses.replace(outcome, run_id=None)))
                with contextlib.suppress(HostError):  # what stopped the run is the error to tell
                    mail.add(session.gathered_mail)
        raise
    batch.runs.append(BatchRun.of(index, seed, outcome))
    mail.add(session.gathered_mail)


class _BatchMail:
    """The batch's mailbox, each e-mail added as its run is kept: in the outbox, else in the
    temporary folder, under a name of its own there (never added to another batch's mailbox)."""

    def __init__(self, batch: Batch, outbox: Path):
        from .host.mail import Mailbox  # the e-mail stack: not for the commands that send none

        self._name = f"batch-{batch.batch_id}"
        self._box = Mailbox(outbox, self._name)
        self._moved = False
        self.error: HostError | None = None

    def add(self, messages) -> None:
        for msg in messages:
            try:
                self._box.add(msg)
            except HostError:
                self._move()
                self._box.add(msg)
                raise  # the batch stops, its e-mails whole in the other folder

    def close(self) -> Path | None:
        """The mailbox's path (None when no e-mail came); `error` says why it is not in the outbox."""
        try:
            return self._box.close()
        except HostError as exc:
            self._move()
            self._box.open()
            self.error = exc
            return self._box.close()

    def _move(self) -> None:
        """What the outbox took, into the temporary folder; there is nowhere else to go."""
        if self._moved:
            raise
        self._moved = True
        from .host.mail import Mailbox

        self._box = Mailbox(Path(tempfile.gettempdir()), f"{self._name}-{secrets.token_hex(4)}",
                            start=self._box.abandoned)
