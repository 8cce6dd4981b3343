"""`runs`: the stored run records, and a plot of one run's balance curve."""

from __future__ import annotations

from pathlib import Path

from .. import output
from ..host.curve_plot import save_curve
from ..output import Column
from . import common

NAME = "runs"
HELP = "stored run records; --plot ID draws a run's curve"

COLUMNS = [
    Column("id", "id"),
    Column("date", "date"),
    Column("casino", "casino"),
    Column("table_name", "table"),
    Column("currency", "cur"),
    Column("base_unit", "base unit", output.amount),
    Column("initial_balance", "initial", output.amount),
    Column("goal", "goal", output.amount),
    Column("balance", "balance", output.amount),
    Column("left_stake", "left", output.amount),  # stake left on the table, paid into the ledger after the run
    Column("host_ledger", "ledger", output.amount),
    Column("result", "result"),
    Column("total_time", "time"),
    Column("batch_id", "batch"),
]


def add_arguments(p) -> None:
    p.add_argument("--limit", type=int, default=20, help="newest N runs (default: 20; 0 for all)")
    p.add_argument("--batch", type=int, metavar="ID", help="only the runs of batch ID (from play --runs)")
    p.add_argument("--plot", type=int, metavar="ID", help="draw the balance curve of run ID into a PNG file")
    p.add_argument("-o", "--output", type=Path, metavar="FILE",
                   help="PNG file for --plot (default: run-ID-curve.png in the graph folder)")
    p.add_argument("--json", action="store_true", help="print the records as JSON")


def run(args) -> int:
    session = common.open_session(args)
    records = session.records
    if args.plot is not None:
        run_record = records.run(args.plot)
        spins, balances = records.curve(args.plot)
        path = args.output or session.settings.graph_dir / f"run-{args.plot}-curve.png"
        title = f"run {args.plot}: {run_record['casino']}, {run_record['table_name'] or '?'}, {run_record['result']}"
        print(save_curve(path, spins, balances, run_record["initial_balance"], title))
        return 0
    rows = records.runs(args.limit or None, batch_id=args.batch)
    if not rows and not args.json:
        print(f"no runs recorded in {records.path}")
        return 0
    output.print_table(rows, COLUMNS, args.json)
    return 0
