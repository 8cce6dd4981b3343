"""Time of `compare` for the reference host's candidates at the demo amounts:
what each base unit does to the money at the table.

    python bench/bench_compare.py [--repeat N]

Figures, best of N: the exact analyses alone (what the page asks for first),
with the module's own choice and estimates (its search plays 40000 simulated
runs), the chart, and the whole command in a fresh interpreter, with and
without the chart (start-up, matplotlib and the host's session included).
"""

import contextlib
import io
import subprocess
import sys
import tempfile

from timing import best_of, machine, repeat_parser

TABLE = ("Aldermere Casino", "French Roulette Taable", "EUR")
AMOUNTS = (100.0, 20.0, 50.0)


def main() -> int:
    parser = repeat_parser(__doc__)
    args = parser.parse_args()

    from zarvell_lab import analysis
    from zarvell_lab.cli import build_parser
    from zarvell_lab.commands import common, compare
    from zarvell_lab.host.curve_plot import save_png
    from zarvell_lab.strategy import load_zarvell

    print(machine())
    with tempfile.TemporaryDirectory() as data:
        common.open_session(build_parser().parse_args(["compare", "--data-dir", data]))
        zarvell, words = load_zarvell(), io.StringIO()
        exact, result = best_of(args.repeat, lambda: analysis.compare(*TABLE, *AMOUNTS))
        units = [r["base_unit"] for r in result["candidates"]]
        with contextlib.redirect_stdout(words), common.seeded_estimates(zarvell, 1):
            module, result = best_of(args.repeat, lambda: analysis.compare(*TABLE, *AMOUNTS, zarvell=zarvell))
        chart, _ = best_of(args.repeat, lambda: save_png(compare.figure(result), f"{data}/compare.png"))
        command = [sys.executable, "-m", "zarvell_lab.cli", "compare", "--data-dir", data, "--seed", "1", "--quiet"]
        whole, _ = best_of(args.repeat, lambda: subprocess.run(command + ["-o", f"{data}/c.png"], check=True,
                                                               capture_output=True))
        plain, _ = best_of(args.repeat, lambda: subprocess.run(command + ["--no-plot"], check=True,
                                                               capture_output=True))
    print(f"candidates {', '.join(f'{u:g}' for u in sorted(units))} at {TABLE[1]}, balance {AMOUNTS[0]:g}, "
          f"goal +{AMOUNTS[1]:g}, max loss {AMOUNTS[2]:g}; best of {args.repeat}")
    for what, seconds in (("exact analyses of every candidate", exact),
                          ("with the module's choice and estimates", module),
                          ("the chart (PNG)", chart),
                          ("the whole command, with the chart", whole),
                          ("the whole command, --no-plot", plain)):
        print(f"{what:<42} {seconds * 1000:>8.1f} ms")
    print(result["verdict"])
    return 0


if __name__ == "__main__":
    sys.exit(main())
