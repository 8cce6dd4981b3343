"""The strategy module's names under the server's per-thread bindings: each thread's search sees what it
bound and nothing else, with the same values and types as the module alone, also when a binding changes
in the middle of a search; and a thread that binds nothing runs no Python code of ours per look-up."""

import contextlib
import io
import random
import sys
import threading
import types

import pytest

from support.multiplier import fibonacci
from support.namespace import names_kept
from zarvell_lab.strategy import load_zarvell
from zarvell_lab.web import binding

Zarvell = load_zarvell()

SEARCH = ("Aldermere Casino", "French Roulette Taable", "EUR", 20, 5, 10)
CANDIDATES = [1, 2.0]  # an int and a float: the module hands back the host's own
REBIND_AT = 3000  # multiplier requests: deep inside the search


def host(name, log, as_float=False):
    """A host whose fibonacci logs who served each request."""
    module = types.ModuleType(f"Corvane {name}")

    def served(step):
        log.append(name)
        value = fibonacci(step)
        return float(value) if as_float else value

    module.fibonacci = served
    module.get_base_units = lambda casino, table, currency: list(CANDIDATES)
    return module


def search(seed=7):
    random.seed(seed)
    with contextlib.redirect_stdout(io.StringIO()):
        return Zarvell.Zarvell_Optimal_Base_Unit(*SEARCH)


ORIGINAL = {}  # the host the namespace held when the bindings were installed


@pytest.fixture
def installed():
    """The module with the server's bindings, its own host the fallback; as it was afterwards."""
    state = random.getstate()
    with names_kept(Zarvell, *binding.PER_THREAD):
        log = []
        Zarvell.Corvane = ORIGINAL["host"] = host("original", log)
        binding.install(Zarvell)
        try:
            yield log
        finally:
            binding.uninstall(Zarvell)
    random.setstate(state)


@contextlib.contextmanager
def bound_elsewhere(**values):
    """Another thread holding its own binding open while the block runs."""
    entered, leave = threading.Event(), threading.Event()

    def hold():
        with binding.names(**values):
            entered.set()
            leave.wait()

    thread = threading.Thread(target=hold)
    thread.start()
    entered.wait()
    try:
        yield leave
    finally:
        leave.set()
        thread.join()


def alone(as_float=False):
    """The search of the module with its host bound plainly, as on the command line."""
    log = []
    with names_kept(Zarvell, "Corvane"):
        Zarvell.Corvane = host("original", log, as_float)
        return search(), len(log)


def same(result, expected):
    return result == expected and [type(v) for v in result] == [type(v) for v in expected]


@pytest.mark.parametrize("as_float", [False, True], ids=["int multipliers", "float multipliers"])
def test_each_thread_sees_its_own_binding_with_the_values_and_types_of_the_module_alone(installed, as_float):
    expected, requests = alone(as_float)
    ORIGINAL["host"].fibonacci = host("original", installed, as_float).fibonacci
    assert same(search(), expected) and installed == ["original"] * requests
    installed.clear()
    own = []
    with binding.names(Corvane=host("own", own, as_float)):
        assert same(search(), expected)
    assert own == ["own"] * requests and installed == []
    foreign = []
    with bound_elsewhere(Corvane=host("foreign", foreign, as_float)):
        assert same(search(), expected)
        with binding.names():
            assert same(search(), expected)
    assert foreign == [] and installed == ["original"] * 2 * requests


def test_a_thread_that_binds_nothing_runs_no_python_code_of_ours_per_look_up(installed):
    calls = []

    def profile(frame, event, arg):
        if event == "call" and frame.f_code.co_filename == binding.__file__:
            calls.append(frame.f_code.co_name)

    with binding.names():
        sys.setprofile(profile)
        try:
            search()
        finally:
            sys.setprofile(None)
    assert len(installed) > 1000 and calls == []
    # Only while a thread binds the host otherwise does the namespace hold the stand-in.
    assert Zarvell.Corvane is not binding.stand_in(Zarvell, "Corvane")
    with bound_elsewhere(Corvane=host("foreign", [])):
        assert Zarvell.Corvane is binding.stand_in(Zarvell, "Corvane")
    assert Zarvell.Corvane is not binding.stand_in(Zarvell, "Corvane")


def rebind_own(log, holder):
    binding.ModuleView(Zarvell).Corvane = host("new", log)


def rebind_original(log, holder):
    holder["original"].fibonacci = host("new", log).fibonacci


def another_binds(log, holder):
    holder["others"].enter_context(bound_elsewhere(Corvane=host("foreign", log)))


def another_unbinds(log, holder):
    holder["leave"].set()


# Each rebinding, made from inside the multiplier mid-search; who serves the requests after it; whether
# another thread holds a binding of its own from the start.
REBINDINGS = {
    "the thread's own binding": (rebind_own, "new", False),
    "the thread's own binding, another thread bound": (rebind_own, "new", True),
    "the host's fibonacci": (rebind_original, "new", False),
    "the host's fibonacci, another thread bound": (rebind_original, "new", True),
    "another thread binds the host": (another_binds, "old", False),
    "another thread's binding ends": (another_unbinds, "old", True),
}


@pytest.mark.parametrize("rebind, after, held", REBINDINGS.values(), ids=list(REBINDINGS))
@pytest.mark.parametrize("own_binding", [False, True], ids=["bound to the original", "bound to its own host"])
def test_a_binding_changed_mid_search_takes_effect_at_the_next_request(installed, rebind, after, held, own_binding):
    expected, requests = alone()
    log = []
    original = ORIGINAL["host"]
    original_fibonacci = original.fibonacci

    def old(step):
        log.append("old")
        if len(log) == REBIND_AT:
            rebind(log, holder)
        return fibonacci(step)

    original.fibonacci = old
    own = types.ModuleType("own")
    own.fibonacci, own.get_base_units = old, original.get_base_units
    with contextlib.ExitStack() as others:
        leave = others.enter_context(bound_elsewhere(Corvane=host("foreign", log))) if held else None
        holder = dict(original=own if own_binding else original, others=others, leave=leave)
        with binding.names(**(dict(Corvane=own) if own_binding else {})):
            result = search()
    original.fibonacci = original_fibonacci
    assert same(result, expected)
    # The request that rebinds is served by the old function; each one after it by the new.
    assert log == ["old"] * REBIND_AT + [after] * (requests - REBIND_AT)
