"""Errors end the run at once: nothing of the report follows, and the
traceback names the function."""
import decimal
import traceback

import pytest

from live_doubles import Injected, Script, run_extension, run_reference

# Waits once, loses a red bet, wins the next at step 1, then bets both dozens.
FULL = dict(light=[True], results=[0, 1], combos=[{1: 1}, {1: 1}, {0.5: 1}, {0.5: 1}])

OPERATIONS = ["time.time", "max_bets", "is_light", "mute", "speak_message", "time.sleep",
              "LiveGraph", "update_graph", "keep_alive", "can_I_bet", "fibonacci",
              "find_best_combination", "click_at_base_unit", "click_on_red", "bet_time_closed",
              "result_check", "click_on_twelve", "format_time", "datetime.now", "datetime.date",
              "datetime.strftime", "save_balance",
              "save_data", "send_email", "run"]


def entries(error):
    return [frame.name for frame in traceback.extract_tb(error.__traceback__)]


@pytest.mark.parametrize("operation", OPERATIONS)
def test_an_error_ends_the_run_where_it_happens(operation):
    script = Script(**FULL, fail=operation)
    o = run_extension(script, goal=3)
    assert isinstance(o.error, Injected) and str(o.error) == operation
    assert o.log.names()[-1] == operation  # nothing after it
    assert "Zarvell.Zarvell_Strategy" in entries(o.error)
    assert o.key() == run_reference(script, goal=3).key()


class Items:
    """A mapping whose items are not all pairs."""

    def __init__(self, *items):
        self._items = items

    def items(self):
        return list(self._items)


@pytest.mark.parametrize("script, error, message, last", [
    (Script(maxima=(0,) * 6), IndexError, "list index out of range", "max_bets"),
    (Script(combos=[None]), AttributeError, "'NoneType' object has no attribute 'items'",
     "find_best_combination"),
    (Script(combos=[{1: 1.5}]), TypeError, "'float' object cannot be interpreted as an integer",
     "click_at_base_unit"),
    (Script(combos=[Items((1, 1, 1))]), ValueError, "too many values to unpack (expected 2)",
     "find_best_combination"),
    (Script(combos=[Items([1, 0], (2,))]), ValueError, "not enough values to unpack (expected 2, got 1)",
     "click_at_base_unit"),
    (Script(combos=[Items(5)]), TypeError, "cannot unpack non-iterable int object",
     "find_best_combination"),
    (Script(fibonacci=lambda s: "x"), TypeError, "can't multiply sequence by non-int of type 'float'",
     "fibonacci"),
])
def test_odd_host_answers_fail_as_python_would(script, error, message, last):
    o = run_extension(script, base_unit=0.5)
    assert type(o.error) is error and str(o.error) == message
    assert o.log.names()[-1] == last
    assert "Zarvell.Zarvell_Strategy" in entries(o.error)
    assert o.key() == run_reference(script, base_unit=0.5).key()


@pytest.mark.parametrize("base_unit", [0, 0.0, -1, -0.001, decimal.Decimal("0")])
def test_base_unit_not_above_zero_is_refused_before_the_host(base_unit):
    o = run_extension(Script(), base_unit=base_unit)
    assert type(o.error) is ValueError and "base_unit" in str(o.error)
    assert o.log.names() == ["time.time"]  # the start time only; no host call


@pytest.mark.parametrize("amounts", [dict(base_unit="1"), dict(goal=None), dict(initial_balance=[100])])
def test_amounts_that_are_not_numbers(amounts):
    o = run_extension(Script(), **amounts)
    assert type(o.error) is TypeError
    assert o.log.names() == ["time.time"]
    assert o.key() == run_reference(Script(), **amounts).key()
