"""Confidence intervals of estimated proportions."""

from __future__ import annotations

import math

Z_95 = 1.959963984540054


def wilson_interval(successes: int, trials: int, z: float = Z_95) -> tuple[float, float]:
    """Wilson score interval of a proportion, as fractions in [0, 1]."""
    if trials <= 0 or not 0 <= successes <= trials:
        raise ValueError(f"need 0 <= successes <= trials and trials > 0, got {successes}/{trials}")
    p = successes / trials
    z2n = z * z / trials
    centre = (p + z2n / 2) / (1 + z2n)
    half = z * math.sqrt(p * (1 - p) / trials + z2n / (4 * trials)) / (1 + z2n)
    return max(0.0, centre - half), min(1.0, centre + half)


def percent_interval(percent: float, trials: int) -> tuple[float, float]:
    """95 % interval, in percent, of an estimate given as a percentage of `trials` runs."""
    low, high = wilson_interval(round(percent / 100 * trials), trials)
    return 100 * low, 100 * high
