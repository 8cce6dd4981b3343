"""`tour`: estimate, optimal base unit, a fast live run with its graph, and where it all went."""

from __future__ import annotations

import argparse
import json
import math

from .. import output, preflight
from ..strategy import load_zarvell
from . import common, estimate, exact, optimal, play, texts

NAME = "tour"
HELP = "the main job on the embedded defaults: estimate, optimal base unit, a fast live run"


def add_arguments(p) -> None:
    common.add_table(p)
    common.add_amounts(p, base_unit=False)
    p.add_argument("--to", dest="to_addr", default=common.TO_ADDR, metavar="ADDRESS",
                   help=f"recipient of the run's e-mail (default: {common.TO_ADDR})")
    p.add_argument("--speed", type=common.speed, default=math.inf, metavar="FACTOR",
                   help="table seconds per real second for the live run (default: max)")
    common.add_seed(p, "the simulated spins and the wheel", default=common.SEED)
    p.add_argument("--json", action="store_true", help="print the three results as one JSON object")
    common.add_quiet(p)



WHERE = [output.Column("record", "record"), output.Column("graph", "curve PNG"), output.Column("email", "e-mail"),
         output.Column("unsent_email", "unsent e-mail")]


def run(args) -> int:
    # What would stop the live run at step 3 is looked at before step 1.
    common.check_amounts(_with(args, base_unit=common.BASE_UNIT))
    session = common.open_session(args)
    preflight.check_table(session.catalogue, args.casino, args.table, args.currency)
    preflight.check_address_option(args.to_addr)
    preflight.check_data_folder(session.settings, graph=True)
    preflight.check_mail(session.settings)
    zarvell = load_zarvell()
    show = (lambda *a, **k: None) if args.json else print
    show(f"1. What base unit {common.BASE_UNIT:g} does to your money at {args.table}")
    est = estimate.compute(_with(args, base_unit=common.BASE_UNIT, progress=args.progress), zarvell)
    if not args.json:
        texts.print_sections(est, estimate.SECTIONS[1:])

    show(f"\n2. Which base unit at {args.table} ({args.casino}, {args.currency})")
    best = optimal.compute(_with(args, progress=args.progress, rank="money"), zarvell)
    if not args.json:
        optimal.print_answer(best, "money")

    show(f"\n3. Live run with base unit {best['base_unit']:g} on the simulated table")
    live_args = _with(args, base_unit=best["base_unit"], host_version=common.VERSION, progress=args.progress)
    failure = None
    try:
        outcome = play.live(live_args, zarvell, graph=True, headless=True)
    except play.RunFailed as failed:
        outcome, failure = failed.outcome, failed
    # What a run with this base unit may expect, beside what this one got.
    summary = {**play.summary(outcome), **exact.chances_of_run(best["base_unit"], args.initial_balance, args.goal,
                                                              args.max_loss, args.casino, args.table, args.currency)}
    db = common.settings_from(args).db_path
    where = dict(record=f"run {outcome.run_id} in {db}" if outcome.run_id is not None else summary["rescued"],
                 graph=summary["graph"], email=summary["email"], unsent_email=summary["unsent_email"])
    if args.json:
        print(json.dumps(dict(estimate=_plain(est, estimate.COLUMNS), optimal=_plain(best, optimal.COLUMNS),
                              play=_plain(summary, play.COLUMNS), where=where)))
    else:
        shown = ("money_change", "host_ledger", "result", "balance", "left_stake", "left_number", "left_paid",
                 "left_note", "spins", "total_time")
        output.print_fields(summary, [c for c in play.COLUMNS if c.key in shown])
        print("\n4. Where it went")
        output.print_fields(where, WHERE)
    if failure is not None:
        raise failure
    return 0


def _plain(values: dict, columns) -> dict:
    (row,) = output.json_rows([values], [c for c in columns if values.get(c.key) is not None])
    return row


def _with(args, **values) -> argparse.Namespace:
    return argparse.Namespace(**{**vars(args), **values})
