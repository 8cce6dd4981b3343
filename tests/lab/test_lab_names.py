"""One thing, one name inside the lab: the older names stay only where the outside reads them."""

import re
from pathlib import Path

import pytest

PACKAGE = Path(__file__).parents[2] / "zarvell_lab"

# An older name, the one the lab uses instead, and the files allowed to say it: where the native
# report's or a face's key is mapped onto the lab's name, or where the older name is defined for
# the callers outside.
OLDER = {
    r"\.(won|lost|tied|table_limit)\b": ("live_chances[label]", {"exact.py"}),
    r"\bexpected_left\b": ("expected_stake_left", {"exact.py"}),
    r"\.expected_staked\[|\.expected_staked\.|expected_staked_total": ("expected_staked_by_kind", {"exact.py"}),
    r"\bRED_LIMIT\b|\bmax_color\b": ("COLOR_MAXIMUM_INDEX and max_red", set()),
}


def sources():
    return sorted(p for p in PACKAGE.rglob("*.py") if "native" not in p.parts)


@pytest.mark.parametrize("pattern", OLDER, ids=lambda p: OLDER[p][0])
def test_the_lab_says_each_thing_by_one_name(pattern):
    instead, allowed = OLDER[pattern]
    found = [f"{p.relative_to(PACKAGE)}:{n}" for p in sources() if p.name not in allowed
             for n, line in enumerate(p.read_text().splitlines(), 1) if re.search(pattern, line)]
    assert found == [], f"say {instead}"
