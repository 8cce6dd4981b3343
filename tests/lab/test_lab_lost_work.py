"""A run is never lost: what can fail at its end is checked before its first spin, and what
fails anyway leaves the summary, the record number and the unsent e-mail behind."""

import json
import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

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


def test_a_read_only_data_folder_stops_the_run_before_it_starts(tmp_path):
    """Without the capabilities that let root write anywhere."""
    setpriv = shutil.which("setpriv")
    if os.geteuid() == 0 and setpriv is None:
        pytest.skip("no way to drop root's override capabilities here")
    folder = tmp_path / "ro"
    folder.mkdir()
    folder.chmod(0o555)
    env = {**os.environ, "ZARVELL_LAB_HOME": str(folder), "XDG_CONFIG_HOME": str(folder / "none"),
           "PYTHONPATH": os.pathsep.join(sys.path)}
    caps = "-dac_override,-dac_read_search"
    prefix = [setpriv, f"--inh-caps={caps}", f"--bounding-set={caps}"] if os.geteuid() == 0 else []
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
    assert shown["result"] == stored["result"] and float(shown["final balance"]) == stored["balance"]
    unsent = Path(shown["unsent e-mail"])
    assert unsent.parent == data / "outbox" and b"Subject: Zarvell run at" in unsent.read_bytes()
    # The graph the strategy did not get to draw is drawn all the same.
    assert Path(shown["curve"]).read_bytes().startswith(b"\x89PNG")


def test_a_database_that_fails_at_the_end_leaves_the_run_in_a_file(cli, data, monkeypatch):
    def refuse(self, record, context=None):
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
