"""Options and defaults the subcommands share."""

from __future__ import annotations

import argparse
import contextlib
import dataclasses
import math
import random
from decimal import Decimal, InvalidOperation
import sys
from pathlib import Path

from .. import preflight
from .._exact import ESTIMATE_RUNS  # noqa: F401  (what Zarvell_Percentage simulates per estimate)
from ..host.catalogue import Catalogue
from ..host.curve_plot import save_png
from ..host.errors import HostError
from ..host.session import HostSession, use
from ..host.settings import Settings
from ..live import rebound
from ..validation import amount_problems

# The embedded defaults: `zarvell-lab tour` runs on these with no arguments.
CASINO = "Aldermere Casino"
TABLE = "French Roulette Taable"
CURRENCY = "EUR"
BASE_UNIT = 1.0
INITIAL_BALANCE = 100.0
GOAL = 20.0
MAX_LOSS = 50.0
TO_ADDR = "player@example.org"
MAX_GRID = 1000  # points of a grid of amounts
VERSION = "lab"
SEED = 7


def amount(text: str) -> float:
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a number: {text!r}") from None
    if not math.isfinite(value):
        raise argparse.ArgumentTypeError(f"not a finite amount: {text!r}")
    return value


def grid(text: str) -> list[float]:
    """"a,b,c" or "start:stop:step" (stop included)."""
    try:
        if ":" in text:
            start, stop, step = (Decimal(part) for part in text.split(":"))
            if step <= 0 or stop < start:
                raise argparse.ArgumentTypeError(f"need start <= stop and a positive step: {text!r}")
            count = int((stop - start) / step) + 1
            if count > MAX_GRID:
                raise argparse.ArgumentTypeError(f"{count} grid points; at most {MAX_GRID}")
            values = [float(start + k * step) for k in range(count)]
        else:
            values = [float(Decimal(part)) for part in text.split(",") if part.strip()]
    except (InvalidOperation, ValueError):
        raise argparse.ArgumentTypeError(f"not a list a,b,c or a range start:stop:step: {text!r}") from None
    if not values:
        raise argparse.ArgumentTypeError("an empty grid")
    unusable = next((v for v in values if not math.isfinite(v)), None)
    if unusable is not None:  # nan, inf, or more digits than any float holds
        raise argparse.ArgumentTypeError(f"not a finite amount: {unusable!r} in {text!r}")
    return values


def speed(text: str) -> float:
    if text.lower() in ("max", "inf"):
        return math.inf
    value = amount(text)
    if value <= 0:
        raise argparse.ArgumentTypeError(f"must be greater than 0 (or 'max' for no waiting), not {text!r}")
    return value


def host_options() -> argparse.ArgumentParser:
    """Options of every subcommand: where the host's settings and data are."""
    p = argparse.ArgumentParser(add_help=False)
    g = p.add_argument_group("host")
    g.add_argument("--settings", type=Path, metavar="FILE",
                   help="settings TOML file (default: $ZARVELL_LAB_SETTINGS or the user's config file if present)")
    g.add_argument("--data-dir", type=Path, metavar="DIR",
                   help="folder for records, outbox and graphs (default: $ZARVELL_LAB_HOME or the user's data folder)")
    g.add_argument("--catalogue", type=Path, metavar="FILE", help="casino and table catalogue TOML (default: built in)")
    g.add_argument("--debug", action="store_true", help="show the full traceback of an error")
    return p


def add_table(p: argparse.ArgumentParser) -> None:
    # None until the catalogue is read (open_session): a casino without the default table plays
    # its own first table, a table without the default currency its own first currency.
    g = p.add_argument_group("table")
    g.add_argument("--casino", help=f"casino (default: {CASINO})")
    g.add_argument("--table", help=f"table (default: {TABLE}, or the casino's first table)")
    g.add_argument("--currency", help=f"currency (default: {CURRENCY}, or the table's first currency)")


def pick_table(args, catalogue: Catalogue) -> None:
    """Fill in the table options left out, as the page's menus do: the default where the
    catalogue has it, else the casino's first table and the table's first currency, and say so
    on stderr. Given options are kept as given (an unknown one is refused later, by name)."""
    if not all(hasattr(args, k) for k in ("casino", "table", "currency")) or None not in (
            args.casino, args.table, args.currency):
        return
    said = ""
    if args.casino is None:
        args.casino = CASINO
    if args.table is None:
        names = [t.name for t in catalogue.tables() if t.casino == args.casino]
        args.table = TABLE if TABLE in names or not names else names[0]
        if args.table != TABLE:
            said = f"{args.casino} has no table {TABLE!r}: playing its first table, {args.table!r}"
    if args.currency is None:
        try:
            offered = list(catalogue.table(args.casino, args.table).currencies)
        except HostError:
            offered = []
        args.currency = CURRENCY if CURRENCY in offered or not offered else offered[0]
        if args.currency != CURRENCY:
            said = (f"{said}, in its first currency, {args.currency}" if said else
                    f"{args.table!r} does not play in {CURRENCY}: playing in its first currency, {args.currency}")
    if said:
        print(f"zarvell-lab {getattr(args, 'command', 'lab')}: note: {said}", file=sys.stderr)


def add_amounts(p: argparse.ArgumentParser, base_unit: bool = True) -> None:
    g = p.add_argument_group("amounts")
    if base_unit:
        g.add_argument("--base-unit", type=amount, default=BASE_UNIT, help=f"unit stake (default: {BASE_UNIT:g})")
    g.add_argument("--balance", dest="initial_balance", type=amount, default=INITIAL_BALANCE,
                   help=f"initial balance (default: {INITIAL_BALANCE:g})")
    g.add_argument("--goal", type=amount, default=GOAL, help=f"profit to reach (default: {GOAL:g})")
    g.add_argument("--max-loss", type=amount, default=MAX_LOSS, help=f"loss limit (default: {MAX_LOSS:g})")


def add_seed(p: argparse.ArgumentParser, what: str, default=None) -> None:
    p.add_argument("--seed", type=int, default=default,
                   help=f"seed of {what}, for a reproducible result" + (f" (default: {default})" if default is not None else ""))


def check_amounts(args, base_unit: bool = True) -> None:
    """Refuse amounts that make no sense (preflight.Refused: exit 2, naming the option)."""
    preflight.check_amounts(initial_balance=args.initial_balance, goal=args.goal, max_loss=args.max_loss,
                            base_unit=args.base_unit if base_unit else None)


def check_listed(amounts: dict, field: str, values, option: str) -> None:
    """Each value of a list option stands for one amount: refused as that amount would be,
    naming the list's option (preflight.Refused)."""
    for value in values:
        problems = amount_problems(**dict(amounts, **{field: value}), varied=(field,))
        if problems:
            problem = problems[0]
            named = option if problem.field == field else problem.option
            raise preflight.Refused(problem.message.replace(problem.option, named, 1), named)


def add_export(p: argparse.ArgumentParser, what: str, csv: bool = False, json_adds: str = "") -> None:
    """--json (with `json_adds`, what only the JSON holds) and, with `csv`, --csv."""
    g = p.add_mutually_exclusive_group()
    g.add_argument("--json", action="store_true", help=f"print {what} as JSON{json_adds}")
    if csv:
        g.add_argument("--csv", action="store_true", help=f"print {what} as CSV")


def add_quiet(p: argparse.ArgumentParser) -> None:
    """--quiet, and --no-progress as it was called before: no progress line, no "Please wait"."""
    p.add_argument("-q", "--quiet", "--no-progress", dest="progress", action="store_false",
                   help="no progress line on stderr and no word from the strategy while it works")


class _Discard:
    def write(self, text: str) -> int:
        return len(text)

    def flush(self) -> None:
        pass


def words_of(args):
    """Where the strategy's own words ("Please wait ...") go while it works: stderr, so that the
    results alone are on stdout, or nowhere under --quiet."""
    return sys.stderr if getattr(args, "progress", True) else _Discard()


def strategy_words(args):
    return contextlib.redirect_stdout(words_of(args))


def add_verbose(p: argparse.ArgumentParser) -> None:
    p.add_argument("-v", "--verbose", action="store_true",
                   help="the proof too: exact values to four decimals, p-values, state counts, error bounds")


def seed_global_random(seed) -> None:
    # The strategy's simulator draws from the interpreter's generator and never seeds it.
    if seed is not None:
        random.seed(seed)


@contextlib.contextmanager
def seeded_estimates(zarvell, seed):
    """With a `seed`, every estimate the module makes while the block runs starts from the generator
    seeded with it, so that a base unit's estimate is the one `estimate --seed` gives, wherever it
    comes in a search or a comparison."""
    if seed is None:
        yield
        return
    original, last, played = zarvell.Zarvell_Simulator, None, 0

    def seeded(base_unit, initial_balance, goal, max_loss):
        nonlocal last, played
        amounts = (base_unit, initial_balance, goal, max_loss)
        # An estimate is ESTIMATE_RUNS runs of the same amounts in a row.
        if amounts != last or played == ESTIMATE_RUNS:
            seed_global_random(seed)
            last, played = amounts, 0
        played += 1
        return original(base_unit, initial_balance, goal, max_loss)

    with rebound(zarvell, Zarvell_Simulator=seeded):
        yield


def settings_from(args, **overrides) -> Settings:
    settings = Settings.load(args.settings, args.data_dir)
    if args.catalogue is not None:
        overrides["catalogue_path"] = args.catalogue
    return dataclasses.replace(settings, **overrides) if overrides else settings


def open_session(args, settings: Settings | None = None, **options) -> HostSession:
    settings = settings or settings_from(args)
    catalogue = Catalogue.load(settings.catalogue_path) if settings.catalogue_path else None
    session = use(HostSession(settings=settings, catalogue=catalogue, **options))
    pick_table(args, session.catalogue)
    return session


def plot_or_error(make_figure, path):
    """(the plot's path, None), or (None, the error that kept it from being written): the
    results are printed first, and then what could not be written."""
    try:
        return save_png(make_figure(), path), None
    except (OSError, HostError) as exc:
        return None, exc
