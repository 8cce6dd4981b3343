"""Checks made before any work starts.

A live run can take hours of table time; what could make it fail at its end
(a data folder that cannot be written, a bad address, a table that does not
exist) is looked at before the first spin. The command line and the web page
call the same functions.

Two kinds of failure: `Refused` is input that makes no sense (the command line
exits with 2 and names the option), `NotReady` is a host that cannot keep the
results (exit 1).
"""

from __future__ import annotations

import math
import tempfile
from pathlib import Path

from ._exact import COLOR_MAXIMUM_INDEX, DOZEN_MAXIMUM_INDEX
from .host.catalogue import Catalogue, TableInfo
from .host.chips import fewest_chips
from .host.corvane import fibonacci
from .host.errors import HostError, UnknownTable
from .host.records import Records
from .host.settings import Settings
from .validation import amount_problems

__all__ = ["Refused", "NotReady", "check_amounts", "check_table", "check_stake", "check_seed", "check_address_option",
           "check_data_folder", "check_mail", "check_live_run"]


class Refused(ValueError):
    """Input that cannot be played; `option` is the command-line option it came from."""

    def __init__(self, message: str, option: str | None = None):
        super().__init__(message)
        self.option = option


class NotReady(HostError):
    """The host could not keep what a run produces."""


def check_amounts(*, initial_balance, goal, max_loss, base_unit=None) -> None:
    problems = amount_problems(initial_balance=initial_balance, goal=goal, max_loss=max_loss,
                               base_unit=base_unit)
    if problems:
        raise Refused(problems[0].message, problems[0].option)


def check_table(catalogue: Catalogue, casino, table, currency=None) -> TableInfo:
    try:
        info = catalogue.table(casino, table)
    except UnknownTable as exc:
        option = "--casino" if casino not in catalogue.casinos() else "--table"
        raise Refused(f"{option}: {exc} (zarvell-lab tables lists them)", option) from None
    if currency is not None:
        try:
            info.currency(currency)
        except UnknownTable as exc:
            raise Refused(f"--currency: {exc}", "--currency") from None
    return info


def check_stake(info: TableInfo, currency, base_unit, goal=None, max_loss=None) -> None:
    """The table's chips make every stake a run of these amounts can place, to the cent: the red
    stake and the half of the dozen stake at each step, up to the table's limits and the stake
    that outgrows goal plus loss limit. The command line and the page check with this."""
    chips = info.currency(currency).chips
    span = goal + max_loss if goal is not None and max_loss is not None else math.inf
    dozen, red = DOZEN_MAXIMUM_INDEX, COLOR_MAXIMUM_INDEX
    max_dozen, max_red = ((info.max_bets[dozen], info.max_bets[red]) if len(info.max_bets) > max(dozen, red)
                          else (math.inf, math.inf))
    for step in range(MAX_STAKE_STEPS):
        stake = base_unit * fibonacci(step)
        # The red stake and each dozen's half of the dozen stake are the same amount.
        amount = round(stake, 2)
        placed = amount <= max_red or (step > 0 and amount <= max_dozen)
        if not placed or min(amount, 2 * stake) > span:
            return
        if amount <= 0:
            raise Refused(f"--base-unit {base_unit:g} makes a stake of 0.00 at step {step}", "--base-unit")
        try:
            fewest_chips(chips, amount)
        except HostError as exc:
            raise Refused(f"--base-unit {base_unit:g} cannot be staked at {info.name}: the stake {amount:.2f} "
                          f"at step {step}: {exc}", "--base-unit") from None


# Far more steps than any stake of an amount the lab accepts needs to outgrow it.
MAX_STAKE_STEPS = 200

# The wheel's seed is stored with the run, as SQLite's 64-bit integer.
SEEDS = range(-2**63, 2**63)


def check_seed(seed) -> None:
    if seed is not None and seed not in SEEDS:
        raise Refused(f"--seed {seed} is beyond the 64-bit integers a run's record keeps "
                      f"({SEEDS.start} to {SEEDS.stop - 1})", "--seed")


def check_address_option(to_addr, option: str = "--to") -> None:
    from .host.mail import check_address  # the e-mail stack only for the commands that mail

    try:
        check_address(to_addr)
    except HostError as exc:
        raise Refused(f"{option}: {exc}", option) from None


def _writable_folder(folder: Path, what: str) -> None:
    if folder.exists() and not folder.is_dir():
        raise NotReady(f"the {what} {folder} is a file, not a folder")
    try:
        folder.mkdir(parents=True, exist_ok=True)
        with tempfile.TemporaryFile(dir=folder):
            pass
    except OSError as exc:
        raise NotReady(f"cannot write to the {what} {folder}: {exc.strerror or exc}") from None


def check_data_folder(settings: Settings, graph: bool = False) -> None:
    """The records database opens for writing, and the outbox (and graph folder) take files."""
    _writable_folder(settings.db_path.parent, "data folder")
    try:
        Records(settings.db_path).check_writable()
    except HostError as exc:
        raise NotReady(str(exc)) from None
    _writable_folder(settings.outbox_dir, "outbox folder")
    if graph:
        _writable_folder(settings.graph_dir, "graph folder")


def check_mail(settings: Settings) -> None:
    from .host.mail import check_credentials_safe

    try:
        check_credentials_safe(settings.smtp)
    except HostError as exc:
        raise NotReady(str(exc)) from None


def check_live_run(session, run) -> TableInfo:
    """Everything about a live run that can be known before its first spin."""
    check_amounts(initial_balance=run.initial_balance, goal=run.goal, max_loss=run.max_loss,
                  base_unit=run.base_unit)
    info = check_table(session.catalogue, run.casino, run.table, run.currency)
    check_stake(info, run.currency, run.base_unit, run.goal, run.max_loss)
    check_seed(session.seed)
    check_address_option(run.to_addr)
    check_data_folder(session.settings, graph=bool(run.live_stats))
    check_mail(session.settings)
    return info
