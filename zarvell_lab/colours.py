"""The colours the lab's charts share, on the page and in the PNGs: one source for both.

The answer (the base unit the verdict names) stands out; the other ways to play stay grey;
the chance of the goal is a line of its own. The money a heat map shows runs from the most
lost (red) through yellow to the least lost or most won (green), over the map's own values.
"""

from __future__ import annotations

import math

ANSWER = "#e8590c"
OTHER = "#adb5bd"
CHANCE = "#1f77b4"
# ColorBrewer's red-yellow-green scale, eleven classes, from low to high.
MONEY_SCALE = ("#a50026", "#d73027", "#f46d43", "#fdae61", "#fee08b", "#ffffbf", "#d9ef8b", "#a6d96a", "#66bd63",
               "#1a9850", "#006837")


def money_range(values) -> tuple[float, float]:
    """The values the money scale's ends stand for: the lowest and the highest shown."""
    shown = [v for v in values if v is not None and math.isfinite(v)]
    if not shown:
        return (-1.0, 1.0)
    low, high = min(shown), max(shown)
    return (low - 0.5, high + 0.5) if low == high else (low, high)


def as_dict() -> dict:
    """For the page: the same colours, and the scale as Plotly's [position, colour] pairs."""
    last = len(MONEY_SCALE) - 1
    return dict(answer=ANSWER, other=OTHER, chance=CHANCE,
                money_scale=[[i / last, colour] for i, colour in enumerate(MONEY_SCALE)])


def money_colormap():
    """The money scale as a matplotlib colour map."""
    from matplotlib.colors import LinearSegmentedColormap

    # Fine enough steps that each stop comes out as the page draws it.
    return LinearSegmentedColormap.from_list("money", MONEY_SCALE, N=1001)
