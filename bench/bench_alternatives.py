"""What the other ways to play, an evening of 10 runs and a bankroll add to `compare` at the demo
amounts (balance 100, goal +20, max loss 50, the default table).

    python bench/bench_alternatives.py [--repeat N]

Figures, best of N: the alternatives (flat red for each candidate stake, bold red, the best any
play can do), the evening of 10 runs and the bankroll of 500 played to 600 for every candidate and
alternative, their sum, and `compare` with and without them.
"""

import sys
import tempfile

from timing import best_of, machine, repeat_parser

TABLE = ("Aldermere Casino", "French Roulette Taable", "EUR")
AMOUNTS = (100.0, 20.0, 50.0)
EVENING, BANKROLL, TARGET = 10, 500.0, 600.0


def main() -> int:
    parser = repeat_parser(__doc__)
    args = parser.parse_args()

    from zarvell_lab import analysis
    from zarvell_lab.cli import build_parser
    from zarvell_lab.commands import common

    print(machine())
    with tempfile.TemporaryDirectory() as data:
        common.open_session(build_parser().parse_args(["compare", "--data-dir", data]))
        plain, result = best_of(args.repeat, lambda: analysis.compare(*TABLE, *AMOUNTS))
        others, alternatives = best_of(args.repeat, lambda: analysis.alternatives(*TABLE, *AMOUNTS))
        rows = result["candidates"] + alternatives["alternatives"] + [alternatives["best_play"]]
        evening, _ = best_of(args.repeat, lambda: [analysis.evening(r, EVENING) for r in rows])
        bankroll, _ = best_of(args.repeat, lambda: [analysis.bankroll(r, BANKROLL, TARGET) for r in rows])
        full, _ = best_of(args.repeat, lambda: analysis.compare(*TABLE, *AMOUNTS, evening_runs=EVENING,
                                                                bankroll_money=BANKROLL, bankroll_target=TARGET))
    print(f"{len(rows)} ways of playing at {TABLE[1]}, balance {AMOUNTS[0]:g}, goal +{AMOUNTS[1]:g}, "
          f"max loss {AMOUNTS[2]:g}; best of {args.repeat}")
    for what, seconds in (("the other ways to play", others),
                          (f"an evening of {EVENING} runs, every way", evening),
                          (f"a bankroll of {BANKROLL:g} to {TARGET:g}, every way", bankroll),
                          ("added, together", others + evening + bankroll),
                          ("compare (the other ways included)", plain),
                          (f"compare --evening {EVENING} --bankroll {BANKROLL:g} --target {TARGET:g}", full)):
        print(f"{what:<52} {seconds * 1000:>8.1f} ms")
    return 0


if __name__ == "__main__":
    sys.exit(main())
