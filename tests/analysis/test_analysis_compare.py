"""`compare`: the answer first, the candidates the table can stake, best for the player's money first."""

import contextlib
import csv
import io
import json
import math
import re
import types

import pytest

from zarvell_lab import analysis, progress
from zarvell_lab.commands import compare
from zarvell_lab.glossary import label
from zarvell_lab.commands.common import open_session, seeded_estimates
from zarvell_lab.cli import build_parser
from zarvell_lab.validation import LARGEST_AMOUNT, amount_problems

DEMO = ("Aldermere Casino", "French Roulette Taable", "EUR", 100, 20, 50)
VERDICT = re.compile(r"Every base unit loses money on average at this table: base unit (\S+) loses least, "
                     r"(\d+\.\d\d) per run on average, with an? (\d+) % chance of reaching \+20 and an? (\d+) % "
                     r"chance of ending down\.(?: Just betting on red .*)?")


@pytest.fixture
def host(tmp_path):
    open_session(build_parser().parse_args(["compare", "--data-dir", str(tmp_path / "data")]))


def test_the_host_candidates_come_best_for_the_money_first(host, zarvell):
    with seeded_estimates(zarvell, 1):
        result = analysis.compare(*DEMO, zarvell=zarvell)
    rows = result["candidates"]
    assert [r["base_unit"] for r in rows] == [5, 2.5, 1, 0.5] and not result["skipped"]
    changes = [r["expected_money_change"] for r in rows]
    assert changes == sorted(changes, reverse=True) and all(c < 0 for c in changes)
    # The module picks by the simulator's estimate, which is not what the money does.
    assert [r["module_choice"] for r in rows].count(True) == 1 and result["module_choice"] == 2.5
    # The money at the table loses far less than the strategy's record says: the stakes left are paid.
    assert all(r["expected_profit"] < r["expected_money_change"] for r in rows)
    unit, loss, goal, down = VERDICT.fullmatch(result["verdict"]).groups()
    assert (float(unit), float(loss)) == (5, round(-changes[0], 2))
    assert (int(goal), int(down)) == (round(rows[0]["chance_goal"]), round(rows[0]["chance_down"]))


@pytest.mark.parametrize("units, skipped", [
    ([0.3, 0.5], {0.3: "cannot be staked at French Roulette Taable"}),   # the chips cannot make 0.30
    ([0.5, 1.5], {}),                                                   # not a candidate, but the chips make it
    ([0.504], {0.504: "cannot be staked"}),                             # 0.50 to the cent, but its third stake 1.01
    ([1, 60], {60: "above the balance, goal or max loss"}),            # the search would not play it
    ([0.50001], {}),  # its first stake no chips make, 305.01 at step 14, is beyond goal plus max loss
])
def test_base_units_the_table_cannot_take_are_skipped_with_the_reason(host, units, skipped):
    result = analysis.compare(*DEMO, units)
    assert {s["base_unit"]: s["reason"] for s in result["skipped"]}.keys() == skipped.keys()
    for s in result["skipped"]:
        assert skipped[s["base_unit"]] in s["reason"]
    assert sorted(r["base_unit"] for r in result["candidates"]) == sorted(set(units) - skipped.keys())


def test_nothing_stakeable_is_said_plainly(host):
    result = analysis.compare(*DEMO, [0.3])
    assert result["candidates"] == [] and "No base unit" in result["verdict"]


def test_the_grid_gives_the_least_loss_for_each_goal_and_max_loss(host):
    result = analysis.compare(*DEMO, [1, 5], goals=[10, 20], max_losses=[30, 50])
    cells = {(c["goal"], c["max_loss"]): c for c in result["grid"]}
    assert set(cells) == {(10, 30), (20, 30), (10, 50), (20, 50)}
    for cell in cells.values():
        best, *others = cell["candidates"]
        assert cell["best"] == best and all(o["expected_money_change"] <= best["expected_money_change"] for o in others)
    assert cells[(20, 50)]["best"]["base_unit"] == result["candidates"][0]["base_unit"]


def test_the_command_prints_the_verdict_first_then_the_table(cli, data, tmp_path):
    code, out, err = cli("compare", *data, "--seed", "1", "--base-units", "0.3,0.5,1,2.5,5", "-o", tmp_path / "c.png")
    assert code == 0, err
    lines = out.splitlines()
    assert VERDICT.fullmatch(lines[0]) and lines[2].startswith("base unit")
    assert [line.split()[0] for line in lines[3:7]] == ["5", "2.5", "1", "0.5"] and "2.5 *" in lines[4]
    assert any(line.startswith("skipped 0.3: ") for line in lines) and (tmp_path / "c.png").stat().st_size > 0
    assert "states" not in lines[2]
    code, verbose, _ = cli("compare", *data, "--seed", "1", "--no-plot", "--verbose")
    assert "states" in verbose.splitlines()[2]


def test_json_and_csv_carry_the_named_keys(cli, data):
    shown = cli.json("compare", *data, "--seed", "1", "--no-plot")
    assert shown["verdict"].startswith("Every base unit") and shown["chart"] is None
    first = shown["candidates"][0]
    assert {"base_unit", "chances", "expected_money_change", "expected_staked", "module_choice"} <= set(first)
    assert set(first["chances"]) == {"chance of reaching the goal", "chance of ending down",
                                     "chance of stopping at the loss limit"}
    code, out, err = cli("compare", *data, "--seed", "1", "--no-plot", "--csv")
    assert code == 0, err
    header, *rows = out.splitlines()
    assert header.startswith("base_unit,") and len(rows) == 4 and json.loads(json.dumps(header))


@pytest.mark.parametrize("command", ["optimal", "tour"])
def test_optimal_and_tour_give_the_same_answer_before_the_module_choice(cli, data, command):
    code, out, err = cli(command, *data, "--seed", "1", "--quiet")
    assert code == 0, err
    lines = out.splitlines()
    at = next(i for i, line in enumerate(lines) if VERDICT.fullmatch(line))
    answer = analysis.compare(*DEMO)
    assert lines[at] == analysis.verdict(answer["candidates"], 20) and answer["verdict"].startswith(lines[at])
    assert lines[at + 1].startswith("the module's choice: base unit 2.5,")


TABLE = DEMO[:3]


def _cell_options(result) -> list[dict]:
    keys = ("base_unit", "expected_money_change", "chance_goal", "chance_down")
    return [{k: r[k] for k in keys} for r in result["candidates"]]


@pytest.mark.parametrize(("goal", "goals", "max_losses"), [
    (2, [2, 40], [4, 50]),
    (40, [2, 40], [4, 50]),       # the same cells, whatever the main goal
    (0.3, [0.3, 20], None),       # no base unit plays at the main goal; the cells at 20 have theirs
    (20, [4, 30], [30, 4]),       # a cell and its swap are different cells
])
def test_each_heat_map_cell_is_the_answer_at_its_own_goal_and_max_loss(host, goal, goals, max_losses):
    result = analysis.compare(*TABLE, 100, goal, 50, goals=goals, max_losses=max_losses)
    cells = {(c["goal"], c["max_loss"]): c for c in result["grid"]}
    assert set(cells) == {(g, m) for g in goals for m in max_losses or [50]}
    for (cell_goal, cell_loss), cell in cells.items():
        alone = analysis.compare(*TABLE, 100, cell_goal, cell_loss)
        assert cell["candidates"] == _cell_options(alone)
        assert cell["best"] == (cell["candidates"][0] if cell["candidates"] else None)


def test_each_chance_is_the_table_analysis_own_under_its_name(host):
    for row in analysis.compare(*DEMO)["candidates"]:
        live = analysis.analyse_live(row["base_unit"], *DEMO[3:], *DEMO[:2])
        for key in ("chance_goal", "chance_down", "chance_loss_limit"):
            exact = 100 * getattr(live, key)
            assert row[key] == exact and row["chances"][label(key)] == exact, key


@pytest.mark.parametrize(("labels", "percent"), [
    (["yes", "no", None, "yes"], 50.0),  # a run without a result is not a win
    ([None, None], 0.0),
    (["no", "yes"], 50.0),
])
def test_the_search_counts_only_yes_as_a_win(labels, percent):
    answers = iter(labels)
    module = types.SimpleNamespace(Zarvell_Simulator=lambda *amounts: next(answers))
    with analysis.tallying_runs(module) as tally:
        for _ in labels:
            module.Zarvell_Simulator(1, 100, 20, 50)
    assert tally.percents() == {1: percent}


# Each command's estimates by base unit, from its JSON.
ESTIMATES = {
    "compare": lambda shown: shown["candidates"],
    "optimal": lambda shown: shown["exact_candidates"],
    "exact": lambda shown: shown["rows"],
}


@pytest.mark.parametrize(("command", "seed", "extra"), [
    ("compare", 0, []),
    ("compare", 1, []),
    ("compare", 1, ["--base-units", "0.5,1.5,5"]),   # 1.5 is no candidate of the search: estimated apart
    ("optimal", 1, []),
    ("exact", 1, ["--base-units", "1.5,5", "--estimates"]),
])
def test_one_seed_gives_a_base_unit_the_estimate_estimate_gives(cli, data, command, seed, extra):
    argv = [command, *data, "--seed", seed, "--quiet", *extra, *(["--no-plot"] if command != "optimal" else [])]
    shown = {r["base_unit"]: r["simulator_estimate"] for r in ESTIMATES[command](cli.json(*argv))}
    assert shown == {r["base_unit"]: r["simulator_estimate"] for r in ESTIMATES[command](cli.json(*argv))}
    for unit, percent in shown.items():
        alone = cli.json("estimate", *data, "--base-unit", unit, "--seed", seed, "--quiet")
        assert alone["simulator_estimate"] == percent, unit


@pytest.mark.parametrize(("option", "values", "refused"), [
    ("--goals", "1:9:1", True),
    ("--max-losses", "10,20,30,40,50,60,70,80,90", True),
    ("--goals", "1:8:1", False),
    ("--goals", "10,10,20,20,30,30,40,40,50", False),  # the same goal twice is one cell
])
def test_a_heat_map_has_at_most_as_many_goals_and_max_losses_as_the_page(cli, data, option, values, refused):
    code, out, err = cli("compare", *data, option, values, "--no-plot", "--quiet")
    if refused:
        assert (code, out) == (2, "") and f"error: {option}: at most {analysis.MAX_LISTED} values" in err
    else:
        assert code == 0, err


def test_long_work_is_announced_before_it_starts_by_the_rule_exact_follows(cli, data, monkeypatch):
    monkeypatch.setattr(analysis, "LONG_ANALYSIS_STATES", 0)
    monkeypatch.setattr(analysis, "LONG_ESTIMATE_SPINS", 0)
    code, _, err = cli("compare", *data, "--no-plot", "--goals", "10,20")
    assert code == 0, err
    lines = err.splitlines()
    # The answer's analyses, then the heat map's.
    units = [0.5, 1, 2.5, 5]
    states = (analysis.comparison_states(units, 100, [20], [50])
              + analysis.comparison_states(units, 100, [10, 20], [50]))
    assert lines[0] == f"compare: the exact analyses: up to about {states:,} states to explore, which takes a while"
    assert lines[1].startswith("compare: the module's estimates play about ")
    assert lines[2] == "Please wait while calculating the optimal base unit ..."
    _, _, err = cli("exact", *data, "--no-plot", "--no-estimates")
    assert err.startswith("exact analysis: up to about ")


def test_the_work_shows_its_progress(cli, data, monkeypatch):
    shown = []

    @contextlib.contextmanager
    def recording(total, desc, unit, enabled=True):
        bar = dict(total=total, unit=unit, done=0, enabled=enabled)
        shown.append(bar)
        with progress.progress(total, desc, unit, enabled=enabled) as tick:
            def counted(n=1):
                bar["done"] += n
                tick(n)
            yield counted

    monkeypatch.setattr(compare, "progress", recording)
    code, _, err = cli("compare", *data, "--no-plot", "--goals", "10,20", "--max-losses", "30,50")
    assert code == 0, err
    analyses, runs = shown
    # The answer's four base units, then the four at each of the four cells.
    assert (analyses["total"], analyses["done"], analyses["unit"]) == (4 + 4 * 4, 20, "analyses")
    assert (runs["total"], runs["done"], runs["unit"]) == (4 * analysis.ESTIMATE_RUNS, 4 * analysis.ESTIMATE_RUNS, "runs")
    assert analyses["enabled"] and runs["enabled"]
    shown.clear()
    cli("compare", *data, "--no-plot", "--quiet")
    assert shown and not any(bar["enabled"] for bar in shown)


def test_the_module_says_please_wait_once_per_command(cli, data):
    code, _, err = cli("compare", *data, "--no-plot", "--base-units", "0.5:5:0.5", "--seed", "1")
    assert code == 0, err
    assert err.count("Please wait while calculating the probability ...") == 1
    assert err.count("Please wait while calculating the optimal base unit ...") == 1


def test_the_csv_holds_the_grid_and_names_each_value_once(cli, data):
    shown = cli.json("compare", *data, "--no-plot", "--quiet", "--goals", "10,20")
    code, out, err = cli("compare", *data, "--no-plot", "--quiet", "--goals", "10,20", "--csv")
    assert code == 0, err
    table = list(csv.DictReader(io.StringIO(out)))
    # Each chance once, under its glossary key: not again as chances_chance of reaching the goal.
    assert "chance_goal" in table[0] and not [key for key in table[0] if key.startswith("chances")]
    answer = [row for row in table if row["grid_goal"] == ""]
    assert [float(row["base_unit"]) for row in answer] == [r["base_unit"] for r in shown["candidates"]]
    for cell in shown["grid"]:
        rows = [row for row in table if row["grid_goal"] != "" and
                (float(row["grid_goal"]), float(row["grid_max_loss"])) == (cell["goal"], cell["max_loss"])]
        assert [float(row["base_unit"]) for row in rows] == [o["base_unit"] for o in cell["candidates"]]
        assert [float(row["chance_goal"]) for row in rows] == [o["chance_goal"] for o in cell["candidates"]]
        assert [row["grid_best"] for row in rows] == ["True"] + ["False"] * (len(rows) - 1)


@pytest.mark.parametrize(("casino", "table", "currency", "units"), [
    ("Harrowgate Lounge", "Speed Roulette", "GBP", [0.1, 0.5]),
    ("Aldermere Casino", "European Roulette", "EUR", [0.2, 1]),
])
def test_money_is_counted_to_the_cent_up_to_the_largest_balance_accepted(host, casino, table, currency, units):
    goal, max_loss = 20.13, 50.21
    largest = math.floor((LARGEST_AMOUNT - 2 * (goal + max_loss)) * 100) / 100 - 0.63
    assert not amount_problems(initial_balance=largest, goal=goal, max_loss=max_loss)
    assert amount_problems(initial_balance=largest + 1, goal=goal, max_loss=max_loss)

    def answer(balance):
        rows = analysis.compare(casino, table, currency, balance, goal, max_loss, units)["candidates"]
        assert all(r["money_follows_balance"] for r in rows)
        return [(r["base_unit"], r["expected_money_change"], r["chance_goal"], r["chance_down"]) for r in rows]

    # Every cent is kept beside the balance's many digits: a run plays as it does with a small balance.
    for big, small in zip(answer(largest), answer(100.37), strict=True):
        assert big == pytest.approx(small, rel=1e-12)
