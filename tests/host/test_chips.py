import pytest
from hypothesis import given, settings as hsettings, strategies as st

from zarvell_lab.host.chips import fewest_chips, to_cents
from zarvell_lab.host.errors import NoChipCombination

TABLE_CHIPS = [0.5, 1, 2.5, 5, 25, 100, 500]


@pytest.mark.parametrize(("chips", "amount", "expected"), [
    (TABLE_CHIPS, 7.5, {5: 1, 2.5: 1}),
    (TABLE_CHIPS, 1234.5, {500: 2, 100: 2, 25: 1, 5: 1, 2.5: 1, 1: 2}),
    (TABLE_CHIPS, 0, {}),
    ([0.2, 0.5, 1, 2, 5], 0.6, {0.2: 3}),  # greedy would be stuck at 0.5
    ([1, 3, 4], 6, {3: 2}),  # greedy would take 4 + 1 + 1
    ([0.1, 0.5], 100000.3, {0.5: 200000, 0.1: 3}),
])
def test_fewest_chips(chips, amount, expected):
    got = fewest_chips(chips, amount)
    assert got == expected
    assert list(got) == sorted(got, reverse=True)


def test_the_chips_come_back_as_the_table_names_them_whatever_was_asked_before():
    # 1 and 1.0 are equal: a combination remembered for one must not answer for the other.
    ints, floats = fewest_chips([1, 2, 5], 8), fewest_chips([1.0, 2.0, 5.0], 8)
    assert ints == floats == {5: 1, 2: 1, 1: 1}
    assert [type(c) for c in ints] == [int] * 3 and [type(c) for c in floats] == [float] * 3
    got = fewest_chips([1, 2, 5], 8)
    got[5] = 0  # the caller's to change
    assert fewest_chips([1, 2, 5], 8) == {5: 1, 2: 1, 1: 1}


@pytest.mark.parametrize(("chips", "amount", "message"), [
    (TABLE_CHIPS, 0.3, "no combination of the chips 0.5, 1, 2.5, 5, 25, 100, 500 makes 0.30"),
    ([2, 5], 3, "makes 3.00"),
    (TABLE_CHIPS, 1.001, "not a whole number of cents"),
    (TABLE_CHIPS, -1, "negative"),
    (TABLE_CHIPS, float("nan"), "not a finite number"),
])
def test_impossible_amounts_are_explained(chips, amount, message):
    with pytest.raises(NoChipCombination, match=message):
        fewest_chips(chips, amount)


@pytest.mark.parametrize("cents", [66314827370, 12345678901, 123456789012345, 2**44 * 100 - 63, 1759218604441599])
def test_large_amounts_of_whole_cents_are_their_cents(cents):
    # Such a balance is the double nearest to it, a few steps of the double away from its cents.
    assert to_cents(round(cents / 100, 2), "opening balance") == cents


@pytest.mark.parametrize("amount", [0.005, 1.001, 100000000.005, 1e12 + 0.005, 2**43 + 0.005])
def test_a_part_of_a_cent_is_refused_however_large_the_amount(amount):
    with pytest.raises(NoChipCombination, match="not a whole number of cents"):
        to_cents(amount)


def _fewest_by_search(chips, cents):
    best = [0] + [None] * cents
    for v in range(1, cents + 1):
        options = [best[v - c] for c in chips if c <= v and best[v - c] is not None]
        best[v] = min(options) + 1 if options else None
    return best[cents]


@hsettings(max_examples=150, deadline=None)
@given(st.lists(st.integers(1, 40), min_size=1, max_size=5, unique=True), st.integers(0, 400))
def test_fewest_chips_matches_exhaustive_search(chip_cents, cents):
    expected = _fewest_by_search(chip_cents, cents)
    chips = [c / 100 for c in chip_cents]
    if expected is None:
        with pytest.raises(NoChipCombination):
            fewest_chips(chips, cents / 100)
        return
    got = fewest_chips(chips, cents / 100)
    assert sum(got.values()) == expected
    assert round(sum(round(chip * 100) * n for chip, n in got.items())) == cents
