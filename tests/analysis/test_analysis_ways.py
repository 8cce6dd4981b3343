"""The ways to play the answer shows, in one order for the page and the PNG, and the Flat strategy's answer."""
import pytest

from zarvell_lab import analysis
from zarvell_lab.host import Settings, configure


@pytest.fixture
def result(isolated_host, tmp_path):
    configure(settings=Settings.in_dir(tmp_path, headless=True))
    return analysis.compare("Aldermere Casino", "French Roulette Taable", "EUR", 100, 20, 50)


def test_the_ways_to_play_are_the_base_units_best_first_then_the_other_ways(result):
    ways = analysis.ways_to_play(result)
    rows = [analysis.way_row(result, w) for w in ways]
    units = len(result["candidates"])
    assert rows[:units] == result["candidates"]
    assert rows[units:-1] == result["alternatives"] and rows[-1] is result["best_play"]
    assert [w["way"] for w in ways] == (
        [f"base unit {r['base_unit']:g}" for r in result["candidates"]]
        + [f"flat {r['stake']:g} on red" for r in result["alternatives"][:-1]]
        + ["bold red", "the best any play can do"])


def test_flat_names_the_flat_stake_that_loses_least_in_the_verdicts_words(result):
    flat = analysis.flat_answer(result)
    stakes = [analysis.way_row(result, w) for w in flat["ways"]]
    assert [s["system"] for s in stakes] == ["flat red"] * 4
    changes = [s["expected_money_change"] for s in stakes]
    assert changes == sorted(changes, reverse=True)
    best = max((r for r in result["alternatives"] if r["system"] == "flat red"),
               key=lambda r: r["expected_money_change"])
    assert stakes[0] is best
    assert flat["verdict"] == (
        f"Every flat stake on red loses money on average at this table: a flat {best['stake']:g} on red loses "
        f"least, {-best['expected_money_change']:.2f} per run on average, with a {best['chance_goal']:.0f} % "
        f"chance of reaching +20 and a {best['chance_down']:.0f} % chance of ending down.")
    assert [w["short"] for w in flat["ways"]] == [f"{s['stake']:g}" for s in stakes]


def test_with_no_flat_stake_to_play_flat_says_so(result):
    result = dict(result, alternatives=[r for r in result["alternatives"] if r["system"] != "flat red"])
    assert analysis.flat_answer(result) == dict(
        verdict="No flat stake on red can be played at this table with these amounts.", ways=[])
