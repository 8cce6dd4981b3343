"""`optimal`: the module's own choice of base unit for a table and currency, and what each
candidate does to the money at the table beside it."""

from __future__ import annotations

from .. import analysis, output, preflight
from ..glossary import label
from ..host import corvane
from ..host.errors import HostError
from ..output import Column
from ..progress import counting_runs
from ..strategy import load_zarvell
from . import common, exact, texts

NAME = "optimal"
HELP = "the module's choice of base unit for a table and currency, and what each one does to your money"

COLUMNS = [
    Column("casino", "casino"),
    Column("table", "table"),
    Column("currency", "currency"),
    Column("candidates", "candidates", lambda units: ", ".join(f"{u:g}" for u in units)),
    Column("base_unit", label("module_choice"), output.amount),
    Column("simulator_estimate", label("simulator_estimate"), output.percent),
    Column("interval", "95 % interval", output.interval),
    *exact.OPTIMAL_COLUMNS,
]


def add_arguments(p) -> None:
    common.add_table(p)
    common.add_amounts(p, base_unit=False)
    common.add_seed(p, "the simulated spins")
    common.add_export(p, "the result", csv=True)
    p.add_argument("--rank", choices=list(exact.RANKS), default="money",
                   help="order the candidates by the money change at the table (the default), the simulator's "
                        "estimate (the module's own way), the exact simulator probability, the exact live "
                        "probability or the strategy's record of live play; the module's choice is marked")
    common.add_quiet(p)
    common.add_verbose(p)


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
    playable = check_candidates(corvane.get_base_units(args.casino, args.table, args.currency), args)
    zarvell = zarvell or load_zarvell()
    with (common.strategy_words(args),
          counting_runs(zarvell, len(playable) * common.ESTIMATE_RUNS, "optimal",
                        getattr(args, "progress", True)),
          common.seeded_estimates(zarvell, args.seed)):
        found = analysis.search(zarvell, args.casino, args.table, args.currency, args.initial_balance, args.goal,
                                args.max_loss, rank=getattr(args, "rank", "money"))
    return dict(casino=args.casino, table=args.table, currency=args.currency, initial_balance=args.initial_balance,
                goal=args.goal, max_loss=args.max_loss, **found)


# One row per candidate, in the glossary's words; the module's choice marked.
CANDIDATE_COLUMNS = [
    Column("shown_unit", "base unit"),
    *(texts.column(key, within="live") for key in ("expected_money_change", "chance_goal", "chance_down")),
    Column("live", label("expected_profit"), texts.profit_text),
    Column("simulator_estimate", label("simulator_estimate"), texts.percent),
    Column("exact", label("simulator_exact"), texts.exact_text),
    Column("live_note", "note"),
]


def print_answer(result: dict, rank: str, verbose: bool = False) -> None:
    """The module's choice and what it does at the table, then every candidate by `rank`."""
    chosen = result["base_unit"]
    rows = exact.ranked(result["exact_candidates"], rank)
    mine = next((r for r in rows if r["base_unit"] == chosen), {})
    # The answer for the money first, as `compare` gives it; then what the module picks, and by what.
    money = sorted((dict(r["live"], base_unit=r["base_unit"]) for r in rows if r.get("live")),
                   key=lambda r: -r["expected_money_change"])
    if money:
        print(analysis.verdict(money, result["goal"]))
    print(f"the module's choice: base unit {chosen:g}, picked by {label('simulator_estimate')} "
          f"({result['simulator_estimate']:.2f} %)")
    print()
    texts.print_sections(dict(mine, live_note=mine.get("live_note")),
                         [(f"at the table with base unit {chosen:g}", texts.MONEY_COLUMNS)], verbose)
    print(f"\ncandidates by {exact.RANKS[rank]} ({OWN_MARK} the module's choice):")
    shown = [dict(r, shown_unit=f"{r['base_unit']:g}{' ' + OWN_MARK if r['base_unit'] == chosen else ''}")
             for r in rows]
    output.print_table(shown, [c for c in CANDIDATE_COLUMNS if any(r.get(c.key) is not None for r in shown)])


OWN_MARK = "*"


def run(args) -> int:
    result = compute(args)
    if args.json or args.csv:
        output.print_fields(result, COLUMNS, args.json, as_csv=args.csv)
        return 0
    print_answer(result, args.rank, args.verbose)
    return 0
