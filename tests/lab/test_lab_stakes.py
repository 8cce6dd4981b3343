"""The stake check: the table's chips make every stake a run of these amounts can reach, to the
cent (the red stake and each dozen's half of the dozen stake), and no stake is asked of them that
the run never reaches."""

import pytest

from zarvell_lab import preflight
from zarvell_lab.host.catalogue import Catalogue

# Chips of two cents make only even cents; the red limit of 1 leaves the larger stakes to the dozens,
# whose limit of 1.5 is for each dozen, not for the two together.
DOZENS_ONLY = Catalogue.from_toml("""
[casinos."Test Casino".tables."Dozens Only"]
max_bets = [100, 200, 300, 400, 600, 1.5, 1]
[casinos."Test Casino".tables."Dozens Only".currencies.EUR]
chips = [0.02, 1]
base_units = [0.02]
""").table("Test Casino", "Dozens Only")
FRENCH = Catalogue.builtin().table("Aldermere Casino", "French Roulette Taable")


@pytest.mark.parametrize(("table", "base_unit", "goal", "max_loss", "refused"), [
    # 0.50001 stakes 0.50, 0.50, 1.00 ... 188.50 from chips of 0.5, and first 305.01 at step 14.
    (FRENCH, 0.50001, 20, 50, None),
    (FRENCH, 0.50001, 100, 205, None),
    # A stake of exactly goal plus max loss can still be placed, so it is checked.
    (FRENCH, 0.50001, 100, 205.01, "the stake 305.01 at step 14"),
    # Without the amounts, every stake up to the table's limits.
    (FRENCH, 0.50001, None, None, "the stake 305.01 at step 14"),
    (FRENCH, 0.75, 20, 50, "the stake 0.75 at step 0"),
    # 0.0201 stakes 0.02 ... 0.68 in even cents, then a dozen's half of 1.11 (above the red limit):
    # no chips make it, though they make the whole dozen stake of 2.22.
    (DOZENS_ONLY, 0.0201, 10, 10, "the stake 1.11 at step 9"),
    (DOZENS_ONLY, 0.0201, 0.5, 0.5, None),
])
def test_the_chips_must_make_each_reachable_stake(table, base_unit, goal, max_loss, refused):
    if refused is None:
        preflight.check_stake(table, "EUR", base_unit, goal, max_loss)
        return
    with pytest.raises(preflight.Refused) as caught:
        preflight.check_stake(table, "EUR", base_unit, goal, max_loss)
    assert f"--base-unit {base_unit:g} cannot be staked at {table.name}: {refused}:" in str(caught.value)
