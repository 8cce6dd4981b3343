"""One recording host and the doubles around it: the clock, the date, the
random generator and the live graph. Every call goes through one Recorder,
which may make it raise. What the table answers comes from a Script."""
import datetime as _datetime
import functools
import types
from dataclasses import dataclass, field

from support.multiplier import fibonacci
from support.recording import Call, Recorder

FIXED_NOW = _datetime.datetime(2024, 3, 7, 21, 5, 9)


@functools.lru_cache(maxsize=None)
def _fixed_date(fmt):
    # Formatted once: datetime.strftime keeps a little memory at every call,
    # which the leak tests would take for the module's.
    return FIXED_NOW.date().strftime(fmt)


@dataclass
class Script:
    """What the host answers. Once a list runs out the default answer is
    given: the light stays off, the table keeps betting and spinning zeros,
    so every live run drifts to its loss limit and ends."""
    light: list = field(default_factory=list)
    can_bet: list = field(default_factory=list)
    closed: list = field(default_factory=list)
    results: list = field(default_factory=list)
    combos: list = field(default_factory=list)  # answers of find_best_combination, in turn,
    combination: object = lambda amount: {amount: 1}  # then this one's
    maxima: tuple = (0, 0, 0, 0, 0, 1000, 1000)
    fibonacci: object = fibonacci
    base_units: object = ()
    format_time: object = lambda seconds: f"{seconds} s"
    clock: list = None  # readings of time.time(); else a clock moved by sleeps
    fail: str = None    # the operation whose first call raises Injected
    limit: int = None   # calls after which the run is taken to run away


class RecordingHost(types.ModuleType):
    """Corvane: records each operation, then answers from the script."""

    def __init__(self, script=None, log=None, **answers):
        super().__init__("Corvane")
        self.script = script if script is not None else Script(**answers)
        self.log = log if log is not None else Recorder()
        self._queues = {name: list(getattr(self.script, name))
                        for name in ("light", "can_bet", "closed", "results", "combos")}

    @property
    def calls(self):
        """The calls as tuples: the operation, then its arguments."""
        return [(c.name, *c.raw) for c in self.log if isinstance(c, Call)]

    def _next(self, queue, default):
        q = self._queues[queue]
        return q.pop(0) if q else default

    def fibonacci(self, step):
        self.log.record("fibonacci", step)
        return self.script.fibonacci(step)

    def get_base_units(self, casino, table, currency):
        self.log.record("get_base_units", casino, table, currency)
        return self.script.base_units

    def max_bets(self, casino, table):
        self.log.record("max_bets", casino, table)
        return list(self.script.maxima)

    def is_light(self, casino, table):
        self.log.record("is_light", casino, table)
        return self._next("light", False)

    def mute(self, casino, table):
        self.log.record("mute", casino, table)

    def speak_message(self):
        self.log.record("speak_message")

    def can_I_bet(self, casino, table):
        self.log.record("can_I_bet", casino, table)
        return self._next("can_bet", True)

    def bet_time_closed(self, casino, table):
        self.log.record("bet_time_closed", casino, table)
        return self._next("closed", True)

    def result_check(self, casino, table, which):
        self.log.record("result_check", casino, table, which)
        return self._next("results", 0)

    def find_best_combination(self, casino, table, currency, amount, version):
        self.log.record("find_best_combination", casino, table, currency, amount, version)
        combos = self._queues["combos"]
        return combos.pop(0) if combos else self.script.combination(amount)

    def click_at_base_unit(self, *args):
        self.log.record("click_at_base_unit", *args)

    def click_on_red(self, casino, table):
        self.log.record("click_on_red", casino, table)

    def click_on_twelve(self, casino, table, dozen):
        self.log.record("click_on_twelve", casino, table, dozen)

    def format_time(self, seconds):
        self.log.record("format_time", seconds)
        return self.script.format_time(seconds)

    def save_balance(self, values):
        self.log.record("save_balance", values)

    def save_data(self, record):
        self.log.record("save_data", record)

    def send_email(self, *args, **kwargs):
        self.log.record("send_email", *args, **kwargs)


class Clock:
    """time.time and time.sleep: sleeping only moves the clock on."""

    def __init__(self, log, readings=None):
        self._log = log
        self._readings = list(readings) if readings is not None else None
        self._now = 1_700_000_000.0

    def time(self):
        self._log.record("time.time")
        return self._readings.pop(0) if self._readings is not None else self._now

    def sleep(self, seconds):
        self._log.record("time.sleep", seconds)
        self._now += seconds


class Dates:
    """The class datetime at a fixed moment: now(), then date(), then strftime()."""

    def __init__(self, log):
        self._log = log

    def now(self):
        self._log.record("datetime.now")
        return self

    def date(self):
        self._log.record("datetime.date")
        return self

    def strftime(self, fmt):
        self._log.record("datetime.strftime", fmt)
        return _fixed_date(fmt)


class Wheel:
    """random: choice() gives the numbers of `spins` in turn, then zeros."""

    def __init__(self, log, spins=()):
        self._log = log
        self._spins = list(spins)

    def choice(self, numbers):
        self._log.record("random.choice")
        return self._spins.pop(0) if self._spins else 0


class Graph:
    def __init__(self, log, *args):
        self._log = log
        log.record("LiveGraph", *args)

    def update_graph(self, *args):
        self._log.record("update_graph", *args)

    def keep_alive(self):
        self._log.record("keep_alive")

    def run(self):
        self._log.record("run")


class Graphs(types.ModuleType):
    """Plotvane with LiveGraph."""

    def __init__(self, log):
        super().__init__("Plotvane")
        self.LiveGraph = functools.partial(Graph, log)


@dataclass
class Doubles:
    log: Recorder
    Corvane: RecordingHost
    Plotvane: object
    time: Clock
    datetime: Dates
    random: Wheel


def make_doubles(script=None, log=None, spins=()):
    """Every double of the module namespace, on one record."""
    script = script if script is not None else Script()
    log = log if log is not None else Recorder(fail_on=script.fail, limit=script.limit)
    return Doubles(log, RecordingHost(script, log), Graphs(log), Clock(log, script.clock), Dates(log),
                   Wheel(log, spins))
