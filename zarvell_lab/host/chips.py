"""Fewest chips that make an amount exactly."""

from __future__ import annotations

import math
from functools import lru_cache

from .errors import NoChipCombination


def to_cents(amount, what: str = "amount") -> int:
    if isinstance(amount, bool) or not isinstance(amount, (int, float)) or not math.isfinite(amount):
        raise NoChipCombination(f"{what} {amount!r} is not a finite number")
    cents = round(amount * 100)
    # A whole number of cents is held to within a few of the double's steps, which grow with the
    # amount: a balance of 663148273.70 is 66314827370.00001 cents.
    if abs(amount * 100 - cents) > max(1e-6, 128 * math.ulp(amount)):
        raise NoChipCombination(f"{what} {amount!r} is not a whole number of cents")
    return cents


def fewest_chips(chips, amount) -> dict:
    """Chip value -> count, largest chip first, for the fewest chips summing to `amount`."""
    cents = to_cents(amount)
    if cents < 0:
        raise NoChipCombination(f"cannot make a negative amount {amount!r} from chips")
    chips = tuple(chips)
    try:
        # The types go into the key: 1 and 1.0 are one key of a dict, but not one chip's name.
        return dict(_fewest(chips, tuple(map(type, chips)), cents))
    except TypeError:  # a chip that is not even hashable: the check below names it
        return dict(_fewest.__wrapped__(chips, (), cents))


@lru_cache(maxsize=4096)
def _fewest(chips: tuple, types: tuple, cents: int) -> tuple:
    # A strategy asks for the same few amounts run after run.
    values = sorted(set(chips), reverse=True)
    chip_cents = [to_cents(c, "chip") for c in values]
    if not values or min(chip_cents) <= 0:
        raise NoChipCombination("the table offers no usable chips")
    counts = _counts(tuple(chip_cents), cents)
    if counts is None:
        listed = ", ".join(f"{c:g}" for c in sorted(values))
        raise NoChipCombination(f"no combination of the chips {listed} makes {cents / 100:.2f}")
    return tuple((value, n) for value, n in zip(values, counts) if n)


@lru_cache(maxsize=4096)
def _counts(chip_cents: tuple[int, ...], cents: int) -> tuple[int, ...] | None:
    """Counts per chip (same order as chip_cents, which is descending), or None."""
    g = math.gcd(*chip_cents)
    if cents % g:
        return None
    units = [c // g for c in chip_cents]
    n = cents // g
    largest = units[0]
    # An optimal solution never holds lcm(c, largest)/c chips of a smaller value c:
    # that many could be swapped for fewer of the largest chip. So all but at most
    # `bound` of the amount can be paid with the largest chip up front.
    bound = sum(math.lcm(u, largest) - u for u in units[1:])
    up_front = max(0, (n - bound) // largest)
    rest = n - up_front * largest

    best = [0] + [math.inf] * rest
    last = [-1] * (rest + 1)
    for v in range(1, rest + 1):
        for i, u in enumerate(units):
            if u <= v and best[v - u] + 1 < best[v]:
                best[v] = best[v - u] + 1
                last[v] = i
    if best[rest] == math.inf:
        return None
    counts = [0] * len(units)
    counts[0] = up_front
    v = rest
    while v:
        i = last[v]
        counts[i] += 1
        v -= units[i]
    return tuple(counts)
