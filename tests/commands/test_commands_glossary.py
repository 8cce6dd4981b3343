"""Every name the answer goes out under is a glossary term: a key of `compare --json`, a column of its CSV."""

import csv
import io

import pytest

from zarvell_lab import glossary

# Terms whose values are maps keyed by data, not by names: the labels a player reads, the kinds of
# stake, the quantiles' percents.
MAPS = {"chances", "live_chances", "expected_staked_by_kind", "quantiles"}

# Everything `compare` can say at once: base units and flat stakes it leaves out, an evening, a
# bankroll and a grid of goals.
EVERYTHING = ("--seed", "1", "--no-plot", "--quiet", "--base-units", "0.3,1,5,60", "--flat-stakes", "1,5,0.3",
              "--evening", "3", "--bankroll", "200", "--target", "250", "--goals", "10,20")


def unnamed_keys(value, parent=None, path="") -> list[str]:
    """The keys, at any depth, that no term names. A key under another is named by the term of both
    (`evening` then `chance_up`: `evening_chance_up`, as the CSV flattens it) or by its own."""
    if isinstance(value, list):
        return [k for item in value for k in unnamed_keys(item, parent, path + "[]")]
    if not isinstance(value, dict) or parent in MAPS:
        return []
    missing = []
    for key, item in value.items():
        term = f"{parent}_{key}" if parent is not None and f"{parent}_{key}" in glossary.TERMS else key
        if term not in glossary.TERMS:
            missing.append(f"{path}.{key}")
        missing += unnamed_keys(item, term, f"{path}.{key}")
    return missing


def named_column(column: str) -> bool:
    """A CSV column is a term, or a term's key then what the term holds (`spread_chance_even`,
    `live_chances_Won`)."""
    if column in glossary.TERMS:
        return True
    return any(column.startswith(key + "_") and (key in MAPS or named_column(column[len(key) + 1:]))
               for key in glossary.TERMS)


def test_every_key_of_compare_json_is_a_glossary_term(cli, data):
    shown = cli.json("compare", *data, *EVERYTHING)
    # The answer holds every part the check walks through.
    assert shown["skipped"] and shown["skipped_alternatives"] and shown["grid"] and shown["best_play"]["plays"]
    assert all("evening" in r and "bankroll" in r for r in shown["candidates"] + shown["alternatives"])
    assert unnamed_keys(shown) == []


def test_every_column_of_compare_csv_is_a_glossary_term(cli, data):
    code, out, err = cli("compare", *data, *EVERYTHING, "--csv")
    assert code == 0, err
    columns = next(csv.reader(io.StringIO(out)))
    assert "live_chances_Won" in columns and "spread_chance_even" in columns
    assert [c for c in columns if not named_column(c)] == []


@pytest.mark.parametrize("answer, missing", [
    ({"expected_money_change": 1.0, "chances": {"chance of reaching the goal": 1.0}}, []),
    ({"evening": {"chance_up": 1.0, "runs": 3, "quantiles": {"5": 1.0}}}, []),
    ({"candidates": [{"base_unit": 1, "expected_cash": 2.0}]}, [".candidates[].expected_cash"]),
    ({"bankroll": {"chance_ruin": 0.5}}, [".bankroll.chance_ruin"]),
])
def test_the_check_finds_a_key_no_term_names(answer, missing):
    assert unnamed_keys(answer) == missing


def test_no_two_terms_share_a_key():
    assert len(glossary.TERMS) == len(glossary._TERMS)
