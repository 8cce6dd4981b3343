"""Ctrl-C that stops the work, never the bookkeeping after it.

While a `Shield` is up, SIGINT raises KeyboardInterrupt only inside an
`allowed()` block (the play itself), and only once per block; anywhere else,
such as storing a run, writing a mailbox or printing a summary, it is held
until that is done. `interrupted` says whether one came at all, so that the
command can exit with 130.
"""

from __future__ import annotations

import contextlib
import signal
import threading

__all__ = ["Shield"]


class Shield:
    def __init__(self):
        self.interrupted = False
        self._live = False
        self._pending = False
        self._previous = None

    def __enter__(self) -> Shield:
        # Only the main thread receives signals; elsewhere, and where the program handles
        # Ctrl-C in a way of its own, the shield changes nothing.
        if threading.current_thread() is threading.main_thread():
            current = signal.getsignal(signal.SIGINT)
            if current is signal.default_int_handler or isinstance(getattr(current, "__self__", None), Shield):
                self._previous = signal.signal(signal.SIGINT, self._handler)
        return self

    def __exit__(self, *exc_info) -> None:
        if self._previous is not None:
            signal.signal(signal.SIGINT, self._previous)
            self._previous = None

    def _handler(self, signum, frame) -> None:
        self.interrupted = True
        if self._live:
            self._live = False  # one interrupt ends the block; more wait for the next one
            raise KeyboardInterrupt
        self._pending = True

    @contextlib.contextmanager
    def allowed(self):
        """A block that Ctrl-C may stop: at once, when one came while it was held."""
        if self._pending:
            self._pending = False
            raise KeyboardInterrupt
        self._live = True
        try:
            yield
        finally:
            self._live = False
