"""`optimal`: the best base unit the host offers for a table and currency."""

from __future__ import annotations

import contextlib
import sys

from .. import output
from .. import preflight
from ..analysis import tallying_runs
from ..host import corvane
from ..host.errors import HostError
from ..output import Column
from ..progress import counting_runs
from ..stats import percent_interval
from ..strategy import load_zarvell
from . import common, exact

NAME = "optimal"
HELP = "best base unit of a casino, table and currency"

COLUMNS = [
    Column("casino", "casino"),
    Column("table", "table"),
    Column("currency", "currency"),
    Column("candidates", "candidates", lambda units: ", ".join(f"{u:g}" for u in units)),
    Column("base_unit", "module's best base unit", output.amount),
    Column("percent", "win probability", output.percent),
    Column("interval", "95 % interval", output.interval),
    *exact.OPTIMAL_COLUMNS,
]


def add_arguments(p) -> None:
    common.add_table(p)
    common.add_amounts(p, base_unit=False)
    common.add_seed(p, "the simulated spins")
    common.add_export(p, "the result", csv=True)
    p.add_argument("--rank", choices=list(exact.RANKS), default="estimate",
                   help="order the candidates by the simulator's estimate (the module's own way, the default), "
                        "the exact simulator probability, the exact live probability or the expected profit "
                        "of live play; the module's choice is shown either way")
    p.add_argument("--no-progress", dest="progress", action="store_false", help="no progress bar on stderr")


class NoCandidate(HostError):
    """No base unit the host offers can be played with these amounts."""


def check_candidates(candidates, args) -> list:
    """The candidates the search will estimate; refuses to search when there is none."""
    playable = [u for u in candidates if exact.eligible(u, args.initial_balance, args.goal, args.max_loss)]
    if not playable:
        offered = ", ".join(f"{u:g}" for u in candidates) or "none"
        raise NoCandidate(
            f"no base unit of {args.table} in {args.currency} can be played with balance "
            f"{args.initial_balance:g}, goal {args.goal:g} and max loss {args.max_loss:g}: a base unit "
            f"must be above 0 and at most each of them (offered: {offered})")
    return playable


def compute(args, zarvell=None) -> dict:
    common.check_amounts(args, base_unit=False)
    session = common.open_session(args)
    preflight.check_table(session.catalogue, args.casino, args.table, args.currency)
    candidates = corvane.get_base_units(args.casino, args.table, args.currency)
    playable = check_candidates(candidates, args)
    zarvell = zarvell or load_zarvell()
    common.seed_global_random(args.seed)
    with (contextlib.redirect_stdout(sys.stderr),
          counting_runs(zarvell, len(playable) * common.ESTIMATE_RUNS, "optimal",
                        getattr(args, "progress", True)),
          tallying_runs(zarvell) as tally):
        base_unit, percent = zarvell.Zarvell_Optimal_Base_Unit(
            args.casino, args.table, args.currency, args.initial_balance, args.goal, args.max_loss)
    return dict(casino=args.casino, table=args.table, currency=args.currency, candidates=candidates,
                base_unit=base_unit, percent=percent,
                interval=percent_interval(percent, common.ESTIMATE_RUNS),
                **exact.beside_search(candidates, args.initial_balance, args.goal, args.max_loss, base_unit,
                                      table_at=(args.casino, args.table), estimates=tally.percents(),
                                      rank=getattr(args, "rank", "estimate")))


def run(args) -> int:
    result = compute(args)
    if args.json or args.csv:
        output.print_fields(result, COLUMNS, args.json, as_csv=args.csv)
        return 0
    output.print_fields(result, [c for c in COLUMNS if c.key != "exact_candidates"])
    print(f"\ncandidates by {exact.RANKS[args.rank]}:")
    output.print_table(exact.ranked(result["exact_candidates"], args.rank), exact.CANDIDATE_COLUMNS)
    return 0
