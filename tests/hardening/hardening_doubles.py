"""Doubles and measurements for the hardening tests. Every call the strategy
module makes into its host, the clock, the date, the random generator and the
live graph goes through one Ledger, which can make the k-th of them raise."""
import ctypes
import faulthandler
import functools
import gc
import sys
import tracemalloc
import types
from contextlib import contextmanager

import pytest

sys.modules.setdefault("Corvane", types.ModuleType("Corvane"))
sys.modules.setdefault("Plotvane", types.ModuleType("Plotvane"))
import Zarvell  # noqa: E402

REBOUND = ("Corvane", "time", "Plotvane", "datetime", "random", "Zarvell_Simulator")


class Injected(Exception):
    """The fault a double raises on purpose."""


class Ledger:
    """Counts calls into the doubles; the call numbered `fail_at` raises, and
    any call after that is recorded as one that should not have happened."""

    def __init__(self, fail_at=None):
        self.fail_at = fail_at
        self.count = 0
        self.names = []
        self.raised = None
        self.after = []

    def hit(self, name):
        self.count += 1
        self.names.append(name)
        if self.raised is not None:
            self.after.append(name)
        if self.count == self.fail_at:
            self.raised = Injected(name, self.count)
            raise self.raised


def fib(step):
    a, b = 1, 1
    for _ in range(step):
        a, b = b, a + b
    return a


class Host(types.ModuleType):
    """Corvane. Table answers come from `answers` (name -> list, popped in
    turn); once a list is empty the default answer below is given."""

    DEFAULTS = {"is_light": False, "can_I_bet": True, "bet_time_closed": True, "result_check": 0}

    def __init__(self, ledger, answers=None, fibonacci=fib, base_units=(),
                 maxima=(0, 0, 0, 0, 0, 1000, 1000), combination=None):
        super().__init__("Corvane")
        self.ledger = ledger
        self.answers = {k: list(v) for k, v in (answers or {}).items()}
        self._fibonacci = fibonacci
        self.base_units = base_units
        self.maxima = maxima
        self.combination = combination
        self.seen = []

    def _answer(self, name):
        queue = self.answers.get(name)
        return queue.pop(0) if queue else self.DEFAULTS[name]

    def _note(self, name, *args):
        self.ledger.hit(name)
        self.seen.append((name, args))

    def fibonacci(self, step):
        self._note("fibonacci", step)
        return self._fibonacci(step)

    def get_base_units(self, casino, table, currency):
        self._note("get_base_units", casino, table, currency)
        return self.base_units

    def max_bets(self, casino, table):
        self._note("max_bets", casino, table)
        return list(self.maxima)

    def is_light(self, casino, table):
        self._note("is_light", casino, table)
        return self._answer("is_light")

    def mute(self, casino, table):
        self._note("mute", casino, table)

    def speak_message(self):
        self._note("speak_message")

    def can_I_bet(self, casino, table):
        self._note("can_I_bet", casino, table)
        return self._answer("can_I_bet")

    def bet_time_closed(self, casino, table):
        self._note("bet_time_closed", casino, table)
        return self._answer("bet_time_closed")

    def result_check(self, casino, table, which):
        self._note("result_check", casino, table, which)
        return self._answer("result_check")

    def find_best_combination(self, casino, table, currency, amount, version):
        self._note("find_best_combination", casino, table, currency, amount, version)
        if self.combination is not None:
            return self.combination(amount)
        return {"chip": 2, "spare": 0}

    def click_at_base_unit(self, *args):
        self._note("click_at_base_unit", *args)

    def click_on_red(self, casino, table):
        self._note("click_on_red", casino, table)

    def click_on_twelve(self, casino, table, dozen):
        self._note("click_on_twelve", casino, table, dozen)

    def format_time(self, seconds):
        self._note("format_time", seconds)
        return f"{seconds} s"

    def save_balance(self, values):
        self._note("save_balance", list(values))

    def save_data(self, record):
        self._note("save_data", list(record))

    def send_email(self, *args, **kwargs):
        self._note("send_email", *args, kwargs)


class Clock:
    """time: sleeping moves the clock on and never waits."""

    def __init__(self, ledger):
        self.ledger = ledger
        self.now = 1_700_000_000.0

    def time(self):
        self.ledger.hit("time.time")
        return self.now

    def sleep(self, seconds):
        self.ledger.hit("time.sleep")
        self.now += seconds


class Dates:
    """The class datetime: now(), then date(), then strftime()."""

    def __init__(self, ledger):
        self.ledger = ledger

    def now(self):
        self.ledger.hit("datetime.now")
        return self

    def date(self):
        self.ledger.hit("datetime.date")
        return self

    def strftime(self, fmt):
        self.ledger.hit("datetime.strftime")
        return "07/03/2024"


class Wheel:
    """random: choice() gives the numbers of `spins` in turn, then zeros."""

    def __init__(self, ledger, spins=()):
        self.ledger = ledger
        self.spins = list(spins)

    def choice(self, numbers):
        self.ledger.hit("random.choice")
        return self.spins.pop(0) if self.spins else 0


class Graph:
    def __init__(self, ledger, *args):
        self.ledger = ledger
        ledger.hit("LiveGraph")

    def update_graph(self, *args):
        self.ledger.hit("update_graph")

    def keep_alive(self):
        self.ledger.hit("keep_alive")

    def run(self):
        self.ledger.hit("run")


class Graphs(types.ModuleType):
    """Plotvane with LiveGraph."""

    def __init__(self, ledger):
        super().__init__("Plotvane")
        self.LiveGraph = functools.partial(Graph, ledger)


def install(ledger, spins=(), **host):
    """Rebinds every double of the module namespace; returns the host."""
    corvane = Host(ledger, **host)
    Zarvell.Corvane = corvane
    Zarvell.time = Clock(ledger)
    Zarvell.datetime = Dates(ledger)
    Zarvell.random = Wheel(ledger, spins)
    Zarvell.Plotvane = Graphs(ledger)
    return corvane


def traceback_names(error):
    names = []
    tb = error.__traceback__
    while tb is not None:
        names.append(tb.tb_frame.f_code.co_name)
        tb = tb.tb_next
    return names


def assert_reached_caller(error, ledger, entry):
    """The injected error itself, with one entry of ours directly above the
    frames of the double that raised it, and no call after it."""
    assert error is ledger.raised
    assert error.__context__ is None and error.__cause__ is None
    names = traceback_names(error)
    assert names.count(entry) == 1, names
    assert names[-1] == "hit" and names.index(entry) < len(names) - 1, names
    assert ledger.after == []


@contextmanager
def watchdog(seconds=60):
    """A call that hangs ends the process with a traceback instead of
    blocking the suite."""
    faulthandler.dump_traceback_later(seconds, exit=True, file=sys.__stderr__)
    try:
        yield
    finally:
        faulthandler.cancel_dump_traceback_later()


def memory_growth(action, runs, warmup=20):
    """Bytes and gc-tracked objects gained over `runs` calls of `action`,
    after a warm-up that fills caches and free lists."""
    for _ in range(warmup):
        action()
    gc.collect()
    tracemalloc.start()
    try:
        objects = len(gc.get_objects())
        before = tracemalloc.get_traced_memory()[0]
        for _ in range(runs):
            action()
        gc.collect()
        after = tracemalloc.get_traced_memory()[0]
        gained = len(gc.get_objects()) - objects
    finally:
        tracemalloc.stop()
    return after - before, gained


def assert_no_leak(action, runs=1000, count_bytes=True):
    """A leaked object per call costs at least 16 bytes a call, in every
    round; growth that fills a cache once shows in one round only."""
    rounds = [memory_growth(action, runs) for _ in range(2)]
    grown, objects = min(r[0] for r in rounds), min(r[1] for r in rounds)
    if count_bytes:
        assert grown < 4096 + runs * 8, f"{rounds} (bytes, objects) over {runs} calls"
    assert objects < 10, f"{rounds} (bytes, objects) over {runs} calls"


# PyObject_Vectorcall, to reach the binder with keyword names that Python
# call syntax refuses before the call (non-strings, repeated names).
_vectorcall = ctypes.pythonapi.PyObject_Vectorcall
_vectorcall.restype = ctypes.py_object
_vectorcall.argtypes = [ctypes.py_object, ctypes.c_void_p, ctypes.c_size_t, ctypes.c_void_p]


def vectorcall(function, args, keywords):
    """function(*args, **keywords) with `keywords` a list of (name, value)
    pairs, passed as they are."""
    values = list(args) + [value for _, value in keywords]
    array = (ctypes.py_object * max(len(values), 1))(*values)
    kwnames = tuple(name for name, _ in keywords)
    return _vectorcall(function, ctypes.addressof(array), len(args),
                       id(kwnames) if kwnames else None)
