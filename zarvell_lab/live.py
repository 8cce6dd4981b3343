"""One live run of the strategy on the simulated table."""

from __future__ import annotations

import contextlib
from dataclasses import dataclass
from pathlib import Path

from .host.chips import fewest_chips
from .host.clock import datetime_class
from .host.errors import HostError
from .host.felt import Ledger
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
    left: LeftStake | None = None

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


def play(zarvell, session: HostSession, run: LiveRun) -> LiveOutcome:
    info = session.table_info(run.casino, run.table)
    if not run.base_unit > 0:
        raise HostError(f"the base unit must be positive, not {run.base_unit!r}: the run would never end")
    chips = info.currency(run.currency).chips
    try:
        fewest_chips(chips, round(run.base_unit, 2))
    except HostError as exc:
        raise HostError(f"base unit {run.base_unit} cannot be staked at {run.table}: {exc}") from None
    sim = session.open_table(run.casino, run.table, opening_balance=run.initial_balance)
    run_before = session.last_run_id
    clock = session.clock
    try:
        # The strategy paces itself with Zarvell.time; on our clock its sleeps are virtual.
        with rebound(zarvell, time=clock, datetime=datetime_class(clock)):
            zarvell.Zarvell_Strategy(run.casino, run.table, run.currency, run.base_unit,
                                     run.initial_balance, run.goal, run.max_loss, run.number,
                                     run.to_addr, run.version, run.live_stats)
    finally:
        if session.progress is not None:
            session.progress.finish()
    run_id = session.last_run_id if session.last_run_id != run_before else None
    spins = sim.reported_spins
    left = sim.settle_left_stake()
    if run_id is not None:
        session.records.settle_left(run_id, left.staked if left else 0.0, left.paid if left else 0.0,
                                    sim.ledger.balance)
    return LiveOutcome(
        run_id=run_id,
        record=session.records.run(run_id)["record"] if run_id is not None else None,
        ledger=sim.ledger,
        spins=spins,
        missed_spins=sim.missed_spins,
        graph_path=session.last_graph_path if run.live_stats else None,
        email=session.last_email,
        left=left,
    )
