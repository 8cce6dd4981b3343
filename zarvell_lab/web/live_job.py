"""A live run on the simulated table as a job of the page: its host guard, its graph, its feed."""

from __future__ import annotations

import contextlib
import dataclasses
import functools
import os
import threading
import types
from typing import TYPE_CHECKING

from .. import analysis
from ..host import corvane, plotvane
from ..host.clock import VirtualClock
from ..host.records import RECORD_FIELDS
from ..host.session import HostSession, bound
from ..host.timefmt import hms
from ..live import LiveRun, RunFailed, play
from . import binding
from .jobs import Failed, HostStopped, Job, Refused

if TYPE_CHECKING:
    from .lab import Lab

SIDE_EXACT_STATES = 200_000  # for the simulator's chance shown beside a live run
MAX_CURVE = 20_000  # points of the curve the page follows live; the record keeps all of them
SHOWN_NUMBERS = 50  # the table's latest numbers in a view


class RunStopped(HostStopped):
    """The host's answer to the first operation after Stop: it ends the live run as any host error does."""


class HostGuard:
    """The host as one live run sees it.

    Once the page has asked to stop, the next operation raises RunStopped, which
    ends the run as any host error does: no record, no e-mail. From the first
    operation of the report on, a stop is refused, so a run is either reported
    whole or not at all. The records are written under one lock, because the
    host files a run's curve lists with the next record saved.
    """

    REPORT_STARTS = "format_time"

    def __init__(self, job: LiveJob, host=corvane):
        self._job = job
        self._host = host
        self._operations: dict = {}
        self.holding_records = False

    def __getattr__(self, name):
        try:
            return self._operations[name]
        except KeyError:
            pass
        operation = getattr(self._host, name)
        if callable(operation):
            operation = functools.partial(self._call, name, operation)
        self._operations[name] = operation
        return operation

    def _call(self, name, operation, *args, **kwargs):
        job = self._job
        with job.stop_lock:
            if job.stop_requested.is_set() and not job.reporting:
                raise RunStopped(f"the run was stopped from the page; the host refused {name}")
            if name == self.REPORT_STARTS:
                job.reporting = True
        if name == "save_balance" and not self.holding_records:
            job.lab.records_lock.acquire()
            self.holding_records = True
        try:
            return operation(*args, **kwargs)
        finally:
            if name == "save_data":
                self.release()

    def release(self) -> None:
        if self.holding_records:
            self.holding_records = False
            self._job.lab.records_lock.release()


class FeedGraph(plotvane.LiveGraph):
    """The host's live graph (its PNG lands with the record), feeding the page's curve too."""

    def __init__(self, job: LiveJob, *args):
        super().__init__(*args)
        self._job = job

    def update_graph(self, strategy_name, spins, balances, stake):
        super().update_graph(strategy_name, spins, balances, stake)
        self._job.graph_update(spins, balances, stake)


class LiveJob(Job):
    kind = "live"

    def __init__(self, lab: Lab, params: dict):
        super().__init__(lab, params)
        self.table_key = (params["casino"], params["table"])
        self.stop_lock = threading.Lock()
        self.reporting = False
        self.curve: list[list] = []
        self.curve_cut = False  # the curve went past MAX_CURVE: the page takes the rest from the record
        self.stake = None
        self.simulator_exact = None
        self.live_exact = None
        self._graph_lists = None
        self._taken = 0
        # Its real-time waits end at once on Stop, so a slow run stops at its next host operation.
        self.clock = VirtualClock(speed=params["speed"], wait=self.stop_requested.wait)
        settings = dataclasses.replace(lab.settings, headless=True)
        self.host_session = HostSession(settings=settings, catalogue=lab.catalogue, clock=self.clock,
                                        seed=params.get("seed"))
        self.guard = HostGuard(self)

    def work(self) -> dict:
        p = self.params
        run = LiveRun(casino=p["casino"], table=p["table"], currency=p["currency"], base_unit=p["base_unit"],
                      initial_balance=p["initial_balance"], goal=p["goal"], max_loss=p["max_loss"],
                      to_addr=p["to_addr"], version=p.get("version", "lab"), live_stats=p["live_stats"])
        graphs = types.SimpleNamespace(LiveGraph=functools.partial(FeedGraph, self))
        # Beside the run: its own exact chances at this table, and the simulator's that the host shows.
        # A large chain gives bounds instead of holding up the run.
        amounts = (p["base_unit"], p["initial_balance"], p["goal"], p["max_loss"])
        if analysis.eligible(*amounts):
            self.simulator_exact = analysis.summary(analysis.analyse(*amounts, max_states=SIDE_EXACT_STATES))
            with bound(self.host_session):
                self.live_exact = analysis.live_summary(analysis.analyse_live(
                    *amounts, p["casino"], p["table"], max_states=SIDE_EXACT_STATES))
        # What the run can still expect after each spin, from one analysis of its chain.
        with bound(self.host_session):
            self.host_session.ahead = analysis.follow_run(run)
        with bound(self.host_session), binding.names(Corvane=self.guard, Plotvane=graphs):
            try:
                outcome = play(binding.ModuleView(self.lab.zarvell), self.host_session, run)
            except RunFailed as failed:
                raise self._failure(failed) from None
        return self._report(outcome)

    def _report(self, outcome) -> dict:
        record = dict(zip(RECORD_FIELDS, outcome.record or ()))
        left = outcome.left
        return dict(record=record, run_id=outcome.run_id, host_ledger=outcome.ledger.balance,
                    spins=outcome.spins, email=self._within_data(outcome.email),
                    left=dict(staked=left.staked, paid=left.paid, number=left.number) if left else None)

    def _failure(self, failed: RunFailed) -> Exception:
        """What the page is told of a run that ended in an error, and what is left of it on disk."""
        outcome = failed.outcome
        if outcome.run_id is not None:
            kept = (f"; the report is kept in the outbox as {self._within_data(str(outcome.unsent_email))}"
                    if outcome.unsent_email else "")
            return Failed(f"The run is recorded as #{outcome.run_id}, but {failed}{kept}.", self._report(outcome))
        if outcome.rescued is not None:
            return Failed(f"The records could not take the run ({failed}); it is kept in "
                          f"{self._within_data(str(outcome.rescued))}.", self._report(outcome))
        # Nothing of the run is kept, so neither is the graph the host drew of it.
        if outcome.graph_path is not None:
            with contextlib.suppress(OSError):
                outcome.graph_path.unlink()
        if isinstance(failed.cause, HostStopped):
            return failed.cause  # a stop from the page, not a failure
        return failed

    def _within_data(self, where: str | None) -> str | None:
        """An outbox file as a path in the data folder; an SMTP receipt as it is."""
        data_dir = str(self.lab.settings.data_dir)
        if where and where.startswith(data_dir + os.sep):
            return where[len(data_dir) + 1:]
        return where

    def cleanup(self) -> None:
        self.guard.release()
        self.lab.release_table(self.table_key)

    def stopped_note(self) -> str:
        return ("The run was stopped: the host ended it at its next operation, "
                "so no report was made (no record saved, no e-mail sent).")

    def request_stop(self) -> str:
        with self.stop_lock:
            if self.state == "running" and self.reporting:
                raise Refused("the run is already making its report; it can no longer be stopped")
            return super().request_stop()

    def graph_update(self, spins, balances, stake) -> None:
        # The graph gets its own one-point lists first, then the run's lists, which only grow.
        if spins is not self._graph_lists:
            self._graph_lists, self._taken = spins, 0
        room = MAX_CURVE - len(self.curve)
        new = [[x, y] for x, y in zip(spins[self._taken:self._taken + room], balances[self._taken:])]
        self.curve_cut = self.curve_cut or len(spins) - self._taken > room
        self._taken = len(spins)
        self.curve.extend(new)
        self.stake = stake

    def view(self, cursor=None):
        data, cursor = super().view(cursor)
        sim = self.host_session.current_table()
        curve_at = cursor.get("curve", 0)
        points = self.curve[curve_at:]
        cursor["curve"] = curve_at + len(points)
        events = self.host_session.events
        said_at = cursor.get("said", 0)
        said = events[said_at:]
        cursor["said"] = said_at + len(said)
        data.update(points=points, said=said, stake=self.stake, reporting=self.reporting,
                    simulator_exact=self.simulator_exact, live_exact=self.live_exact, curve_cut=self.curve_cut)
        follow = self.host_session.ahead
        if follow is not None:
            # [spins, chance of the goal, money expected at the end, its 5 % and 95 % points] after each spin.
            known = len(follow.history)
            ahead_at = min(cursor.get("ahead", 0), known)
            data["ahead"] = [[a.spins, a.chance_goal, a.expected_money, a.low, a.high]
                             for a in follow.history[ahead_at:known]]
            cursor["ahead"] = known
            now = follow.now
            data["ahead_now"] = now.as_dict() if now is not None else None
        if sim is not None:
            spun = len(sim.history)
            seen = min(cursor.get("numbers", 0), spun)
            numbers = sim.history[max(seen, spun - SHOWN_NUMBERS):spun]
            cursor["numbers"] = spun
            data["table"] = dict(phase=sim.phase.value, round=sim.round + 1, spins=sim.reported_spins,
                                 numbers=numbers, table_time=hms(self.clock.time() - sim.opened_at),
                                 ledger=sim.ledger.balance)
        return data, cursor
