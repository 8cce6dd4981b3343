from decimal import Decimal
from fractions import Fraction
from pathlib import Path

import pytest

from zarvell_lab.host import HostError, corvane
from zarvell_lab.host.errors import UnknownTable

FRENCH = ("Aldermere Casino", "French Roulette Taable")


@pytest.mark.parametrize(("step", "value"), list(enumerate([1, 1, 2, 3, 5, 8, 13, 21])) + [(40, 165580141)])
def test_fibonacci_from_step_zero(step, value):
    assert corvane.fibonacci(step) == value


def loop_fibonacci(step):
    a, b = 1, 1
    for _ in range(step):
        a, b = b, a + b
    return a


def test_fibonacci_is_the_loop_at_every_step_looked_up_and_past_the_table():
    # Past the looked-up steps the values come from doubling: checked across the seam and far beyond it.
    steps = [*range(1600), 2047, 2048, 2049, 4095, 5000, 12345]
    got = [corvane.fibonacci(step) for step in steps]
    assert got == [loop_fibonacci(step) for step in steps]
    assert {type(value) for value in got} == {int}


@pytest.mark.parametrize("step", [-1, 1.0, "2", True])
def test_fibonacci_rejects_what_is_not_a_step(step):
    with pytest.raises(HostError):
        corvane.fibonacci(step)


@pytest.mark.parametrize(("seconds", "text"), [
    (0, "00:00:00"), (59, "00:00:59"), (3661, "01:01:01"), (90000, "25:00:00"), (59.9, "00:00:59")])
def test_format_time(seconds, text):
    assert corvane.format_time(seconds) == text


def test_table_facts_come_from_the_catalogue(session):
    limits = corvane.max_bets(*FRENCH)
    assert len(limits) == 7 and (limits[5], limits[6]) == (1500, 3000)
    assert corvane.get_base_units(*FRENCH, "EUR") == [0.5, 1, 2.5, 5]
    assert corvane.find_best_combination(*FRENCH, "EUR", 8.5, "v") == {5: 1, 2.5: 1, 1: 1}


def test_a_chip_combination_asked_again_is_the_same_and_the_callers_own(session):
    from zarvell_lab.host import catalogue
    from zarvell_lab.host.catalogue import Catalogue

    first = corvane.find_best_combination(*FRENCH, "EUR", 8.5, "v")
    first[5] = 99  # what a caller does with its answer is its own
    for amount, expected in [(8.5, {5: 1, 2.5: 1, 1: 1}), (8, {5: 1, 2.5: 1, 0.5: 1}), (8.0, {5: 1, 2.5: 1, 0.5: 1})]:
        again = [corvane.find_best_combination(*FRENCH, "EUR", amount, "v") for _ in range(3)]
        assert again == [expected] * 3 and [list(map(type, a)) for a in again] == [list(map(type, expected))] * 3
        assert len({id(a) for a in again}) == 3
    # Another catalogue, other chips: its answer, not the one worked out before.
    text = (Path(catalogue.__file__).parent / "catalogue.toml").read_text(encoding="utf-8")
    session.catalogue = Catalogue.from_toml(text.replace("chips = [0.5, 1, 2.5, 5,", "chips = [0.5, 1, 2, 5,"))
    assert corvane.find_best_combination(*FRENCH, "EUR", 8.5, "v") == {5: 1, 2: 1, 1: 1, 0.5: 1}
    # What cannot be made is refused every time it is asked.
    for _ in range(2):
        with pytest.raises(HostError, match="not a whole number of cents"):
            corvane.find_best_combination(*FRENCH, "EUR", 8.505, "v")


@pytest.mark.parametrize(("call", "message"), [
    (lambda: corvane.max_bets("Aldermere Casino", "No Such Table"),
     "no table 'No Such Table' at casino 'Aldermere Casino' .*; its tables: French Roulette Taable, European"),
    (lambda: corvane.max_bets("Aldermere", "French Roulette Taable"),
     "no casino 'Aldermere' .*; casinos: Aldermere Casino, Harrowgate Lounge"),
    (lambda: corvane.get_base_units(*FRENCH, "JPY"), "does not play in 'JPY'"),
    (lambda: corvane.is_light(["unhashable"], "x"), "no casino"),
])
def test_unknown_tables_are_named(session, call, message):
    with pytest.raises(UnknownTable, match=message):
        call()


def test_chip_operations_check_the_table(session):
    with pytest.raises(HostError, match="no 3 chip"):
        corvane.click_at_base_unit(*FRENCH, "EUR", 3, 100, 100, "v")
    with pytest.raises(HostError, match="1 or 2"):
        corvane.click_on_twelve(*FRENCH, 3)
    with pytest.raises(HostError, match="no spin has ended"):
        corvane.result_check(*FRENCH, 1)


def test_the_table_wait_is_observable(session):
    assert corvane.is_light(*FRENCH)
    corvane.mute(*FRENCH)
    corvane.speak_message()
    assert session.table(*FRENCH).muted
    assert session.events[-1] == corvane.STARTUP_MESSAGE


def plain_fibonacci(step):
    """The host's multiplier as a plain function: what the reference host answers, error for error."""
    if isinstance(step, bool) or not isinstance(step, int) or step < 0:
        raise HostError(f"a progression step is an integer from 0, not {step!r}")
    a, b = 1, 1
    for _ in range(step):
        a, b = b, a + b
    return a


def fibonacci(step):
    return plain_fibonacci(step)


class Step(int):
    """An int subclass: a step, though not an exact int."""


def answer(function, *args, **kwargs):
    try:
        value = function(*args, **kwargs)
    except Exception as exc:  # both must fail alike, message included
        return "error", type(exc), str(exc)
    return "value", type(value), value


STEPS = [*range(-3, 1510), 2**31, 2**62, -(2**63), True, False, 0.0, 1.0, 2.5, "2", None, Step(7), Step(1500),
         Decimal(3), Fraction(4)]


def test_fibonacci_answers_as_the_plain_function_does_for_every_kind_of_step():
    for step in STEPS:
        if isinstance(step, int) and step > 10**4:
            continue  # the plain loop would take too long; the doubling past the table is checked above
        assert answer(corvane.fibonacci, step) == answer(plain_fibonacci, step), step


@pytest.mark.parametrize(("args", "kwargs"), [((), {"step": 5}), ((), {"step": 1.5}), ((), {}), ((1, 2), {}),
                                              ((3,), {"step": 3}), ((), {"other": 3})])
def test_fibonacci_takes_its_argument_as_a_python_function_does(args, kwargs):
    assert answer(corvane.fibonacci, *args, **kwargs) == answer(fibonacci, *args, **kwargs)


def test_fibonacci_hands_out_the_same_ints_on_every_call():
    # Callers may keep what it returns; the looked-up values are shared, never rebuilt.
    assert corvane.fibonacci(1499) is corvane.fibonacci(1499)
