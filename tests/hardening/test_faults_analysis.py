"""A fault at every call the simulator, the estimate and the search make:
each time the very error reaches the caller with our traceback entry, and
nothing more is called."""
import gc
import io
import math
import sys

import pytest

import Zarvell
from hardening_doubles import Injected, Ledger, assert_reached_caller, install, traceback_names, watchdog

# A run through every outcome case before it reaches its goal: red loss on
# zero, red win at a raised step, dozen win, then red wins at step 0.
SPINS = (0, 3, 5, 1, 1, 1, 1)
AMOUNTS = (1, 100, 5, 50)


def scripted_fibonacci(real_answers):
    """F from the sequence for the first answers, then a multiplier so large
    that every later run stops at its first stake: later runs cost one call."""
    answered = [0]

    def fibonacci(step):
        answered[0] += 1
        return [1, 1, 2, 3, 5][step] if answered[0] <= real_answers else 10**6
    return fibonacci


def count_calls(function, args, spins, **host):
    ledger = Ledger()
    install(ledger, spins, **host)
    result = function(*args)
    return ledger.count, result


def fail_at(k, function, args, spins, **host):
    ledger = Ledger(fail_at=k)
    install(ledger, spins, **host)
    with pytest.raises(Injected) as caught:
        function(*args)
    return caught.value, ledger


def sweep(total, dense):
    """Every k of the first `dense` calls and, past those, where the calls only
    repeat identical runs, every 97th and the last."""
    return sorted(set(range(1, min(dense, total) + 1)) | set(range(dense, total + 1, 97)) | {total})


def test_every_call_of_a_simulated_run():
    args = tuple(float(a) for a in AMOUNTS)
    total, label = count_calls(Zarvell.Zarvell_Simulator, args, SPINS)
    assert label == "yes" and total > 15
    refs = [sys.getrefcount(a) for a in args]
    for k in range(1, total + 1):
        error, ledger = fail_at(k, Zarvell.Zarvell_Simulator, args, SPINS)
        assert_reached_caller(error, ledger, "Zarvell.Zarvell_Simulator")
        del error, ledger
    gc.collect()  # a raised fault and its ledger refer to each other
    assert [sys.getrefcount(a) for a in args] == refs


@pytest.mark.parametrize("function, args, base_units, entries", [
    (Zarvell.Zarvell_Percentage, AMOUNTS, (), ["Zarvell.Zarvell_Percentage"]),
    (Zarvell.Zarvell_Optimal_Base_Unit, ("casino", "table", "EUR", 100, 5, 50), [1000, 1, 2],
     ["Zarvell.Zarvell_Optimal_Base_Unit"]),
], ids=["estimate", "search"])
def test_calls_across_a_whole_estimate_and_search(function, args, base_units, entries, capsys):
    real = 12  # the F answers of the first, full run
    total, _ = count_calls(function, args, SPINS, fibonacci=scripted_fibonacci(real),
                           base_units=base_units)
    assert total > 10_000
    points = sweep(total, dense=400)
    for k in points:
        error, ledger = fail_at(k, function, args, SPINS, fibonacci=scripted_fibonacci(real),
                                base_units=base_units)
        assert_reached_caller(error, ledger, entries[0])
        names = traceback_names(error)
        if ledger.raised.args[0] != "get_base_units":
            # The run inside carries the simulator's entry below ours.
            assert names.index(entries[0]) < names.index("Zarvell.Zarvell_Simulator")
    capsys.readouterr()
    print(f"{function.__name__}: {len(points)} of {total} calls faulted", file=sys.stderr)


def test_a_published_simulator_that_fails_at_its_kth_call():
    calls = []
    failure = LookupError("tenth run")

    def simulator(*amounts):
        calls.append(amounts)
        if len(calls) == 10:
            raise failure
        return "yes"

    Zarvell.Zarvell_Simulator = simulator
    with pytest.raises(LookupError) as caught:
        Zarvell.Zarvell_Percentage(1, 100, 5, 50)
    assert caught.value is failure and len(calls) == 10
    assert "Zarvell.Zarvell_Percentage" in traceback_names(caught.value)


class Closed(io.StringIO):
    pass


@pytest.mark.parametrize("function, args", [
    (Zarvell.Zarvell_Percentage, (1, 100, 5, 50)),
    (Zarvell.Zarvell_Optimal_Base_Unit, ("casino", "table", "EUR", 100, 5, 50)),
], ids=["estimate", "search"])
def test_a_closed_stdout_fails_the_progress_line_before_any_work(function, args, monkeypatch):
    ledger = Ledger()
    install(ledger, base_units=[1])
    stdout = Closed()
    stdout.close()
    monkeypatch.setattr(sys, "stdout", stdout)
    with pytest.raises(ValueError, match="closed file"):
        function(*args)
    assert ledger.count == 0


WRONG = [None, "7", 1.5, 10**100, math.nan, -1]
CLEAN = (TypeError, ValueError, OverflowError, ZeroDivisionError)


@pytest.mark.parametrize("operation", ["fibonacci", "random.choice", "get_base_units", "candidates"])
def test_answers_of_the_wrong_type(operation, capsys):
    for value in WRONG:
        ledger = Ledger()
        host = install(ledger, base_units=[value] if operation == "candidates" else value)
        if operation == "fibonacci":
            host.script.fibonacci = lambda step: value
        elif operation == "random.choice":
            Zarvell.random.choice = lambda numbers: value
        if operation in ("get_base_units", "candidates"):
            call = lambda: Zarvell.Zarvell_Optimal_Base_Unit("c", "t", "EUR", 100, 5, 50)
        else:
            call = lambda: Zarvell.Zarvell_Simulator(1, 100, 5, 50)
        with watchdog(60):
            try:
                result = call()
            except CLEAN as error:
                assert names_entry(error), (operation, value)
            else:
                assert result in ("yes", "no", None) or result[1] in (0.0,) or 0 <= result[1] <= 100
    capsys.readouterr()


def names_entry(error):
    return any(name.startswith("Zarvell.Zarvell_") for name in traceback_names(error))
