"""Time of the exact live analysis as the lab asks for it: one analysis at the
demo amounts, and a 10 x 10 heat map over goals and stop-losses.

    python bench/bench_live.py [--repeat N]

Figures, best of N: one live analysis of the reference host's base unit 1
at "French Roulette Taable" (balance 100, goal +20, max loss 50), the native
call alone and the whole of `analysis.analyse_live` (the money at the table
included); `compare` with a heat map of goals 10 to 100 by max losses 10 to
100 in this interpreter (the candidates and the 100 cells), and the whole
command `compare --goals ... --max-losses ... --no-plot` in a fresh one (8 by
8, the most the command takes).
"""

import inspect
import subprocess
import sys
import tempfile

from timing import best_time, machine, repeat_parser

TABLE = ("Aldermere Casino", "French Roulette Taable", "EUR")
DEMO = (1.0, 100.0, 20.0, 50.0)
GOALS = [10.0 * k for k in range(1, 11)]
MAX_LOSSES = [10.0 * k for k in range(1, 11)]


def main() -> int:
    parser = repeat_parser(__doc__)
    args = parser.parse_args()

    from zarvell_lab import _exact, analysis
    from zarvell_lab.cli import build_parser
    from zarvell_lab.commands import common
    from zarvell_lab.host import corvane

    print(machine())
    casino, table, _currency = TABLE
    with tempfile.TemporaryDirectory() as data:
        common.open_session(build_parser().parse_args(["compare", "--data-dir", data]))
        red, dozen = analysis.table_maxima(casino, table)
        native_args = (*DEMO, corvane.fibonacci, table, red, dozen, "reference", analysis.DEFAULT_MAX_STEP,
                       analysis.DEFAULT_MAX_STATES)
        # Any parameter after max_states as None: the table's rule that of its name, no cancellation
        # check (builds of other commits have fewer of them).
        parameters = list(inspect.signature(_exact.analyse_live).parameters)
        native_args += (None,) * (len(parameters) - len(native_args))
        # A thousand calls a figure: one call is a fraction of a millisecond.
        calls = 1000
        native = best_time(args.repeat, lambda: [_exact.analyse_live(*native_args) for _ in range(calls)]) / calls
        whole = best_time(args.repeat, lambda: [analysis.analyse_live(*DEMO, casino, table)
                                              for _ in range(calls)]) / calls
        grid = best_time(args.repeat, lambda: analysis.compare(*TABLE, *DEMO[1:], goals=GOALS, max_losses=MAX_LOSSES))
        # The command takes at most 8 values a list: its heat map is the first 8 by 8.
        command = [sys.executable, "-m", "zarvell_lab.cli", "compare", "--data-dir", data, "--quiet", "--no-plot",
                   "--goals", ",".join(f"{g:g}" for g in GOALS[:8]),
                   "--max-losses", ",".join(f"{m:g}" for m in MAX_LOSSES[:8])]
        fresh = best_time(args.repeat, lambda: subprocess.run(command, check=True, capture_output=True))
    print(f"base unit {DEMO[0]:g} at {table}, balance {DEMO[1]:g}, goal +{DEMO[2]:g}, max loss {DEMO[3]:g}; "
          f"heat map goals {GOALS[0]:g}..{GOALS[-1]:g} by max losses {MAX_LOSSES[0]:g}..{MAX_LOSSES[-1]:g}; "
          f"best of {args.repeat}")
    for what, seconds, unit, scale in (("one live analysis, the native call", native, "ms", 1e3),
                                       ("one live analysis, with the money", whole, "ms", 1e3),
                                       ("compare with a 10 x 10 heat map", grid, "s", 1),
                                       ("the whole command, 8 x 8, --no-plot", fresh, "s", 1)):
        print(f"{what:<42} {seconds * scale:>8.3f} {unit}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
