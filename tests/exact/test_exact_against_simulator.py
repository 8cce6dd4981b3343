"""The module's own simulations must be consistent with the exact chances.

Deterministic: fixed seeds of the interpreter's generator. A correct module
fails a test only by a 1 in 10^6 fluke of those seeds, and never does.
"""

import random
import types

import pytest

from zarvell_lab.exact import binomial_p_value, win_probability
from support.multiplier import fibonacci

LEVEL = 1e-6
SEEDS = [3, 17, 101, 2024, 31337, 424242, 7_000_001, 99_999_989]
RUNS = 10000  # per Zarvell_Percentage


@pytest.mark.parametrize("amounts", [
    (1.0, 100.0, 20.0, 50.0),
    (1, 100, 10, 50),
    (0.5, 30, 10, 15),
    (0.37, 20.05, 3.3, 12.5),
])
def test_percentages_are_consistent_with_the_exact_chance(zarvell, amounts):
    exact = win_probability(*amounts, fibonacci)
    assert exact.exact
    total = 0
    for seed in SEEDS:
        random.seed(seed)
        wins = round(zarvell.Zarvell_Percentage(*amounts) * RUNS / 100)
        assert binomial_p_value(wins, RUNS, exact.yes) >= LEVEL, (seed, wins / RUNS, exact.yes)
        total += wins
    # Pooled, the test sees biases of a fraction of a percentage point.
    assert binomial_p_value(total, RUNS * len(SEEDS), exact.yes) >= LEVEL


def test_every_label_is_consistent_with_its_exact_chance(zarvell):
    def then_negative(step):
        return 1 if step == 0 else -1

    host = types.ModuleType("Corvane")
    host.fibonacci = then_negative
    zarvell.Corvane = host
    amounts = (0.5, 3, 1.5, 1.2)
    exact = win_probability(*amounts, then_negative)
    random.seed(SEEDS[0])
    runs = 20000
    labels = [zarvell.Zarvell_Simulator(*amounts) for _ in range(runs)]
    for label, chance in (("yes", exact.yes), ("no", exact.no), (None, exact.none)):
        assert chance > 0.2
        assert binomial_p_value(labels.count(label), runs, chance) >= LEVEL, label


def test_binomial_p_value():
    # Symmetric case: the two tails of 10 heads in 10 fair tosses.
    assert binomial_p_value(10, 10, 0.5) == pytest.approx(2 / 1024)
    assert binomial_p_value(5, 10, 0.5) == pytest.approx(1.0)
    assert binomial_p_value(0, 100, 0.5) < 1e-29
