"""The cycle a table goes through, as a pure function of the time since it opened."""

from __future__ import annotations

import enum
import math
from dataclasses import dataclass, fields


class Phase(enum.Enum):
    STARTUP = "start-up"
    BETTING_OPEN = "betting open"
    BETTING_CLOSED = "betting closed"
    SPIN = "spin"
    RESULT = "result"


@dataclass(frozen=True)
class Timing:
    """Seconds of each phase; a round is open, closed, spin, result."""

    startup: float = 12.0
    betting_open: float = 15.0
    betting_closed: float = 2.0
    spin: float = 8.0
    result: float = 5.0

    def __post_init__(self):
        for f in fields(self):
            value = getattr(self, f.name)
            if not isinstance(value, (int, float)) or not math.isfinite(value) or value < 0:
                raise ValueError(f"timing {f.name} must be a finite number of seconds >= 0, not {value!r}")
        if self.betting_open <= 0 or self.round_length <= 0:
            raise ValueError("timing: betting must be open for some time in every round")

    @property
    def round_length(self) -> float:
        return self.betting_open + self.betting_closed + self.spin + self.result

    def result_time(self, round_index: int) -> float:
        """When the number of a round is drawn and its chips are paid."""
        return self.startup + round_index * self.round_length + self.betting_open + self.betting_closed + self.spin


def phase_at(timing: Timing, elapsed: float) -> tuple[Phase, int]:
    """Phase and round number (from 0; -1 during start-up) at `elapsed` seconds."""
    if elapsed < timing.startup:
        return Phase.STARTUP, -1
    round_index, offset = divmod(elapsed - timing.startup, timing.round_length)
    round_index = int(round_index)
    for phase, length in (
        (Phase.BETTING_OPEN, timing.betting_open),
        (Phase.BETTING_CLOSED, timing.betting_closed),
        (Phase.SPIN, timing.spin),
    ):
        if offset < length:
            return phase, round_index
        offset -= length
    return Phase.RESULT, round_index


def next_boundary(timing: Timing, elapsed: float) -> float:
    """The first time after `elapsed` at which the phase changes (a result is drawn at a boundary)."""
    if elapsed < timing.startup:
        return timing.startup
    round_index, offset = divmod(elapsed - timing.startup, timing.round_length)
    start = timing.startup + round_index * timing.round_length
    edge = 0.0
    for length in (timing.betting_open, timing.betting_closed, timing.spin, timing.result):
        edge += length
        if offset < edge:
            return start + edge
    return start + timing.round_length
