"""Each exported function called many times, on success and on every error
path: memory, gc-tracked objects and the reference counts of the argument
objects stay where they were."""
import io
import sys
import time

import pytest

import Zarvell
from hardening_doubles import Injected, Ledger, assert_no_leak, busy_thread, install


def boom(step):
    raise Injected("fibonacci")


def strategy_args(goal=3.0, live=True):
    # Built at run time so that none of them is immortal.
    return ["casino " + str(1), "table " + str(1), "EUR" + "", float("1.0"), float("100.0"),
            float(goal), float("50.0"), object(), "to@" + "example.org", object(), live]


# (function, args or a callable making them, host keywords, spins, expected)
CASES = {
    "simulator yes": (Zarvell.Zarvell_Simulator, (1.0, 100.0, 5.0, 50.0), {}, (0, 3, 5, 1, 1, 1, 1), "yes"),
    "simulator no": (Zarvell.Zarvell_Simulator, (10, 100, 5, 5), {}, (), "no"),
    "simulator big ints": (Zarvell.Zarvell_Simulator, (10**30, 10**32, 10**30, 10**31), {}, (1,) * 5, "yes"),
    "simulator not a number": (Zarvell.Zarvell_Simulator, (1, "100", 5, 50), {}, (), TypeError),
    "simulator zero unit": (Zarvell.Zarvell_Simulator, (0, 100, 5, 50), {}, (), ValueError),
    "simulator host fails": (Zarvell.Zarvell_Simulator, (1, 100, 5, 50), {"fibonacci": boom}, (), Injected),
    "simulator too many": (Zarvell.Zarvell_Simulator, (1, 2, 3, 4, 5), {}, (), TypeError),
    "percentage": (Zarvell.Zarvell_Percentage, (1, 100, 0, 50), {}, (), 100.0),
    "percentage host fails": (Zarvell.Zarvell_Percentage, (1, 100, 5, 50), {"fibonacci": boom}, (), Injected),
    "percentage missing": (Zarvell.Zarvell_Percentage, (1, 100, 5), {}, (), TypeError),
    "search ineligible": (Zarvell.Zarvell_Optimal_Base_Unit, ("c", "t", "EUR", 100, 5, 1),
                          {"base_units": [7, 8]}, (), (7, 0.0)),
    "search no candidates": (Zarvell.Zarvell_Optimal_Base_Unit, ("c", "t", "EUR", 100, 5, 50),
                             {"base_units": []}, (), ValueError),
    "search not iterable": (Zarvell.Zarvell_Optimal_Base_Unit, ("c", "t", "EUR", 100, 5, 50),
                            {"base_units": 3.5}, (), TypeError),
    "search host fails": (Zarvell.Zarvell_Optimal_Base_Unit, ("c", "t", "EUR", 100, 5, 50),
                          {"base_units": [1], "fibonacci": boom}, (), Injected),
    "strategy won": (Zarvell.Zarvell_Strategy, strategy_args, {"results": [1] * 9}, (), None),
    "strategy without graph": (Zarvell.Zarvell_Strategy, lambda: strategy_args(live=False),
                               {"results": [1] * 9}, (), None),
    "strategy host fails": (Zarvell.Zarvell_Strategy, strategy_args, {"fibonacci": boom}, (), Injected),
    "strategy short maxima": (Zarvell.Zarvell_Strategy, strategy_args, {"maxima": (1, 2)}, (), IndexError),
    "strategy no chips": (Zarvell.Zarvell_Strategy, strategy_args,
                          {"combination": lambda amount: None}, (), AttributeError),
    "strategy bad count": (Zarvell.Zarvell_Strategy, strategy_args,
                           {"combination": lambda amount: {"chip": 1.5}}, (), TypeError),
    "strategy unexpected keyword": (Zarvell.Zarvell_Strategy, lambda: strategy_args()[:10], {}, (), TypeError),
}


@pytest.mark.parametrize("name", list(CASES))
def test_repeated_calls_keep_memory_and_references_stable(name, monkeypatch):
    function, args, host, spins, expected = CASES[name]
    monkeypatch.setattr(sys, "stdout", io.StringIO())
    made = args() if callable(args) else list(args)
    watched = [a for a in made if type(a) in (float, str, object)]
    refs = [sys.getrefcount(a) for a in watched]
    keywords = {}
    if name == "strategy unexpected keyword":
        keywords = {"liveStats": True, "colour": "red"}

    def call():
        install(Ledger(), spins, **host)
        sys.stdout.seek(0)
        sys.stdout.truncate()
        if isinstance(expected, type) and issubclass(expected, BaseException):
            with pytest.raises(expected):
                function(*made, **keywords)
        else:
            assert function(*made, **keywords) == expected

    runs = 30 if function is Zarvell.Zarvell_Percentage and expected == 100.0 else 1000
    assert_no_leak(call, runs)
    install(Ledger())  # the last host keeps what it was given
    assert [sys.getrefcount(a) for a in watched] == refs


def _leaks_bytes(kept):
    kept.setdefault("leaked", []).append(b"%d" % len(kept["leaked"]))


def _leaks_objects(kept):
    kept.setdefault("leaked", []).append([])


def _fills_a_cache_once(kept):
    kept["calls"] = kept.get("calls", 0) + 1
    if kept["calls"] == 40:  # after the warm-up, in the first round
        kept["cache"] = [bytes(64 * 1024), {"entry": [1, 2, 3]}]


@pytest.fixture
def busy_neighbour():
    """Another thread of the process that takes and frees memory all the time, as a server's does."""
    with busy_thread():
        yield


@pytest.mark.parametrize("action, leaks", [(_leaks_bytes, True), (_leaks_objects, True),
                                           (_fills_a_cache_once, False)], ids=["bytes", "objects", "cache"])
@pytest.mark.parametrize("neighbour", [False, True], ids=["alone", "busy-neighbour"])
def test_the_leak_measure_finds_a_leak_and_nothing_else(request, action, leaks, neighbour):
    if neighbour:
        request.getfixturevalue("busy_neighbour")
    kept = {}

    def call():
        action(kept)
        time.sleep(0.0001)  # as a call that writes a file lets other threads run

    if leaks:
        with pytest.raises(AssertionError):
            assert_no_leak(call, runs=300)
    else:
        assert_no_leak(call, runs=300)
