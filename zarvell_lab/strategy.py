"""Importing the strategy module on top of the reference host."""

from __future__ import annotations

import contextlib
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


class _EachLineOnce:
    """The module's words with each line once: it says "Please wait ..." at every estimate, and a
    comparison asks for many."""

    def __init__(self, out):
        self.out, self.seen, self.pending = out, set(), ""

    def write(self, text: str) -> int:
        *lines, self.pending = (self.pending + text).split("\n")
        for line in lines:
            if line not in self.seen:
                self.seen.add(line)
                self.out.write(line + "\n")
        return len(text)

    def flush(self) -> None:
        self.out.flush()


def words_each_once(out):
    """While the block runs, the module's printed words go to `out`, each line once."""
    return contextlib.redirect_stdout(_EachLineOnce(out))
