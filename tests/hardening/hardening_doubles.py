"""Doubles and measurements for the hardening tests. Every call the strategy
module makes into its host, the clock, the date, the random generator and the
live graph goes through one Recorder, which can make the k-th of them raise."""
import ctypes
import faulthandler
import gc
import sys
import threading
import time
import tracemalloc
from contextlib import contextmanager

from support.host_stubs import Zarvell
from support.recording import Injected, Recorder  # noqa: F401  (used by the tests)
from support.recording_host import Script, make_doubles

REBOUND = ("Corvane", "time", "Plotvane", "datetime", "random", "Zarvell_Simulator")


class Ledger(Recorder):
    """The record of every call; the call numbered `fail_at` raises."""

    def __init__(self, fail_at=None):
        super().__init__(fail_at=fail_at, copies=False)


def install(ledger, spins=(), **answers):
    """Rebinds every double of the module namespace, answering from a Script
    of `answers` (the host's answers are chips 2 of one value, none of
    another, unless said otherwise); returns the host."""
    answers.setdefault("combination", lambda amount: {"chip": 2, "spare": 0})
    doubles = make_doubles(Script(**answers), ledger, spins)
    for name in ("Corvane", "time", "datetime", "random", "Plotvane"):
        setattr(Zarvell, name, getattr(doubles, name))
    return doubles.Corvane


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


# Frames kept with each allocation: enough to reach the measured action's own frame from the
# deepest host double it calls.
TRACE_FRAMES = 6


def memory_growth(action, runs, warmup=20):
    """Bytes and gc-tracked objects gained over `runs` calls of `action`,
    after a warm-up that fills caches and free lists. The bytes are those
    allocated with `action`'s own code on the stack (its file's frames):
    what another thread of the process allocates meanwhile is not counted."""
    own = [tracemalloc.Filter(True, action.__code__.co_filename, all_frames=True)]
    for _ in range(warmup):
        action()
    gc.collect()
    tracemalloc.start(TRACE_FRAMES)
    try:
        objects = len(gc.get_objects())
        for _ in range(runs):
            action()
        gc.collect()
        gained = len(gc.get_objects()) - objects
        kept = tracemalloc.take_snapshot().filter_traces(own)
    finally:
        tracemalloc.stop()
    return sum(stat.size for stat in kept.statistics("filename")), gained


def assert_no_leak(action, runs=1000, count_bytes=True, attempts=3):
    """A leak grows with the number of calls; a cache that fills once, or a
    round that something else slowed down, does not. So what `runs` calls
    keep is set against what twice as many keep, measured one after the
    other: the `runs` calls more leak the difference. A leaked object costs
    at least 16 bytes a call; the limit is 8 (and 10 objects). A measure
    that fails is taken again, each pair on its own: a leak fails every
    pair, a disturbance (memory that something else took or freed during
    one of the two) only its own. Pairs are not mixed: a round that
    something else freed memory in would set every later one against too
    little."""
    few, many = [], []
    bytes_stable = objects_stable = False
    for _ in range(attempts):
        few.append(memory_growth(action, runs))
        many.append(memory_growth(action, 2 * runs))
        grown, objects = many[-1][0] - few[-1][0], many[-1][1] - few[-1][1]
        bytes_stable = bytes_stable or grown < 4096 + runs * 8 or not count_bytes
        objects_stable = objects_stable or objects < 10
        if bytes_stable and objects_stable:
            return
    raise AssertionError(f"{few} over {runs} calls, {many} over {2 * runs} (bytes, objects)")


@contextmanager
def busy_thread():
    """A thread beside the caller's that takes and frees memory all the time, from code of its own."""
    stop, held = threading.Event(), []

    def churn():
        while not stop.is_set():
            held.append(bytearray(64))
            if len(held) > 20000:
                held.clear()
            time.sleep(0.0002)

    thread = threading.Thread(target=churn, daemon=True)
    thread.start()
    try:
        yield
    finally:
        stop.set()
        thread.join()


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
