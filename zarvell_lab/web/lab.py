"""What the server's jobs share, and the rules of starting them."""

from __future__ import annotations

import itertools
import threading
import time
from collections import OrderedDict

from ..host.catalogue import Catalogue
from ..host.session import HostSession, bound
from ..host.settings import Settings
from . import binding

MAX_RUNNING = 8  # jobs at once; each holds a thread and the interpreter's time
KEPT_FINISHED = 50


class Refused(Exception):
    """A job that cannot start now; the page shows the text."""


class KeptAnswers:
    """Answers kept once computed, the newest few: the page asks for the module's pass after every
    change, each time after the plain answer for the same amounts, and the same amounts come back as
    a player types and deletes. Keyed by the host functions they call too, so a host rebound
    meanwhile is asked again. What is kept is never changed afterwards: answers are only sent."""

    def __init__(self, size: int = 64):
        self._size = size
        self._kept: OrderedDict = OrderedDict()
        self._lock = threading.Lock()

    def get(self, key):
        with self._lock:
            if key not in self._kept:
                return None
            self._kept.move_to_end(key)
            return self._kept[key]

    def put(self, key, value) -> None:
        with self._lock:
            self._kept[key] = value
            self._kept.move_to_end(key)
            while len(self._kept) > self._size:
                self._kept.popitem(last=False)


class Lab:
    """What the server's jobs share: the strategy module, the host's settings and catalogue, the jobs.

    It sits below the jobs and the answers, which are handed it: it starts a job of any class it is
    given (web.jobs.Job) and knows of it only what every job has.
    """

    def __init__(self, zarvell, settings: Settings, catalogue: Catalogue):
        self.zarvell = zarvell
        self.simulator = binding.ModuleView(zarvell).Zarvell_Simulator
        self.settings = settings
        self.catalogue = catalogue
        self.records_lock = threading.Lock()
        self.process_session = HostSession(settings=settings, catalogue=catalogue)
        self._jobs: OrderedDict = OrderedDict()  # id -> web.jobs.Job
        self._ids = itertools.count(1)
        self._lock = threading.Lock()
        self._tables_playing: dict[tuple, int] = {}
        self.module_choices = KeptAnswers()  # the module's passes
        self.plain_answers = KeptAnswers()  # the answers without the module, which every pass begins with

    def session(self):
        """A thread's binding of the server's own host session (estimates and searches)."""
        return bound(self.process_session)

    def start(self, job_class, params: dict):
        with self._lock:
            # A job counts until its thread has returned, stopped or not.
            running = sum(j.alive for j in self._jobs.values())
            if running >= MAX_RUNNING:
                raise Refused(f"{running} jobs are running, the most this server runs at once; "
                              "stop one or wait for one to end")
            job = job_class(self, params)
            if job.table_key is not None:
                playing = self._tables_playing.get(job.table_key)
                if playing is not None:
                    casino, table = job.table_key
                    raise Refused(f"a live run is already playing at {table} ({casino}): job {playing}. "
                                  "One live run per table at a time; stop it or wait for its report")
            job.id = next(self._ids)
            if job.table_key is not None:
                self._tables_playing[job.table_key] = job.id
            self._jobs[job.id] = job
            self._forget_old()
        threading.Thread(target=job._thread_main, name=f"zarvell-lab {job.kind} {job.id}", daemon=True).start()
        return job

    def release_table(self, key) -> None:
        with self._lock:
            self._tables_playing.pop(key, None)

    def job(self, job_id: int):
        return self._jobs.get(job_id)

    def jobs(self) -> list:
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
        finished = [i for i, j in self._jobs.items() if j.state != "running" and not j.alive]
        for job_id in finished[:max(0, len(finished) - KEPT_FINISHED)]:
            del self._jobs[job_id]
