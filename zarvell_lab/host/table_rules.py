"""A table's rules as its catalogue entry gives them: what it pays, its rule for zero and the edge it
keeps. The simulated felt pays by them, and the analyses and the page read them; the numbers are the
native rules' own (`zarvell_lab._exact`)."""

from __future__ import annotations

from dataclasses import dataclass
from fractions import Fraction

from .._exact import DOZEN_RETURNS, RED_RETURNS, STAKE_KINDS, TABLE_EDGES
from .wheel import FIRST_DOZEN, RED, SECOND_DOZEN

__all__ = ["TableRules", "STAKE_KINDS"]

# The felt's fields: the numbers each wins on, and what it brings back per cent staked, the stake included.
_FIELDS = {"red": (RED, RED_RETURNS), "dozen 1": (FIRST_DOZEN, DOZEN_RETURNS),
           "dozen 2": (SECOND_DOZEN, DOZEN_RETURNS)}


@dataclass(frozen=True)
class TableRules:
    """half_back_on_zero: on zero the table gives half of each red stake back, the odd cent kept."""

    half_back_on_zero: bool = False

    @classmethod
    def of(cls, info) -> TableRules:
        """The rules of a catalogue table (its `TableInfo`)."""
        return cls(half_back_on_zero=bool(info.zero_returns_half_even_money))

    def pays(self, field: str, number: int, cents: int) -> int:
        """What `cents` on the felt's `field` bring back when `number` comes up, the stake included."""
        numbers, returns = _FIELDS[field]
        if number in numbers:
            return cents * returns
        if number == 0 and field == "red" and self.half_back_on_zero:
            return cents // 2  # the house keeps an odd cent
        return 0

    def edge(self, kind: str) -> Fraction:
        """What the table keeps of each unit staked on `kind` ("red", "dozens"), on average (for
        stakes of whole even cents, as the chips make them)."""
        if kind not in STAKE_KINDS:
            raise ValueError(f"kind is one of {STAKE_KINDS}, not {kind!r}")
        return Fraction(*TABLE_EDGES[kind, bool(self.half_back_on_zero)])
