"""The cycle a table goes through, as a pure function of the time since it opened."""

from __future__ import annotations

import enum
import math
from dataclasses import dataclass, fields
from functools import cached_property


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

    # Asked at every change of phase: worked out once (not a field, so not in the table's description).
    @cached_property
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
    # Each phase in turn, the offset less each one passed (written out: asked at every change).
    if offset < timing.betting_open:
        return Phase.BETTING_OPEN, round_index
    offset -= timing.betting_open
    if offset < timing.betting_closed:
        return Phase.BETTING_CLOSED, round_index
    offset -= timing.betting_closed
    if offset < timing.spin:
        return Phase.SPIN, round_index
    return Phase.RESULT, round_index


def next_boundary(timing: Timing, elapsed: float) -> float:
    """The first time after `elapsed` at which the phase changes (a result is drawn at a boundary)."""
    if elapsed < timing.startup:
        return timing.startup
    round_index, offset = divmod(elapsed - timing.startup, timing.round_length)
    start = timing.startup + round_index * timing.round_length
    # The ends of the phases in turn, summed as they pass (written out, as in phase_at).
    edge = 0.0 + timing.betting_open
    if offset < edge:
        return start + edge
    edge += timing.betting_closed
    if offset < edge:
        return start + edge
    edge += timing.spin
    if offset < edge:
        return start + edge
    edge += timing.result
    if offset < edge:
        return start + edge
    return start + timing.round_length


def phase_and_boundary(timing: Timing, elapsed: float) -> tuple[Phase, int, float]:
    """`(*phase_at(timing, elapsed), next_boundary(timing, elapsed))`, each worked out as those
    two work it out, from one division: the table asks both at every change of phase."""
    if elapsed < timing.startup:
        return Phase.STARTUP, -1, timing.startup
    length = timing.round_length
    round_index, offset = divmod(elapsed - timing.startup, length)
    start = timing.startup + round_index * length
    edge = 0.0 + timing.betting_open
    if offset < edge:
        return Phase.BETTING_OPEN, int(round_index), start + edge
    edge += timing.betting_closed
    if offset < edge:
        boundary = start + edge
    else:
        edge += timing.spin
        if offset < edge:
            boundary = start + edge
        else:
            edge += timing.result
            boundary = start + edge if offset < edge else start + length
    # The phase by phase_at's walk, the offset less each phase passed.
    offset -= timing.betting_open
    if offset < timing.betting_closed:
        return Phase.BETTING_CLOSED, int(round_index), boundary
    offset -= timing.betting_closed
    if offset < timing.spin:
        return Phase.SPIN, int(round_index), boundary
    return Phase.RESULT, int(round_index), boundary
