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

    At infinite speed the clock also skips repeats (unless `skip_repeats` is false):
    a strategy that polls the table goes round the same few questions, sleeps and
    answers until the answers change. Once its last two polls come again, with the
    table as it was and nothing else done since, the clock moves on at once by as
    many more such rounds as the table says its answers hold, to exactly the time
    that playing them through gives. Anything else (reading the time, a click, a
    message) starts the watch afresh.
    """

    def __init__(self, speed: float = math.inf, start: float | None = None, wait=None,
                 skip_repeats: bool = True):
        if not speed > 0:
            raise ValueError(f"speed must be positive, not {speed!r}")
        self.speed = speed
        # How real time passes; a caller may pass one that returns early (threading.Event.wait).
        self._wait = wait if wait is not None else _time.sleep
        self._now = _time.time() if start is None else float(start)
        self._start = self._now
        self._real_start = _time.monotonic()
        # The sleeps and answers since the strategy last did anything else; None: no skipping.
        self._trail: list | None = [] if skip_repeats and speed == math.inf else None
        self._period = 0  # the length of the round the trail last came back by
        # Where in the trail each window of `_CONTEXT` entries ending in an answer last ended,
        # counted from the trail's start since it was last cleared: `_dropped` entries have
        # since been dropped from its front. The shortest round back is then one look-up.
        self._ends: dict = {}
        self._dropped = 0
        self._round_seconds = 0.0  # and about how long that round takes
        # Up to this time nothing is kept in the trail, which then starts afresh: no more rounds
        # fit before the table's answers change (see `answered`).
        self._quiet_until = _NEVER
        self.skipped = 0.0  # virtual seconds skipped over

    def time(self) -> float:
        if self._trail:
            self._forget()  # the strategy may act on what it reads
        return self._now

    def _forget(self) -> None:
        self._trail.clear()
        self._ends.clear()
        self._dropped = 0
        self._quiet_until = _NEVER

    def peek(self) -> float:
        """The time for the host's own use: unlike a read by the strategy, it changes nothing."""
        return self._now

    def sleep(self, seconds: float) -> None:
        if seconds < 0:
            raise ValueError("sleep length must be non-negative")
        self._now += seconds
        trail = self._trail
        if trail is not None:
            if self._now < self._quiet_until:
                return
            if self._quiet_until != _NEVER:
                self._forget()
            if seconds.__class__ is float or seconds.__class__ is int:
                trail.append(seconds)
            else:
                self._forget()  # how such a sleep rounds is not worked out: it is played through
        elif math.isfinite(self.speed):
            # Pace against the wall clock so many tiny sleeps do not add up to drift.
            delay = self._real_start + (self._now - self._start) / self.speed - _time.monotonic()
            if delay > 0.001:
                self._wait(delay)

    def acted(self) -> None:
        """The strategy did something at the table besides polling it."""
        if self._trail:
            self._forget()

    def answered(self, answer: tuple, holds, until: float) -> None:
        """A poll was answered. `answer` holds the question, what the table said and the
        state it is in; `holds(t)` says whether every answer stays the same up to time t
        (false from some time on), `until` is about where that ends."""
        trail = self._trail
        if trail is None:
            return
        if self._quiet_until != _NEVER:
            if self._now < self._quiet_until:
                return
            self._forget()
        trail.append(answer)
        length = len(trail)
        if length > _TRAIL_LENGTH:
            del trail[:-_TRAIL_LENGTH]
            self._dropped += length - _TRAIL_LENGTH
            length = _TRAIL_LENGTH
        if length < _CONTEXT:
            self._period = 0
            return
        end = self._dropped + length
        window = (trail[-4], trail[-3], trail[-2], answer)
        ends = self._ends
        before = ends.setdefault(window, end)
        if before == end:  # a window not seen before: the trail came back by no round
            self._period = 0
            return
        ends[window] = end
        shortest = end - before  # the window ended there last: the shortest round back
        if shortest > length - _CONTEXT:  # and that is before the trail's start
            self._period = 0
            return
        period = self._period
        # The trail keeps to the round it came back by before, if it came back by that again.
        if period != shortest and not (period > shortest and length >= period + _CONTEXT
                                       and trail[-_CONTEXT - period:-period] == trail[-_CONTEXT:]):
            period = self._period = shortest
            self._round_seconds = sum(e for e in trail[-period:] if e.__class__ is not tuple)
        # Most polls come after the skip, with less than a round left before the table changes.
        if until - self._now >= self._round_seconds:
            self._skip([e for e in trail[-period:] if e.__class__ is not tuple], holds, until)
        # Then no round fits before then: what comes until then is not kept, and the watch
        # starts afresh there. (Forgetting never skips wrongly; it only plays more through.)
        if self._now < until and until - self._now < self._round_seconds:
            self._quiet_until = until

    def _skip(self, sleeps: list, holds, until: float) -> None:
        now = self._now
        if not now > 0:
            return
        exponent = math.frexp(now)[1]
        key = (exponent, *sleeps)
        known = _CYCLES.get(key)
        if known is not None and now + known[0] + 1.0 < known[1]:
            cycle, top, ulp = known
        else:
            cycle, top, ulp = known = _cycle(sleeps, now, exponent)
            if now + cycle + 1.0 < top:  # each step inside [top / 2, top): the same at any time there
                if len(_CYCLES) >= _CYCLES_KEPT:
                    _CYCLES.clear()
                _CYCLES[key] = known
        if not cycle > 0:
            return
        # Whole rounds only, all inside [top / 2, top), where each is exactly `cycle`
        # long, and all before the table changes.
        rounds = int(min((until - now) / cycle, (top - ulp - now) / cycle))

        # Whether n rounds fit: now + n * cycle is below `top` and the answers still hold there.
        if rounds > 0 and not (now + rounds * cycle < top and holds(now + rounds * cycle)):
            low, high = 0, rounds  # low rounds fit, high do not
            while high - low > 1:
                mid = (low + high) // 2
                if now + mid * cycle < top and holds(now + mid * cycle):
                    low = mid
                else:
                    high = mid
            rounds = low
        if rounds > 0:
            self._now = now + rounds * cycle
            self.skipped += self._now - now

    @property
    def elapsed(self) -> float:
        return self._now - self._start

    @property
    def start(self) -> float:
        """Where virtual time began: a run started there again replays exactly."""
        return self._start


_NEVER = -math.inf


def _cycle(sleeps, now: float, exponent: int) -> tuple[float, float, float]:
    """How far a round of `sleeps` moves the time from `now` (0.0: not worked out), the top of
    the binary order of magnitude `now` is in, and the step of the floats there."""
    top = math.ldexp(1.0, exponent)  # in [top / 2, top) a float is a whole number of `ulp`
    ulp = math.ldexp(1.0, exponent - 53)
    cycle = 0.0
    for seconds in sleeps:
        if math.ldexp(seconds, 53 - exponent) % 1 == 0.5:
            return 0.0, top, ulp  # rounding a tie goes by the time itself
        cycle += (now + seconds) - now  # exact, and the same step anywhere in [top / 2, top)
    return cycle, top, ulp


# A strategy's rounds are of a few sleeps, skipped over at the few orders of magnitude a
# clock's time goes through: (exponent, *sleeps) -> _cycle(...), kept where each of its steps
# stays inside the order of magnitude.
_CYCLES: dict = {}
_CYCLES_KEPT = 1024

# What a polling strategy does next is taken to follow from its last two polls
# (their sleeps and answers): when these come again, with the table as it was, it
# goes round again as it went since. It may ask one question from two places
# in its loop; where it is shows in what it did just before.
_CONTEXT = 4
# The longest round looked for.
_LONGEST = 16
_TRAIL_LENGTH = _LONGEST + _CONTEXT


def datetime_class(clock) -> type:
    """A `datetime` stand-in whose now() reads `clock`, for dates that follow virtual time."""

    class ClockDatetime(_dt.datetime):
        @classmethod
        def now(cls, tz=None):
            return _dt.datetime.fromtimestamp(clock.time(), tz)

    return ClockDatetime
