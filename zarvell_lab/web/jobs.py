"""The page's jobs: estimate, base-unit search, exact analysis and live run, each in a worker thread.

A job publishes what the page shows as plain values (`view`), which the
event stream reads while the job runs. A job goes on when nobody watches:
closing the tab stops nothing, and a live run's record lands in the records.
"""

from __future__ import annotations

import dataclasses
import functools
import itertools
import threading
import time
import types
from collections import OrderedDict

from ..commands import exact as exact_cmd
from ..host import corvane, plotvane
from ..host.catalogue import Catalogue
from ..host.clock import VirtualClock
from ..host.errors import HostError
from ..host.records import RECORD_FIELDS
from ..host.session import HostSession, bound
from ..host.settings import Settings
from ..host.timefmt import hms
from ..live import LiveRun, play
from ..stats import percent_interval
from . import binding

ESTIMATE_RUNS = 10000  # the simulated runs of one Zarvell_Percentage
MAX_RUNNING = 8  # jobs at once; each holds a thread and the interpreter's time
KEPT_FINISHED = 50
SIDE_EXACT_STATES = 200_000  # for the simulator's chance shown beside a live run


class Refused(Exception):
    """A job that cannot start now; the page shows the text."""


class JobStopped(Exception):
    """Raised into the strategy from our progress hook when the page stops a job."""


class RunStopped(HostError):
    """The host's answer to the first operation after Stop: it ends the live run as any host error does."""


class Job:
    kind = "job"
    stoppable = True

    def __init__(self, lab: Lab, params: dict):
        self.lab = lab
        self.params = params
        self.id = 0
        self.state = "running"
        self.result: dict | None = None
        self.error: str | None = None
        self.note: str | None = None
        self.done = 0
        self.total: int | None = None
        self.started = time.time()
        self.finished: float | None = None
        self.stop_requested = threading.Event()
        self._lock = threading.Lock()

    # Run in the worker thread

    def work(self) -> dict:
        raise NotImplementedError

    def stopped_note(self) -> str:
        return "Stopped from the page."

    def _thread_main(self) -> None:
        try:
            result = self.work()
        except (JobStopped, RunStopped):
            self._finish("stopped", note=self.stopped_note())
        except Exception as exc:  # the page shows it; the server goes on
            self._finish("failed", error=_describe(exc))
        else:
            self._finish("done", result=result)
        finally:
            self.cleanup()

    def _finish(self, state, result=None, error=None, note=None) -> None:
        self.result, self.error, self.note = result, error, note
        self.finished = time.time()
        self.state = state  # last: a reader that sees the state sees the rest

    def cleanup(self) -> None:
        pass

    # Called from the server

    def request_stop(self) -> str:
        """Ask the job to stop; returns what the page says (raises Refused when it cannot)."""
        if self.state != "running":
            raise Refused(f"this {self.kind} has already ended ({self.state})")
        if not self.stoppable:
            raise Refused(f"the {self.kind} cannot be interrupted; it ends on its own")
        self.stop_requested.set()
        return "stopping"

    def view(self, cursor: dict | None = None) -> tuple[dict, dict]:
        """What the page shows, with lists from `cursor` on; and the cursor after them."""
        state = self.state
        data = dict(id=self.id, kind=self.kind, state=state, params=self.params, stoppable=self.stoppable,
                    progress=dict(done=self.done, total=self.total))
        if state != "running":
            data.update(result=self.result, error=self.error, note=self.note)
        return data, dict(cursor or {})

    def check_stop(self) -> None:
        if self.stop_requested.is_set():
            raise JobStopped(f"{self.kind} stopped from the page")


class _Counted:
    """The published simulator, counting runs for the progress bar and ending the job when stopped."""

    def __init__(self, job: Job, simulator):
        self.job, self.simulator = job, simulator

    def __call__(self, *args):
        self.job.check_stop()
        label = self.simulator(*args)
        self.job.done += 1
        return label


class EstimateJob(Job):
    kind = "estimate"

    def work(self) -> dict:
        p = self.params
        amounts = (p["base_unit"], p["initial_balance"], p["goal"], p["max_loss"])
        self.total = ESTIMATE_RUNS
        with self.lab.session(), binding.names(Zarvell_Simulator=_Counted(self, self.lab.simulator)):
            percent = self.lab.zarvell.Zarvell_Percentage(*amounts)
        interval = percent_interval(percent, ESTIMATE_RUNS)
        return dict(percent=percent, interval=interval, runs=ESTIMATE_RUNS,
                    **exact_cmd.beside_estimate(*amounts, percent, interval, ESTIMATE_RUNS))

    def stopped_note(self) -> str:
        return f"Stopped from the page after {self.done} of {self.total} simulated runs: no percentage."


class SearchJob(Job):
    kind = "search"

    def work(self) -> dict:
        p = self.params
        amounts = (p["initial_balance"], p["goal"], p["max_loss"])
        with self.lab.session():
            candidates = corvane.get_base_units(p["casino"], p["table"], p["currency"])
            self.total = ESTIMATE_RUNS * sum(exact_cmd.eligible(u, *amounts) for u in candidates)
            with binding.names(Zarvell_Simulator=_Counted(self, self.lab.simulator)):
                base_unit, percent = self.lab.zarvell.Zarvell_Optimal_Base_Unit(
                    p["casino"], p["table"], p["currency"], *amounts)
        return dict(candidates=candidates, base_unit=base_unit, percent=percent,
                    interval=percent_interval(percent, ESTIMATE_RUNS),
                    **exact_cmd.beside_search(candidates, *amounts, base_unit))

    def stopped_note(self) -> str:
        return f"Stopped from the page after {self.done} of {self.total} simulated runs: no base unit."


class ExactJob(Job):
    """The exact chance for the entered amounts and for each base unit the table offers."""

    kind = "exact"

    def work(self) -> dict:
        p = self.params
        amounts = dict(initial_balance=p["initial_balance"], goal=p["goal"], max_loss=p["max_loss"])
        with self.lab.session():
            candidates = corvane.get_base_units(p["casino"], p["table"], p["currency"])
        units = list(dict.fromkeys([p["base_unit"], *candidates]))
        self.total = len(units)
        rows = []
        for unit in units:
            # One analysis is one native call; a stop takes effect between them.
            self.check_stop()
            eligible = exact_cmd.eligible(unit, **amounts)
            rows.append(dict(base_unit=unit, offered=unit in candidates,
                             exact=exact_cmd.summary(exact_cmd.analyse(unit, **amounts)) if eligible else None))
            self.done += 1
        return dict(entered=rows[0], rows=sorted(rows, key=lambda r: r["base_unit"]))

    def stopped_note(self) -> str:
        return f"Stopped from the page after {self.done} of {self.total} base units."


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
        self.stake = None
        self.simulator_exact = None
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
        # Beside the run: the simulator's exact chance for the same amounts (live play differs in its
        # table limits, zero refund and stop test, so this is a guide, not the run's own chance).
        # A large chain gives bounds instead of holding up the run.
        if exact_cmd.eligible(p["base_unit"], p["initial_balance"], p["goal"], p["max_loss"]):
            self.simulator_exact = exact_cmd.summary(exact_cmd.analyse(
                p["base_unit"], p["initial_balance"], p["goal"], p["max_loss"], max_states=SIDE_EXACT_STATES))
        with bound(self.host_session), binding.names(Corvane=self.guard, Plotvane=graphs):
            outcome = play(binding.ModuleView(self.lab.zarvell), self.host_session, run)
        record = dict(zip(RECORD_FIELDS, outcome.record or ()))
        return dict(record=record, run_id=outcome.run_id, host_ledger=outcome.ledger.balance,
                    spins=outcome.spins, email=outcome.email)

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
        new = [[x, y] for x, y in zip(spins[self._taken:], balances[self._taken:])]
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
                    simulator_exact=self.simulator_exact)
        if sim is not None:
            history = sim.history
            seen = cursor.get("numbers", 0)
            numbers = history[seen:]
            cursor["numbers"] = seen + len(numbers)
            data["table"] = dict(phase=sim.phase.value, round=sim.round + 1, spins=seen + len(numbers),
                                 numbers=numbers[-50:], table_time=hms(self.clock.time() - sim.opened_at),
                                 ledger=sim.ledger.balance)
        return data, cursor


class Lab:
    """What the server's jobs share: the strategy module, the host's settings and catalogue, the jobs."""

    def __init__(self, zarvell, settings: Settings, catalogue: Catalogue):
        self.zarvell = zarvell
        self.simulator = binding.ModuleView(zarvell).Zarvell_Simulator
        self.settings = settings
        self.catalogue = catalogue
        self.records_lock = threading.Lock()
        self.process_session = HostSession(settings=settings, catalogue=catalogue)
        self._jobs: OrderedDict[int, Job] = OrderedDict()
        self._ids = itertools.count(1)
        self._lock = threading.Lock()
        self._tables_playing: dict[tuple, int] = {}

    def session(self):
        """A thread's binding of the server's own host session (estimates and searches)."""
        return bound(self.process_session)

    def start(self, job_class, params: dict) -> Job:
        with self._lock:
            running = sum(j.state == "running" for j in self._jobs.values())
            if running >= MAX_RUNNING:
                raise Refused(f"{running} jobs are running, the most this server runs at once; "
                              "stop one or wait for one to end")
            job = job_class(self, params)
            if isinstance(job, LiveJob):
                playing = self._tables_playing.get(job.table_key)
                if playing is not None:
                    casino, table = job.table_key
                    raise Refused(f"a live run is already playing at {table} ({casino}): job {playing}. "
                                  "One live run per table at a time; stop it or wait for its report")
            job.id = next(self._ids)
            if isinstance(job, LiveJob):
                self._tables_playing[job.table_key] = job.id
            self._jobs[job.id] = job
            self._forget_old()
        threading.Thread(target=job._thread_main, name=f"zarvell-lab {job.kind} {job.id}", daemon=True).start()
        return job

    def release_table(self, key) -> None:
        with self._lock:
            self._tables_playing.pop(key, None)

    def job(self, job_id: int) -> Job | None:
        return self._jobs.get(job_id)

    def jobs(self) -> list[Job]:
        return list(self._jobs.values())

    def stop_all(self, wait: float = 5.0) -> int:
        running = [j for j in self.jobs() if j.state == "running" and j.stoppable]
        for job in running:
            job.stop_requested.set()
        deadline = time.monotonic() + wait
        while any(j.state == "running" for j in running) and time.monotonic() < deadline:
            time.sleep(0.05)
        return len(running)

    def _forget_old(self) -> None:
        finished = [i for i, j in self._jobs.items() if j.state != "running"]
        for job_id in finished[:max(0, len(finished) - KEPT_FINISHED)]:
            del self._jobs[job_id]


def _describe(exc: Exception) -> str:
    text = " ".join(str(exc).split())
    if isinstance(exc, HostError) and text:
        return text
    return f"{text} ({type(exc).__name__})" if text else type(exc).__name__
