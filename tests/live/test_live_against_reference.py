"""Whole call sequences of the extension against the plain-Python reading,
over many scripted tables."""
import decimal

from hypothesis import HealthCheck, given, settings, strategies as st

from live_doubles import Script, run_extension, run_reference
from support.multiplier import fibonacci as fib

# Ties and near-ties of rounding to cents next to plain values.
tricky = st.sampled_from([0.125, 0.375, 2.675, 1.005, 0.005, 0.015, 1.115, 94.985])
base_units = st.one_of(st.sampled_from([1, 2, 5, 10]), tricky,
                       st.floats(0.01, 4, allow_nan=False).map(lambda x: round(x, 3)))
balances = st.one_of(st.sampled_from([100, 50, 20, 100.005, 99.995]), st.integers(1, 200),
                     st.floats(1, 200, allow_nan=False))
goals = st.one_of(st.sampled_from([0, 5, 10, 2.5, -1, 0.004, 30]), st.floats(1, 60, allow_nan=False))
losses = st.one_of(st.sampled_from([5, 6, 10, 30, 0, -2, 80]), st.floats(5, 120, allow_nan=False))
limits = st.one_of(st.sampled_from([1000, 10, 5, 2.5, 0.38, 0.37]), st.floats(0, 60, allow_nan=False),
                   st.just(10**6))

multipliers = st.sampled_from([fib, lambda s: s + 1, lambda s: 1.5 ** s, lambda s: 1,
                               lambda s: [1, 2, 2.5][s % 3] * (s + 1)])
results = st.one_of(st.integers(0, 36), st.integers(0, 36),
                    st.sampled_from([0, 37, -1, 0.0, 7.0, 14.5, "7", None, True]))
answers = st.lists(st.sampled_from([True, True, False, 0, 1, "", "yes"]), max_size=60)
chips = st.sampled_from([0.01, 0.5, 1, 5, 25, "black chip"])
combinations = st.lists(st.dictionaries(chips, st.integers(0, 3), max_size=3), max_size=12)


@st.composite
def scripts(draw):
    return Script(
        light=draw(st.lists(st.booleans(), max_size=4).map(lambda xs: xs + [False])),
        can_bet=draw(answers),
        closed=draw(answers),
        results=draw(st.lists(results, max_size=40)),
        combos=draw(combinations),
        maxima=(9, 9, 9, 9, 9, draw(limits), draw(limits), 9),
        fibonacci=draw(multipliers),
        fail=draw(st.sampled_from([None] * 6 + ["click_on_twelve", "result_check", "update_graph",
                                                "fibonacci", "save_data", "time.sleep"])),
    )


@settings(max_examples=400, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(script=scripts(), base_unit=base_units, initial_balance=balances, goal=goals,
       max_loss=losses,
       table=st.sampled_from(["French Roulette Taable", "French Roulette Table", "Auto Roulette"]),
       live_stats=st.sampled_from([True, False, 1, 0, "", "on"]))
def test_same_calls_as_the_reference(script, **args):
    ours = run_extension(script, **args)
    expected = run_reference(script, **args)
    assert ours.key() == expected.key()


@settings(max_examples=60, deadline=None)
@given(script=scripts(),
       base_unit=st.sampled_from(["0.125", "1", "0.375", "2.675"]),
       initial_balance=st.sampled_from(["100", "99.995", "50.5"]),
       goal=st.sampled_from(["10", "0", "3.333"]),
       max_loss=st.sampled_from(["20", "6", "7.505"]))
def test_decimal_amounts_as_the_reference(script, base_unit, initial_balance, goal, max_loss):
    # Decimals meet only Decimals and ints: every multiplier is an int here.
    script.fibonacci = fib
    script.fail = None
    script.maxima = (0, 0, 0, 0, 0, decimal.Decimal("50"), decimal.Decimal("50"))
    script.combos = []
    script.results = [r for r in script.results if not isinstance(r, float)]
    args = dict(base_unit=decimal.Decimal(base_unit), initial_balance=decimal.Decimal(initial_balance),
                goal=decimal.Decimal(goal), max_loss=decimal.Decimal(max_loss),
                table="French Roulette Taable")
    ours = run_extension(script, **args)
    expected = run_reference(script, **args)
    assert ours.key() == expected.key()
    assert ours.error is None
    assert all(isinstance(v, decimal.Decimal) for v in ours.last("save_balance").args[0])
