"""The page's jobs, each in a worker thread: estimate, base-unit search and exact analysis here (live run: live_job).

A job publishes what the page shows as plain values (`view`), which the
event stream reads while the job runs. A job goes on when nobody watches:
closing the tab stops nothing, and a live run's record lands in the records.
"""

from __future__ import annotations

import threading
import time
from typing import TYPE_CHECKING

from .. import analysis as exact_cmd
from ..host import corvane
from ..host.errors import HostError
from ..stats import percent_interval
from . import binding

if TYPE_CHECKING:
    from .lab import Lab

from .._exact import ESTIMATE_RUNS  # noqa: E402  (the simulated runs of one Zarvell_Percentage)


class HostStopped(HostError):
    """A host operation refused because the page stopped the job."""


class Refused(Exception):
    """A job that cannot start now; the page shows the text."""


class JobStopped(Exception):
    """Raised into the strategy from our progress hook when the page stops a job."""


class Job:
    kind = "job"
    stoppable = True
    table_key: tuple | None = None  # the table a job plays at; one job per table at a time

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
        except (JobStopped, HostStopped):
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


class OutcomesJob(Job):
    """What live play at the table makes of the entered amounts, beside the simulator: each label's
    chance, the expected profit and the distribution of the final balance, all exact."""

    kind = "outcomes"

    def work(self) -> dict:
        p = self.params
        amounts = (p["base_unit"], p["initial_balance"], p["goal"], p["max_loss"])
        self.total = 2
        # Each analysis is one native call; a stop takes effect between them.
        with self.lab.session():
            live = exact_cmd.analyse_live(*amounts, p["casino"], p["table"])
        self.done = 1
        self.check_stop()
        simulated = exact_cmd.analyse(*amounts)
        self.done = 2
        return dict(live=dict(exact_cmd.live_summary(live), balances=[list(b) for b in live.balances]),
                    simulator=dict(exact_cmd.summary(simulated), balances=[list(b) for b in simulated.balances]))

    def stopped_note(self) -> str:
        return "Stopped from the page between the live and the simulator's analysis."


def _describe(exc: Exception) -> str:
    text = " ".join(str(exc).split())
    if isinstance(exc, HostError) and text:
        return text
    return f"{text} ({type(exc).__name__})" if text else type(exc).__name__
