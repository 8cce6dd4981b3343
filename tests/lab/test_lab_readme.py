"""Every snippet of the README runs as shown: the zarvell-lab commands of its shell blocks, its
Python blocks and its settings file."""

import os
import re
import shlex
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

from zarvell_lab.cli import build_parser, main
from zarvell_lab.commands.install_ui import copy_sample_ui, installer_file
from zarvell_lab.host.settings import Settings

ROOT = Path(__file__).parents[2]
BLOCK = re.compile(r"^```(\w+)\n(.*?)^```", re.S | re.M)


def blocks(language: str) -> list[str]:
    return [body for lang, body in BLOCK.findall((ROOT / "README.md").read_text()) if lang == language]


def commands() -> list[str]:
    lines = [line.split("  #")[0].strip() for body in blocks("sh") for line in body.splitlines()]
    return [line for line in lines if line.startswith("zarvell-lab ")]


def test_the_readme_shows_the_commands():
    shown = {shlex.split(c)[1] for c in commands()}
    assert shown >= {"tables", "estimate", "optimal", "exact", "play", "runs", "tour", "install-ui"}


# Commands that serve until they are stopped: their command line is checked here, and
# tests/web starts the server itself.
SERVING = {"serve"}


def test_every_command_of_the_readme_runs(tmp_path, monkeypatch, capsys):
    monkeypatch.chdir(tmp_path)
    failed = []
    for command in commands():
        argv = shlex.split(command)[1:]
        if argv[0] in SERVING:
            build_parser().parse_args(argv)
            continue
        code = main(argv)
        out, err = capsys.readouterr()
        if code != 0:
            failed.append(f"{command}: exit {code}: {err.strip()}")
    assert failed == []


@pytest.mark.parametrize("code", blocks("python"), ids=lambda code: code.splitlines()[-1][:40])
def test_every_python_snippet_of_the_readme_runs(tmp_path, code):
    # The installer edits the index.html beside its own file: give it a copy of its own with a page.
    shutil.copy2(installer_file(), tmp_path)
    copy_sample_ui(tmp_path)
    env = {**os.environ, "PYTHONPATH": os.pathsep.join([str(tmp_path), str(ROOT)])}
    proc = subprocess.run([sys.executable, "-c", code], cwd=tmp_path, env=env, capture_output=True, text=True)
    assert proc.returncode == 0, proc.stderr
    if "Add_strategy_Zarvell" in code:
        assert proc.stdout == "" and '<option value="Zarvell">Zarvell</option>' in (tmp_path / "index.html").read_text()


@pytest.mark.parametrize("text", blocks("toml"))
def test_the_settings_file_of_the_readme_is_valid(tmp_path, text):
    (tmp_path / "settings.toml").write_text(text)
    settings = Settings.load(tmp_path / "settings.toml", environ={})
    assert settings.data_dir == tmp_path / "lab-data" and settings.smtp.host == "mail.example.org"
