"""The clock finds the round a strategy's polls came back by, as searching its trail does."""

import random

import pytest

from zarvell_lab.host.clock import VirtualClock

CONTEXT, TRAIL = 4, 20


class SearchedRounds:
    """The round the polls came back by, found by looking back through the whole trail:
    the one the clock used before, if the trail came back by it again, else the shortest."""

    def __init__(self):
        self.trail, self.period = [], 0

    def clear(self):
        self.trail.clear()

    def sleep(self, seconds):
        self.trail.append(seconds)

    def answered(self, answer):
        trail = self.trail
        trail.append(answer)
        del trail[:-TRAIL]

        def came_back_by(p):
            return len(trail) >= p + CONTEXT and trail[-CONTEXT - p:-p] == trail[-CONTEXT:]

        if not (self.period and came_back_by(self.period)):
            self.period = next((p for p in range(1, len(trail) - CONTEXT + 1) if came_back_by(p)), 0)
        return self.period


def _steps(rng, answers, sleeps, reads):
    """A strategy's loop with now and then another sleep, a new answer, or a read of the time."""
    loop = [("sleep", rng.choice(sleeps)) if rng.random() < 0.5 else ("answer", rng.choice(answers))
            for _ in range(rng.randint(1, 7))]
    for _ in range(300):
        roll = rng.random()
        if roll < reads:
            yield ("read", None)
        elif roll < 0.15:
            yield rng.choice([("sleep", rng.choice(sleeps)), ("answer", rng.choice(answers))])
        else:
            yield from loop


@pytest.mark.parametrize("seed", range(40))
@pytest.mark.parametrize(("answers", "sleeps", "reads"), [
    # Few answers and sleeps: windows come back often, by rounds long and short.
    ([("can_bet", False, False, 0, 1, 0), ("betting_closed", True, True, 0, 2, 0)], [0.1, 0.5], 0.0),
    ([("q", a, b, 0, 0, 0) for a in (False, True) for b in (False, True)], [0.1, 0.05, 1, 7], 0.02),
    # Equal values of other types: 1 and 1.0 are one sleep.
    ([("q", 1, 0, 0, 0, 0), ("q", True, False, 0, 0, 0), ("r", 0, 0, 0, 0, 0)], [1, 1.0, 2], 0.01),
], ids=["two-questions", "many", "equal-types"])
def test_the_round_found_is_the_one_searching_the_trail_finds(seed, answers, sleeps, reads):
    rng = random.Random(seed)
    clock, searched = VirtualClock(start=1_000_000.0), SearchedRounds()
    for kind, value in _steps(rng, answers, sleeps, reads):
        if kind == "read":
            clock.time()
            searched.clear()
        elif kind == "sleep":
            clock.sleep(value)
            searched.sleep(value)
        else:
            now = clock.peek()
            # A table that changes now: the clock never skips, and only its round is compared.
            clock.answered(value, lambda t: False, now)
            assert clock.peek() == now
            assert clock._period == searched.answered(value)
