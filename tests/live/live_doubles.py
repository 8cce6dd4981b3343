"""Doubles for live play: a scripted host that records every call, a virtual
clock, a recording graph and a fixed date, plus helpers that run the same
script through the extension and through the plain-Python reading.

A module of its own name, not the conftest: other test folders have
conftests too, and `from conftest import` would find whichever came first."""
import datetime as _datetime
import decimal
import fractions
import os
import sys
import types
from dataclasses import dataclass, field

import pytest

# The extension imports Corvane and Plotvane by name when it is imported;
# every test then rebinds its own doubles.
sys.modules.setdefault("Corvane", types.ModuleType("Corvane"))
sys.modules.setdefault("Plotvane", types.ModuleType("Plotvane"))
import Zarvell  # noqa: E402

import reference_live  # noqa: E402

SENDER = os.environ.get("ZARVELL_SENDER_ADDRESS", "support@zarvell.example")
FIXED_NOW = _datetime.datetime(2024, 3, 7, 21, 5, 9)
NUMBERS = (int, float, bool, decimal.Decimal, fractions.Fraction)


def freeze(value):
    """A value as the host saw it at that moment: type and exact value, with
    lists copied, so later changes to the run's lists do not show."""
    if isinstance(value, list):
        return ("list", tuple(freeze(v) for v in value))
    if isinstance(value, tuple):
        return ("tuple", tuple(freeze(v) for v in value))
    if isinstance(value, dict):
        return ("dict", tuple((freeze(k), freeze(v)) for k, v in value.items()))
    if isinstance(value, NUMBERS):
        return (type(value).__name__, repr(value))
    return (type(value).__name__, value)


def snapshot(value):
    """Lists and dicts copied, everything else the same object."""
    if isinstance(value, list):
        return [snapshot(v) for v in value]
    if isinstance(value, tuple):
        return tuple(snapshot(v) for v in value)
    if isinstance(value, dict):
        return {k: snapshot(v) for k, v in value.items()}
    return value


@dataclass
class Call:
    name: str
    args: tuple    # as they stood at the call
    kwargs: dict
    raw: tuple     # the argument objects themselves, for identity checks

    def key(self):
        return (self.name, freeze(self.args), freeze(self.kwargs))


class Log(list):
    def record(self, name, *args, **kwargs):
        self.append(Call(name, snapshot(args), snapshot(kwargs), args))

    def names(self):
        return [c.name for c in self]

    def calls(self, name):
        return [c for c in self if c.name == name]


class ScriptExhausted(RuntimeError):
    pass


def fib(step):
    a, b = 1, 1
    for _ in range(step):
        a, b = b, a + b
    return a


@dataclass
class Script:
    """What the host answers. Once a list runs out the table keeps betting
    and spinning zeros, so every run drifts to its loss limit and ends."""
    light: list = field(default_factory=list)
    can_bet: list = field(default_factory=list)
    closed: list = field(default_factory=list)
    results: list = field(default_factory=list)
    combos: list = field(default_factory=list)  # answers of find_best_combination, in turn
    maxima: tuple = (0, 0, 0, 0, 0, 1000, 1000)
    fibonacci: object = fib
    format_time: object = lambda seconds: f"{seconds} s"
    clock: list = None  # readings of time.time(); else a clock moved by sleeps
    fail: str = None    # operation that raises HostError
    limit: int = 4000


class HostError(Exception):
    pass


class ScriptedHost:
    def __init__(self, script, log):
        self._s = script
        self._log = log
        self._queues = {name: list(getattr(script, name))
                        for name in ("light", "can_bet", "closed", "results", "combos")}

    def _call(self, name, *args, **kwargs):
        self._log.record(name, *args, **kwargs)
        if len(self._log) > self._s.limit:
            raise ScriptExhausted("the run went on past the script")
        if name == self._s.fail:
            raise HostError(name)

    def _next(self, queue, default):
        q = self._queues[queue]
        return q.pop(0) if q else default

    def fibonacci(self, step):
        self._call("fibonacci", step)
        return self._s.fibonacci(step)

    def max_bets(self, casino, table):
        self._call("max_bets", casino, table)
        return list(self._s.maxima)

    def is_light(self, casino, table):
        self._call("is_light", casino, table)
        return self._next("light", False)

    def mute(self, casino, table):
        self._call("mute", casino, table)

    def speak_message(self):
        self._call("speak_message")

    def can_I_bet(self, casino, table):
        self._call("can_I_bet", casino, table)
        return self._next("can_bet", True)

    def bet_time_closed(self, casino, table):
        self._call("bet_time_closed", casino, table)
        return self._next("closed", True)

    def result_check(self, casino, table, which):
        self._call("result_check", casino, table, which)
        return self._next("results", 0)

    def find_best_combination(self, casino, table, currency, amount, version):
        self._call("find_best_combination", casino, table, currency, amount, version)
        return self._next("combos", {amount: 1})

    def click_at_base_unit(self, *args):
        self._call("click_at_base_unit", *args)

    def click_on_red(self, casino, table):
        self._call("click_on_red", casino, table)

    def click_on_twelve(self, casino, table, dozen):
        self._call("click_on_twelve", casino, table, dozen)

    def format_time(self, seconds):
        self._call("format_time", seconds)
        return self._s.format_time(seconds)

    def save_balance(self, values):
        self._call("save_balance", values)

    def save_data(self, record):
        self._call("save_data", record)

    def send_email(self, *args, **kwargs):
        self._call("send_email", *args, **kwargs)


class VirtualClock:
    """time.time and time.sleep: sleeping only moves the clock on."""

    def __init__(self, script, log):
        self._readings = list(script.clock) if script.clock is not None else None
        self._now = 1_700_000_000.0
        self._log = log
        self._fail = script.fail

    def time(self):
        self._log.record("time.time")
        if self._fail == "time.time":
            raise HostError("time.time")
        return self._readings.pop(0) if self._readings is not None else self._now

    def sleep(self, seconds):
        self._log.record("time.sleep", seconds)
        if self._fail == "time.sleep":
            raise HostError("time.sleep")
        self._now += seconds


def make_plotvane(script, log):
    class LiveGraph:
        def __init__(self, *args):
            log.record("LiveGraph", *args)
            self._check("LiveGraph")

        def _check(self, name):
            if script.fail == name:
                raise HostError(name)

        def update_graph(self, *args):
            log.record("update_graph", *args)
            self._check("update_graph")

        def keep_alive(self):
            log.record("keep_alive")
            self._check("keep_alive")

        def run(self):
            log.record("run")
            self._check("run")

    return types.SimpleNamespace(LiveGraph=LiveGraph)


def make_datetime(script, log):
    class FixedDatetime:
        @classmethod
        def now(cls):
            log.record("datetime.now")
            if script.fail == "datetime.now":
                raise HostError("datetime.now")
            return FIXED_NOW

    return FixedDatetime


@dataclass
class Env:
    log: Log
    Corvane: object
    Plotvane: object
    time: object
    datetime: object


def make_env(script):
    log = Log()
    return Env(log, ScriptedHost(script, log), make_plotvane(script, log),
               VirtualClock(script, log), make_datetime(script, log))


@dataclass
class Outcome:
    log: Log
    error: BaseException = None

    def key(self):
        err = None if self.error is None else (type(self.error), str(self.error))
        return [c.key() for c in self.log], err

    def last(self, name):
        return self.log.calls(name)[-1]

    @property
    def record(self):
        return self.last("save_data").args[0]


CASINO, CURRENCY, VERSION, NUMBER = "Casino One", "EUR", "v7", object()


def arguments(table="Auto Roulette", base_unit=1, initial_balance=100, goal=10, max_loss=30,
              live_stats=True, to_addr="player@example.org"):
    return dict(casino=CASINO, table=table, currency=CURRENCY, base_unit=base_unit,
                initial_balance=initial_balance, goal=goal, max_loss=max_loss, number=NUMBER,
                to_addr=to_addr, version=VERSION, liveStats=live_stats)


def run_extension(script, **args):
    env = make_env(script)
    with pytest.MonkeyPatch.context() as mp:
        for name in ("Corvane", "Plotvane", "time", "datetime"):
            mp.setattr(Zarvell, name, getattr(env, name))
        try:
            returned = Zarvell.Zarvell_Strategy(**arguments(**args))
        except Exception as error:  # the outcome is compared, not raised
            return Outcome(env.log, error)
    assert returned is None
    return Outcome(env.log)


def run_reference(script, **args):
    env = make_env(script)
    try:
        reference_live.live_run(env, **arguments(**args), sender=SENDER)
    except Exception as error:
        return Outcome(env.log, error)
    return Outcome(env.log)
