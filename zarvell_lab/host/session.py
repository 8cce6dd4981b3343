"""The host's state behind the module-level operations: settings, clock, tables, outputs.

The strategy calls plain functions of `Corvane`; they act on the current session,
which the command line or a test sets up with `configure(...)`.
"""

from __future__ import annotations

import contextlib
import dataclasses
import json
import contextvars
import time
from pathlib import Path

from .catalogue import Catalogue, TableInfo
from .clock import datetime_class
from .records import Records
from .settings import Settings
from .table import CLOSES_AFTER, POLL_SECONDS, SimulatedTable

STARTUP_MESSAGE = "The table is starting up; the strategy begins once it is live."


class HostSession:
    def __init__(self, settings: Settings | None = None, catalogue: Catalogue | None = None,
                 clock=None, seed=None, progress=None, poll_seconds: float = POLL_SECONDS,
                 closes_after: float | None = CLOSES_AFTER):
        self.settings = settings if settings is not None else Settings.load()
        if catalogue is None:
            path = self.settings.catalogue_path
            catalogue = Catalogue.load(path) if path else Catalogue.builtin()
        self.catalogue = catalogue
        self.clock = clock if clock is not None else time
        self.seed = seed
        self.progress = progress
        # A live run followed through its chain (zarvell_lab.ahead.RunAhead), if any: told of each spin.
        self.ahead = None
        self.poll_seconds = poll_seconds
        self.closes_after = closes_after
        self.records = Records(self.settings.db_path)
        # What the lab knows of the run being played (amounts, seed, speed, ...):
        # stored with its record so that the run can be played again.
        self.run_info: dict = {}
        self.last_record: list | None = None  # kept even when saving it fails
        # The last two curve lists saved; they go into the database with the run's record.
        self.saved_lists: list[list] = []
        self.unsent_email: Path | None = None
        self.live_graph = None  # the run's graph, once opened
        self._real_start: float | None = None
        self.events: list[str] = []
        self._tables: dict[tuple, SimulatedTable] = {}
        self._current: tuple | None = None  # (casino, table) last played
        # (casino, table, its table) last played: a strategy asks of one table hundreds of times a run.
        self._last: tuple | None = None
        self._info_json: tuple | None = None  # (a table's description, as JSON)
        self._currency = None
        self._datetime: type | None = None  # see clock_datetime
        # (casino, table, currency, type, amount) -> (catalogue, chips): see corvane.find_best_combination.
        self.chip_combinations: dict = {}
        self.last_run_id: int | None = None
        self.last_graph_path: Path | None = None
        self.last_email: str | None = None
        # During a batch of runs the run's report is gathered here, for the batch's mailbox file.
        self.gathered_mail: list | None = None

    # Tables

    def table_info(self, casino, table) -> TableInfo:
        return self.catalogue.table(casino, table)

    def open_table(self, casino, table, opening_balance=None) -> SimulatedTable:
        """A fresh table session (new ledger, wheel and phases from now).

        Without an opening balance the ledger opens with the start balance that
        the strategy's first chip selection reports.
        """
        info = self.table_info(casino, table)
        seed = None if self.seed is None else f"{self.seed}:{casino}:{table}"
        on_spin = self._spun if self.progress is not None or self.ahead is not None else None
        sim = SimulatedTable(info, self.clock, seed=seed, poll_seconds=self.poll_seconds,
                             closes_after=self.closes_after, on_spin=on_spin,
                             opening_balance=opening_balance)
        self._tables[(casino, table)] = sim
        self._current = (casino, table)
        self._last = (casino, table, sim)
        return sim

    def _spun(self, table, number) -> None:
        if self.ahead is not None:
            self.ahead.spun(table)
        if self.progress is None:
            return
        if self.ahead is not None:
            self.progress.spin(table, number, self.ahead.now)
        else:
            self.progress.spin(table, number)

    def table(self, casino, table) -> SimulatedTable:
        last = self._last
        if last is not None and last[0] == casino and last[1] == table:
            return last[2]  # the table `_current` names already
        try:
            sim = self._tables.get((casino, table))
        except TypeError:
            sim = None
        if sim is None:
            sim = self.open_table(casino, table)
        self._current = (casino, table)
        self._last = (casino, table, sim)
        return sim

    def clock_datetime(self) -> type:
        """A `datetime` whose now() reads the session's clock, the one it has then: made once,
        for the runs of a batch, each on a clock of its own."""
        if self._datetime is None:
            self._datetime = datetime_class(_ClockOf(self))
        return self._datetime

    def note_currency(self, currency) -> None:
        self._currency = currency

    def current_table(self) -> SimulatedTable | None:
        return self._tables.get(self._current) if self._current else None

    def begin_run(self, **info) -> None:
        """A live run starts: what it is played with, for its record."""
        self.run_info = info
        self.last_record = None
        self.saved_lists = []
        self.unsent_email = None
        self.live_graph = None
        self._real_start = time.monotonic()

    # Host effects

    def say(self, text: str) -> None:
        acted = getattr(self.clock, "acted", None)
        if acted is not None:
            acted()  # a clock that skips repeated polls must not skip a message
        self.events.append(text)
        if self.progress is not None:
            self.progress.message(text)

    def save_list(self, values) -> None:
        self.saved_lists = [*self.saved_lists[-1:], list(values)]

    def save_run(self, record) -> int:
        self.last_record = list(record)
        sim = self.current_table()
        context = {"currency": self._currency, **self.run_info}
        if sim is not None:
            context.update(table_name=sim.info.name, host_ledger=sim.ledger.balance,
                           spins=len(sim.history), protocol=sim.felt.protocol,
                           table_json=self._table_json(sim.info))
        if self._real_start is not None:
            context["real_seconds"] = round(time.monotonic() - self._real_start, 3)
        self.last_run_id = self.records.save_run(record, context, curve=self.saved_lists)
        return self.last_run_id

    def _table_json(self, info: TableInfo) -> str:
        # A batch plays one table run after run: its description is written out once.
        if self._info_json is None or self._info_json[0] is not info:
            self._info_json = (info, json.dumps(dataclasses.asdict(info)))
        return self._info_json[1]

    def send_report(self, *values, from_addr) -> str:
        if self.gathered_mail is not None:
            self.gathered_mail.append(report_bytes(*values, from_addr=from_addr, now=_clock_datetime(self.clock)))
            self.last_email = "in the batch's mailbox"
            return self.last_email
        msg = build_report(*values, from_addr=from_addr, now=_clock_datetime(self.clock))
        smtp = self.settings.smtp
        if smtp.host:
            try:
                self.last_email = f"{send_smtp(msg, smtp)} (to {msg['To']})"
            except Exception:
                # Keep the report: it is in the outbox, and the run still fails loudly.
                self.unsent_email = write_outbox(msg, self.settings.outbox_dir, f"unsent-{values[3]}")
                raise
        else:
            self.last_email = str(write_outbox(msg, self.settings.outbox_dir, str(values[3])))
        return self.last_email

    def graph_rendered(self, path: Path) -> None:
        self.last_graph_path = path
        if self.last_run_id is not None:
            self.records.set_graph(self.last_run_id, path)


# The e-mail stack is a third of a command's start, and only the end of a live run needs
# it: these load it at their first call.
def build_report(*args, **kwargs):
    from .mail import build_report as build

    return build(*args, **kwargs)


def report_bytes(*args, **kwargs):
    from .mail import report_bytes as serialised

    return serialised(*args, **kwargs)


def send_smtp(*args, **kwargs):
    from .mail import send_smtp as send

    return send(*args, **kwargs)


def write_outbox(*args, **kwargs):
    from .mail import write_outbox as write

    return write(*args, **kwargs)


def _clock_datetime(clock):
    from datetime import datetime

    return datetime.fromtimestamp(clock.time())


class _ClockOf:
    """The time of a session's clock, whichever it is when asked."""

    def __init__(self, session: HostSession):
        self._session = session

    def time(self) -> float:
        return self._session.clock.time()


_session: HostSession | None = None
# A session bound in one thread only, for several runs at once in one process.
_bound: contextvars.ContextVar[HostSession | None] = contextvars.ContextVar("zarvell_lab_session", default=None)


def current() -> HostSession:
    """The session the host operations act on: this thread's, else the process's (a default one on first use)."""
    global _session
    bound_here = _bound.get()
    if bound_here is not None:
        return bound_here
    if _session is None:
        _session = HostSession()
    return _session


def configure(**options) -> HostSession:
    """Start a new session with the options of `HostSession` and make it current."""
    return use(HostSession(**options))


def use(session: HostSession | None) -> HostSession | None:
    global _session
    _session = session
    return session


@contextlib.contextmanager
def bound(session: HostSession):
    """Make `session` current in this thread (and context) only, while the block runs."""
    token = _bound.set(session)
    try:
        yield session
    finally:
        _bound.reset(token)
