"""Chips on the simulated felt, paid by the table, and the host's own ledger of them."""

from __future__ import annotations

from dataclasses import dataclass, field

from .table_rules import TableRules

FIELDS = ("red", "dozen 1", "dozen 2")


@dataclass
class Ledger:
    """Money in whole cents, as the table counts it."""

    opening_cents: int = 0
    staked_cents: int = 0
    paid_cents: int = 0
    chips_placed: int = 0
    chips_refused: int = 0
    split_dozen_rounds: int = 0

    @property
    def balance(self) -> float:
        return (self.opening_cents + self.paid_cents - self.staked_cents) / 100


@dataclass
class Felt:
    rules: TableRules = TableRules()
    ledger: Ledger = field(default_factory=Ledger)
    stakes: dict[str, int] = field(default_factory=lambda: dict.fromkeys(FIELDS, 0))
    selected_cents: int | None = None
    # Every round as the table saw it: its number, the chips on each field, what it paid.
    protocol: list[dict] = field(default_factory=list)

    def select(self, chip_cents: int) -> None:
        self.selected_cents = chip_cents

    def place(self, field_name: str, accepting: bool) -> bool:
        """One click of the selected chip; a closed table refuses it and takes nothing."""
        if self.selected_cents is None:
            raise ValueError("no chip selected before clicking on the felt")
        if not accepting:
            self.ledger.chips_refused += 1
            return False
        self.stakes[field_name] += self.selected_cents
        self.ledger.staked_cents += self.selected_cents
        self.ledger.chips_placed += 1
        return True

    def settle(self, number: int) -> int:
        """Pay the winning fields for `number`, clear the felt, return what was paid."""
        paid = sum(self.rules.pays(name, number, cents) for name, cents in self.stakes.items())
        if self.stakes["dozen 1"] and self.stakes["dozen 2"]:
            self.ledger.split_dozen_rounds += 1
        self.protocol.append({"round": len(self.protocol), "number": number,
                              **{name: cents / 100 for name, cents in self.stakes.items()}, "paid": paid / 100})
        self.ledger.paid_cents += paid
        self.stakes = dict.fromkeys(FIELDS, 0)
        return paid
