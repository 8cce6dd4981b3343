"""The exact analysis of a live run against the brute-force oracle in exact fractions."""

import math

import pytest
from hypothesis import given, settings, strategies as st

from live_enumeration import LABELS, PROTOCOLS, LiveGame, outcomes
from support.fixtures import deep_recursion  # noqa: F401  (the fixture of this module)
from support.multiplier import fibonacci
from zarvell_lab.exact import STAKE_KINDS, STOPS, live_outcomes
from zarvell_lab.host.table_rules import TableRules

FRENCH, EUROPEAN = "French Roulette Taable", "European Roulette"
# What the analysis pays at FRENCH when told no rule for zero: the rule of its name.
FRENCH_RULES = TableRules(half_back_on_zero=True)
NO_LIMIT = 10 ** 9  # the oracle's table without maxima


def analysed(game: LiveGame, protocol: str, **limits):
    return live_outcomes(game.base_unit, game.initial_balance, game.goal, game.max_loss, game.multiplier,
                         table=game.table, maxima=(game.max_color, game.max_dozen), protocol=protocol,
                         half_back_on_zero=game.half_back_on_zero, **limits)


def assert_agrees(got, expected):
    """Every chance within the proven bound, every expectation to rounding."""
    assert got.exact
    slack = got.error_bound + 2 ** -52
    for label in LABELS:
        assert abs(got.chances[label] - float(expected.labels[label])) <= slack, label
    assert [b for b, _ in got.balances] == sorted(expected.balances)
    for balance, chance in got.balances:
        assert abs(chance - float(expected.balances[balance])) <= slack, balance
    low, high = got.expected_profit_bounds
    assert low <= float(expected.expected_profit) <= high and high - low < 1e-9
    for value, exact in ((got.expected_profit, expected.expected_profit), (got.expected_spins, expected.spins),
                         (got.expected_stake_left, expected.left)):
        assert math.isclose(value, float(exact), rel_tol=1e-11, abs_tol=1e-11)
    assert_money_agrees(got, expected)


def assert_money_agrees(got, expected):
    """The table's books: the chips on each kind of stake and why runs stop, always;
    the money at the table where the strategy's balance follows the table's payments."""
    for kind in STAKE_KINDS:
        assert abs(got.expected_staked[kind] - float(expected.staked[kind])) <= got.staked_error + 1e-12, kind
    for stop in STOPS:
        assert abs(got.stops[stop] - float(expected.stops[stop])) <= got.error_bound + 2 ** -52, stop
    assert got.money_follows_balance == expected.books_agree
    if not expected.books_agree:
        return
    assert [round(c * 100) for c, _ in got.money_changes] == sorted(expected.money)
    for change, chance in got.money_changes:
        assert abs(chance - float(expected.money[round(change * 100)])) <= got.error_bound + 1e-15, change
    assert abs(got.expected_money_change - float(expected.expected_money_change)) <= got.money_error + 1e-12


def live(*amounts, table=FRENCH, max_color=NO_LIMIT, max_dozen=NO_LIMIT, multiplier=fibonacci, half_back=None):
    return LiveGame(*amounts, multiplier, table=table, max_dozen=max_dozen, max_color=max_color,
                    half_back_on_zero=half_back)


CASES = {
    # every label, both maxima, the refund
    "four labels": live(1, 20, 5, 10, max_color=3, max_dozen=2),
    "colour maximum": live(1, 20, 5, 10, max_color=3),
    "dozen maximum": live(1, 20, 5, 10, max_dozen=2),
    "a stake equal to the maximum is placed": live(1, 20, 5, 10, max_color=2, max_dozen=2),
    # stakes left on the table, with and without the refund
    "stake left": live(1, 15, 4, 8),
    "no refund": live(1, 15, 4, 8, table=EUROPEAN),
    # the table's own rule for zero, not its name's: the money follows the rule, the balance the name
    "half back at a table of another name": live(1, 15, 4, 8, table=EUROPEAN, half_back=True),
    "the refund's name without its rule": live(1, 15, 4, 8, half_back=False),
    "half back elsewhere, dozens and maxima": live(1, 20, 5, 10, table=EUROPEAN, max_color=3, half_back=True),
    "half back elsewhere, odd cents": live(0.125, 2, 0.5, 1, table=EUROPEAN, half_back=True),
    "no margin for the first stake": live(6, 100, 20, 10),
    # rounding: stakes of 0.12 crediting 0.25, dozen halves that are ties, noisy amounts
    "0.125": live(0.125, 2, 0.5, 1),
    "0.375": live(0.375, 4, 1.5, 3, max_dozen=0.38),
    "binary noise": live(0.3, 3.3, 1.1, 2.2),
    "ints and floats": live(0.5, 5, 2, 3),
    "float multipliers": live(0.5, 10, 4, 6, multiplier=lambda s: [1.0, 1.5, 2.5, 4.0][s] if s < 4 else 7.0 * s),
    # runs that end at once
    "goal reached": live(1, 100, 0, 50),
    "first stake above the loss limit": live(10, 100, 20, 5),
    "negative loss limit": live(1, 100, 10, -1),
}


@pytest.mark.parametrize("protocol", PROTOCOLS)
@pytest.mark.parametrize("name", CASES)
def test_agrees_with_the_oracle(name, protocol):
    game = CASES[name]
    assert_agrees(analysed(game, protocol), outcomes(game, protocol))


def test_the_cases_show_what_they_are_named_for():
    ref = {name: outcomes(game, "reference") for name, game in CASES.items()}
    assert all(ref["four labels"].labels[label] > 0.05 for label in LABELS)
    assert ref["colour maximum"].labels["Table Limit"] > 0 and ref["dozen maximum"].labels["Table Limit"] > 0
    assert ref["stake left"].left > 1 and ref["no margin for the first stake"].left == 6
    refunded = analysed(CASES["stake left"], "same pass").balances
    assert any(b % 1 == 0.5 for b, _ in refunded)
    assert all(b % 1 == 0 for b, _ in analysed(CASES["no refund"], "same pass").balances)


def test_the_cases_show_the_money_at_the_table():
    ref = {name: outcomes(game, "reference") for name, game in CASES.items()}
    # the stake left on red at the refund table, on dozens, at a table without the refund
    assert any(c % 50 == 0 and c % 100 for c in ref["stake left"].money)  # half a red stake back on zero
    assert ref["stake left"].staked["dozens"] > 0 and ref["no refund"].left_paid > 0
    assert ref["four labels"].stops["table limit"] > 0.05
    # rounding that puts cents between the strategy's balance and the table's books
    assert not ref["0.125"].books_agree and ref["stake left"].books_agree


@pytest.mark.parametrize("protocol", PROTOCOLS)
@pytest.mark.parametrize("named, ruled, more", [("no refund", "half back at a table of another name", True),
                                               ("stake left", "the refund's name without its rule", False)])
def test_the_money_follows_the_tables_rule_and_the_balance_its_name(named, ruled, more, protocol):
    by_name, by_rule = analysed(CASES[named], protocol), analysed(CASES[ruled], protocol)
    # The strategy's run is the one its table's name gives ...
    assert [b for b, _ in by_rule.balances] == [b for b, _ in by_name.balances]
    assert [c for _, c in by_rule.balances] == pytest.approx([c for _, c in by_name.balances], abs=1e-14)
    assert by_rule.chances == pytest.approx(by_name.chances, abs=1e-14)
    # ... and the money the one the table's rule pays: half of red back on zero, or not.
    assert (by_rule.expected_money_change > by_name.expected_money_change + 0.01) is more
    assert (by_rule.expected_money_change < by_name.expected_money_change - 0.01) is not more


# Amounts whose chips are whole even cents, where the table keeps exactly its edge of every stake.
EVEN_CHIPS = ["four labels", "colour maximum", "dozen maximum", "stake left", "no refund",
              "no margin for the first stake", "ints and floats", "goal reached",
              "half back at a table of another name", "the refund's name without its rule",
              "half back elsewhere, dozens and maxima"]


@pytest.mark.parametrize("protocol", PROTOCOLS)
@pytest.mark.parametrize("name", EVEN_CHIPS)
def test_the_money_lost_is_the_tables_edge_on_what_is_staked(name, protocol):
    game = CASES[name]
    expected = outcomes(game, protocol)
    edge = {kind: TableRules(half_back_on_zero=game.half_back_on_zero).edge(kind) for kind in STAKE_KINDS}
    # Exactly, in the oracle's fractions ...
    assert expected.expected_money_change == -sum(edge[k] * expected.staked[k] for k in STAKE_KINDS)
    # ... and in the analysis, within its proven bounds.
    got = analysed(game, protocol)
    kept = sum(float(edge[k]) * got.expected_staked[k] for k in STAKE_KINDS)
    bound = got.money_error + sum(float(edge[k]) for k in STAKE_KINDS) * got.staked_error + 1e-13
    assert abs(got.expected_money_change + kept) <= bound


def test_the_money_at_the_demo_table_is_the_edge_on_the_stakes():
    got = live_outcomes(1, 100, 20, 50, fibonacci, table=FRENCH, maxima=(3000, 1500))
    kept = sum(float(FRENCH_RULES.edge(k)) * got.expected_staked[k] for k in STAKE_KINDS)
    assert abs(got.expected_money_change + kept) <= got.money_error + 2 * got.staked_error / 37 + 1e-12
    # Less than the strategy's own record loses: it counts the stakes left as spent.
    assert got.expected_profit < got.expected_money_change < 0
    # A stake left on the table can still carry the money to the goal; every other run stops at the loss limit.
    assert got.chance_goal > got.won and math.isclose(got.chance_loss_limit, got.lost, abs_tol=1e-12)


@pytest.mark.parametrize("protocol", PROTOCOLS)
def test_no_maxima_is_a_table_without_limits(protocol):
    game = CASES["stake left"]
    unlimited = live_outcomes(1, 15, 4, 8, fibonacci, table=FRENCH, protocol=protocol)
    assert unlimited == analysed(game, protocol)


@settings(max_examples=60, deadline=None)
@given(table=st.sampled_from([FRENCH, EUROPEAN, "french roulette taable"]),
       # Ranges the oracle enumerates in about a second: a tie-prone unit
       # such as 0.375 makes it take minutes, so ties are left to the table.
       base_unit=st.sampled_from([0.5, 0.75, 1, 1.25]),
       initial_balance=st.decimals("2", "20", places=2).map(float),
       goal=st.decimals("0.5", "4", places=2).map(float),
       max_loss=st.decimals("0.5", "5", places=2).map(float),
       max_color=st.sampled_from([1, 2.5, NO_LIMIT]), max_dozen=st.sampled_from([0.5, 2, NO_LIMIT]),
       protocol=st.sampled_from(PROTOCOLS))
def test_any_small_run_agrees_with_the_oracle(table, base_unit, initial_balance, goal, max_loss, max_color,
                                              max_dozen, protocol):
    game = live(base_unit, initial_balance, goal, max_loss, table=table, max_color=max_color, max_dozen=max_dozen)
    assert_agrees(analysed(game, protocol), outcomes(game, protocol))


@pytest.mark.parametrize("limits", [dict(max_states=40), dict(max_step=3), dict(max_states=0)])
@pytest.mark.parametrize("protocol", PROTOCOLS)
def test_an_analysis_cut_short_bounds_the_full_one(limits, protocol):
    full = live_outcomes(1, 40, 10, 25, fibonacci, table=FRENCH, maxima=(12, 12), protocol=protocol)
    cut = live_outcomes(1, 40, 10, 25, fibonacci, table=FRENCH, maxima=(12, 12), protocol=protocol, **limits)
    assert full.exact and not cut.exact and cut.unresolved > 0 and cut.limit_reason
    for label, chance in full.chances.items():
        low, high = cut.label_bounds(label)
        assert low <= chance <= high
    low, high = cut.expected_profit_bounds
    assert low <= full.expected_profit <= high
    assert cut.expected_spins <= full.expected_spins + 1e-12
    assert sum(c for _, c in cut.balances) <= 1 - cut.unresolved + 1e-12
    assert "between" in cut.describe()


def test_runs_that_never_end_are_unresolved():
    # Every stake and every credit rounds to 0.00: the balance never moves,
    # and a run climbs the steps for ever.
    got = live_outcomes(0.001, 10, 5, 5, lambda step: 1, table=FRENCH, max_step=50)
    assert not got.exact and got.unresolved > 0.99 and "past step 50" in got.limit_reason
    assert got.percent_bounds[1] >= 99 and got.expected_profit_bounds[1] == math.inf


@pytest.mark.parametrize("kwargs, error, match", [
    (dict(protocol="same"), ValueError, "protocol"),
    (dict(maxima=(1, 2, 3)), ValueError, "maxima"),
    (dict(maxima=5), ValueError, "maxima"),
    (dict(maxima=("1", 2)), TypeError, "max_color"),
    (dict(table=None), TypeError, "table must be a str"),
    (dict(base_unit=0), ValueError, "greater than zero"),
    (dict(base_unit="1"), TypeError, "base_unit"),
])
def test_bad_input_is_refused_clearly(kwargs, error, match):
    args = dict(base_unit=1, initial_balance=100, goal=20, max_loss=50, multiplier=fibonacci, table=FRENCH) | kwargs
    with pytest.raises(error, match=match):
        live_outcomes(**args)
