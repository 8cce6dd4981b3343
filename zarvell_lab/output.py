"""Printing results as aligned fields or as JSON; commands list their fields as Columns."""

from __future__ import annotations

import csv
import json
import math
import sys
from dataclasses import dataclass
from typing import Callable


@dataclass(frozen=True)
class Column:
    key: str
    label: str
    fmt: Callable[[object], str] = str


def amount(value) -> str:
    """Two decimals, or all of them when an amount has more (a base unit of 0.125)."""
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        return str(value)
    text = f"{value:.2f}"
    return text if float(text) == value else repr(value)


def percent(value) -> str:
    return f"{value:.2f} %"


def interval(value) -> str:
    low, high = value
    return f"{low:.2f} % to {high:.2f} %"


def print_fields(values: dict, columns: list[Column], as_json: bool = False, out=None,
                 as_csv: bool = False) -> None:
    """One "label  value" line per column that has a value (or a JSON object of them, or a
    CSV header and row)."""
    shown = [c for c in columns if values.get(c.key) is not None]
    if as_json:
        print(json.dumps({c.key: jsonable(values[c.key]) for c in shown}), file=out)
        return
    if as_csv:
        print_csv([values], columns, out)
        return
    width = max((len(c.label) for c in shown), default=0)
    for c in shown:
        print(f"{c.label:<{width}}  {c.fmt(values[c.key])}", file=out)


def print_table(rows: list[dict], columns: list[Column], as_json: bool = False, out=None,
                as_csv: bool = False) -> None:
    if as_json:
        print(json.dumps(json_rows(rows, columns)), file=out)
        return
    if as_csv:
        print_csv(rows, columns, out)
        return
    cells = [[c.label for c in columns]]
    cells += [["" if r.get(c.key) is None else c.fmt(r[c.key]) for c in columns] for r in rows]
    widths = [max(len(row[i]) for row in cells) for i in range(len(columns))]
    for row in cells:
        print("  ".join(cell.ljust(w) for cell, w in zip(row, widths)).rstrip(), file=out)


def json_rows(rows: list[dict], columns: list[Column]) -> list[dict]:
    return [{c.key: jsonable(r.get(c.key)) for c in columns} for r in rows]


def print_csv(rows: list[dict], columns: list[Column], out=None) -> None:
    """Plain values, one column per key; nested values get keys such as exact_percent."""
    flat = [_flatten({c.key: r.get(c.key) for c in columns}) for r in rows]
    keys = list(dict.fromkeys(k for row in flat for k in row))
    writer = csv.DictWriter(out or sys.stdout, fieldnames=keys, lineterminator="\n")
    writer.writeheader()
    writer.writerows(flat)


def _flatten(values: dict, prefix: str = "") -> dict:
    flat = {}
    for key, value in values.items():
        name = f"{prefix}{key}"
        if isinstance(value, dict):
            flat.update(_flatten(value, name + "_"))
        elif isinstance(value, tuple) and len(value) == 2:
            flat[name + "_low"], flat[name + "_high"] = value
        elif isinstance(value, (list, tuple)):
            flat[name] = json.dumps(jsonable(value), default=str)
        else:
            flat[name] = "" if value is None else value
    return flat


def jsonable(value, infinity=None):
    """The value as JSON holds it, at any depth. JSON has no NaN and no infinities: NaN goes out as
    null, an infinity of either sign as `infinity` (the command line's null; the page reads "max", as
    for an unbounded speed). Tuples become lists, anything else not JSON its text."""
    if isinstance(value, float) and not math.isfinite(value):
        return None if math.isnan(value) else infinity
    if isinstance(value, (str, int, float, bool, type(None))):
        return value
    if isinstance(value, (list, tuple)):
        return [jsonable(item, infinity) for item in value]
    if isinstance(value, dict):
        return {key: jsonable(item, infinity) for key, item in value.items()}
    return str(value)
