"""Importing the strategy module on top of the reference host."""

from __future__ import annotations

import sys


class StrategyNotInstalled(RuntimeError):
    pass


def load_zarvell():
    """The `Zarvell` module, importing it with our host standing in for `Corvane` and `Plotvane`."""
    from .host import corvane, plotvane

    sys.modules["Corvane"] = corvane
    sys.modules["Plotvane"] = plotvane
    try:
        import Zarvell
    except ModuleNotFoundError as exc:
        if exc.name != "Zarvell":
            raise
        raise StrategyNotInstalled(
            "the Zarvell strategy module is not installed (build it with `make install`)") from None
    # The module lives once per process; if another host imported it first,
    # its namespace still names that host, so point it at ours.
    Zarvell.Corvane = corvane
    Zarvell.Plotvane = plotvane
    return Zarvell
