import math
import random
import struct

import pytest

from zarvell_lab.exact import round2


@pytest.mark.parametrize("x", [
    2.675, 0.125, 0.375, -2.675, -0.125, 0.005, 0.015, 1.005, 2.5e-3, 4.35, 1e15 + 0.125,
    2.0 ** 52 + 0.5, 2.0 ** 53, 1e300, 5e-324, -0.0, 0.0, math.inf, -math.inf,
])
def test_matches_round_on_ties_and_extremes(x):
    assert struct.pack("<d", round2(x)) == struct.pack("<d", round(x, 2))


def test_matches_round_on_random_doubles():
    rng = random.Random(20240611)
    for _ in range(200_000):
        # Every binary exponent where hundredths matter, and cent-like values.
        x = rng.choice([
            lambda: struct.unpack("<d", struct.pack("<Q", rng.getrandbits(64)))[0],
            lambda: math.ldexp(rng.random(), rng.randint(-20, 60)),
            lambda: rng.randint(-10**9, 10**9) / 1000,
        ])()
        if math.isnan(x):
            continue
        assert struct.pack("<d", round2(x)) == struct.pack("<d", round(x, 2)), x


def test_nan_and_ints():
    assert math.isnan(round2(math.nan))
    assert round2(7) == 7 and type(round2(7)) is int
    with pytest.raises(TypeError):
        round2("1.0")
