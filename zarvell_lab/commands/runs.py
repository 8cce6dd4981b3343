"""`runs`: the stored run records, and a plot of one run's balance curve."""

from __future__ import annotations

import sys
from pathlib import Path

from .. import output
from ..host import curve_plot
from ..host.curve_plot import curve_title, save_png
from ..output import Column
from . import common

NAME = "runs"
HELP = "stored run records; --plot ID draws a run's curve"

COLUMNS = [
    Column("id", "id"),
    Column("date", "date"),
    Column("saved_at", "saved at", lambda text: text.replace("T", " ")[:16]),
    Column("casino", "casino"),
    Column("table_name", "table"),
    Column("currency", "cur"),
    Column("base_unit", "base unit", output.amount),
    Column("initial_balance", "initial", output.amount),
    Column("goal", "goal", output.amount),
    Column("max_loss", "max loss", output.amount),
    Column("balance", "balance", output.amount),
    Column("left_stake", "left", output.amount),  # stake left on the table, paid into the ledger after the run
    Column("host_ledger", "ledger", output.amount),
    Column("result", "result"),
    Column("total_time", "time"),
    Column("spins", "spins"),
    Column("seed", "seed"),
    Column("batch_id", "batch"),
]
# Beside the table's columns, JSON and CSV carry all a run needs to be played again.
EXPORT_COLUMNS = COLUMNS + [
    Column("strategy", "strategy"),
    Column("speed", "speed"),
    Column("clock_start", "clock start"),
    Column("host_version", "host version"),
    Column("lab_version", "lab version"),
    Column("to_addr", "to"),
    Column("real_seconds", "real seconds"),
    Column("graph_path", "graph"),
    Column("record", "record"),
]
JSON_COLUMNS = EXPORT_COLUMNS + [Column("curve", "curve"), Column("protocol", "protocol")]
DEFAULT_LIMIT = 20

BATCH_COLUMNS = [
    Column("id", "batch"),
    Column("status", "status"),
    Column("runs_played", "runs"),
    Column("runs_asked", "of"),
    Column("first_seed", "first seed"),
    Column("started_at", "started", lambda text: text.replace("T", " ")[:19]),
    Column("finished_at", "finished", lambda text: text.replace("T", " ")[:19]),
]
# What each status says of the batch, under its table.
STATUS_WORDS = {
    "running": "still being played",
    "complete": "every run asked for is recorded",
    "interrupted": "stopped before its end; the runs played are recorded",
    "unfinished": "its process ended (killed, or the machine stopped) before it recorded the batch's end; "
                  "the runs it had recorded are kept",
}


def add_arguments(p) -> None:
    p.add_argument("--limit", type=int, help=f"newest N runs (default: {DEFAULT_LIMIT}, or the whole batch with "
                                             "--batch; 0 for all)")
    p.add_argument("--batch", type=int, metavar="ID", help="the runs of batch ID (from play --runs), all of them")
    p.add_argument("--batches", action="store_true",
                   help="the batches of play --runs: how many runs each recorded, and whether it ran to its end")
    p.add_argument("--plot", type=int, metavar="ID", help="draw the balance curve of run ID into a PNG file")
    p.add_argument("-o", "--output", type=Path, metavar="FILE",
                   help="PNG file for --plot (default: run-ID-curve.png in the graph folder)")
    common.add_export(p, "the records", csv=True, json_adds=", with their curves and table protocols")


def curve_figure(run_record: dict, spins, balances):
    """The stored run's curve with its goal, loss floor and currency, as far as the record has them."""
    title = curve_title(f"run {run_record['id']}: {run_record['result']}", run_record["casino"],
                        run_record["table_name"], run_record["base_unit"], run_record["currency"])
    goal = run_record["goal"] if isinstance(run_record["goal"], (int, float)) else None
    return curve_plot.curve_figure(title, spins, balances, run_record["initial_balance"], goal,
                                   run_record.get("max_loss"), run_record.get("currency"))


def report_unreadable(rows: list[dict]) -> None:
    """Name the cells that could not be read, on stderr: the rest of each row is shown."""
    runs_by_column: dict[str, list] = {}
    for row in rows:
        for column in row.get("unreadable", ()):
            runs_by_column.setdefault(column, []).append(row["id"])
    for column, ids in runs_by_column.items():
        shown = ", ".join(str(i) for i in ids[:10]) + (f" and {len(ids) - 10} more" if len(ids) > 10 else "")
        print(f"zarvell-lab runs: cannot read {column} of run{'s' if len(ids) > 1 else ''} {shown}", file=sys.stderr)


def run(args) -> int:
    session = common.open_session(args)
    records = session.records
    if args.plot is not None:
        run_record = records.run(args.plot)
        spins, balances = records.curve(args.plot)
        path = args.output or session.settings.graph_dir / f"run-{args.plot}-curve.png"
        print(save_png(curve_figure(run_record, spins, balances), path))
        return 0
    if args.batches:
        return show_batches(records, args)
    limit = args.limit if args.limit is not None else (0 if args.batch is not None else DEFAULT_LIMIT)
    rows = records.runs(limit or None, batch_id=args.batch)
    report_unreadable(rows)
    if args.json:
        for row in rows:
            row["curve"] = records.labelled_curve(row["id"])
        output.print_table(rows, JSON_COLUMNS, as_json=True)
        return 0
    if args.csv:
        output.print_table(rows, EXPORT_COLUMNS, as_csv=True)
        return 0
    if args.batch is not None:  # what became of the batch, above its runs
        for batch in records.batches(args.batch):
            print(batch_line(batch))
    if not rows:
        print(f"no runs recorded in {records.path}" if args.batch is None
              else f"no runs of batch {args.batch} in {records.path}")
        return 0
    output.print_table(rows, COLUMNS)
    total = records.count(args.batch)
    of = f" of batch {args.batch}" if args.batch is not None else ""
    more = "; --limit 0 shows all" if len(rows) < total else ""
    print(f"shown {len(rows)} of {total} runs{of}, newest first{more}")
    return 0


def batch_line(batch: dict) -> str:
    return (f"batch {batch['id']}: {batch['status']}, {batch['runs_played']} of {batch['runs_asked']} runs: "
            f"{STATUS_WORDS.get(batch['status'], batch['status'])}")


def show_batches(records, args) -> int:
    rows = records.batches(args.batch)
    if args.limit:
        rows = rows[:args.limit]
    if args.json or args.csv:
        output.print_table(rows, BATCH_COLUMNS, as_json=args.json, as_csv=args.csv)
        return 0
    if not rows:
        print(f"no batches recorded in {records.path}")
        return 0
    output.print_table(rows, BATCH_COLUMNS)
    for status in dict.fromkeys(row["status"] for row in rows):
        print(f"{status}: {STATUS_WORDS.get(status, '')}")
    return 0
