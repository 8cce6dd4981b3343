"""The money at the table as the native analysis settles it, bit for bit as plain Python settles
it from the same ends (tests/exact/settlement.py)."""

import pytest

from settlement import balances, money
from support.multiplier import fibonacci
from zarvell_lab import _exact
from zarvell_lab.host.corvane import fibonacci as host_fibonacci

FRENCH, EUROPEAN = "French Roulette Taable", "European Roulette"
LIMITS = (100000, 5000000)
AMOUNTS = [
    (1, 100, 20, 50), (1.0, 100.0, 20.0, 50.0), (0.5, 100, 20, 50), (2.5, 100.0, 20.0, 50.0), (5, 100, 20, 50),
    (0.1, 100.0, 20.0, 50.0), (1, 15, 4, 8), (1, 20, 5, 10), (0.125, 2, 0.5, 1), (0.375, 4, 1.5, 3),
    (0.3, 3.3, 1.1, 2.2), (0.5, 5, 2, 3), (6, 100, 20, 10), (1, 100, 0, 50), (10, 100, 20, 5),
    (1, 100, 10, -1), (0.07, 100.5, 20.25, 50.75),
]
TABLES = [(FRENCH, None, None, None), (EUROPEAN, 2000, 1000, None), (FRENCH, 3, 2, None), (EUROPEAN, 12, 12, True),
          (FRENCH, None, None, False)]


@pytest.mark.parametrize("protocol", ["reference", "same pass"])
@pytest.mark.parametrize("table, max_color, max_dozen, half_back", TABLES)
@pytest.mark.parametrize("amounts", AMOUNTS, ids=str)
def test_the_native_money_is_the_plain_settlement_of_its_ends(amounts, table, max_color, max_dozen, half_back,
                                                              protocol):
    report = _exact.analyse_live(*amounts, fibonacci, table, max_color, max_dozen, protocol, *LIMITS, half_back, None)
    expected = money(report, amounts[1])
    got = {key: report[key] for key in expected}
    assert got == expected
    # Types too: a balance met as an int stays an int.
    assert [type(b) for b, _ in got["balances"]] == [type(b) for b, _ in expected["balances"]]


@pytest.mark.parametrize("amounts", AMOUNTS[:6], ids=str)
def test_the_simulators_balances_are_the_plain_sums_of_its_ends(amounts):
    report = _exact.analyse(*amounts, host_fibonacci, *LIMITS, None)
    assert report["balances"] == balances(report["ends"])
    assert [type(b) for b, _ in report["balances"]] == [type(b) for b, _ in balances(report["ends"])]
