"""An accelerated clock for live play: the strategy and the table share it."""

from __future__ import annotations

import datetime as _dt
import math
import time as _time


class VirtualClock:
    """Virtual time that moves only by sleeps; `speed` virtual seconds pass per real second.

    With an infinite speed a sleep returns at once, so a session of hours plays in
    the time the computation takes. Has the `time()`/`sleep()` pair of the `time`
    module, so it can stand in for it.
    """

    def __init__(self, speed: float = math.inf, start: float | None = None, wait=None):
        if not speed > 0:
            raise ValueError(f"speed must be positive, not {speed!r}")
        self.speed = speed
        # How real time passes; a caller may pass one that returns early (threading.Event.wait).
        self._wait = wait if wait is not None else _time.sleep
        self._now = _time.time() if start is None else float(start)
        self._start = self._now
        self._real_start = _time.monotonic()

    def time(self) -> float:
        return self._now

    def sleep(self, seconds: float) -> None:
        if seconds < 0:
            raise ValueError("sleep length must be non-negative")
        self._now += seconds
        if math.isfinite(self.speed):
            # Pace against the wall clock so many tiny sleeps do not add up to drift.
            delay = self._real_start + (self._now - self._start) / self.speed - _time.monotonic()
            if delay > 0.001:
                self._wait(delay)

    @property
    def elapsed(self) -> float:
        return self._now - self._start

    @property
    def start(self) -> float:
        """Where virtual time began: a run started there again replays exactly."""
        return self._start


def datetime_class(clock) -> type:
    """A `datetime` stand-in whose now() reads `clock`, for dates that follow virtual time."""

    class ClockDatetime(_dt.datetime):
        @classmethod
        def now(cls, tz=None):
            return _dt.datetime.fromtimestamp(clock.time(), tz)

    return ClockDatetime
