"""`compare`: the answer first, the candidates the table can stake, best for the player's money first."""

import json
import math
import re

import pytest

from zarvell_lab import analysis
from zarvell_lab.commands.common import open_session
from zarvell_lab.cli import build_parser
from zarvell_lab.validation import LARGEST_AMOUNT, amount_problems

DEMO = ("Aldermere Casino", "French Roulette Taable", "EUR", 100, 20, 50)
VERDICT = re.compile(r"Every base unit loses money on average at this table: base unit (\S+) loses least, "
                     r"(\d+\.\d\d) per run on average, with an? (\d+) % chance of reaching \+20 and an? (\d+) % "
                     r"chance of ending down\.")


@pytest.fixture
def host(tmp_path):
    open_session(build_parser().parse_args(["compare", "--data-dir", str(tmp_path / "data")]))


def test_the_host_candidates_come_best_for_the_money_first(host, zarvell):
    result = analysis.compare(*DEMO, zarvell=zarvell, seed=1)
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
    assert lines[at] == analysis.compare(*DEMO)["verdict"]
    assert lines[at + 1].startswith("the module's choice: base unit 2.5,")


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
