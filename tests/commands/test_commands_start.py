"""What a command loads before it answers: the e-mail stack only where a run mails, and the
package's own folders found as the standard path machinery finds them."""

import json
import pkgutil
import subprocess
import sys
from pathlib import Path

import pytest

import zarvell_lab

ROOT = Path(__file__).parents[2]
# Loaded only by what sends or stores e-mail, or by what the start no longer needs.
NOT_AT_START = ("smtplib", "ssl", "email.generator", "email.policy", "mailbox", "pkgutil", "zarvell_lab.host.mail")


def modules_after(tmp_path, argv) -> list[str]:
    """The modules of NOT_AT_START loaded after main(argv), in a fresh interpreter."""
    script = (f"import json, sys\nfrom zarvell_lab.cli import main\ncode = main({argv!r})\n"
              f"print(json.dumps([code, [m for m in {NOT_AT_START!r} if m in sys.modules]]))")
    done = subprocess.run([sys.executable, "-c", script], cwd=ROOT, capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    code, loaded = json.loads(done.stdout.splitlines()[-1])
    assert code == 0, done.stderr
    return loaded


@pytest.mark.parametrize("argv", [
    ["compare", "--no-plot", "--quiet", "--seed", "1"],
    ["tables"],
], ids=["compare", "tables"])
def test_a_command_that_mails_nothing_loads_no_mail(tmp_path, argv):
    assert modules_after(tmp_path, [*argv, "--data-dir", str(tmp_path / "data")]) == []


def test_a_batch_still_mails_its_runs(tmp_path):
    data = tmp_path / "data"
    assert "zarvell_lab.host.mail" in modules_after(tmp_path, ["play", "--runs", "2", "--seed", "3", "--no-progress",
                                                               "--data-dir", str(data)])
    assert [p.name for p in (data / "outbox").glob("*.mbox")]


def layout(tmp_path):
    """Folders on a search path: regular packages, a namespace portion, a module file, nothing."""
    for folder, files in (("a", ["zarvell_lab/__init__.py"]), ("b", ["zarvell_lab/x.py"]),
                          ("c", ["zarvell_lab.py"]), ("d", []), ("e", ["zarvell_lab/__init__.py"])):
        (tmp_path / folder).mkdir()
        for name in files:
            (tmp_path / folder / name).parent.mkdir(parents=True, exist_ok=True)
            (tmp_path / folder / name).write_text("")
    return [str(tmp_path / f) for f in "abcde"]


@pytest.mark.parametrize("order", [
    lambda p: p,
    lambda p: [p[4], b"bytes entry", *p, p[0], ""],
    lambda p: [*reversed(p), "./missing", "."],
], ids=["in order", "repeats and other entries", "reversed, relative"])
def test_the_package_folders_are_those_the_standard_machinery_finds(tmp_path, monkeypatch, order):
    entries = order(layout(tmp_path))
    monkeypatch.chdir(tmp_path / "a")
    monkeypatch.setattr(sys, "path", entries)
    start = [str(tmp_path / "a" / "zarvell_lab")]
    assert zarvell_lab._portions(start, "zarvell_lab") == pkgutil.extend_path(start, "zarvell_lab")
