"""The page's jobs and the command line answer one question with one operation: the same numbers for
the same amounts at the same table."""

import time

import pytest

from support.fixtures import cli, data, zarvell  # noqa: F401  (fixtures of this module)
from zarvell_lab.host.catalogue import Catalogue
from zarvell_lab.host.settings import Settings
from zarvell_lab.web import binding, jobs
from zarvell_lab.web.lab import Lab

TABLES = [("Aldermere Casino", "French Roulette Taable", "EUR"), ("Aldermere Casino", "European Roulette", "EUR")]
# As both faces parse them: the module plays int and float amounts apart (an int balance and a
# float one are different states), so the jobs are handed floats as the form gives them.
AMOUNTS = dict(initial_balance=100.0, goal=20.0, max_loss=50.0)


@pytest.fixture
def lab(zarvell, tmp_path):
    binding.install(zarvell)
    yield Lab(zarvell, Settings.in_dir(tmp_path / "lab"), Catalogue.builtin())
    binding.uninstall(zarvell)


def done(lab, job_class, params) -> dict:
    job = lab.start(job_class, params)
    deadline = time.monotonic() + 120
    while job.alive and time.monotonic() < deadline:
        time.sleep(0.01)
    assert (job.state, job.error) == ("done", None)
    return job.result


def same(mine, theirs) -> bool:
    """Equal values and equal proofs, bit for bit."""
    if isinstance(mine, dict) and isinstance(theirs, dict):
        return mine.keys() == theirs.keys() and all(same(mine[k], theirs[k]) for k in mine)
    if isinstance(mine, (list, tuple)) and isinstance(theirs, (list, tuple)):
        return len(mine) == len(theirs) and all(same(a, b) for a, b in zip(mine, theirs))
    return mine == theirs


def where(casino, table, currency) -> list:
    return ["--casino", casino, "--table", table, "--currency", currency, "--balance", "100", "--goal", "20",
            "--max-loss", "50"]


@pytest.mark.parametrize("at", TABLES, ids=lambda at: at[1])
def test_the_exact_job_is_the_exact_commands_grid(cli, data, lab, at):
    units = sorted({1.5, *Catalogue.builtin().table(at[0], at[1]).currency(at[2]).base_units})
    shown = cli.json("exact", *data, *where(*at), "--base-units", ",".join(f"{u:g}" for u in units), "--no-estimates",
                     "--no-plot")
    page = done(lab, jobs.ExactJob, dict(zip(("casino", "table", "currency"), at), base_unit=1.5, **AMOUNTS))
    assert [r["base_unit"] for r in page["rows"]] == [r["base_unit"] for r in shown["rows"]]
    for mine, theirs in zip(page["rows"], shown["rows"]):
        assert same((mine["exact"], mine.get("live")), (theirs["exact"], theirs.get("live")))
    assert page["entered"]["base_unit"] == 1.5 and not page["entered"]["offered"]


@pytest.mark.parametrize("at", TABLES, ids=lambda at: at[1])
def test_the_search_job_beside_its_choice_is_optimals(cli, data, lab, at):
    shown = cli.json("optimal", *data, *where(*at), "--quiet")
    page = done(lab, jobs.SearchJob, dict(zip(("casino", "table", "currency"), at), **AMOUNTS))
    assert page["candidates"] == shown["candidates"]
    assert same([(r["base_unit"], r["exact"], r["live"]) for r in page["exact_candidates"]],
                [(r["base_unit"], r["exact"], r["live"]) for r in shown["exact_candidates"]])


@pytest.mark.parametrize("at", TABLES, ids=lambda at: at[1])
def test_the_outcomes_job_is_the_distribution_command(cli, data, lab, at):
    shown = cli.json("exact", *data, *where(*at), "--base-unit", "1", "--distribution", "--no-plot")
    page = done(lab, jobs.OutcomesJob, dict(zip(("casino", "table", "currency"), at), base_unit=1.0, **AMOUNTS))
    # The page's simulator part is the command's `exact`; what it shows of each is the command's.
    for mine, theirs in ((page["live"], shown["live"]), (page["simulator"], shown["exact"])):
        assert same(mine, {k: v for k, v in theirs.items() if k in mine})  # fewer bars than the page merges

