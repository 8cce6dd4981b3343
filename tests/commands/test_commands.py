"""The commands as a user meets them: exports, the tables, the small things that surprised."""

import csv
import json
import io
import itertools
import math
import os
import random
import re

import pytest

from zarvell_lab import output, progress
from zarvell_lab.commands import exact
from zarvell_lab.exact import win_probability
from zarvell_lab.host import corvane
from zarvell_lab.host.progress import ProgressLine

PLAY = ["play", "--speed", "max", "--seed", "4"]


def test_the_start_up_line_shows_once_and_headless_means_a_graph(cli, data):
    code, out, err = cli(*PLAY, *data, "--headless")
    assert code == 0, err
    assert err.count("host: The table is starting up") == 1
    curve = next(line for line in out.splitlines() if line.startswith("curve"))
    assert curve.split()[-1].endswith(".png")


def test_play_and_tour_speak_json(cli, data):
    shown = cli.json(*PLAY, *data)
    assert shown["result"] in {"Won", "Lost", "Tied", "Table Limit"} and shown["seed"] == 4
    # What a run of these amounts may expect, beside what this one got.
    assert (round(shown["live"]["percent"], 4), round(shown["exact"]["percent"], 4)) == (41.0533, 59.7592)
    tour = cli.json("tour", *data)
    assert set(tour) == {"estimate", "optimal", "play", "where"}
    assert round(tour["estimate"]["live"]["expected_profit"], 2) == -12.90
    assert tour["play"]["live"]["table"] == "French Roulette Taable" and "expected_profit" in tour["play"]["exact"]
    assert tour["optimal"]["base_unit"] in tour["optimal"]["candidates"]
    assert tour["where"]["graph"].endswith(".png") and tour["where"]["email"].endswith(".eml")


@pytest.mark.parametrize(("argv", "key", "rows"), [
    (["estimate", "--seed", "1", "--no-progress"], "simulator_estimate", 1),
    (["optimal", "--seed", "1", "--no-progress"], "exact_best_base_unit", 1),
    (["exact", "--goals", "5,10", "--no-plot"], "exact_percent", 2),
    (["runs"], "max_loss", 1),
    (["tables"], "base_units", 6),
])
def test_csv_exports(cli, data, argv, key, rows):
    if argv[0] == "runs":
        cli(*PLAY, *data)
    code, out, err = cli(*argv, *data, "--csv")
    table = list(csv.DictReader(io.StringIO(out)))
    assert code == 0 and len(table) == rows and all(row[key] != "" for row in table)


def test_the_estimate_leads_with_the_money_and_keeps_the_proof_for_verbose(cli, data):
    code, out, _ = cli("estimate", *data, "--seed", "1")
    labels = [line.split("  ")[0] for line in out.splitlines()]
    assert labels.index("money change at the table") < labels.index("the simulator's question, what the host shows:")
    assert labels.index("what the host shows, estimated") < labels.index("what the host shows")
    assert "p-value" not in out and "states" not in out and "%" in out
    assert all(len(number.split(".")[1]) == 2 for number in re.findall(r"\d+\.\d+(?= %)", out))
    code, out, _ = cli("estimate", *data, "--seed", "1", "--verbose")
    labels = [line.split("  ")[0] for line in out.splitlines()]
    assert "mean spins (simulator)" in labels and "states (live)" in labels and "p-value" in out


def test_optimal_says_when_no_candidate_can_be_played(cli, data):
    code, out, err = cli("optimal", *data, "--goal", "0.2")
    assert (code, out) == (1, "")
    assert "no base unit of French Roulette Taable in EUR can be played with balance 100, goal 0.2" in err
    assert "(offered: 0.5, 1, 2.5, 5)" in err and "Please wait" not in err


def test_install_ui_says_how_many_options_the_page_offers(cli, tmp_path):
    for times in (1, 2, 3):
        code, out, _ = cli("install-ui", tmp_path / "ui")
        assert code == 0
    assert "the page now offers the Zarvell option 3 times" in out


def test_tables_lists_what_can_be_played(cli, data):
    rows = cli.json("tables", *data)
    french = next(r for r in rows if (r["table"], r["currency"]) == ("French Roulette Taable", "EUR"))
    assert (french["red_limit"], french["dozen_limit"], french["base_units"]) == (3000, 1500, [0.5, 1, 2.5, 5])
    assert {r["casino"] for r in cli.json("tables", *data, "--casino", "Harrowgate Lounge")} == {"Harrowgate Lounge"}


def test_counting_the_runs_changes_no_result(zarvell):
    random.seed(9)
    plain = zarvell.Zarvell_Percentage(1, 100, 20, 50)
    random.seed(9)
    with progress.counting_runs(zarvell, 10000, "estimate"):
        counted = zarvell.Zarvell_Percentage(1, 100, 20, 50)
    assert counted == plain and zarvell.Zarvell_Simulator.__name__ == "Zarvell_Simulator"


@pytest.fixture
def seconds(monkeypatch):
    """A monotonic clock that moves one second per reading."""
    ticks = itertools.count()
    monkeypatch.setattr(progress.time, "monotonic", lambda: float(next(ticks)))
    monkeypatch.setattr("zarvell_lab.host.progress.time.monotonic", lambda: float(next(ticks)))


def test_a_log_gets_a_plain_line_every_few_seconds(seconds):
    log = io.StringIO()
    with progress.progress(100, "estimate", stream=log) as tick:
        for _ in range(100):
            tick()
    lines = log.getvalue().splitlines()
    assert 5 <= len(lines) <= 25 and lines[-1].startswith("estimate: 100/100 runs (100 %)")
    assert "\r" not in log.getvalue()


def test_the_live_progress_line_in_a_log(seconds, zarvell, tmp_path):
    from zarvell_lab.host import Settings, VirtualClock, configure
    from zarvell_lab.live import LiveRun, play

    log = io.StringIO()
    session = configure(settings=Settings.in_dir(tmp_path), clock=VirtualClock(), seed=4,
                        progress=ProgressLine(stream=log))
    outcome = play(zarvell, session, LiveRun("Aldermere Casino", "French Roulette Taable", "EUR", 1, 100, 20, 50,
                                             "player@example.org"))
    lines = log.getvalue().splitlines()
    assert lines.count("host: The table is starting up; the strategy begins once it is live.") == 1
    spin_lines = [line for line in lines if "host ledger" in line]
    assert 1 <= len(spin_lines) <= outcome.spins and spin_lines[-1].startswith(
        f"French Roulette Taable: spin {outcome.spins},")


@pytest.mark.parametrize("amounts", [(1, 100, 20, 50), (0.1, 100, 20, 50), (0.5, 60, 15, 30), (0.01, 100, 20, 50),
                                     (0.001, 100, 20, 50), (5, 1000, 300, 700)])
def test_the_predicted_size_of_an_analysis_is_an_upper_bound(amounts):
    assert exact.predicted_states(*amounts) >= win_probability(*amounts, corvane.fibonacci).states


@pytest.mark.parametrize("multiplier", [lambda step: 1 + step, lambda step: 2 ** step], ids=["linear", "doubling"])
def test_the_prediction_follows_the_multiplier_it_predicts_for(multiplier):
    # Slower stakes than the host's climb more steps before they outgrow the loss range.
    amounts = (1, 100, 20, 50)
    assert exact.predicted_states(*amounts, multiplier=multiplier) >= win_probability(*amounts, multiplier).states


def test_a_long_estimate_is_announced(capsys):
    exact.warn_long_estimate(dict(expected_spins=7610.8, resolved=True), 10000)
    exact.warn_long_estimate(dict(expected_spins=31.7, resolved=True), 10000)
    err = capsys.readouterr().err
    assert err == ("estimate: a run lasts 7,611 spins on average, so the 10000 simulated runs play about "
                   "76 million spins; this takes a while\n")


@pytest.mark.parametrize(("speed", "said"), [(1.0, True), (1000.0, False), (float("inf"), False)])
def test_a_long_live_run_is_announced(capsys, speed, said):
    from zarvell_lab.commands.play import announce_long_run
    from zarvell_lab.host.catalogue import Catalogue
    from zarvell_lab.live import LiveRun

    run = LiveRun("Aldermere Casino", "French Roulette Taable", "EUR", 1, 100, 20, 50, "player@example.org")
    announce_long_run(run, Catalogue.builtin().table(run.casino, run.table), speed)
    err = capsys.readouterr().err
    assert bool(err) is said
    if said:
        assert err.startswith("play: a run of these amounts lasts 32 spins on average, about 00:16:03 of table time")


def test_a_long_analysis_is_announced_before_it_starts(cli, data):
    code, out, err = cli("exact", *data, "--base-units", "0.01,1", "--balance", "1000", "--goal", "500",
                         "--max-loss", "500", "--max-states", "100000", "--no-plot", "--json")
    assert code == 0
    assert err.startswith("exact analysis: up to about 2,600,026 states to explore, which takes a while; "
                          "past --max-states 100,000 it stops and gives an interval")
    assert [row["exact"]["resolved"] for row in json.loads(out)["rows"]] == [False, True]


def test_a_terminal_gets_a_bar_even_when_it_reports_no_size(monkeypatch):
    master, slave = os.openpty()  # a new terminal: 0 columns, 0 rows
    monkeypatch.setattr(progress, "SHOW_AFTER", 0)
    with open(slave, "w", closefd=True) as terminal:
        with progress.progress(4, "estimate", stream=terminal) as tick:
            for _ in range(4):
                tick()
    shown = os.read(master, 65536).decode()
    os.close(master)
    assert "estimate:" in shown and "/4 [" in shown and "run/s" in shown


@pytest.mark.parametrize("argv", [["estimate"], ["optimal"], ["play", "--runs", "2", "--speed", "max"]])
def test_the_json_names_the_hosts_estimate_as_the_glossary_does(cli, data, argv):
    shown = cli.json(*argv, *data, "--seed", "1", "--quiet")
    assert 0 < shown["simulator_estimate"] < 100 and not {"percent", "estimate"} & set(shown)


@pytest.mark.parametrize(("argv", "absent", "present"), [
    # No estimates over goals, and no base unit the chips cannot make: neither column is shown.
    (["--goals", "10,20"], ["what the host shows, estimated", "live play at the table"], []),
    (["--base-units", "0.3,1", "--estimates"], [], ["what the host shows, estimated", "live play at the table"]),
])
def test_exact_shows_no_column_that_no_row_fills(cli, data, argv, absent, present):
    code, out, err = cli("exact", *data, *argv, "--no-plot", "--quiet")
    assert code == 0, err
    header = out.splitlines()[0]
    assert not [label for label in absent if label in header]
    assert [label for label in present if label in header] == present


def _export_helps():
    from zarvell_lab.cli import build_parser

    commands = next(a for a in build_parser()._actions if a.choices and "runs" in a.choices).choices
    return [(f"{name} {option}", action.help) for name, sub in commands.items() for action in sub._actions
            for option in ("--csv", "--json") if option in action.option_strings]


@pytest.mark.parametrize(("option", "text"), _export_helps(), ids=[o for o, _ in _export_helps()])
def test_each_export_option_names_its_own_format_only(option, text):
    own, other = ("CSV", "JSON") if option.endswith("--csv") else ("JSON", "CSV")
    assert own in text and other not in text, text


HARROWGATE = "zarvell-lab {}: note: Harrowgate Lounge has no table 'French Roulette Taable': playing its first table, "


@pytest.mark.parametrize(("argv", "options", "note"), [
    (["compare", "--no-plot"], [], "'Speed Roulette', in its first currency, GBP"),
    (["exact", "--no-plot"], [], "'Speed Roulette', in its first currency, GBP"),
    (["optimal"], [], "'Speed Roulette', in its first currency, GBP"),
    (["estimate"], [], "'Speed Roulette', in its first currency, GBP"),
    (["play", "--speed", "max"], [], "'Speed Roulette', in its first currency, GBP"),
    (["tour"], [], "'Speed Roulette', in its first currency, GBP"),
    (["compare", "--no-plot"], ["--currency", "USD"], "'Speed Roulette'"),
])
def test_a_casino_without_the_default_table_plays_its_first_table_and_says_so(cli, data, argv, options, note):
    code, out, err = cli(*argv, *data, "--casino", "Harrowgate Lounge", *options, "--seed", "1", "-q", "--json")
    assert code == 0, err
    assert f"{HARROWGATE.format(argv[0])}{note}\n" in err
    shown = json.dumps(json.loads(out))
    assert "Speed Roulette" in shown and "French Roulette Taable" not in shown


def test_a_table_without_the_default_currency_plays_its_first_and_given_options_are_kept(cli, data):
    code, out, err = cli("estimate", *data, "--casino", "Harrowgate Lounge", "--table", "High Limit Roulette",
                         "--base-unit", "5", "--balance", "1000", "--goal", "200", "--max-loss", "500", "-q")
    assert code == 0, err
    assert err == ("zarvell-lab estimate: note: 'High Limit Roulette' does not play in EUR: playing in its first "
                   "currency, GBP\n")
    # What is given is kept: an unknown currency is refused by name, not replaced.
    code, _, err = cli("compare", *data, "--casino", "Harrowgate Lounge", "--currency", "EUR", "--no-plot")
    assert code == 2 and "--currency: table 'Speed Roulette' of 'Harrowgate Lounge' does not play in 'EUR'" in err
    code, _, err = cli("estimate", *data, "-q")
    assert code == 0 and err == ""  # the defaults, said nothing of


def test_json_has_no_nan_at_any_depth():
    rows = output.json_rows([dict(grid=[dict(best=None, money=math.nan, spread=(math.inf, 1.0))], x=-math.inf)],
                            [output.Column("grid", "grid"), output.Column("x", "x")])
    assert json.loads(json.dumps(rows, allow_nan=False)) == [dict(grid=[dict(best=None, money=None,
                                                                             spread=[None, 1.0])], x=None)]
