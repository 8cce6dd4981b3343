"""The module's rounding must agree bit for bit with round(x, 2)."""
import math
import random
import struct
from array import array
from itertools import repeat

import pytest

from zarvell_lab.exact import round2  # the same C++ rounding the strategy module uses


def bits(values):
    return array("d", values).tobytes()


def doubles(rng, count):
    out = []
    for _ in range(count):
        kind = rng.randrange(5)
        if kind == 0:      # any bit pattern
            x = struct.unpack("<d", struct.pack("<Q", rng.getrandbits(64)))[0]
            if math.isnan(x):
                continue
        elif kind == 1:    # exact binary ties: odd multiples of 1/8, at every magnitude
            x = (2 * rng.getrandbits(rng.randint(1, 52)) + 1) / 8 * rng.choice((1, -1))
        elif kind == 2:    # amounts in cents and thousandths
            x = rng.randint(-10**12, 10**12) / rng.choice((100, 1000, 200, 8))
        elif kind == 3:    # every binary exponent where hundredths matter
            x = math.ldexp(rng.random(), rng.randint(-1080, 70))
        else:              # neighbours of decimal ties
            x = math.nextafter(rng.randint(0, 10**9) / 1000 + 0.005, rng.choice((0, math.inf)))
        out.append(x)
    return out


def test_two_million_doubles_round_as_the_interpreter_rounds():
    values = doubles(random.Random(2026), 2_000_000)
    assert bits(map(round2, values)) == bits(map(round, values, repeat(2)))


@pytest.mark.parametrize("x", [
    2.675, 0.125, 0.375, -2.675, -0.125, 0.005, 0.015, 1.005, 2.5e-3, 4.35, 1e15 + 0.125,
    2.0 ** 52 + 0.5, 2.0 ** 53, 1e300, 5e-324, -0.0, 0.0, math.inf, -math.inf,
])
def test_matches_round_on_ties_and_extremes(x):
    assert struct.pack("<d", round2(x)) == struct.pack("<d", round(x, 2))


def test_nan_and_ints():
    assert math.isnan(round2(math.nan))
    assert round2(7) == 7 and type(round2(7)) is int
    with pytest.raises(TypeError):
        round2("1.0")
