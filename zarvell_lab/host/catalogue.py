"""Casinos, tables and their currencies, read from a TOML file."""

from __future__ import annotations

import difflib
import tomllib
from dataclasses import dataclass, field
from importlib import resources
from pathlib import Path

from .errors import UnknownTable
from .phases import Timing

MAX_BET_ITEMS = 7


@dataclass(frozen=True)
class CurrencyInfo:
    chips: tuple[float, ...]
    base_units: tuple[float, ...]


@dataclass(frozen=True)
class TableInfo:
    casino: str
    name: str
    max_bets: tuple[float, ...]
    currencies: dict[str, CurrencyInfo]
    zero_returns_half_even_money: bool = False
    timing: Timing = field(default_factory=Timing)

    def currency(self, currency: str) -> CurrencyInfo:
        try:
            return self.currencies[currency]
        except (KeyError, TypeError):
            offered = ", ".join(self.currencies)
            raise UnknownTable(
                f"table {self.name!r} of {self.casino!r} does not play in {currency!r} (offers {offered})"
            ) from None


class Catalogue:
    def __init__(self, tables: dict[tuple[str, str], TableInfo], source: str):
        self._tables = tables
        self.source = source

    @classmethod
    def builtin(cls) -> Catalogue:
        text = resources.files(__package__).joinpath("catalogue.toml").read_text(encoding="utf-8")
        return cls.from_toml(text, source="built-in catalogue")

    @classmethod
    def load(cls, path: str | Path) -> Catalogue:
        path = Path(path)
        return cls.from_toml(path.read_text(encoding="utf-8"), source=str(path))

    @classmethod
    def from_toml(cls, text: str, source: str = "<catalogue>") -> Catalogue:
        data = tomllib.loads(text)
        tables = {}
        for casino, casino_data in data.get("casinos", {}).items():
            for name, t in casino_data.get("tables", {}).items():
                tables[(casino, name)] = _table_info(casino, name, t, source)
        return cls(tables, source)

    def tables(self) -> list[TableInfo]:
        return list(self._tables.values())

    def casinos(self) -> list[str]:
        return list(dict.fromkeys(casino for casino, _ in self._tables))

    def table(self, casino, table) -> TableInfo:
        try:
            return self._tables[(casino, table)]
        except (KeyError, TypeError):
            pass
        casinos = self.casinos()
        if casino not in casinos:
            raise UnknownTable(f"no casino {casino!r} in the {self.source}{_guess(casino, casinos)}; "
                               f"casinos: {', '.join(casinos)}")
        names = [name for c, name in self._tables if c == casino]
        raise UnknownTable(f"no table {table!r} at casino {casino!r} in the {self.source}{_guess(table, names)}; "
                           f"its tables: {', '.join(names)}")


def _guess(given, names: list[str]) -> str:
    """", did you mean 'X'" for a near miss (the table names have odd spellings)."""
    if not isinstance(given, str):
        return ""
    close = difflib.get_close_matches(given, names, n=1, cutoff=0.75)
    if not close:
        lowered = {name.lower(): name for name in names}
        close = [lowered[given.lower()]] if given.lower() in lowered else []
    return f" (did you mean {close[0]!r}?)" if close else ""


def _table_info(casino: str, name: str, t: dict, source: str) -> TableInfo:
    where = f"{source}: table {name!r} of {casino!r}"
    max_bets = tuple(t.get("max_bets", ()))
    if len(max_bets) != MAX_BET_ITEMS:
        raise ValueError(f"{where}: max_bets needs {MAX_BET_ITEMS} limits, has {len(max_bets)}")
    currencies = {}
    for code, c in t.get("currencies", {}).items():
        chips = tuple(sorted(c.get("chips", ())))
        if not chips or min(chips) <= 0:
            raise ValueError(f"{where}: currency {code} needs positive chips")
        currencies[code] = CurrencyInfo(chips=chips, base_units=tuple(c.get("base_units", ())))
    if not currencies:
        raise ValueError(f"{where}: no currencies")
    return TableInfo(
        casino=casino,
        name=name,
        max_bets=max_bets,
        currencies=currencies,
        zero_returns_half_even_money=bool(t.get("zero_returns_half_even_money", False)),
        timing=_timing(t.get("timing", {}), where),
    )


def _timing(values: dict, where: str) -> Timing:
    try:
        return Timing(**values)
    except TypeError as exc:
        raise ValueError(f"{where}: bad timing ({exc})") from None
    except ValueError as exc:
        raise ValueError(f"{where}: {exc}") from None
