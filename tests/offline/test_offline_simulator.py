import itertools
import random
from decimal import Decimal
from fractions import Fraction

import pytest
from support.host_stubs import Zarvell
from support.multiplier import fibonacci, fibonacci_numbers
from support.recording import Recorder
from support.recording_host import RecordingHost as Host
from hypothesis import HealthCheck, given, settings, strategies as st
from rules_reference import simulate
from traced import Traced

cents = st.integers(1, 5000).map(lambda c: c / 100)
amounts = st.one_of(
    st.integers(1, 500),
    st.floats(0.01, 500, allow_nan=False),
    cents,
    st.sampled_from([0.125, 0.375, 2.675, 1.005, 0.005 + 1]),
)
goals = st.one_of(st.integers(-5, 60), st.floats(-1, 60), cents)
losses = st.one_of(st.integers(-5, 300), st.floats(-1, 300), cents)
multipliers = st.one_of(
    st.just(fibonacci_numbers()),
    st.lists(st.integers(1, 40), min_size=40, max_size=40),
    st.lists(st.sampled_from([1, 2, 1.5, 0.5, 3]), min_size=40, max_size=40),
)


def outcome(function, *args):
    try:
        return ("value", function(*args))
    except Exception as error:  # the oracle and the module must fail alike
        return ("error", type(error))


def run_both(seed, multipliers, *amounts):
    module_host, oracle_host = Host(fibonacci=multipliers.__getitem__), Host(fibonacci=multipliers.__getitem__)
    Zarvell.Corvane = module_host
    random.seed(seed)
    got = outcome(Zarvell.Zarvell_Simulator, *amounts)
    module_state = random.getstate()
    expected = outcome(simulate, oracle_host, random.Random(seed), *amounts)
    random.seed(seed)
    # The oracle drew from its own generator with the same seed: same spins.
    return got, module_host.calls, expected, oracle_host.calls, module_state


@settings(max_examples=300, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(st.integers(0, 2**32), multipliers, st.one_of(st.integers(1, 20), cents), amounts, goals, losses)
def test_labels_and_multiplier_requests_follow_the_rules(seeded, seed, table, base_unit, initial, goal, loss):
    got, got_calls, expected, expected_calls, _ = run_both(seed, table, base_unit, initial, goal, loss)
    assert got == expected
    assert got_calls == expected_calls


@settings(max_examples=150, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(st.integers(0, 2**32), st.integers(1, 2000), st.integers(1, 50000), st.integers(-500, 5000), st.integers(-500, 30000))
def test_every_operation_on_amounts_is_made_as_python_makes_it(seeded, seed, unit, initial, goal, loss):
    log_module, log_oracle = Recorder(), Recorder()
    host_module, host_oracle = Host(log=log_module), Host(log=log_oracle)
    Zarvell.Corvane = host_module
    random.seed(seed)
    args_module = [Traced(Fraction(v, 100), log_module) for v in (unit, initial, goal, loss)]
    args_oracle = [Traced(Fraction(v, 100), log_oracle) for v in (unit, initial, goal, loss)]
    got = outcome(Zarvell.Zarvell_Simulator, *args_module)
    expected = outcome(simulate, host_oracle, random.Random(seed), *args_oracle)
    assert got == expected
    assert log_module == log_oracle


@pytest.mark.parametrize(
    "amounts, label, multiplier_requests",
    [
        ((1, 100, 0, 50), "yes", 0),          # goal reached before any stake
        ((1, 100, -3, 50), "yes", 0),
        ((10, 100, 10, 5), "no", 1),          # first stake larger than the loss limit
        ((1, 100, 10, -1), "no", 0),          # negative loss limit
        ((1.0, 100.0, 0.004, 50), "yes", 0),  # goal rounds to 0.0
    ],
)
def test_runs_that_end_before_any_spin(host, seeded, amounts, label, multiplier_requests):
    state = random.getstate()
    assert Zarvell.Zarvell_Simulator(*amounts) == label
    assert random.getstate() == state
    assert len(host.calls) == multiplier_requests


def test_integer_and_float_amounts_give_the_same_labels(host, seeded):
    for seed in range(40):
        random.seed(seed)
        as_int = Zarvell.Zarvell_Simulator(1, 100, 10, 50)
        random.seed(seed)
        assert Zarvell.Zarvell_Simulator(1.0, 100.0, 10.0, 50.0) == as_int


def test_decimal_and_fraction_amounts_use_their_own_arithmetic(seeded):
    for amounts in [
        (Decimal("0.375"), Decimal("100"), Decimal("7.5"), Decimal("40")),
        (Fraction(3, 8), Fraction(100), Fraction(15, 2), Fraction(40)),
    ]:
        for seed in range(30):
            got, got_calls, expected, expected_calls, _ = run_both(seed, fibonacci_numbers(), *amounts)
            assert got == expected and got_calls == expected_calls


@pytest.mark.parametrize("base_unit", [0, 0.0, -1, -0.5, Decimal(0), float("nan")])
def test_a_base_unit_not_above_zero_is_refused_before_any_work(host, seeded, base_unit):
    state = random.getstate()
    with pytest.raises(ValueError, match="base_unit greater than zero"):
        Zarvell.Zarvell_Simulator(base_unit, 100, 10, 50)
    assert host.calls == [] and random.getstate() == state


@pytest.mark.parametrize(
    "amounts",
    [("x", 100, 10, 50), (1, "100", 10, 50), (1, 100, None, 50), (1, 100, 10, [50])],
)
def test_non_numbers_fail_with_the_interpreters_type_error(host, seeded, amounts):
    with pytest.raises(TypeError) as got:
        Zarvell.Zarvell_Simulator(*amounts)
    with pytest.raises(TypeError) as expected:
        simulate(Host(), random.Random(0), *amounts)
    assert str(got.value) == str(expected.value)


@pytest.mark.parametrize("bad", [None, "2", [1]])
def test_a_multiplier_that_is_not_a_number_ends_the_run(monkeypatch, seeded, bad):
    monkeypatch.setattr(Zarvell, "Corvane", Host(fibonacci=lambda step: bad))
    with pytest.raises(TypeError):
        Zarvell.Zarvell_Simulator(1, 100, 10, 50)


def test_host_errors_pass_through_with_the_functions_traceback_entry(monkeypatch, seeded):
    class Refusal(Exception):
        pass

    class Failing(Host):
        def fibonacci(self, step):
            raise Refusal(step)

    monkeypatch.setattr(Zarvell, "Corvane", Failing())
    with pytest.raises(Refusal) as caught:
        Zarvell.Zarvell_Simulator(1, 100, 10, 50)
    names = [entry.name for entry in caught.traceback]
    assert "Zarvell.Zarvell_Simulator" in names


def test_spins_come_from_whatever_random_is_bound_to(host, monkeypatch):
    class Zeros:
        def __init__(self):
            self.sequences = []

        def choice(self, numbers):
            self.sequences.append(list(numbers))
            return 0

    zeros = Zeros()
    monkeypatch.setattr(Zarvell, "random", zeros)
    # Zero every spin: the red bet loses and the stakes climb until the floor stops the run.
    assert Zarvell.Zarvell_Simulator(1, 100, 10, 20) == "no"
    assert zeros.sequences and all(seq == list(range(37)) for seq in zeros.sequences)
    assert host.calls == [("fibonacci", s) for s in range(len(zeros.sequences) + 1)]


def turning(after, turned):
    """F(step) for the first `after` requests, then turned(F(step))."""
    requests = itertools.count()

    def multiplier(step):
        value = fibonacci(step)
        return value if next(requests) < after else turned(value)

    return multiplier


def later_traced(log):
    return lambda value: Traced(value, log)


# What the multiplier turns to after a number of plain answers: each a value
# plain int and float arithmetic cannot hold, met in the middle of a run.
LATER = {
    "Decimal": lambda log: Decimal,
    "int past 64 bits": lambda log: lambda value: value << 70,
    "bool": lambda log: lambda value: value > 1,
    "a traced number": later_traced,
}
PLAIN_AMOUNTS = {
    "ints": (1, 100, 10, 50),
    "floats": (0.5, 100.0, 20.0, 60.0),
    "mixed": (2, 100.5, 30, 80),
    "float base unit, int amounts": (0.5, 250, 40, 120),
    "int base unit, float goal": (1, 100, 10.0, 50),
    "ints near 64 bits": (2**60, 2**62, 2**61, 2**62),
    # A float balance beside int bounds past 2^53, where only an exact
    # comparison of int and float gets the order right.
    "float base unit, ints near 64 bits": (2.0**50, 2**62 + 1, 2**61, 2**62),
}


@pytest.mark.parametrize("amounts", PLAIN_AMOUNTS.values(), ids=PLAIN_AMOUNTS.keys())
@pytest.mark.parametrize("later", LATER.values(), ids=LATER.keys())
def test_plain_runs_that_meet_other_numbers_go_on_as_python_does(seeded, amounts, later):
    # The change falls on a stake or on a credit, early or late in a run.
    for after in (0, 1, 2, 3, 5, 8, 13):
        for seed in range(3):
            logs = Recorder(), Recorder()
            hosts = []
            for log in logs:
                hosts.append(Host(fibonacci=turning(after, later(log))))
            Zarvell.Corvane = hosts[0]
            random.seed(seed)
            got = outcome(Zarvell.Zarvell_Simulator, *amounts)
            generator = random.Random(seed)
            expected = outcome(simulate, hosts[1], generator, *amounts)
            assert got == expected
            assert hosts[0].calls == hosts[1].calls
            assert logs[0] == logs[1]
            assert random.getstate() == generator.getstate()
