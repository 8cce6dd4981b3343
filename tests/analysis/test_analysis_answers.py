"""The answer's numbers are fields of types named by the glossary, and every face writes them from there."""

import dataclasses

import pytest

from zarvell_lab import analysis, answers, glossary
from zarvell_lab.commands import compare, texts
from zarvell_lab.commands.common import open_session
from zarvell_lab.cli import build_parser

DEMO = ("Aldermere Casino", "French Roulette Taable", "EUR", 100, 20, 50)
AMOUNTS = (1, 100, 20, 50)


@pytest.fixture
def host(tmp_path):
    open_session(build_parser().parse_args(["compare", "--data-dir", str(tmp_path / "data")]))


@pytest.mark.parametrize("kind", answers.ANSWER_TYPES, ids=lambda t: t.__name__)
def test_every_field_of_an_answer_type_and_every_key_it_writes_is_a_glossary_term(kind):
    names = [f.name for f in dataclasses.fields(kind)]
    assert [n for n in names + answers.keys(kind) if n not in glossary.TERMS] == []
    assert len(set(names)) == len(names)


def test_the_summaries_are_the_types_keys_in_their_order(host):
    live = analysis.analyse_live(*AMOUNTS, *DEMO[:2])
    simulated = analysis.analyse(*AMOUNTS)
    assert list(analysis.summary(simulated)) == answers.keys(answers.ExactChance)
    assert list(analysis.summary(live)) == answers.keys(answers.ExactChance)
    shown = analysis.live_summary(live)
    assert list(shown) == answers.keys(answers.LiveAnswer)
    # One thing, one name: the stakes by kind add up to the amount staked, the labels' chances to 100 %.
    assert shown["expected_staked"] == pytest.approx(sum(shown["expected_staked_by_kind"].values()))
    assert shown["expected_staked_by_kind"] == live.expected_staked_by_kind == live.expected_staked
    assert sum(shown["chances"].values()) == pytest.approx(100)
    assert shown["expected_stake_left"] == live.expected_stake_left > 0


def test_a_candidate_of_compare_holds_the_fields_of_its_type_and_exports_them(host):
    result = analysis.compare(*DEMO, [1], evening_runs=2)
    row = result["candidates"][0]
    assert set(row) == set(answers.keys(answers.Candidate)) | {"evening"}
    live = analysis.live_summary(analysis.analyse_live(*AMOUNTS, *DEMO[:2]))
    # The money at the table is the live answer's, number for number.
    assert {k: row[k] for k in answers.keys(answers.MoneyAtTable)} == {
        k: live[k] for k in answers.keys(answers.MoneyAtTable)}
    assert row["live_chances"] == live["chances"]
    exported = [f.name for f in dataclasses.fields(answers.Candidate) if f.metadata.get("export", True)]
    assert sorted(compare.EXPORT_KEYS) == sorted(exported + list(answers.TOGETHER))
    assert not {"money_changes", "chance_over_hour"} & set(compare.EXPORT_KEYS)


def test_a_number_added_to_the_money_at_the_table_reaches_every_face_that_lists_the_type():
    @dataclasses.dataclass(frozen=True, kw_only=True)
    class MoreMoney(answers.MoneyAtTable):
        chance_ruin: float

    @dataclasses.dataclass(frozen=True, kw_only=True)
    class MoreCandidate(MoreMoney, answers.Candidate):
        pass

    keys = answers.export_keys(MoreCandidate, answers.CANDIDATE_WRITTEN)
    # The columns of files already written keep their order; the new number comes after them.
    assert keys[:len(answers.CANDIDATE_WRITTEN)] == list(answers.CANDIDATE_WRITTEN)
    assert keys[len(answers.CANDIDATE_WRITTEN):] == ["chance_ruin"]


def test_the_answers_columns_are_the_glossarys_in_every_face():
    assert [c.key for c in compare.COLUMNS[1:]] == list(glossary.ANSWER_COLUMNS)
    assert [c.label for c in compare.COLUMNS[1:]] == [glossary.label(k) for k in glossary.ANSWER_COLUMNS]
    served = glossary.as_dict()
    assert sorted((t["column"], k) for k, t in served.items() if "column" in t) == list(
        enumerate(glossary.ANSWER_COLUMNS))
    # Every column has a kind, and each kind a way to be written.
    assert {served[k].get("kind") for k in glossary.ANSWER_COLUMNS} <= set(glossary.KINDS) == set(texts.BY_KIND)


@pytest.mark.parametrize("kind, value, shown", [
    ("money change", -1.234, "-1.23"), ("money change", 0.5, "+0.50"), ("percent", 44.966, "44.97 %"),
    ("amount", 66.171, "66.17"), ("duration", 210.4, "00:03:30"),
])
def test_each_kind_of_number_is_written_as_the_command_line_always_wrote_it(kind, value, shown):
    assert texts.BY_KIND[kind](value) == shown


def test_the_other_ways_to_play_hold_the_fields_of_their_type_and_export_them(host):
    result = analysis.compare(*DEMO, [1], flat_stakes=[1], bankroll_money=100, bankroll_target=120)
    kept = set(answers.keys(answers.Alternative))
    for row in result["alternatives"]:
        assert set(row) - {"bankroll"} - set(answers.PLAYS) == kept, row["system"]
    assert set(result["best_play"]) == kept | set(answers.PLAYS) | {"how_it_plays", "bankroll"}
    exported = [f.name for f in dataclasses.fields(answers.Alternative) if f.metadata.get("export", True)]
    assert compare.ALTERNATIVE_KEYS == exported + list(answers.TOGETHER)
