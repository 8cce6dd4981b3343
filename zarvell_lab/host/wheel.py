"""A fair single-zero wheel with its own seedable generator."""

from __future__ import annotations

import random

NUMBERS = range(37)
RED = frozenset({1, 3, 5, 7, 9, 12, 14, 16, 18, 19, 21, 23, 25, 27, 30, 32, 34, 36})
FIRST_DOZEN = frozenset(range(1, 13))
SECOND_DOZEN = frozenset(range(13, 25))


class Wheel:
    def __init__(self, seed=None):
        # Own generator: the strategy's simulator draws from the global one.
        self._rng = random.Random(seed)

    def spin(self) -> int:
        return self._rng.choice(NUMBERS)
