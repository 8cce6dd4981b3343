"""The host as a stopped live run sees it: a run is reported whole or not at all."""

import types

import pytest

from zarvell_lab.host.catalogue import Catalogue
from zarvell_lab.host.settings import Settings
from zarvell_lab.web.jobs import Refused
from zarvell_lab.web.lab import Lab
from zarvell_lab.web.live_job import HostGuard, LiveJob, RunStopped

# The host operations of a run's last bet and its report, in the order the strategy calls them.
OPERATIONS = ["can_I_bet", "bet_time_closed", "format_time", "save_balance", "save_balance", "save_data",
              "send_email"]
REPORT_STARTS = OPERATIONS.index("format_time")


@pytest.fixture
def job(tmp_path):
    lab = Lab(types.SimpleNamespace(Zarvell_Simulator=None), Settings.in_dir(tmp_path), Catalogue.builtin())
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
