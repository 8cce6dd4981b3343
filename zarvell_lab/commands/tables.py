"""`tables`: the casinos and tables of the host's catalogue, with what can be played there."""

from __future__ import annotations

from .. import output
# The items of max_bets the strategy's stakes meet: the dozen and the even-money limit.
from .._exact import COLOR_MAXIMUM_INDEX, DOZEN_MAXIMUM_INDEX
from ..output import Column
from ..preflight import Refused
from . import common

NAME = "tables"
HELP = "casinos, tables, currencies, limits and base units of the host's catalogue"


def _numbers(values) -> str:
    return ", ".join(f"{v:g}" for v in values)


COLUMNS = [
    Column("casino", "casino"),
    Column("table", "table"),
    Column("currency", "currency"),
    Column("red_limit", "max red", output.amount),
    Column("dozen_limit", "max dozen", output.amount),
    Column("base_units", "base units", _numbers),
    Column("chips", "chips", _numbers),
]


def add_arguments(p) -> None:
    p.add_argument("--casino", help="only the tables of this casino")
    common.add_export(p, "the tables", csv=True)


def rows(catalogue, casino=None) -> list[dict]:
    """One row per table and currency, in catalogue order."""
    if casino is not None and casino not in catalogue.casinos():
        raise Refused(f"--casino: no casino {casino!r} in the {catalogue.source}; "
                      f"casinos: {', '.join(catalogue.casinos())}", "--casino")
    found = []
    for info in catalogue.tables():
        if casino is not None and info.casino != casino:
            continue
        for code, cur in info.currencies.items():
            found.append(dict(casino=info.casino, table=info.name, currency=code,
                              red_limit=info.max_bets[COLOR_MAXIMUM_INDEX],
                              dozen_limit=info.max_bets[DOZEN_MAXIMUM_INDEX],
                              max_bets=list(info.max_bets), base_units=list(cur.base_units),
                              chips=list(cur.chips), zero_returns_half=info.rules.half_back_on_zero))
    return found


def run(args) -> int:
    session = common.open_session(args)
    found = rows(session.catalogue, args.casino)
    columns = COLUMNS + ([Column("max_bets", "max bets"), Column("zero_returns_half", "zero returns half")]
                         if args.json or args.csv else [])
    output.print_table(found, columns, args.json, as_csv=args.csv)
    return 0
