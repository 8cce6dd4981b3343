"""A run is never lost: what can fail at its end is checked before its first spin, and what
fails anyway leaves the summary, the record number and the unsent e-mail behind."""

import json
import mailbox
import os
import resource
import shutil
import signal
import sqlite3
import subprocess
import sys
import threading
import time
from contextlib import closing
from pathlib import Path

import pytest

from zarvell_lab import preflight
from zarvell_lab.host import records
from zarvell_lab.host.records import Records

PLAY = ["play", "--speed", "max", "--seed", "4"]


def summary_fields(out: str) -> dict:
    return dict((k, v.strip()) for k, v in (line.split("  ", 1) for line in out.splitlines()))


def _file_for_folder(tmp_path):
    (tmp_path / "data").write_text("")
    return f"the data folder {tmp_path / 'data'} is a file, not a folder"


def _broken_database(tmp_path):
    (tmp_path / "data").mkdir()
    (tmp_path / "data" / "records.sqlite3").write_bytes(b"not a database, but long enough to be read" * 50)
    return f"cannot open the records database {tmp_path / 'data' / 'records.sqlite3'}: file is not a database"


@pytest.mark.parametrize("spoil", [_file_for_folder, _broken_database], ids=["file", "broken-db"])
@pytest.mark.parametrize("command", [PLAY, [*PLAY, "--runs", "3"], ["tour"]], ids=["play", "batch", "tour"])
def test_a_data_folder_that_cannot_keep_the_run_stops_it_before_it_starts(cli, tmp_path, command, spoil):
    message = spoil(tmp_path)
    code, out, err = cli(*command, "--data-dir", tmp_path / "data")
    assert (code, out) == (1, "")
    assert err == f"zarvell-lab: error: {message}\n"


@pytest.fixture
def read_only_folder(tmp_path):
    """A folder nobody may write, and the command prefix that takes from root the
    capabilities that would let it write there anyway."""
    setpriv = shutil.which("setpriv")
    if os.geteuid() == 0 and setpriv is None:
        pytest.skip("no way to drop root's override capabilities here")
    folder = tmp_path / "ro"
    folder.mkdir()
    folder.chmod(0o555)
    caps = "-dac_override,-dac_read_search"
    prefix = [setpriv, f"--inh-caps={caps}", f"--bounding-set={caps}"] if os.geteuid() == 0 else []
    return folder, prefix


def test_a_read_only_data_folder_stops_the_run_before_it_starts(read_only_folder):
    folder, prefix = read_only_folder
    env = {**os.environ, "ZARVELL_LAB_HOME": str(folder), "XDG_CONFIG_HOME": str(folder / "none"),
           "PYTHONPATH": os.pathsep.join(sys.path)}
    proc = subprocess.run([*prefix, sys.executable, "-m", "zarvell_lab.cli", *PLAY],
                          capture_output=True, text=True, env=env, cwd=Path(__file__).parents[2])
    assert (proc.returncode, proc.stdout) == (1, ""), proc.stderr
    assert proc.stderr.splitlines() == [
        f"zarvell-lab: error: cannot write to the data folder {folder}: Permission denied"]


def test_a_refused_mail_keeps_the_record_and_the_report_and_says_where(cli, tmp_path, closed_port):
    settings = tmp_path / "settings.toml"
    settings.write_text(f'[smtp]\nhost = "127.0.0.1"\nport = {closed_port}\nsecurity = "none"\n')
    data = tmp_path / "data"
    code, out, err = cli(*PLAY, "--graph", "--headless", "--settings", settings, "--data-dir", data)

    assert code == 1
    assert err.splitlines()[-1] == (f"zarvell-lab: error: sending the e-mail via smtp://127.0.0.1:{closed_port} "
                                    "failed: Connection refused")
    shown = summary_fields(out)
    stored = Records(data / "records.sqlite3").run(int(shown["record"]))
    assert shown["result"] == stored["result"] and float(shown["final balance, the strategy's record"]) == stored["balance"]
    unsent = Path(shown["unsent e-mail"])
    assert unsent.parent == data / "outbox" and b"Subject: Zarvell run at" in unsent.read_bytes()
    # The graph the strategy did not get to draw is drawn all the same.
    assert Path(shown["curve"]).read_bytes().startswith(b"\x89PNG")


def test_a_database_that_fails_at_the_end_leaves_the_run_in_a_file(cli, data, monkeypatch):
    def refuse(self, *args, **kwargs):
        raise OSError("disk full")

    monkeypatch.setattr(Records, "save_run", refuse)
    code, out, err = cli(*PLAY, *data)
    assert code == 1 and err.splitlines()[-1] == "zarvell-lab: error: disk full (OSError)"
    shown = summary_fields(out)
    kept = json.loads(Path(shown["record kept in"]).read_text())
    assert kept["record"][7] == shown["result"] and kept["run"]["seed"] == 4
    assert len(kept["curve"]["spins"]) == len(kept["curve"]["balances"]) > 1
    assert "record" not in shown


def test_an_interrupted_run_still_shows_what_was_played(cli, data, monkeypatch, zarvell):
    def interrupt(*args):
        raise KeyboardInterrupt

    monkeypatch.setattr(zarvell, "Zarvell_Strategy", interrupt)
    code, out, err = cli(*PLAY, *data)
    assert code == 130 and err.splitlines()[-1] == "zarvell-lab: interrupted"
    assert summary_fields(out)["seed"] == "4"


# Faults the machine makes for real, in a child process: a full disk (a small tmpfs mounted in a
# mount namespace of the child's own), a file size limit, a database another process holds.

ROOT = Path(__file__).parents[2]


def lab_process(argv, tmp_path, prefix=(), limit_file_size=None, **popen):
    env = {**os.environ, "XDG_CONFIG_HOME": str(tmp_path / "none"), "PYTHONPATH": os.pathsep.join(sys.path),
           "TMPDIR": str(tmp_path / "tmp")}
    (tmp_path / "tmp").mkdir(exist_ok=True)
    for name in ("ZARVELL_LAB_SETTINGS", "ZARVELL_LAB_HOME", "DISPLAY", "WAYLAND_DISPLAY"):
        env.pop(name, None)

    def limits():
        if limit_file_size is not None:
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)  # a write past the limit fails with EFBIG instead
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit_file_size, limit_file_size))

    command = [*prefix, sys.executable, "-m", "zarvell_lab.cli", *map(str, argv)]
    return subprocess.Popen(command, env=env, cwd=ROOT, text=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            preexec_fn=limits, **popen)


def run_lab(argv, tmp_path, **options):
    proc = lab_process(argv, tmp_path, **options)
    out, err = proc.communicate(timeout=60)
    return proc.returncode, out, err


def on_small_disk(tmp_path, size="600k"):
    """A command prefix that runs the lab with tmp_path/small a tmpfs of `size`; what it holds at
    the end is copied to the folder itself, below the mount, which goes with the child."""
    if os.geteuid() != 0 or shutil.which("unshare") is None:
        pytest.skip("mounting a small tmpfs needs root and unshare")
    (tmp_path / "small").mkdir()
    script = (f'mkdir "$0.copy" && mount -t tmpfs -o size={size} tmpfs "$0" || exit 99; "$@"; rc=$?; '
              'cp -a "$0"/. "$0.copy" && umount "$0" && rmdir "$0" && mv "$0.copy" "$0"; exit $rc')
    return ["unshare", "-m", "sh", "-c", script, str(tmp_path / "small")]


def stored_runs(db: Path) -> list[int]:
    with closing(sqlite3.connect(db)) as conn:
        return [seed for (seed,) in conn.execute("SELECT seed FROM runs ORDER BY id")]


def mails_in(path) -> int:
    return 0 if path is None else len(mailbox.mbox(path))


def rescued_run(shown: dict) -> dict:
    kept = json.loads(Path(shown["record kept in"]).read_text())
    assert len(kept["curve"]["spins"]) == len(kept["curve"]["balances"]) > 1 and kept["protocol"]
    return kept


def _small_disk(tmp_path):
    return dict(prefix=on_small_disk(tmp_path)), tmp_path / "small" / "data", "database or disk is full"


def _file_size_limit(tmp_path):
    return dict(limit_file_size=300 * 1024), tmp_path / "data", "disk I/O error"


@pytest.mark.parametrize("fault", [_small_disk, _file_size_limit], ids=["full-disk", "file-size-limit"])
def test_a_batch_the_database_stops_taking_keeps_every_run_played(tmp_path, fault):
    options, data, message = fault(tmp_path)
    code, out, err = run_lab(["play", "--runs", 200, "--seed", 100, "--no-progress", "--data-dir", data],
                             tmp_path, **options)
    assert code == 1 and err.splitlines()[-1].endswith(message), err
    shown = summary_fields(out)
    played = int(shown["runs played"].split(" of ")[0])
    seeds = stored_runs(data / "records.sqlite3")
    # The database as far as it took them, the next run in the rescue file, every e-mail in the mailbox.
    assert 0 < len(seeds) < played < 200 and seeds == list(range(100, 100 + len(seeds)))
    assert shown["record"].endswith(f"({len(seeds)} of the runs)")
    assert rescued_run(shown)["run"]["seed"] == 100 + len(seeds) and len(seeds) + 1 == played
    assert mails_in(shown["e-mails"]) == played
    with closing(sqlite3.connect(data / "records.sqlite3")) as conn:
        assert conn.execute("SELECT status, runs_played FROM batches").fetchall() == [("interrupted", len(seeds))]


def _newer_schema(db: Path):
    with closing(sqlite3.connect(db)) as conn:
        conn.execute("CREATE TABLE runs (id INTEGER PRIMARY KEY, saved_at TEXT NOT NULL, date TEXT, casino TEXT,"
                     " strategy TEXT, base_unit, initial_balance, goal, balance, result TEXT, total_time TEXT,"
                     " record_json TEXT NOT NULL, owner TEXT NOT NULL)")
    return "NOT NULL constraint failed: runs.owner"


def _renamed_column(db: Path):
    Records(db).check_writable()
    with closing(sqlite3.connect(db)) as conn:
        conn.execute("ALTER TABLE runs RENAME COLUMN balance TO final_balance")
    return "table runs has no column named balance"


def _renamed_curve_column(db: Path):
    # The lists the strategy saves first, before its record: their table is the first a run writes.
    Records(db).check_writable()
    with closing(sqlite3.connect(db)) as conn:
        conn.execute("ALTER TABLE curve_lists RENAME COLUMN values_json TO points")
    return "table curve_lists has no column named values_json"


def _damaged_page(db: Path):
    Records(db).check_writable()
    with closing(sqlite3.connect(db)) as conn:
        (root,) = conn.execute("SELECT rootpage FROM sqlite_master WHERE name = 'runs'").fetchone()
        (page_size,) = conn.execute("PRAGMA page_size").fetchone()
    with open(db, "r+b") as f:  # the runs table's page, overwritten: nothing else reads it
        f.seek((root - 1) * page_size)
        f.write(b"\x01" * page_size)
    return "database disk image is malformed"


def _locked_by_another_process(db: Path, monkeypatch, hold=30):
    Records(db).check_writable()
    monkeypatch.setattr(records, "BUSY_SECONDS", 0.2)
    return _hold_lock(db, monkeypatch, hold) or "database is locked"


def _hold_lock(db: Path, monkeypatch, seconds: float):
    """Once the run has passed its checks, another process takes the database's lock for `seconds`."""
    check = preflight.check_live_run

    def then_locked(*args, **kwargs):
        info = check(*args, **kwargs)
        holder = subprocess.Popen(
            [sys.executable, "-c", "import sqlite3, sys, time; c = sqlite3.connect(sys.argv[1], isolation_level=None);"
             " c.execute('BEGIN EXCLUSIVE'); print('held', flush=True); time.sleep(float(sys.argv[2]))",
             str(db), str(seconds)], stdout=subprocess.PIPE, text=True)
        assert holder.stdout.readline() == "held\n"
        monkeypatch.setattr(preflight, "holder", holder, raising=False)
        return info

    monkeypatch.setattr(preflight, "check_live_run", then_locked)


@pytest.mark.parametrize("spoil", [_newer_schema, _renamed_column, _renamed_curve_column, _damaged_page,
                                   _locked_by_another_process],
                         ids=["newer-schema", "renamed-column", "renamed-curve-column", "damaged-page", "locked"])
@pytest.mark.parametrize("runs", [[], ["--runs", "3"]], ids=["play", "batch"])
def test_a_run_the_database_does_not_take_is_kept_whole_in_a_file(cli, tmp_path, monkeypatch, spoil, runs):
    db = tmp_path / "data" / "records.sqlite3"
    db.parent.mkdir()
    message = spoil(db, **({"monkeypatch": monkeypatch} if spoil is _locked_by_another_process else {}))
    try:
        code, out, err = cli(*PLAY, *runs, "--data-dir", db.parent)
    finally:
        if hasattr(preflight, "holder"):
            preflight.holder.kill()
            preflight.holder.wait()
    assert code == 1 and message in err.splitlines()[-1], err
    if runs and spoil is _locked_by_another_process:
        assert out == ""  # a batch takes the lock to record its start, before its first run
        return
    shown = summary_fields(out)
    kept = rescued_run(shown)
    assert kept["run"]["seed"] == 4
    if runs:  # the run counts with the batch, and none of its runs is in the database
        assert shown["runs played"] == "1 of 3" and shown["record"].endswith("(0 of the runs)")
    else:
        assert kept["record"][7] == shown["result"] and "record" not in shown


def test_a_run_waits_for_a_lock_another_process_holds_a_while(cli, tmp_path, monkeypatch):
    db = tmp_path / "data" / "records.sqlite3"
    Records(db).check_writable()
    _hold_lock(db, monkeypatch, 1.0)
    try:
        shown = cli.json(*PLAY, "--data-dir", db.parent)
    finally:
        preflight.holder.wait()
    assert Records(db).run(shown["run_id"])["result"] == shown["result"]
    assert len(Records(db).curve(shown["run_id"])[0]) == shown["spins"] + 1


def test_a_single_run_on_a_full_disk_is_kept_whole_in_a_file(tmp_path):
    data = tmp_path / "data"
    Records(data / "records.sqlite3").check_writable()
    # Room for the rescue file (about 5 KB), none for the journal of a change to the database.
    code, out, err = run_lab([*PLAY, "--data-dir", data], tmp_path, limit_file_size=8192)
    assert code == 1 and err.splitlines()[-1].endswith("disk I/O error"), err
    assert rescued_run(summary_fields(out))["run"]["seed"] == 4


@pytest.mark.parametrize("folder, options, what", [("graph_dir", ["--graph", "--headless"], "the graph"),
                                                   ("outbox_dir", [], "the e-mail to the outbox")],
                         ids=["graph", "e-mail"])
def test_a_live_run_on_a_full_disk_leaves_no_part_written_file(tmp_path, folder, options, what):
    full = tmp_path / "small" / "folder"
    (tmp_path / "settings.toml").write_text(f'{folder} = "{full}"\n')
    # The folder's disk full to its last byte before the run; the records are elsewhere.
    fill = ["sh", "-c", 'head -c 4096 /dev/zero > "$0/filler" && exec "$@"', tmp_path / "small"]
    code, out, err = run_lab([*PLAY, *options, "--settings", tmp_path / "settings.toml",
                              "--data-dir", tmp_path / "data"], tmp_path,
                             prefix=[*on_small_disk(tmp_path, size="4k"), *fill])
    assert code == 1 and err.splitlines()[-1].startswith(f"zarvell-lab: error: cannot write {what} {full}"), err
    assert err.splitlines()[-1].endswith("No space left on device")
    # The run is recorded; of the file, nothing: none that nothing names.
    shown = summary_fields(out)
    assert stored_runs(tmp_path / "data" / "records.sqlite3") == [4] and "curve" not in shown
    assert list(full.iterdir()) == []


def test_a_batch_whose_outbox_fills_up_moves_its_whole_mailbox_and_stops(tmp_path):
    outbox = tmp_path / "small" / "outbox"
    (tmp_path / "settings.toml").write_text(f'outbox_dir = "{outbox}"\n')
    code, out, err = run_lab(["play", "--runs", 200, "--seed", 100, "--no-progress", "--settings",
                              tmp_path / "settings.toml", "--data-dir", tmp_path / "data"], tmp_path,
                             prefix=on_small_disk(tmp_path, size="16k"))
    assert code == 1 and err.splitlines()[-1].startswith(
        f"zarvell-lab: error: cannot write the e-mails to {outbox / 'batch-1.mbox'}"), err
    shown = summary_fields(out)
    played = int(shown["runs played"].split(" of ")[0])
    # Every e-mail of the batch in one mailbox, in the temporary folder; none cut short in the outbox.
    assert Path(shown["e-mails"]).parent == tmp_path / "tmp" and list(outbox.iterdir()) == []
    assert 0 < played < 200 and mails_in(shown["e-mails"]) == played
    assert stored_runs(tmp_path / "data" / "records.sqlite3") == list(range(100, 100 + played))


def batch_agrees(out: str, data: Path) -> int:
    """The summary, the database and the mailbox name the same runs; returns how many."""
    shown = summary_fields(out)
    played = int(shown["runs played"].split(" of ")[0])
    # A run interrupted after its record was made but before it was stored is in the rescue file,
    # with its e-mail when that had been made.
    rescued = 1 if "record kept in" in shown else 0
    stored = len(stored_runs(data / "records.sqlite3"))
    assert shown["record"] == f"batch 1 in {data / 'records.sqlite3'}" + (f" ({stored} of the runs)" if rescued else "")
    assert stored + rescued == played and played - rescued <= mails_in(shown["e-mails"]) <= played
    assert not rescued or rescued_run(shown)["run"]["seed"] == stored_runs(data / "records.sqlite3")[-1] + 1
    with closing(sqlite3.connect(data / "records.sqlite3")) as conn:
        assert conn.execute("SELECT runs_played FROM batches").fetchall() == [(stored,)]
    return played


def started_batch(tmp_path, data: Path, runs: int = 3):
    """`play --runs` in a child process, once it has stored `runs` runs."""
    proc = lab_process(["play", "--runs", 100000, "--no-progress", "--data-dir", data], tmp_path)
    deadline = time.monotonic() + 30
    while not (data / "outbox").exists() or len(stored_runs(data / "records.sqlite3")) < runs:
        assert proc.poll() is None and time.monotonic() < deadline
        time.sleep(0.02)
    return proc


@pytest.mark.parametrize("signum", [signal.SIGINT, signal.SIGTERM, signal.SIGHUP], ids=["ctrl-c", "term", "hup"])
@pytest.mark.parametrize("gaps", [(), (0.0,), (0.001, 0.001), (0.01, 0.0), (0.05, 0.05, 0.05)])
def test_any_number_of_stop_signals_leave_a_batch_whose_summary_records_and_mails_agree(tmp_path, signum, gaps):
    data = tmp_path / "data"
    proc = started_batch(tmp_path, data)
    try:
        proc.send_signal(signum)
        for gap in gaps:
            time.sleep(gap)
            proc.send_signal(signum)
        out, err = proc.communicate(timeout=30)
    finally:
        proc.kill()
    # As a shell reports a command that the signal ended: 130 for Ctrl-C, 143 for SIGTERM, 129 for SIGHUP.
    assert proc.returncode == 128 + signum, err
    assert batch_agrees(out, data) >= 3
    assert summary_fields(out)["stopped"] == "interrupted: the runs played so far are recorded"
    with closing(sqlite3.connect(data / "records.sqlite3")) as conn:
        assert conn.execute("SELECT status, finished_at IS NOT NULL FROM batches").fetchall() == [("interrupted", 1)]


def test_a_killed_batch_keeps_its_runs_and_their_e_mails_and_is_shown_unfinished(cli, tmp_path):
    data = tmp_path / "data"
    proc = started_batch(tmp_path, data)
    try:
        (playing,) = cli.json("runs", "--batches", "--data-dir", data)
        assert playing["status"] == "running"
    finally:
        proc.kill()
        proc.communicate()
    stored = stored_runs(data / "records.sqlite3")
    assert stored == list(range(stored[0], stored[0] + len(stored))) and len(stored) >= 3
    # Every run stored has its e-mail in the mailbox, but one killed between its commit and its e-mail.
    assert len(stored) - 1 <= mails_in(data / "outbox" / "batch-1.mbox") <= len(stored)
    (left,) = cli.json("runs", "--batches", "--data-dir", data)
    assert (left["status"], left["runs_played"], left["finished_at"]) == ("unfinished", len(stored), None)
    code, out, err = cli("runs", "--batch", 1, "--limit", 1, "--data-dir", data)
    assert code == 0 and out.splitlines()[0].startswith(f"batch 1: unfinished, {len(stored)} of 100000 runs: ")
    assert [p.name for p in data.iterdir() if "lock" in p.name] == []  # nothing of the killed batch's lock left


def test_a_run_interrupted_while_it_is_stored_counts_and_its_file_is_named(cli, data, monkeypatch):
    save_run, saves = Records.save_run, []

    def third_interrupted(self, *args, **kwargs):
        saves.append(args)
        if len(saves) == 3:
            raise KeyboardInterrupt
        return save_run(self, *args, **kwargs)

    monkeypatch.setattr(Records, "save_run", third_interrupted)
    code, out, err = cli(*PLAY, "--runs", "5", *data)
    assert code == 130, err
    shown = summary_fields(out)
    assert shown["runs played"] == "3 of 5" and shown["record"].endswith("(2 of the runs)")
    assert rescued_run(shown)["run"]["seed"] == 4 + 2
    assert sorted(Path(data[1]).glob("unsaved-run-*.json")) == [Path(shown["record kept in"])]
    assert batch_agrees(out, Path(data[1])) == 3


def test_ctrl_c_while_the_summary_is_computed_still_shows_the_batch(cli, data, monkeypatch, zarvell):
    def estimate_until_interrupted(*amounts):
        os.kill(os.getpid(), signal.SIGINT)
        time.sleep(30)

    monkeypatch.setattr(zarvell, "Zarvell_Percentage", estimate_until_interrupted)
    code, out, err = cli(*PLAY, "--runs", "3", *data)
    assert code == 130, err
    assert batch_agrees(out, Path(data[1])) == 3
    shown = summary_fields(out)
    assert shown["simulator's chances"] == "interrupted: not computed" and "what the host shows, estimated" not in shown


EXACT = ["exact", "--base-units", "1,2", "--no-estimates", "--no-progress"]


@pytest.mark.parametrize("command", [EXACT, ["exact", "--distribution", "--no-progress"], ["compare", "--quiet"]],
                         ids=["grid", "distribution", "compare"])
def test_exact_prints_its_results_and_then_what_it_could_not_write(cli, tmp_path, command):
    (tmp_path / "file").write_text("")
    code, out, err = cli(*command, "-o", tmp_path / "file" / "plot.png", "--data-dir", tmp_path / "data")
    assert code == 1 and err.splitlines()[-1].startswith(f"zarvell-lab: error: cannot write the graph {tmp_path}")
    assert "what the host shows" in out and "plot" not in out


def test_exact_in_a_read_only_data_folder_prints_its_results(read_only_folder, tmp_path):
    folder, prefix = read_only_folder
    code, out, err = run_lab([*EXACT, "--data-dir", folder], tmp_path, prefix=prefix)
    assert code == 1 and err.splitlines()[-1] == (f"zarvell-lab: error: cannot write the graph "
                                                   f"{folder / 'graphs' / 'exact-base-units.png'}: Permission denied")
    assert out.splitlines()[0].split()[:2] == ["base", "unit"] and len(out.splitlines()) == 3


def test_ctrl_c_ends_the_wait_for_a_lock_and_keeps_the_run(cli, tmp_path, monkeypatch):
    db = tmp_path / "data" / "records.sqlite3"
    Records(db).check_writable()
    _hold_lock(db, monkeypatch, 60)
    save_run = Records.save_run

    def interrupted_while_waiting(self, *args, **kwargs):
        threading.Timer(0.3, os.kill, (os.getpid(), signal.SIGINT)).start()
        return save_run(self, *args, **kwargs)

    monkeypatch.setattr(Records, "save_run", interrupted_while_waiting)
    try:
        code, out, err = cli(*PLAY, "--data-dir", db.parent)
        assert preflight.holder.poll() is None  # the lock is still held: the wait was ended, not over
    finally:
        preflight.holder.kill()
        preflight.holder.wait()
    assert code == 130 and err.splitlines()[-1] == "zarvell-lab: interrupted"
    assert rescued_run(summary_fields(out))["run"]["seed"] == 4
