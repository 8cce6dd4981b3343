import decimal
import math
import subprocess
import sys
import textwrap
from fractions import Fraction

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from zarvell_lab.exact import win_probability
from support.fixtures import deep_recursion  # noqa: F401  (the fixture of this module)
from support.multiplier import fibonacci
from enumeration import chances


def constant_one(step):
    return 1


def then_negative(step):
    # Negative stakes after step 0: the only way a run ends labelled None.
    return 1 if step == 0 else -1


def float_multipliers(step):
    return [1.0, 1.5, 2.5, 4.0, 6.5][step] if step < 5 else 10.0 * step


# Chains without cycles: the enumeration follows every run to its end.
@pytest.mark.parametrize("amounts, multiplier", [
    ((1, 10, 3, 5), fibonacci),                    # ints stay ints
    ((1.0, 10.0, 3.0, 5.0), fibonacci),
    ((0.5, 5, 2, 3), fibonacci),                   # int balance becomes float
    ((0.125, 2, 0.5, 1), fibonacci),               # stake rounds 0.125 to 0.12, credits 0.25
    ((0.3, 3.3, 1.1, 2.2), fibonacci),             # binary noise in every amount
    ((0.07, 1.01, 0.333, 0.777), fibonacci),       # goal and loss limit round first
    ((2, 10.004, 3.996, 7.5), fibonacci),
    ((0.333, 3, 1, 1.33), fibonacci),              # floor test with the unrounded dozen stake
    ((0.2225, 4.99, 1, 2), fibonacci),
    ((0.5, 10, 4, 6), float_multipliers),
    ((10, 100, 20, 5), fibonacci),                 # first stake above the loss limit
    ((1, 100, 0, 50), fibonacci),                  # goal reached before any stake
    ((1, 100, 10, -1), fibonacci),                 # negative loss limit
])
def test_agrees_with_enumeration_within_its_error_bound(amounts, multiplier):
    expected = chances(*amounts, multiplier, depth=None)
    got = win_probability(*amounts, multiplier)
    assert got.exact and got.cycles == 0
    slack = got.error_bound + 2 ** -52
    for end in ("yes", "no", "none"):
        assert abs(getattr(got, end) - float(expected[end])) <= slack, end
    assert math.isclose(got.expected_spins, float(expected["spins"]), rel_tol=1e-12, abs_tol=1e-12)
    assert math.isclose(got.yes + got.no + got.none, 1.0, abs_tol=1e-12)
    # The final balances, each one the run's own exact value, and their mean.
    assert [b for b, _ in got.balances] == sorted(expected["balances"])
    for (balance, chance) in got.balances:
        assert abs(chance - float(expected["balances"][balance])) <= slack, balance
    low, high = got.expected_profit_bounds
    assert low <= float(expected["profit"]) <= high and high - low < 1e-9


def test_enumeration_gives_the_final_balance_and_the_expected_profit():
    # Balance 10, loss floor 9, target 11, one stake of 1: red reaches the
    # target; any other number leaves 9, where the next stake does not fit.
    got = chances(1, 10, 1, 1, fibonacci, depth=None)
    assert got["balances"] == {11: Fraction(18, 37), 9: Fraction(19, 37)}
    assert got["profit"] == Fraction(-1, 37)


@pytest.mark.parametrize("amounts", [(1, 10, 3, 5), (0.3, 3.3, 1.1, 2.2), (0.125, 2, 0.5, 1), (10, 100, 20, 5)])
def test_final_balances_hold_every_end(amounts):
    got = chances(*amounts, fibonacci, depth=None)
    target = round(amounts[1], 2) + round(amounts[2], 2)
    assert sum(got["balances"].values()) == 1
    assert sum(p for b, p in got["balances"].items() if b >= target) == got["yes"]
    assert min(got["balances"]) >= round(amounts[1], 2) - round(amounts[3], 2)


# Chains with cycles: runs can come back to a state, so the enumeration to a
# depth brackets each chance between what ended and what might still end.
@pytest.mark.parametrize("amounts, multiplier, depth", [
    ((1, 5, 2, 3), constant_one, 60),
    ((0.5, 3, 1.5, 1.2), then_negative, 70),
])
def test_cycles_lie_within_the_enumerated_bracket(amounts, multiplier, depth):
    bracket = chances(*amounts, multiplier, depth)
    got = win_probability(*amounts, multiplier)
    assert got.exact and got.cycles >= 1
    assert bracket["open"] < 1e-6
    slack = got.error_bound + 2 ** -52
    for end in ("yes", "no", "none"):
        low = float(bracket[end])
        assert low - slack <= getattr(got, end) <= low + float(bracket["open"]) + slack, end
    # The spins of runs longer than the depth are missing from the enumeration.
    assert float(bracket["spins"]) <= got.expected_spins
    assert math.isclose(got.expected_spins, float(bracket["spins"]), rel_tol=1e-4)
    if multiplier is then_negative:
        assert got.none > 0.2


@settings(max_examples=40, deadline=None)
@given(
    base_unit=st.decimals("0.1", "0.6", places=4).map(float),
    initial_balance=st.one_of(st.integers(1, 6), st.decimals("1", "6", places=3).map(float)),
    goal=st.decimals("0.1", "1.5", places=3).map(float),
    max_loss=st.decimals("0.3", "2.5", places=3).map(float),
    prefix=st.lists(st.one_of(st.integers(0, 4), st.sampled_from([0.5, 1.5, 2.25, 3.1])), max_size=4),
)
def test_agrees_with_enumeration_on_generated_cases(base_unit, initial_balance, goal, max_loss, prefix):
    def multiplier(step):
        return prefix[step] if step < len(prefix) else fibonacci(step)

    try:
        bracket = chances(base_unit, initial_balance, goal, max_loss, multiplier, depth=None)
    except RecursionError:  # a cycle: enumerate to a depth instead
        bracket = chances(base_unit, initial_balance, goal, max_loss, multiplier, depth=25, arithmetic=float)
    got = win_probability(base_unit, initial_balance, goal, max_loss, multiplier)
    assert got.exact
    slack = got.error_bound + 1e-12
    for end in ("yes", "no", "none"):
        low = float(bracket[end])
        assert low - slack <= getattr(got, end) <= low + float(bracket["open"]) + slack, end


def test_multipliers_that_stop_growing_give_a_bound_that_narrows():
    def zero_after_three(step):
        return 1 if step <= 3 else 0

    coarse = win_probability(1, 20, 5, 10, zero_after_three, max_step=8)
    fine = win_probability(1, 20, 5, 10, zero_after_three, max_step=60)
    assert not coarse.exact and coarse.unresolved > fine.unresolved > 0
    assert "step 8" in coarse.limit_reason
    low, high = coarse.yes_bounds
    assert low <= fine.yes <= high
    assert fine.yes_bounds[1] - fine.yes_bounds[0] < high - low
    for r in (coarse, fine):
        assert math.isclose(r.yes + r.no + r.none + r.unresolved, 1.0, abs_tol=1e-12)


def test_state_limit_gives_a_bound():
    got = win_probability(0.1, 100, 10, 50, fibonacci, max_states=50)
    assert not got.exact and got.states == 50
    assert "50 states" in got.limit_reason
    full = win_probability(0.1, 100, 10, 50, fibonacci)
    assert got.yes_bounds[0] <= full.yes <= got.yes_bounds[1]


def test_asks_each_multiplier_once_in_step_order():
    asked = []

    def recorded(step):
        asked.append(step)
        return fibonacci(step)

    got = win_probability(0.5, 50, 10, 25, recorded)
    assert asked == list(range(got.multipliers))


# Int arithmetic is exact however large the balance, so the runs from 2^k
# are the runs from 100 moved up; a float base unit turns the balance into
# floats, whose final values the profit must take as they are.
@pytest.mark.parametrize("initial_balance", [2 ** 40, 2 ** 53, 2 ** 60, 2 ** 62])
def test_expected_profit_is_exact_for_huge_balances(initial_balance):
    near = win_probability(1, 100, 20, 50, fibonacci)
    far = win_probability(1, initial_balance, 20, 50, fibonacci)
    assert [(b - initial_balance, c) for b, c in far.balances] == [(b - 100, c) for b, c in near.balances]
    slack = near.expected_profit_bounds[1] - near.expected_profit + far.expected_profit_bounds[1] - far.expected_profit
    assert abs(far.expected_profit - near.expected_profit) <= slack
    assert far.expected_profit_bounds[0] <= near.expected_profit <= far.expected_profit_bounds[1]


@pytest.mark.parametrize("amounts", [(1, 2 ** 62, 20, 50), (0.5, 2 ** 53, 20, 50), (0.5, 2 ** 60 + 1, 20, 50),
                                     (1.0, 2.0 ** 52, 20, 50)])
def test_expected_profit_is_the_mean_of_the_exact_final_balances(amounts):
    got = win_probability(*amounts, fibonacci)
    exact = sum(Fraction(chance) * (Fraction(balance) - Fraction(amounts[1])) for balance, chance in got.balances)
    # The chances carry their own error bound into the mean.
    spread = sum(abs(Fraction(balance) - Fraction(amounts[1])) for balance, _ in got.balances) * got.error_bound
    low, high = got.expected_profit_bounds
    assert low - float(spread) <= float(exact) <= high + float(spread)
    assert high - low < 1e-9


@pytest.mark.parametrize("amounts, multiplier, error, match", [
    ((0, 100, 10, 50), fibonacci, ValueError, "greater than zero"),
    ((-1.0, 100, 10, 50), fibonacci, ValueError, "greater than zero"),
    ((math.nan, 100, 10, 50), fibonacci, ValueError, "greater than zero"),
    ((decimal.Decimal("1"), 100, 10, 50), fibonacci, TypeError, "Decimal"),
    ((1, "100", 10, 50), fibonacci, TypeError, "str"),
    ((1, 100, 10, 50), lambda step: "1", TypeError, "multiplier"),
    ((2 ** 40, 2 ** 62, 2 ** 62, 2 ** 62), fibonacci, OverflowError, "64-bit"),
    ((2 ** 70, 100, 10, 50), fibonacci, OverflowError, "64-bit"),
    ((1, 2 ** 60, 20, 2 ** 59), fibonacci, OverflowError, "quotient"),
])
def test_refuses_what_it_cannot_reproduce(amounts, multiplier, error, match):
    with pytest.raises(error, match=match):
        win_probability(*amounts, multiplier)


def test_multiplier_errors_pass_through():
    class HostDown(Exception):
        pass

    def failing(step):
        if step == 2:
            raise HostDown("no multiplier")
        return 1

    with pytest.raises(HostDown):
        win_probability(1, 100, 10, 50, failing)


def test_a_second_interpreter_is_refused_as_by_the_strategy_module():
    # Its argument names are interned once per process.
    code = textwrap.dedent("""
        import sys, _testcapi
        import zarvell_lab._exact
        _testcapi.run_in_subinterp(
            f"import sys; sys.path[:] = {sys.path!r}\\n"
            "try:\\n    import zarvell_lab._exact\\nexcept ImportError as error:\\n    print(error, end='')\\n"
        )
    """)
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=120)
    assert result.stdout == ("Interpreter change detected - this module can only be loaded into one "
                             "interpreter per process."), result.stderr
