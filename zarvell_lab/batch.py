"""Many live runs of the strategy on the simulated table, as one recorded batch."""

from __future__ import annotations

import dataclasses
import math
import statistics
from collections import Counter
from dataclasses import dataclass, field
from pathlib import Path

from .host.clock import VirtualClock
from .host.mail import write_mailbox
from .host.session import HostSession
from . import preflight
from .live import LiveOutcome, LiveRun, RunFailed, play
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

    @property
    def played(self) -> int:
        return len(self.runs)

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
    def mean_table_profit(self) -> float:
        """By the table's ledger, which holds what the table paid for the stakes left on it."""
        return self._mean(r.ledger - round(self.run.initial_balance, 2) for r in self.runs)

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
    `play` plays it alone with that seed. The records go into the database as
    one batch in one transaction, the e-mails into one mailbox file. An
    interrupt (Ctrl-C) stops the batch after the runs played so far, which are
    kept; `on_run(batch)` is called after each run.
    """
    if count < 1:
        raise ValueError(f"a batch plays at least one run, not {count}")
    batch = Batch(run=run, asked=count, first_seed=first_seed)
    # Once for all the runs: inside the batch's transaction the database's write lock is ours.
    preflight.check_live_run(session, run)
    settings = dict(casino=run.casino, table=run.table, currency=run.currency, base_unit=run.base_unit,
                    initial_balance=run.initial_balance, goal=run.goal, max_loss=run.max_loss)
    session.gathered_mail = []
    try:
        with session.records.batch(count, first_seed, settings) as batch.batch_id:
            for index in range(count):
                seed = run_seed(first_seed, index)
                session.seed = seed
                session.clock = VirtualClock(speed=speed)
                with session.records.batch_run():
                    try:
                        outcome = play(zarvell, session, dataclasses.replace(run, live_stats=False), checked=True)
                    except RunFailed as failed:
                        # The batch keeps the runs played before; an interrupt stops it as before.
                        raise failed.cause from None
                batch.runs.append(BatchRun.of(index, seed, outcome))
                if on_run is not None:
                    on_run(batch)
    except KeyboardInterrupt:
        batch.interrupted = True
    finally:
        mail, session.gathered_mail = session.gathered_mail, None
        if mail and batch.batch_id is not None:
            batch.mailbox = write_mailbox(mail[:batch.played], session.settings.outbox_dir,
                                          f"batch-{batch.batch_id}")
    return batch
