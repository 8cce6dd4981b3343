"""The native sources read top-down: entry points, then offline and live play, then the
rules, with the boundary at the bottom. An include may only run down (or stay in its own
folder); the exact analysis and the installer stand beside the strategy, never on it."""

import re
from pathlib import Path

import pytest

ROOT = Path(__file__).parents[2]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)

# What each folder may include besides itself.
BELOW = {
    "boundary": set(),
    "rules": set(),
    "installer": {"boundary"},
    "strategy/host": {"rules", "boundary"},
    "strategy/offline": {"strategy/host", "rules", "boundary"},
    "strategy/live": {"strategy/host", "rules", "boundary"},
    "strategy/frame": {"strategy/offline", "strategy/live", "strategy/host", "rules", "boundary"},
    "zarvell_lab/native": {"rules", "boundary"},
}


def sources():
    for folder in BELOW:
        yield from sorted(p for p in (ROOT / folder).glob("*") if p.suffix in (".cpp", ".hpp"))


def includes(path: Path) -> list[str]:
    return INCLUDE.findall(path.read_text(encoding="utf-8"))


def test_the_include_reader_sees_the_project_includes():
    assert "boundary/errors.hpp" in includes(ROOT / "boundary" / "errors.cpp")
    assert any(i.startswith("strategy/offline/") for i in includes(ROOT / "strategy" / "frame" / "functions.cpp"))


@pytest.mark.parametrize("path", list(sources()), ids=lambda p: str(p.relative_to(ROOT)))
def test_every_include_runs_down_the_layers(path):
    folder = str(path.parent.relative_to(ROOT))
    allowed = BELOW[folder] | {folder}
    wrong = [i for i in includes(path) if str(Path(i).parent) not in allowed]
    assert wrong == []
    assert [i for i in includes(path) if not (ROOT / i).is_file()] == []
