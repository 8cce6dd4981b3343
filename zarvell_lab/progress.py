"""Progress of long computations on stderr: a tqdm bar on a terminal, a plain line every
few seconds in a log. Nothing shows for work that ends within the first two seconds."""

from __future__ import annotations

import contextlib
import os
import sys
import time

SHOW_AFTER = 2.0  # seconds
LOG_EVERY = 5.0  # seconds between plain lines when stderr is not a terminal


class _LogLines:
    """tqdm's `update`/`close` for a log: "what: done/total unit (p %), elapsed"."""

    def __init__(self, total: int, desc: str, unit: str, stream, every: float | None = None):
        every = LOG_EVERY if every is None else every
        self.total, self.desc, self.unit, self.stream, self.every = total, desc, unit, stream, every
        self.done = 0
        self._start = time.monotonic()
        self._next = self._start + max(SHOW_AFTER, every)
        self._shown = False

    def update(self, n: int = 1) -> None:
        self.done += n
        now = time.monotonic()
        if now >= self._next:
            self._next = now + self.every
            self._line(now)

    def close(self) -> None:
        if self._shown:
            self._line(time.monotonic())

    def _line(self, now: float) -> None:
        self._shown = True
        elapsed = now - self._start
        share = f" ({100 * self.done / self.total:.0f} %)" if self.total else ""
        left = ""
        if 0 < self.done < self.total:
            left = f", about {elapsed / self.done * (self.total - self.done):.0f} s left"
        self.stream.write(f"{self.desc}: {self.done}/{self.total} {self.unit}{share}, {elapsed:.0f} s{left}\n")
        self.stream.flush()


def _has_size(stream) -> bool:
    try:
        size = os.get_terminal_size(stream.fileno())
    except (AttributeError, OSError, ValueError):
        return False
    return size.columns > 0 and size.lines > 0


@contextlib.contextmanager
def progress(total: int, desc: str, unit: str = "runs", stream=None, enabled: bool = True):
    """Yields a function that counts `n` more items done."""
    stream = stream if stream is not None else sys.stderr
    if not enabled:
        yield lambda n=1: None
        return
    if getattr(stream, "isatty", lambda: False)():
        from tqdm import tqdm

        # A terminal that reports no size (some emulators, `script`) would get no bar at all.
        width = dict(dynamic_ncols=True) if _has_size(stream) else dict(ncols=80, nrows=24)
        bar = tqdm(total=total, desc=desc, unit=unit.rstrip("s") or unit, file=stream, delay=SHOW_AFTER,
                   leave=False, **width)
    else:
        bar = _LogLines(total, desc, unit, stream)
    try:
        yield bar.update
    finally:
        bar.close()


@contextlib.contextmanager
def counting_runs(zarvell, total: int, desc: str, enabled: bool = True):
    """Count the simulated runs of `Zarvell_Percentage` and `Zarvell_Optimal_Base_Unit`.

    Both call whatever `Zarvell_Simulator` names in the module at each run; for
    the while, that name is a wrapper that counts and passes the call on, so the
    results and the draws from the generator are the same.
    """
    from .live import rebound

    original = zarvell.Zarvell_Simulator
    with progress(total, desc, "runs", enabled=enabled) as tick:
        def counted(base_unit, initial_balance, goal, max_loss):
            label = original(base_unit, initial_balance, goal, max_loss)
            tick()
            return label

        with rebound(zarvell, Zarvell_Simulator=counted):
            yield
