"""Every snippet of the README runs as shown: the zarvell-lab commands of its shell blocks, its
Python blocks and its settings file."""

import contextlib
import os
import re
import shlex
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

from zarvell_lab import analysis, glossary
from zarvell_lab.cli import build_parser, main
from zarvell_lab.commands import compare
from zarvell_lab.commands.common import open_session, seeded_estimates
from zarvell_lab.host.sample_ui import copy_sample_ui, installer_file
from zarvell_lab.host.settings import Settings

ROOT = Path(__file__).parents[2]
BLOCK = re.compile(r"^```(\w+)\n(.*?)^```", re.S | re.M)


def blocks(language: str) -> list[str]:
    return [body for lang, body in BLOCK.findall((ROOT / "README.md").read_text()) if lang == language]


def commands() -> list[str]:
    lines = [line.split("  #")[0].strip() for body in blocks("sh") for line in body.splitlines()]
    return [line for line in lines if line.startswith("zarvell-lab ")]


def first_screen() -> str:
    text = (ROOT / "README.md").read_text()
    return text[:text.index("\n## ")]


def table_rows(text: str) -> list[list[str]]:
    """The cells of a markdown table's body rows."""
    lines = [line for line in text.splitlines() if line.startswith("| ")][1:]
    return [[cell.strip() for cell in line.strip("|").split(" | ")] for line in lines]


def tables(text: str) -> list[list[list[str]]]:
    """Each markdown table of the text, as the cells of its header and body rows."""
    found, current = [], []
    for line in text.splitlines() + [""]:
        if line.startswith("|"):
            if line.startswith("| "):  # not the line under the header
                current.append(line)
        elif current:
            found.append(table_rows("\n".join(["| header |"] + current)))
            current = []
    return found


def test_the_first_screen_is_what_compare_answers_with_the_demo_amounts(tmp_path, zarvell):
    open_session(build_parser().parse_args(["compare", "--data-dir", str(tmp_path)]))
    with contextlib.redirect_stdout(open(os.devnull, "w")), seeded_estimates(zarvell, 1):
        result = analysis.compare("Aldermere Casino", "French Roulette Taable", "EUR", 100, 20, 50, zarvell=zarvell,
                                  evening_runs=10, bankroll_money=500, bankroll_target=600)
    screen = first_screen()
    assert result["verdict"] in screen.splitlines()
    assert "--evening 10 --bankroll 500 --target 600" in screen
    columns = [c for c in compare.COLUMNS if c.key != "simulator_estimate"]
    candidates, others, evening, bankroll = tables(screen)

    def cells(rows, columns):
        return [[c.label for c in columns]] + [["" if r.get(c.key) is None else c.fmt(r[c.key]) for c in columns]
                                               for r in rows]

    assert candidates == cells([dict(r, shown_unit=f"{r['base_unit']:g}" + (" (the module's choice)" if
                                                                           r["module_choice"] else ""))
                                for r in result["candidates"]], columns)
    ways = result["alternatives"] + [result["best_play"]]
    assert others == cells([dict(r, way=compare._way(r)) for r in ways], compare.ALTERNATIVE_COLUMNS)
    everyone = result["candidates"] + ways
    assert evening == cells([dict(r["evening"], way=compare._way(r), **{f"q{q}": v for q, v in
                                                                         r["evening"]["quantiles"].items()})
                             for r in everyone], compare.EVENING_COLUMNS)
    assert bankroll == cells([dict(r["bankroll"], way=compare._way(r)) for r in everyone], compare.BANKROLL_COLUMNS)
    chart = re.search(r"!\[[^]]*\]\((docs/[^)]+\.png)\)", screen)
    assert chart and (ROOT / chart[1]).stat().st_size > 0


def test_the_readme_names_the_numbers_as_the_glossary_does():
    text = (ROOT / "README.md").read_text()
    section = text[text.index("### What the numbers mean"):]
    section = section[:section.index("\n## ")]
    assert table_rows(section) == [[t.label, f"`{t.key}`", t.meaning] for t in glossary.TERMS.values()]


def test_the_readme_shows_the_commands():
    shown = {shlex.split(c)[1] for c in commands()}
    assert shown >= {"compare", "tables", "estimate", "optimal", "exact", "play", "runs", "tour", "install-ui"}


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
