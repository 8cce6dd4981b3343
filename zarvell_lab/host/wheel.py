"""A fair single-zero wheel with its own seedable generator."""

from __future__ import annotations

import random

from .. import _exact

# The wheel's numbers and the sets of the table, as the rules hold them.
NUMBERS = range(_exact.WHEEL_SIZE)
RED = frozenset(_exact.RED)
FIRST_DOZEN = frozenset(_exact.FIRST_DOZEN)
SECOND_DOZEN = frozenset(_exact.SECOND_DOZEN)


class Wheel:
    def __init__(self, seed=None):
        # Own generator: the strategy's simulator draws from the global one.
        self._rng = random.Random(seed)

    def spin(self) -> int:
        return self._rng.choice(NUMBERS)
