"""Run records and balance curves in an SQLite database file."""

from __future__ import annotations

import contextlib
import functools
import json
import os
import sqlite3
import time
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
    "table_json": "TEXT",  # the table's catalogue entry: a replay must find the same one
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


# The columns each table must have beyond those it is created with; an older lab's database lacks some.
_ADDED_COLUMNS = {"runs": RUN_FIELDS, "curve_lists": {"field": "TEXT"}}


def _schema_complete(conn: sqlite3.Connection) -> bool:
    tables = {"runs", "curve_lists", "batches"}
    have = {table: {row[1] for row in conn.execute(f"PRAGMA table_info({table})")} for table in tables}
    return all(have[table] for table in tables) and all(
        set(columns) <= have[table] for table, columns in _ADDED_COLUMNS.items())


def _set_up(conn: sqlite3.Connection) -> None:
    """Create the tables and add the columns an older lab's database lacks (their values stay
    empty). Several connections may open a new database at once: the check is made again under
    the write lock, so that only one of them changes the schema."""
    if _schema_complete(conn):
        return  # the usual case, without taking the lock a running batch may hold
    conn.execute("BEGIN IMMEDIATE")
    try:
        for statement in filter(str.strip, _SCHEMA.split(";")):
            conn.execute(statement)
        for table, columns in _ADDED_COLUMNS.items():
            have = {row[1] for row in conn.execute(f"PRAGMA table_info({table})")}
            for name, kind in columns.items():
                if name not in have:
                    conn.execute(f"ALTER TABLE {table} ADD COLUMN {name} {kind}")
        conn.commit()
    finally:
        _roll_back(conn)


# json.dumps(value, default=str), without making its encoder again at every run's record and curves.
_as_json = json.JSONEncoder(default=str).encode

# SQLite's integers are 64-bit; a larger one is kept as its digits.
_INTEGERS = range(-2**63, 2**63)


def _column(value):
    if isinstance(value, int) and not isinstance(value, bool) and value not in _INTEGERS:
        return str(value)
    return value if value is None or isinstance(value, (str, int, float)) else str(value)


# How long a statement waits for another process's lock on the database before it gives up.
BUSY_SECONDS = 30.0
# SQLite's own wait holds the thread where no Ctrl-C reaches it: it waits this long at most,
# and the rest of the wait is ours.
_BUSY_STEP = 0.05


def _waiting(attempt):
    """attempt() again while another process holds the database's lock, for up to BUSY_SECONDS."""
    deadline = time.monotonic() + BUSY_SECONDS
    while True:
        try:
            return attempt()
        except sqlite3.OperationalError as exc:
            # A statement that found the database locked changed nothing: it may simply run again.
            if "locked" not in str(exc) or time.monotonic() >= deadline:
                raise
        time.sleep(_BUSY_STEP)


class _Connection(sqlite3.Connection):
    """A connection that waits for locks in steps Ctrl-C can end."""

    def execute(self, *args):
        return _waiting(lambda: super(_Connection, self).execute(*args))

    def executescript(self, script):
        return _waiting(lambda: super(_Connection, self).executescript(script))

    def commit(self):
        _waiting(super().commit)

    def __exit__(self, exc_type, exc, traceback):
        if exc_type is None:
            self.commit()
        else:
            self.rollback()
        return False


class Records:
    def __init__(self, path: str | Path):
        self.path = Path(path)
        self._batch: OpenBatch | None = None
        self._saved: tuple[int, str] | None = None  # (id, record_json) of the run last saved

    def _connect(self) -> sqlite3.Connection:
        try:
            self.path.parent.mkdir(parents=True, exist_ok=True)
            conn = sqlite3.connect(self.path, timeout=_BUSY_STEP, factory=_Connection)
            conn.row_factory = sqlite3.Row
            conn.text_factory = _text
            _set_up(conn)
        except (OSError, sqlite3.Error) as exc:
            raise HostError(f"cannot open the records database {self.path}: {exc}") from None
        return conn

    @contextlib.contextmanager
    def _writing(self):
        """A connection to write on: the batch's open transaction, or a new one committed at once."""
        try:
            if self._batch is not None:
                self._batch.begin()
                yield self._batch.conn
            else:
                with closing(self._connect()) as conn, conn:
                    yield conn
        except sqlite3.Error as exc:
            raise HostError(f"cannot write to the records database {self.path}: {exc}") from None

    @contextlib.contextmanager
    def _reading(self):
        # Inside a batch its own rows may not be committed yet: read them where they were written.
        if self._batch is not None:
            yield self._batch.conn
            return
        with closing(self._connect()) as conn:
            yield conn

    @contextlib.contextmanager
    def batch(self, runs_asked: int, first_seed: int | None, settings: dict):
        """Record the runs of a batch; yields the open batch (`OpenBatch`).

        The batch's row is committed before its first run and each run is
        committed when it has been played (`OpenBatch.keep_run`), whole or not
        at all, so that a failure or an interrupt keeps every run before it.
        """
        if self._batch is not None:
            raise HostError("a batch of runs is already being recorded")
        conn = self._connect()
        conn.isolation_level = None  # the transactions are ours to begin and end
        alive = None
        try:
            try:
                _quick_commits(conn)
                conn.execute("BEGIN IMMEDIATE")
                batch_id = conn.execute(
                    "INSERT INTO batches (started_at, status, runs_asked, first_seed, settings_json)"
                    " VALUES (?, 'running', ?, ?, ?)",
                    (_now(), runs_asked, first_seed, json.dumps(settings, default=str))).lastrowid
                # Held before anyone can see the batch running, released after its end is recorded.
                alive = _ProcessLock.take(self._alive_path(batch_id))
                conn.execute("COMMIT")
            except (OSError, sqlite3.Error) as exc:
                raise HostError(f"cannot record the batch in {self.path}: {exc}") from None
            self._batch = OpenBatch(self.path, conn, batch_id, runs_asked)
            try:
                yield self._batch
            finally:
                self._batch = None
        finally:
            _roll_back(conn)
            _usual_journal(conn)
            conn.close()
            if alive is not None:
                alive.release(remove=True)

    def _alive_path(self, batch_id: int) -> Path:
        return self.path.with_name(f"{self.path.name}-batch-{batch_id}.lock")

    def batches(self, batch_id: int | None = None) -> list[dict]:
        """The batches, newest first (or the one asked for), each with its `status`: "running"
        while its process plays it, "complete" or "interrupted" once it recorded its end, and
        "unfinished" when its process ended without recording it (killed, or the machine stopped)."""
        if not self.path.exists():
            return []
        where, params = ("", ()) if batch_id is None else (" WHERE id = ?", (batch_id,))
        with self._reading() as conn:
            def read():
                return [dict(row) for row in conn.execute(f"SELECT * FROM batches{where} ORDER BY id DESC", params)]

            rows = read()
            running = [row["id"] for row in rows if row["status"] == "running" and row["finished_at"] is None]
            # Its process holds the batch's lock until the batch's end is recorded: the lock free,
            # and the row read again after that, a batch still "running" was left so.
            gone = {i for i in running if i != getattr(self._batch, "id", None) and not self._held(i)}
            if gone:
                rows = read()
        for row in rows:
            if row["id"] in gone and row["status"] == "running" and row["finished_at"] is None:
                row["status"] = "unfinished"
        return rows

    def _held(self, batch_id: int) -> bool:
        """Whether a process holds batch `batch_id`'s lock; a lock file left by a process that
        ended is removed."""
        try:
            lock = _ProcessLock.take(self._alive_path(batch_id), create=False)
        except FileNotFoundError:
            return False
        except OSError:
            return True  # no way to tell: as its row says
        if lock is None:
            return True
        lock.release(remove=True)
        return False

    def check_writable(self) -> None:
        """Open the database and take its write lock, as saving a run will."""
        with closing(self._connect()) as conn:
            try:
                conn.execute("BEGIN IMMEDIATE")
                conn.execute("DELETE FROM curve_lists WHERE 0")
                conn.rollback()
            except sqlite3.Error as exc:
                raise HostError(f"cannot write to the records database {self.path}: {exc}") from None

    def save_run(self, record, context: dict | None = None, curve=None) -> int:
        """Store the strategy's record with what the host knows of the run (keys of RUN_FIELDS,
        `protocol` as a list) and its curve (the lists of CURVE_FIELDS), in one transaction."""
        record = list(record)
        if len(record) != len(RECORD_FIELDS):
            raise HostError(f"a run record has {len(RECORD_FIELDS)} items, not {len(record)}")
        context = dict(context or {})
        if "protocol" in context:
            context["protocol_json"] = json.dumps(context.pop("protocol"))
        if self._batch is not None:
            context["batch_id"] = self._batch.id
        extra = {k: _column(v) for k, v in context.items() if k in RUN_FIELDS}
        # The real time of saving, beside the date the strategy reports from its own clock.
        saved_at = _now()
        record_json = _as_json(record)
        self._saved = None
        with self._writing() as conn:
            run_id = conn.execute(
                _insert_run(tuple(extra)), (saved_at, *map(_column, record), record_json, *extra.values()),
            ).lastrowid
            for name, values in zip(CURVE_FIELDS, curve or ()):
                conn.execute("INSERT INTO curve_lists (run_id, field, values_json) VALUES (?, ?, ?)",
                             (run_id, name, _as_json(list(values))))
        self._saved = (run_id, record_json)
        return run_id

    def stored_record(self, run_id: int) -> list:
        """`run(run_id)["record"]`: for the run just saved, from the text it was saved as,
        without reading the row back (a batch asks at every run)."""
        saved = self._saved
        if saved is not None and saved[0] == run_id:
            return json.loads(saved[1])
        return self.run(run_id)["record"]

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

    def count(self, batch_id: int | None = None) -> int:
        """How many runs there are, or how many of one batch."""
        if not self.path.exists():
            return 0
        where = "" if batch_id is None else " WHERE batch_id = ?"
        with self._reading() as conn:
            return conn.execute(f"SELECT COUNT(*) FROM runs{where}", () if batch_id is None else (batch_id,)).fetchone()[0]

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
            rows = conn.execute("SELECT field, values_json FROM curve_lists WHERE run_id = ? ORDER BY id",
                                (run_id,)).fetchall()
        named = {r[0]: r[1] for r in rows if r[0] in CURVE_FIELDS}
        # A database from an older lab has the lists without their names, in the order saved.
        texts = [named[f] for f in CURVE_FIELDS] if len(named) == len(CURVE_FIELDS) else [r[1] for r in rows][-2:]
        if len(texts) < 2:
            raise HostError(f"run {run_id} has no saved balance curve")
        try:
            spins, balances = (json.loads(t) for t in texts)
        except (TypeError, ValueError):
            raise HostError(f"the saved balance curve of run {run_id} cannot be read") from None
        return spins, balances

    def labelled_curve(self, run_id: int) -> dict | None:
        """The curve as {"spins": [...], "balances": [...]}, or None when none was saved."""
        try:
            return dict(zip(CURVE_FIELDS, self.curve(run_id)))
        except HostError:
            return None


@functools.lru_cache(maxsize=16)
def _insert_run(extra: tuple) -> str:
    # A batch saves its runs with one set of columns: the statement is written out once.
    names = ["saved_at", *RECORD_FIELDS, "record_json", *extra]
    return f"INSERT INTO runs ({', '.join(names)}) VALUES ({', '.join('?' * len(names))})"


class OpenBatch:
    """A batch being recorded: each run's rows go into a transaction of their own."""

    def __init__(self, path: Path, conn: sqlite3.Connection, batch_id: int, runs_asked: int):
        self.path = path
        self.conn = conn
        self.id = batch_id
        self.runs_asked = runs_asked
        self.stored = 0

    def begin(self) -> None:
        if not self.conn.in_transaction:
            self.conn.execute("BEGIN")

    def keep_run(self) -> None:
        """The run just played is stored: its rows and the batch's count, in one commit."""
        try:
            self.begin()
            self.conn.execute("UPDATE batches SET runs_played = runs_played + 1 WHERE id = ?", (self.id,))
            self.conn.execute("COMMIT")
        except sqlite3.Error as exc:
            _roll_back(self.conn)
            raise HostError(f"cannot record run {self.stored + 1} of batch {self.id} in {self.path}: {exc}") from None
        self.stored += 1

    def drop_run(self) -> None:
        """The run just played is not kept (it failed, or was interrupted)."""
        _roll_back(self.conn)

    def finish(self) -> None:
        """The batch's end: complete when every run asked for is stored."""
        _roll_back(self.conn)
        status = "complete" if self.stored == self.runs_asked else "interrupted"
        try:
            self.conn.execute("UPDATE batches SET finished_at = ?, status = ?, runs_played = ? WHERE id = ?",
                              (_now(), status, self.stored, self.id))
        except sqlite3.Error as exc:
            raise HostError(f"cannot record the end of batch {self.id} in {self.path}: {exc}") from None


class _ProcessLock:
    """An exclusive lock on a file, which the system releases when the process holding it ends,
    however it ends."""

    def __init__(self, path: Path, fd: int):
        self.path = path
        self._fd = fd

    @classmethod
    def take(cls, path: Path, create: bool = True) -> _ProcessLock | None:
        """The lock, or None when another process holds it; without `create`, only of a file that exists."""
        fd = os.open(path, os.O_RDWR | os.O_CREAT if create else os.O_RDONLY, 0o644)
        try:
            if _lock_file(fd):
                return cls(path, fd)
        except BaseException:
            os.close(fd)
            raise
        os.close(fd)
        return None

    def release(self, remove: bool = False) -> None:
        if remove:  # while it is held: no other process takes a lock on a file that is gone
            with contextlib.suppress(OSError):
                self.path.unlink()
        os.close(self._fd)


try:
    import fcntl

    def _lock_file(fd: int) -> bool:
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            return False
        return True
except ImportError:  # Windows
    import msvcrt

    def _lock_file(fd: int) -> bool:
        try:
            msvcrt.locking(fd, msvcrt.LK_NBLCK, 1)
        except OSError:
            return False
        return True


def _quick_commits(conn: sqlite3.Connection) -> None:
    """A batch commits every run: in the write-ahead log, without waiting for the disk.

    A commit there is whole and survives the process (killed or not); only a power cut
    could take back the last ones, never leaving a damaged database. Waiting for the disk
    at each run's commit would cost more than playing the run. Where the log cannot be
    used (a file system without shared memory) the batch goes on with the usual journal.
    """
    conn.execute("PRAGMA journal_mode = WAL")
    conn.execute("PRAGMA synchronous = NORMAL")


def _usual_journal(conn: sqlite3.Connection) -> None:
    # Back to the rollback journal, the log folded into the database; while another
    # connection has it open it stays a log, which every reader of the database takes.
    # Not waited for as a write is: that reader may stay.
    with contextlib.suppress(sqlite3.Error):
        sqlite3.Connection.execute(conn, "PRAGMA journal_mode = DELETE")


def _roll_back(conn: sqlite3.Connection) -> None:
    # SQLite ends a transaction itself after some errors (a full disk); there is then nothing to undo.
    if conn.in_transaction:
        with contextlib.suppress(sqlite3.Error):
            conn.execute("ROLLBACK")


def _now() -> str:
    # Real local time, with its offset.
    return datetime.now().astimezone().isoformat(timespec="seconds")


class _Unreadable:
    """A text cell that is not UTF-8: shown as missing and named, never printed."""

    def __repr__(self) -> str:
        return "<unreadable>"


UNREADABLE = _Unreadable()


def _text(data: bytes):
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError:
        return UNREADABLE


# What every run row is read with, whatever columns its database has; "unreadable" lists
# the columns of the row that could not be read (damaged, or missing from the database).
_ROW_COLUMNS = ("id", "saved_at", *RECORD_FIELDS, *RUN_FIELDS)


def _json_cell(run: dict, name: str, unreadable: list):
    text = run.pop(name, None)
    if text is None:
        return None
    try:
        return json.loads(text)
    except (TypeError, ValueError, RecursionError):
        unreadable.append(name)
        return None


def _run_dict(row: sqlite3.Row) -> dict:
    run = dict(row)
    unreadable = [name for name in (*_ROW_COLUMNS, "record_json") if name not in run]
    unreadable += [name for name, value in run.items() if value is UNREADABLE]
    run = {name: None if value is UNREADABLE else value for name, value in run.items()}
    for name in _ROW_COLUMNS:
        run.setdefault(name, None)
    record = _json_cell(run, "record_json", unreadable)
    # Without its own copy, the record is what its columns hold.
    if record is not None and not isinstance(record, list):
        unreadable.append("record_json")
    run["record"] = record if isinstance(record, list) else [run[name] for name in RECORD_FIELDS]
    run["protocol"] = _json_cell(run, "protocol_json", unreadable)
    run["unreadable"] = unreadable
    return run
