"""Run records and balance curves in an SQLite database file."""

from __future__ import annotations

import json
import sqlite3
from contextlib import closing
from datetime import datetime, timezone
from pathlib import Path

from .errors import HostError

RECORD_FIELDS = ("date", "casino", "strategy", "base_unit", "initial_balance", "goal",
                 "balance", "result", "total_time")

_SCHEMA = """
CREATE TABLE IF NOT EXISTS runs (
    id INTEGER PRIMARY KEY,
    saved_at TEXT NOT NULL,
    date TEXT, casino TEXT, strategy TEXT, base_unit, initial_balance, goal, balance,
    result TEXT, total_time TEXT,
    record_json TEXT NOT NULL,
    table_name TEXT, currency TEXT, host_ledger REAL, graph_path TEXT
);
CREATE TABLE IF NOT EXISTS curve_lists (
    id INTEGER PRIMARY KEY,
    run_id INTEGER REFERENCES runs(id),
    values_json TEXT NOT NULL
);
"""


def _column(value):
    return value if value is None or isinstance(value, (str, int, float)) else str(value)


class Records:
    def __init__(self, path: str | Path):
        self.path = Path(path)

    def _connect(self) -> sqlite3.Connection:
        try:
            self.path.parent.mkdir(parents=True, exist_ok=True)
            conn = sqlite3.connect(self.path)
            conn.row_factory = sqlite3.Row
            conn.executescript(_SCHEMA)
        except (OSError, sqlite3.Error) as exc:
            raise HostError(f"cannot open the records database {self.path}: {exc}") from None
        return conn

    def save_list(self, values) -> int:
        """Store one list of the curve; the next saved run takes the lists saved before it."""
        with closing(self._connect()) as conn, conn:
            return conn.execute("INSERT INTO curve_lists (values_json) VALUES (?)",
                                (json.dumps(list(values), default=str),)).lastrowid

    def save_run(self, record, context: dict | None = None) -> int:
        record = list(record)
        if len(record) != len(RECORD_FIELDS):
            raise HostError(f"a run record has {len(RECORD_FIELDS)} items, not {len(record)}")
        context = context or {}
        saved_at = datetime.now(timezone.utc).isoformat(timespec="seconds")
        with closing(self._connect()) as conn, conn:
            run_id = conn.execute(
                f"INSERT INTO runs (saved_at, {', '.join(RECORD_FIELDS)}, record_json,"
                " table_name, currency, host_ledger)"
                f" VALUES (?, {', '.join('?' * len(RECORD_FIELDS))}, ?, ?, ?, ?)",
                (saved_at, *map(_column, record), json.dumps(record, default=str),
                 _column(context.get("table")), _column(context.get("currency")),
                 context.get("host_ledger")),
            ).lastrowid
            conn.execute("UPDATE curve_lists SET run_id = ? WHERE run_id IS NULL", (run_id,))
        return run_id

    def set_graph(self, run_id: int, graph_path: str | Path) -> None:
        with closing(self._connect()) as conn, conn:
            conn.execute("UPDATE runs SET graph_path = ? WHERE id = ?", (str(graph_path), run_id))

    def runs(self, limit: int | None = None) -> list[dict]:
        if not self.path.exists():
            return []
        with closing(self._connect()) as conn:
            rows = conn.execute("SELECT * FROM runs ORDER BY id DESC LIMIT ?",
                                (-1 if limit is None else limit,)).fetchall()
        return [_run_dict(row) for row in rows]

    def run(self, run_id: int) -> dict:
        with closing(self._connect()) as conn:
            row = conn.execute("SELECT * FROM runs WHERE id = ?", (run_id,)).fetchone()
        if row is None:
            raise HostError(f"no run {run_id} in {self.path}")
        return _run_dict(row)

    def curve(self, run_id: int) -> tuple[list, list]:
        """The spin numbers and balances saved for a run."""
        self.run(run_id)
        with closing(self._connect()) as conn:
            lists = [json.loads(r[0]) for r in conn.execute(
                "SELECT values_json FROM curve_lists WHERE run_id = ? ORDER BY id", (run_id,))]
        if len(lists) < 2:
            raise HostError(f"run {run_id} has no saved balance curve")
        return lists[-2], lists[-1]


def _run_dict(row: sqlite3.Row) -> dict:
    run = dict(row)
    run["record"] = json.loads(run.pop("record_json"))
    return run
