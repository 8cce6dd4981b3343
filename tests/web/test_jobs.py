"""Stopping jobs: a live run is reported whole or not at all; an estimate stops at any call to the host;
an exact analysis stops inside its native call; a stopped job holds its slot until its thread returns."""

import threading
import time
import types

import pytest

from support.fixtures import zarvell  # noqa: F401  (the strategy module on the reference host)
from zarvell_lab.host.catalogue import Catalogue
from zarvell_lab.host.settings import Settings
from zarvell_lab.web import binding, jobs
from zarvell_lab.web.jobs import EstimateJob, Job, JobStopped, Refused, StopChecked
from zarvell_lab.web.lab import MAX_RUNNING, Lab
from zarvell_lab.web.live_job import HostGuard, LiveJob, RunStopped

# The host operations of a run's last bet and its report, in the order the strategy calls them.
OPERATIONS = ["can_I_bet", "bet_time_closed", "format_time", "save_balance", "save_balance", "save_data",
              "send_email"]
REPORT_STARTS = OPERATIONS.index("format_time")


@pytest.fixture
def lab(tmp_path):
    """A lab without the module: the jobs here never call it."""
    return Lab(types.SimpleNamespace(Zarvell_Simulator=None), Settings.in_dir(tmp_path), Catalogue.builtin())


@pytest.fixture
def job(lab):
    job = LiveJob(lab, dict(casino="Aldermere Casino", table="French Roulette Taable", speed=float("inf")))
    job.called = []
    host = types.SimpleNamespace(**{name: (lambda name=name: job.called.append(name)) for name in OPERATIONS})
    job.guard = HostGuard(job, host=host)
    return job


@pytest.mark.parametrize("stop_at", range(len(OPERATIONS) + 1))
def test_stop_ends_the_run_at_the_next_operation_until_the_report_begins(job, stop_at):
    locked_while = []
    for index, name in enumerate(OPERATIONS):
        if index == stop_at:
            if index <= REPORT_STARTS:
                assert job.request_stop() == "stopping"
            else:
                with pytest.raises(Refused, match="already making its report"):
                    job.request_stop()
        if job.stop_requested.is_set():
            with pytest.raises(RunStopped, match=f"stopped from the page; the host refused {name}"):
                getattr(job.guard, name)()
            break
        getattr(job.guard, name)()
        locked_while.append(job.lab.records_lock.locked())
    stopped = stop_at <= REPORT_STARTS
    assert job.called == (OPERATIONS[:stop_at] if stopped else OPERATIONS)
    # The curve lists and the record that files them are written under the records lock, and only then.
    assert locked_while == [name in ("save_balance",) for name in job.called]
    job.guard.release()
    assert not job.lab.records_lock.locked()


class Stuck(Job):
    """A job inside one long call that never looks at Stop."""

    kind = "stuck"

    def work(self):
        self.params["release"].wait()
        return {}


def test_a_stopped_job_keeps_its_slot_until_its_thread_returns(lab):
    # Work that goes on after Stop holds its slot: otherwise the jobs started in its place run beside it.
    release = threading.Event()
    try:
        stuck = [lab.start(Stuck, dict(release=release)) for _ in range(MAX_RUNNING)]
        for job in stuck:
            assert job.request_stop() == "stopping"
        time.sleep(0.2)  # long enough for a slot that would be given back to be
        with pytest.raises(Refused, match=f"{MAX_RUNNING} jobs are running"):
            lab.start(Stuck, dict(release=release))
    finally:
        release.set()
    deadline = time.monotonic() + 60  # a job that never ends fails the test instead of hanging it
    for job in stuck:
        while job.alive and time.monotonic() < deadline:
            time.sleep(0.01)
        assert not job.alive
    # What a job that ignored Stop ends with is its own result; then its slot is free.
    assert {job.state for job in stuck} == {"done"}
    again = [lab.start(Stuck, dict(release=release)) for _ in range(MAX_RUNNING)]
    assert all(job.state in ("running", "done") for job in again)


# Amounts whose first analysis alone explores millions of states (seconds of native work).
HEAVY = dict(casino="Aldermere Casino", table="French Roulette Taable", currency="EUR", base_unit=0.5,
             initial_balance=100000, goal=50000, max_loss=50000)


class Watched:
    """A job counting its checks for Stop, which come from inside an analysis as it runs."""

    def check_stop(self):
        self.checks = getattr(self, "checks", 0) + 1
        super().check_stop()


WATCHED = {"exact": type("WatchedExact", (Watched, jobs.ExactJob), {}),
           "outcomes": type("WatchedOutcomes", (Watched, jobs.OutcomesJob), {})}


@pytest.mark.parametrize("kind", list(WATCHED))
def test_stop_ends_a_heavy_exact_job_inside_its_native_analysis(zarvell, tmp_path, kind):
    job_class = WATCHED[kind]
    lab = Lab(zarvell, Settings.in_dir(tmp_path), Catalogue.builtin())
    started = [lab.start(job_class, dict(HEAVY)) for _ in range(MAX_RUNNING)]
    with pytest.raises(Refused, match=f"{MAX_RUNNING} jobs are running"):
        lab.start(job_class, dict(HEAVY))
    deadline = time.monotonic() + 120
    # The analysis asks for the multipliers and checks for Stop as it goes: wait until each job is inside it.
    while any(getattr(job, "checks", 0) < 3 and job.state == "running" for job in started) and time.monotonic() < deadline:
        time.sleep(0.01)
    assert [(job.state, job.error) for job in started] == [("running", None)] * MAX_RUNNING
    for job in started:
        job.request_stop()
    for job in started:
        while job.alive and time.monotonic() < deadline:
            time.sleep(0.01)
    # Each thread has returned, so its native call has; the first analysis never finished.
    assert [(job.alive, job.state, job.done) for job in started] == [(False, "stopped", 0)] * MAX_RUNNING
    assert not [t for t in threading.enumerate() if t.name.startswith("zarvell-lab ")]
    done = threading.Event()
    done.set()
    assert lab.start(Stuck, dict(release=done)).id == MAX_RUNNING + 1  # the slots are free again


def test_every_call_an_estimate_makes_to_the_host_ends_it_on_stop(lab):
    job = EstimateJob(lab, {})
    calls = []
    host = StopChecked(job, host=types.SimpleNamespace(fibonacci=lambda step: calls.append(step) or 1, limit=3))
    assert host.fibonacci(4) == 1 and host.limit == 3
    job.stop_requested.set()
    with pytest.raises(JobStopped):
        host.fibonacci(5)
    assert calls == [4]


def test_a_live_run_whose_graph_a_full_disk_refuses_leaves_no_part_of_it(tmp_path, monkeypatch, request):
    """A disk that takes the file's name and none of its bytes, as a full one does."""
    import errno
    import os

    from matplotlib.figure import Figure

    from zarvell_lab.strategy import load_zarvell
    from zarvell_lab.web.jobs import Failed

    def full_disk(self, fname, *args, **kwargs):
        if isinstance(fname, (str, os.PathLike)):
            open(fname, "wb").close()
        raise OSError(errno.ENOSPC, "No space left on device")

    monkeypatch.setattr(Figure, "savefig", full_disk)
    zarvell = load_zarvell()
    binding.install(zarvell)  # as the server does: each job's thread binds the module's names
    request.addfinalizer(lambda: binding.uninstall(zarvell))
    lab = Lab(zarvell, Settings.in_dir(tmp_path, headless=True), Catalogue.builtin())
    job = LiveJob(lab, dict(casino="Aldermere Casino", table="French Roulette Taable", currency="EUR", base_unit=1.0,
                            initial_balance=100.0, goal=20.0, max_loss=50.0, to_addr="p@example.org",
                            speed=float("inf"), live_stats=True, seed=4))
    with pytest.raises(Failed, match="cannot write the graph .*No space left on device"):
        job.work()
    assert lab.process_session.records.count() == 1  # the run is recorded, and named as such
    assert list((tmp_path / "graphs").iterdir()) == []
