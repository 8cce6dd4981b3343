"""Run records and balance curves in an SQLite database file."""

from __future__ import annotations

import contextlib
import json
import sqlite3
from contextlib import closing
from datetime import datetime
from pathlib import Path

from .errors import HostError

RECORD_FIELDS = ("date", "casino", "strategy", "base_unit", "initial_balance", "goal",
                 "balance", "result", "total_time")

# What the host knows of a run beyond the strategy's nine items: enough to
# play it again (amounts, table, seed, clock, speed, versions) and the
# table's own protocol of every round.
RUN_FIELDS = {
    "table_name": "TEXT", "currency": "TEXT", "max_loss": "", "to_addr": "TEXT",
    "seed": "INTEGER", "speed": "REAL", "clock_start": "REAL", "host_version": "TEXT",
    "lab_version": "TEXT", "spins": "INTEGER", "real_seconds": "REAL", "host_ledger": "REAL",
    "graph_path": "TEXT", "protocol_json": "TEXT",
    # A stake the run left on the table, unsettled, when it stopped (0 if none), and what the
    # table paid for it when it spun it; host_ledger is the ledger after that payment.
    "left_stake": "REAL", "left_paid": "REAL",
    "batch_id": "INTEGER REFERENCES batches(id)",  # the batch of `play --runs` the run belongs to
}
# The two lists a run saves with save_balance, in the order the strategy saves them.
CURVE_FIELDS = ("spins", "balances")

_SCHEMA = """
CREATE TABLE IF NOT EXISTS runs (
    id INTEGER PRIMARY KEY,
    saved_at TEXT NOT NULL,
    date TEXT, casino TEXT, strategy TEXT, base_unit, initial_balance, goal, balance,
    result TEXT, total_time TEXT,
    record_json TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS curve_lists (
    id INTEGER PRIMARY KEY,
    run_id INTEGER REFERENCES runs(id),
    values_json TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS batches (
    id INTEGER PRIMARY KEY,
    started_at TEXT NOT NULL,
    finished_at TEXT,
    status TEXT NOT NULL,
    runs_asked INTEGER NOT NULL,
    runs_played INTEGER NOT NULL DEFAULT 0,
    first_seed INTEGER,
    settings_json TEXT NOT NULL
);
"""


def _migrate(conn: sqlite3.Connection) -> None:
    """Add the columns a database from an older lab lacks; their values stay empty."""
    wanted = {"runs": RUN_FIELDS, "curve_lists": {"field": "TEXT"}}
    for table, columns in wanted.items():
        have = {row[1] for row in conn.execute(f"PRAGMA table_info({table})")}
        for name, kind in columns.items():
            if name not in have:
                conn.execute(f"ALTER TABLE {table} ADD COLUMN {name} {kind}")


def _column(value):
    return value if value is None or isinstance(value, (str, int, float)) else str(value)


class Records:
    def __init__(self, path: str | Path):
        self.path = Path(path)
        self._batch: tuple[sqlite3.Connection, int] | None = None

    def _connect(self) -> sqlite3.Connection:
        try:
            self.path.parent.mkdir(parents=True, exist_ok=True)
            conn = sqlite3.connect(self.path)
            conn.row_factory = sqlite3.Row
            conn.executescript(_SCHEMA)
            with conn:
                _migrate(conn)
        except (OSError, sqlite3.Error) as exc:
            raise HostError(f"cannot open the records database {self.path}: {exc}") from None
        return conn

    @contextlib.contextmanager
    def _writing(self):
        """A connection to write on: the batch's open transaction, or a new one committed at once."""
        if self._batch is not None:
            yield self._batch[0]
            return
        with closing(self._connect()) as conn, conn:
            yield conn

    @contextlib.contextmanager
    def _reading(self):
        # Inside a batch its own rows are not committed yet: read them where they were written.
        if self._batch is not None:
            yield self._batch[0]
            return
        with closing(self._connect()) as conn:
            yield conn

    @contextlib.contextmanager
    def batch(self, runs_asked: int, first_seed: int | None, settings: dict):
        """Store the runs of a batch in one transaction; yields the batch id.

        Each run is kept or dropped whole (`batch_run`). When the batch stops
        early, by an error or an interrupt, the runs played so far are kept and
        the batch says it was interrupted.
        """
        if self._batch is not None:
            raise HostError("a batch of runs is already being recorded")
        conn = self._connect()
        conn.isolation_level = None  # the transaction is ours to begin and end
        try:
            conn.execute("BEGIN")
            batch_id = conn.execute(
                "INSERT INTO batches (started_at, status, runs_asked, first_seed, settings_json)"
                " VALUES (?, 'running', ?, ?, ?)",
                (_now(), runs_asked, first_seed, json.dumps(settings, default=str))).lastrowid
            self._batch = (conn, batch_id)
            status = "interrupted"
            try:
                yield batch_id
                status = "complete"
            finally:
                self._batch = None
                played = conn.execute("SELECT COUNT(*) FROM runs WHERE batch_id = ?", (batch_id,)).fetchone()[0]
                conn.execute("UPDATE batches SET finished_at = ?, status = ?, runs_played = ? WHERE id = ?",
                             (_now(), status, played, batch_id))
                conn.execute("COMMIT")
        except sqlite3.Error as exc:
            raise HostError(f"cannot record the batch in {self.path}: {exc}") from None
        finally:
            if conn.in_transaction:
                conn.execute("ROLLBACK")
            conn.close()

    @contextlib.contextmanager
    def batch_run(self):
        """One run of the open batch: all of its rows, or none of them."""
        if self._batch is None:
            yield
            return
        conn = self._batch[0]
        conn.execute("SAVEPOINT batch_run")
        try:
            yield
        except BaseException:
            conn.execute("ROLLBACK TO batch_run")
            raise
        finally:
            conn.execute("RELEASE batch_run")

    def check_writable(self) -> None:
        """Open the database and take its write lock, as saving a run will."""
        with closing(self._connect()) as conn:
            try:
                conn.execute("BEGIN IMMEDIATE")
                conn.execute("DELETE FROM curve_lists WHERE 0")
                conn.rollback()
            except sqlite3.Error as exc:
                raise HostError(f"cannot write to the records database {self.path}: {exc}") from None

    def save_list(self, values) -> int:
        """Store one list of the curve; the next saved run takes the lists saved before it."""
        with self._writing() as conn:
            return conn.execute("INSERT INTO curve_lists (values_json) VALUES (?)",
                                (json.dumps(list(values), default=str),)).lastrowid

    def save_run(self, record, context: dict | None = None) -> int:
        """Store the strategy's record with what the host knows of the run (keys of RUN_FIELDS,
        `protocol` as a list); the curve lists saved since the last run become this run's."""
        record = list(record)
        if len(record) != len(RECORD_FIELDS):
            raise HostError(f"a run record has {len(RECORD_FIELDS)} items, not {len(record)}")
        context = dict(context or {})
        if "protocol" in context:
            context["protocol_json"] = json.dumps(context.pop("protocol"))
        if self._batch is not None:
            context["batch_id"] = self._batch[1]
        extra = {k: _column(v) for k, v in context.items() if k in RUN_FIELDS}
        # The real time of saving, beside the date the strategy reports from its own clock.
        saved_at = _now()
        names = ["saved_at", *RECORD_FIELDS, "record_json", *extra]
        with self._writing() as conn:
            run_id = conn.execute(
                f"INSERT INTO runs ({', '.join(names)}) VALUES ({', '.join('?' * len(names))})",
                (saved_at, *map(_column, record), json.dumps(record, default=str), *extra.values()),
            ).lastrowid
            lists = [r[0] for r in conn.execute("SELECT id FROM curve_lists WHERE run_id IS NULL ORDER BY id")]
            conn.execute("UPDATE curve_lists SET run_id = ? WHERE run_id IS NULL", (run_id,))
            for list_id, name in zip(lists[-len(CURVE_FIELDS):], CURVE_FIELDS):
                conn.execute("UPDATE curve_lists SET field = ? WHERE id = ?", (name, list_id))
        return run_id

    def settle_left(self, run_id: int, left_stake: float, left_paid: float, host_ledger: float) -> None:
        """What the table did with the stake a run left on it, after the run saved its record."""
        with self._writing() as conn:
            conn.execute("UPDATE runs SET left_stake = ?, left_paid = ?, host_ledger = ? WHERE id = ?",
                         (left_stake, left_paid, host_ledger, run_id))

    def set_graph(self, run_id: int, graph_path: str | Path) -> None:
        with self._writing() as conn:
            conn.execute("UPDATE runs SET graph_path = ? WHERE id = ?", (str(graph_path), run_id))

    def runs(self, limit: int | None = None, batch_id: int | None = None) -> list[dict]:
        """The newest runs first; only those of one batch when `batch_id` is given."""
        if not self.path.exists():
            return []
        where = "" if batch_id is None else "WHERE batch_id = ? "
        params = () if batch_id is None else (batch_id,)
        with self._reading() as conn:
            rows = conn.execute(f"SELECT * FROM runs {where}ORDER BY id DESC LIMIT ?",
                                (*params, -1 if limit is None else limit)).fetchall()
        return [_run_dict(row) for row in rows]

    def run(self, run_id: int) -> dict:
        with self._reading() as conn:
            row = conn.execute("SELECT * FROM runs WHERE id = ?", (run_id,)).fetchone()
        if row is None:
            raise HostError(f"no run {run_id} in {self.path}")
        return _run_dict(row)

    def curve(self, run_id: int) -> tuple[list, list]:
        """The spin numbers and balances saved for a run."""
        self.run(run_id)
        with self._reading() as conn:
            lists = [json.loads(r[0]) for r in conn.execute(
                "SELECT values_json FROM curve_lists WHERE run_id = ? ORDER BY id", (run_id,))]
        if len(lists) < 2:
            raise HostError(f"run {run_id} has no saved balance curve")
        return lists[-2], lists[-1]

    def labelled_curve(self, run_id: int) -> dict | None:
        """The curve as {"spins": [...], "balances": [...]}, or None when none was saved."""
        try:
            return dict(zip(CURVE_FIELDS, self.curve(run_id)))
        except HostError:
            return None


def _now() -> str:
    # Real local time, with its offset.
    return datetime.now().astimezone().isoformat(timespec="seconds")


def _run_dict(row: sqlite3.Row) -> dict:
    run = dict(row)
    run["record"] = json.loads(run.pop("record_json"))
    protocol = run.pop("protocol_json", None)
    run["protocol"] = json.loads(protocol) if protocol else None
    return run
