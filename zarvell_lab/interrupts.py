"""Ctrl-C, SIGTERM and SIGHUP that stop the work, never the bookkeeping after it.

The three end a command alike: as KeyboardInterrupt (`Stopped`, a kind of it, for
SIGTERM and SIGHUP), and with exit code 128 plus the signal's number, as a shell
reports a command that the signal ended (130 for Ctrl-C, 143 for SIGTERM, 129 for
SIGHUP). While a `Shield` is up, such a signal raises only inside an `allowed()`
block (the play itself), and only once per block; anywhere else, such as storing a
run, writing a mailbox, printing a summary or a block's own clean-up after the
signal it raised, the signal is held until that is done and raised as the next
block starts. `interrupted` says whether one came at all.
"""

from __future__ import annotations

import contextlib
import signal
import threading

__all__ = ["Shield", "Stopped", "exit_code", "stop_signals"]

STOP_SIGNALS = tuple(getattr(signal, name) for name in ("SIGINT", "SIGTERM", "SIGHUP") if hasattr(signal, name))


class Stopped(KeyboardInterrupt):
    """SIGTERM or SIGHUP: the work ends as on Ctrl-C."""

    def __init__(self, signum: int):
        super().__init__(signal.Signals(signum).name)
        self.signum = signum


def interrupt(signum: int) -> KeyboardInterrupt:
    return KeyboardInterrupt() if signum == signal.SIGINT else Stopped(signum)


def exit_code(exc: BaseException | None = None) -> int:
    """What a command ended by `exc` (a KeyboardInterrupt) exits with."""
    return 128 + getattr(exc, "signum", signal.SIGINT)


def _stop(signum, frame) -> None:
    raise Stopped(signum)


def _is_default(signum: int, handler) -> bool:
    """The handler is the interpreter's, or ours: the program has not taken the signal for itself
    (nor ignores it, as under nohup)."""
    if signum == signal.SIGINT:
        default = handler is signal.default_int_handler
    else:
        default = handler is signal.SIG_DFL or handler is _stop
    return default or isinstance(getattr(handler, "__self__", None), Shield)


@contextlib.contextmanager
def stop_signals():
    """SIGTERM and SIGHUP raise `Stopped` while the block runs, where they would end the process."""
    previous = {}
    if threading.current_thread() is threading.main_thread():
        for signum in STOP_SIGNALS:
            if signum != signal.SIGINT and signal.getsignal(signum) is signal.SIG_DFL:
                previous[signum] = signal.signal(signum, _stop)
    try:
        yield
    finally:
        for signum, handler in previous.items():
            signal.signal(signum, handler)


class Shield:
    def __init__(self):
        self.interrupted = False
        self.signum: int | None = None  # the first signal that came
        self._live = False
        self._pending: int | None = None  # a signal held until the next block
        self._previous: dict = {}
        self._outer: Shield | None = None  # a shield this one is up inside: it hears of each signal

    @property
    def exit_code(self) -> int:
        return 128 + (self.signum or signal.SIGINT)

    def __enter__(self) -> Shield:
        # Only the main thread receives signals; elsewhere, and where the program handles
        # a signal in a way of its own, the shield changes nothing.
        if threading.current_thread() is threading.main_thread():
            for signum in STOP_SIGNALS:
                current = signal.getsignal(signum)
                if _is_default(signum, current):
                    outer = getattr(current, "__self__", None)
                    if isinstance(outer, Shield):
                        self._outer = outer
                    self._previous[signum] = signal.signal(signum, self._handler)
        return self

    def __exit__(self, *exc_info) -> None:
        previous, self._previous = self._previous, {}
        for signum, handler in previous.items():
            signal.signal(signum, handler)

    def _note(self, signum: int) -> None:
        self.interrupted = True
        if self.signum is None:
            self.signum = signum
        if self._outer is not None:
            self._outer._note(signum)

    def _handler(self, signum, frame) -> None:
        self._note(signum)
        if self._live:
            self._live = False  # one signal ends the block; more wait for the next one
            raise interrupt(signum)
        if self._pending is None:
            self._pending = signum

    @contextlib.contextmanager
    def allowed(self):
        """A block that a signal may stop: at once, when one came while it was held."""
        if self._pending is not None:
            signum, self._pending = self._pending, None
            raise interrupt(signum)
        self._live = True
        try:
            yield
        finally:
            self._live = False
