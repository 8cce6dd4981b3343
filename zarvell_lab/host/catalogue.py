"""Casinos, tables and their currencies, read from a TOML file."""

from __future__ import annotations

import difflib
import math
import re
import tomllib
from dataclasses import dataclass, field
from importlib import resources
from pathlib import Path

from .chips import to_cents
from .errors import HostError, NoChipCombination, UnknownTable
from .phases import Timing
from .table_rules import TableRules

MAX_BET_ITEMS = 7


class CatalogueError(HostError, ValueError):
    """A catalogue that cannot be used: the message names the file and the table or entry."""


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

    @property
    def rules(self) -> TableRules:
        """What the table pays, its rule for zero and the edge it keeps."""
        return TableRules.of(self)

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
        try:
            text = path.read_text(encoding="utf-8")
        except OSError as exc:
            raise CatalogueError(f"cannot read catalogue file {path}: {exc.strerror or exc}") from None
        except UnicodeDecodeError:
            raise CatalogueError(f"catalogue file {path}: not UTF-8 text") from None
        return cls.from_toml(text, source=f"catalogue file {path}")

    @classmethod
    def from_toml(cls, text: str, source: str = "<catalogue>") -> Catalogue:
        try:
            data = tomllib.loads(text)
        except tomllib.TOMLDecodeError as exc:
            found = re.fullmatch(r"(.*) \(at (line \d+), column (\d+)\)", str(exc))
            where = f"{source}, {found.group(2)}: " if found else f"{source}: "
            what = f"{found.group(1)} (column {found.group(3)})" if found else str(exc)
            raise CatalogueError(f"{where}not TOML: {what[:1].lower()}{what[1:]}") from None
        tables = {}
        for casino, casino_data in _entries(data, "casinos", source).items():
            for name, t in _entries(casino_data, "tables", f"{source}: casino {casino!r}").items():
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


def _entries(data, key: str, where: str) -> dict:
    """The table `key` of `data` ([casinos."..."] and its [tables."..."]); empty when absent."""
    if not isinstance(data, dict):
        raise CatalogueError(f"{where}: must be a table of {key}, not {_shown(data)}")
    entries = data.get(key, {})
    if not isinstance(entries, dict) or not all(isinstance(v, dict) for v in entries.values()):
        raise CatalogueError(f"{where}: {key} must be tables ([...{key}.\"name\"]), not {_shown(entries)}")
    return entries


def _shown(value) -> str:
    text = repr(value)
    return text if len(text) <= 60 else text[:57] + "..."


def _amounts(where: str, key: str, values, chips: bool = False) -> tuple:
    """A list of finite amounts above 0 (for chips: of whole cents), or the entry is refused."""
    if not isinstance(values, list):
        raise CatalogueError(f"{where}: {key} must be a list of amounts, not {_shown(values)}")
    for value in values:
        if isinstance(value, bool) or not isinstance(value, (int, float)) or not math.isfinite(value) or value <= 0:
            raise CatalogueError(f"{where}: {key} must hold finite amounts above 0, not {_shown(value)}")
        if chips:
            try:
                to_cents(value, "chip")
            except NoChipCombination as exc:
                raise CatalogueError(f"{where}: {key}: {exc}") from None
    return tuple(values)


def _table_info(casino: str, name: str, t: dict, source: str) -> TableInfo:
    where = f"{source}: table {name!r} of {casino!r}"
    max_bets = _amounts(where, "max_bets", t.get("max_bets", []))
    if len(max_bets) != MAX_BET_ITEMS:
        raise CatalogueError(f"{where}: max_bets needs {MAX_BET_ITEMS} limits, has {len(max_bets)}")
    currencies = {}
    for code, c in _entries(t, "currencies", where).items():
        at = f"{where}, currency {code}"
        chips = tuple(sorted(_amounts(at, "chips", c.get("chips", []), chips=True)))
        if not chips:
            raise CatalogueError(f"{at}: needs positive chips")
        currencies[code] = CurrencyInfo(chips=chips, base_units=_amounts(at, "base_units", c.get("base_units", [])))
    if not currencies:
        raise CatalogueError(f"{where}: no currencies")
    refund = t.get("zero_returns_half_even_money", False)
    if not isinstance(refund, bool):
        raise CatalogueError(f"{where}: zero_returns_half_even_money must be true or false, not {_shown(refund)}")
    return TableInfo(
        casino=casino,
        name=name,
        max_bets=max_bets,
        currencies=currencies,
        zero_returns_half_even_money=refund,
        timing=_timing(t.get("timing", {}), where),
    )


def _timing(values, where: str) -> Timing:
    if not isinstance(values, dict):
        raise CatalogueError(f"{where}: timing must be a table of seconds, not {_shown(values)}")
    try:
        return Timing(**values)
    except TypeError as exc:
        raise CatalogueError(f"{where}: bad timing ({exc})") from None
    except ValueError as exc:
        raise CatalogueError(f"{where}: {exc}") from None
