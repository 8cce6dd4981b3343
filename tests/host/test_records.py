import json
import os
import sqlite3
import subprocess
import sys
import threading
from datetime import datetime
from types import SimpleNamespace

import pytest

from zarvell_lab import live
from zarvell_lab.host import Settings, corvane
from zarvell_lab.host.errors import HostError

RECORD = ["06/05/2024", "Aldermere Casino", "Zarvell", 0.125, 100.0, 20.0, 121.5, "Won", "01:02:03"]


def test_a_run_is_stored_with_its_curve(session):
    corvane.click_at_base_unit("Aldermere Casino", "French Roulette Taable", "EUR", 1, 100.0, 100.0, "v")
    corvane.save_balance([0, 1, 2, 2])
    corvane.save_balance([100.0, 99.0, 101.5, 121.5])
    corvane.save_data(RECORD)
    corvane.save_balance([0])
    corvane.save_balance([50.0])
    corvane.save_data(["07/05/2024", "Harrowgate Lounge", "Zarvell", 1, 50.0, 0.0, 50.0, "Won", "00:00:00"])

    older, newer = sorted(session.records.runs(), key=lambda r: r["id"])
    assert older["record"] == RECORD
    assert (older["base_unit"], older["table_name"], older["currency"]) == (0.125, "French Roulette Taable", "EUR")
    assert session.records.curve(older["id"]) == ([0, 1, 2, 2], [100.0, 99.0, 101.5, 121.5])
    assert session.records.curve(newer["id"]) == ([0], [50.0])
    # A real database file, readable without the host.
    with sqlite3.connect(session.settings.db_path) as conn:
        assert conn.execute("SELECT result, total_time FROM runs ORDER BY id").fetchall() == [
            ("Won", "01:02:03"), ("Won", "00:00:00")]


def test_the_database_path_is_a_setting(tmp_path):
    assert Settings.in_dir(tmp_path).db_path == tmp_path / "records.sqlite3"
    assert Settings.in_dir(tmp_path, db_path=tmp_path / "x.db").db_path == tmp_path / "x.db"


def test_a_database_from_before_batches_gets_the_new_columns(tmp_path):
    from zarvell_lab.host.records import Records

    db = tmp_path / "old.sqlite3"
    with sqlite3.connect(db) as conn:  # the first release's table of runs, with one run in it
        conn.execute("CREATE TABLE runs (id INTEGER PRIMARY KEY, saved_at TEXT NOT NULL, date TEXT, casino TEXT,"
                     " strategy TEXT, base_unit, initial_balance, goal, balance, result TEXT, total_time TEXT,"
                     " record_json TEXT NOT NULL, table_name TEXT, currency TEXT, host_ledger REAL, graph_path TEXT)")
        conn.execute("INSERT INTO runs (saved_at, result, record_json) VALUES ('then', 'Won', '[]')")
    records = Records(db)
    run_id = records.save_run(RECORD)
    records.settle_left(run_id, 6.0, 12.0, 133.5)
    old, new = sorted(records.runs(), key=lambda r: r["id"])
    assert (old["result"], old["left_stake"], old["batch_id"]) == ("Won", None, None)
    assert (new["left_stake"], new["left_paid"], new["host_ledger"]) == (6.0, 12.0, 133.5)


FIRST_RELEASE = ("CREATE TABLE runs (id INTEGER PRIMARY KEY, saved_at TEXT NOT NULL, date TEXT, casino TEXT,"
                 " strategy TEXT, base_unit, initial_balance, goal, balance, result TEXT, total_time TEXT,"
                 " record_json TEXT NOT NULL, table_name TEXT, currency TEXT, host_ledger REAL, graph_path TEXT)")

# Each connection dawdles after reading a table's columns, so that all of them have read the
# schema before any changes it: the moment two openers of a database meet in use.
SLOW_SCHEMA_READS = """
import time
from zarvell_lab.host import records
read = records._Connection.execute
def slow(self, sql, *args):
    result = read(self, sql, *args)
    if sql.lstrip().upper().startswith("PRAGMA TABLE_INFO"):
        time.sleep(0.03)
    return result
records._Connection.execute = slow
"""


def _database(db, older):
    if older:
        with sqlite3.connect(db) as conn:
            conn.execute(FIRST_RELEASE)
    return db


@pytest.mark.parametrize("older", [False, True], ids=["new", "first-release"])
def test_threads_opening_a_database_at_once_each_keep_their_run(tmp_path, monkeypatch, older):
    from zarvell_lab.host import records

    monkeypatch.setattr(records._Connection, "execute", records._Connection.execute)  # undone after the test
    exec(SLOW_SCHEMA_READS, {})
    for trial in range(3):
        db = _database(tmp_path / f"records-{trial}.sqlite3", older)
        start, failures = threading.Barrier(6), []

        def save():
            start.wait()
            try:
                records.Records(db).save_run(RECORD)
            except Exception as exc:
                failures.append(exc)

        threads = [threading.Thread(target=save) for _ in range(6)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        assert failures == []
        assert records.Records(db).count() == 6


@pytest.mark.parametrize("older", [False, True], ids=["new", "first-release"])
def test_processes_opening_a_database_at_once_each_keep_their_run(tmp_path, older):
    code = SLOW_SCHEMA_READS + (
        "import sys\nsys.stdin.readline()\n"
        f"records.Records(sys.argv[1]).save_run({RECORD!r})\n")
    env = {**os.environ, "PYTHONPATH": os.pathsep.join(sys.path)}
    for trial in range(2):
        db = _database(tmp_path / f"records-{trial}.sqlite3", older)
        procs = [subprocess.Popen([sys.executable, "-c", code, str(db)], stdin=subprocess.PIPE,
                                  stderr=subprocess.PIPE, text=True, env=env) for _ in range(3)]
        for proc in procs:  # each waits for its line: they open the database together
            proc.stdin.write("go\n")
            proc.stdin.flush()
        errors = [proc.communicate(timeout=60)[1] for proc in procs]
        assert [proc.returncode for proc in procs] == [0, 0, 0], errors
        from zarvell_lab.host.records import Records

        assert Records(db).count() == 3


def test_a_run_owns_the_last_pair_of_lists_it_saved_and_nothing_of_a_run_that_failed(session):
    corvane.save_balance([9])  # a pair the run saved again afterwards
    corvane.save_balance([9.0])
    corvane.save_balance([0, 1])
    corvane.save_balance([100.0, 101.0])
    with pytest.raises(HostError):
        corvane.save_data(RECORD[:8])  # a save that fails: its lists go with it
    corvane.save_balance([0, 1, 2])
    corvane.save_balance([100.0, 99.0, 98.0])
    corvane.save_data(RECORD)
    (run,) = session.records.runs()
    assert session.records.curve(run["id"]) == ([0, 1, 2], [100.0, 99.0, 98.0])
    with sqlite3.connect(session.settings.db_path) as conn:
        assert conn.execute("SELECT run_id, field FROM curve_lists ORDER BY id").fetchall() == [
            (run["id"], "spins"), (run["id"], "balances")]


def test_rescue_files_written_in_the_same_second_never_overwrite_each_other(session, monkeypatch):
    class SameSecond(datetime):
        @classmethod
        def now(cls, tz=None):
            return datetime(2026, 12, 24, 14, 17, 5)

    monkeypatch.setattr(live, "datetime", SameSecond)
    records = [[*RECORD[:6], balance, *RECORD[7:]] for balance in (101.0, 102.0, 103.0)]
    paths = [live.rescue_file(session, SimpleNamespace(record=r)) for r in records]
    assert len(set(paths)) == 3 and all(p.name.startswith("unsaved-run-20261224-141705") for p in paths)
    assert [json.loads(p.read_text())["record"] for p in paths] == records


@pytest.mark.parametrize("fault", [OSError(28, "No space left on device"), KeyboardInterrupt()], ids=["full", "ctrl-c"])
def test_a_rescue_file_cut_short_is_not_left_behind(tmp_path, monkeypatch, fault):
    class CutShort:
        def __init__(self, f):
            self.f = f

        def __enter__(self):
            return self

        def __exit__(self, *exc):
            self.f.close()

        def write(self, text):
            self.f.write(text[:5])
            raise fault

    monkeypatch.setattr(live, "open", lambda *a, **k: CutShort(open(*a, **k)), raising=False)
    with pytest.raises(type(fault)):
        live._write_new(tmp_path, "unsaved-run", '{"record": [1, 2, 3]}')
    assert list(tmp_path.iterdir()) == []
