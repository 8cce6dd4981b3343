"""The page's jobs, each in a worker thread: estimate, base-unit search and exact analysis here (live run: live_job).

A job publishes what the page shows as plain values (`view`), which the
event stream reads while the job runs. A job goes on when nobody watches:
closing the tab stops nothing, and a live run's record lands in the records.
"""

from __future__ import annotations

import threading
import time

from .. import analysis, exact
from .._exact import ESTIMATE_RUNS  # the simulated runs of one Zarvell_Percentage
from ..host import corvane
from ..host.errors import HostError
from . import binding
from .lab import Lab, Refused

MAX_BARS = 400  # of a distribution the page draws; more are merged into wider bars


class HostStopped(HostError):
    """A host operation refused because the page stopped the job."""


class JobStopped(Exception):
    """Raised into the strategy from our progress hook when the page stops a job."""


class Failed(Exception):
    """A job that failed with part of its result kept (a live run recorded, its e-mail not sent)."""

    def __init__(self, message: str, result: dict):
        super().__init__(message)
        self.result = result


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
        self.alive = True  # the worker thread has not returned yet

    # Run in the worker thread

    def work(self) -> dict:
        raise NotImplementedError

    def stopped_note(self) -> str:
        return "Stopped from the page."

    def _thread_main(self) -> None:
        try:
            # Stop reaches into every exact analysis the job runs, in every phase of its native call.
            with exact.cancellable(self.check_stop):
                result = self.work()
        except (JobStopped, HostStopped):
            self._finish("stopped", note=self.stopped_note())
        except Failed as exc:
            self._finish("failed", result=exc.result, error=str(exc))
        except Exception as exc:  # the page shows it; the server goes on
            self._finish("failed", error=_describe(exc))
        else:
            self._finish("done", result=result)
        finally:
            self.cleanup()
            self.alive = False

    def _finish(self, state, result=None, error=None, note=None) -> None:
        with self._lock:
            if self.state != "running":
                return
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
        # The job keeps its slot until its thread has returned: work that went on after Stop
        # would otherwise run beside the jobs started in its place.
        self.stop_requested.set()
        return "stopping"

    def summary(self) -> dict:
        """The job in a few fields, for the list of jobs."""
        return dict(id=self.id, kind=self.kind, state=self.state, params=self.params, stoppable=self.stoppable,
                    progress=dict(done=self.done, total=self.total))

    def view(self, cursor: dict | None = None) -> tuple[dict, dict]:
        """What the page shows, with lists from `cursor` on; and the cursor after them."""
        data = self.summary()
        state = data["state"]
        if state != "running":
            data.update(result=self.result, error=self.error, note=self.note)
        return data, dict(cursor or {})

    def check_stop(self) -> None:
        if self.stop_requested.is_set():
            raise JobStopped(f"{self.kind} stopped from the page")

    def step_done(self) -> None:
        """One more of the `total` steps done; Stop is looked for before the next."""
        self.done += 1
        if self.done < self.total:
            self.check_stop()


class _Counted:
    """The published simulator, counting runs for the progress bar and ending the job when stopped."""

    def __init__(self, job: Job, simulator):
        self.job, self.simulator = job, simulator

    def __call__(self, *args):
        self.job.check_stop()
        label = self.simulator(*args)
        self.job.done += 1
        return label


class StopChecked:
    """The host as an estimate or a search sees it: every call the module makes first looks for Stop.

    A run of tiny stakes can take any number of steps between two simulated
    runs; the multiplier it asks the host for at each one ends it on Stop.
    """

    def __init__(self, job: Job, host=corvane):
        self._job, self._host = job, host

    def __getattr__(self, name):
        operation = getattr(self._host, name)
        if not callable(operation):
            return operation
        job = self._job

        def checked(*args, **kwargs):
            job.check_stop()
            return operation(*args, **kwargs)

        self.__dict__[name] = checked
        return checked


def offline_names(job: Job, lab: Lab) -> dict:
    """What an estimate or a search binds for its thread: the counted simulator, the stop-checked host."""
    return dict(Zarvell_Simulator=_Counted(job, lab.simulator), Corvane=StopChecked(job))


def bounded_bars(balances, limit: int = MAX_BARS) -> list[list]:
    """A distribution's (balance, chance) pairs, at most `limit` of them: neighbours merged in equal runs,
    each at its chance-weighted mean balance."""
    pairs = [list(b) for b in balances]
    if len(pairs) <= limit:
        return pairs
    size = -(-len(pairs) // limit)
    merged = []
    for at in range(0, len(pairs), size):
        group = pairs[at:at + size]
        chance = sum(c for _, c in group)
        middle = sum(b * c for b, c in group) / chance if chance else sum(b for b, _ in group) / len(group)
        merged.append([middle, chance])
    return merged


class EstimateJob(Job):
    kind = "estimate"

    def work(self) -> dict:
        p = self.params
        amounts = (p["base_unit"], p["initial_balance"], p["goal"], p["max_loss"])
        self.total = ESTIMATE_RUNS
        with self.lab.session(), binding.names(**offline_names(self, self.lab)):
            found = analysis.estimate(self.lab.zarvell, *amounts)
        # The page has called the module's estimate `percent`.
        return dict(percent=found.pop("simulator_estimate"), **found)

    def stopped_note(self) -> str:
        return f"Stopped from the page after {self.done} of {self.total} simulated runs: no percentage."


class SearchJob(Job):
    kind = "search"

    def work(self) -> dict:
        p = self.params
        amounts = (p["initial_balance"], p["goal"], p["max_loss"])
        with self.lab.session():
            candidates = corvane.get_base_units(p["casino"], p["table"], p["currency"])
            self.total = ESTIMATE_RUNS * sum(analysis.eligible(u, *amounts) for u in candidates)
            with binding.names(**offline_names(self, self.lab)):
                # Each candidate's money at this table beside the simulator's chance the module chose by.
                found = analysis.search(binding.ModuleView(self.lab.zarvell), p["casino"], p["table"],
                                        p["currency"], *amounts)
        # The page has called the module's estimate of its choice `percent`.
        return dict(candidates=found.pop("candidates"), base_unit=found.pop("base_unit"),
                    percent=found.pop("simulator_estimate"), **found)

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
            # Beside the simulator's chance, the run's own at this table (where its chips make the stakes).
            for row in analysis.exact_grid(dict(amounts, base_unit=p["base_unit"]), "base_unit", units, p["casino"],
                                           p["table"], p["currency"]):
                rows.append({"base_unit": row["base_unit"], "offered": row["base_unit"] in candidates, **row})
                self.step_done()
        return dict(entered=rows[0], rows=sorted(rows, key=lambda r: r["base_unit"]))

    def stopped_note(self) -> str:
        return f"Stopped from the page after {self.done} of {self.total} base units."


# What the outcomes hold that the page does not draw: the money at the table is the answer's.
_OUTCOMES_NOT_SHOWN = ("money_changes", "expected_time")


class OutcomesJob(Job):
    """What live play at the table makes of the entered amounts, beside the simulator: each label's
    chance, the expected profit and the distribution of the final balance, all exact."""

    kind = "outcomes"

    def work(self) -> dict:
        p = self.params
        amounts = (p["base_unit"], p["initial_balance"], p["goal"], p["max_loss"])
        self.total = 2
        with self.lab.session():
            found = analysis.outcomes(*amounts, p["casino"], p["table"], analysed=self.step_done)
        # The page draws the final balances, as bars it can draw, and calls the simulator's part `simulator`.
        return dict(live=dict({k: v for k, v in found["live"].items() if k not in _OUTCOMES_NOT_SHOWN},
                              balances=bounded_bars(found["live"]["balances"])),
                    simulator=dict(found["exact"], balances=bounded_bars(found["exact"]["balances"])))

    def stopped_note(self) -> str:
        return f"Stopped from the page after {self.done} of {self.total} analyses."


def _describe(exc: Exception) -> str:
    text = " ".join(str(exc).split())
    if isinstance(exc, HostError) and text:
        return text
    return f"{text} ({type(exc).__name__})" if text else type(exc).__name__
