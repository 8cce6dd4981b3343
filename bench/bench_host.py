"""Times the reference host where every search and every command start waits on it.

    python bench/bench_host.py [--repeat N]

Figures, best of N: the host's `fibonacci` per call over the steps a search asks
(from a C-level loop, and as the module's search asks it: Zarvell_Optimal_Base_Unit
at the demo amounts), and a fresh interpreter importing the command line, with the
largest imports of `python -X importtime` beside it.
"""

import collections
import contextlib
import io
import subprocess
import sys

from timing import best_time, machine, repeat_parser

TABLE = ("Aldermere Casino", "French Roulette Taable", "EUR")
AMOUNTS = (100.0, 20.0, 50.0)


def imports(top: int) -> tuple[float, list]:
    """The cumulative import time of the command line and its `top` largest imports, in seconds."""
    done = subprocess.run([sys.executable, "-X", "importtime", "-c", "import zarvell_lab.cli"], capture_output=True,
                          text=True, check=True, cwd="/")
    rows = []
    for line in done.stderr.splitlines():
        if line.startswith("import time:") and "|" in line:
            _, cumulative, name = line.split("|")
            with contextlib.suppress(ValueError):
                rows.append((int(cumulative) / 1e6, name.strip()))
    total = next(t for t, name in rows if name == "zarvell_lab.cli")
    return total, sorted(rows, reverse=True)[1:top + 1]


def main() -> int:
    parser = repeat_parser(__doc__)
    args = parser.parse_args()

    from zarvell_lab.host import corvane
    from zarvell_lab.strategy import load_zarvell

    print(machine())
    zarvell = load_zarvell()
    steps = []
    counting = corvane.fibonacci

    def counted(step):
        steps.append(step)
        return counting(step)

    zarvell.Corvane.fibonacci = counted
    try:
        with contextlib.redirect_stdout(io.StringIO()):
            zarvell.Zarvell_Optimal_Base_Unit(*TABLE, *AMOUNTS)
    finally:
        zarvell.Corvane.fibonacci = counting
    fibonacci = corvane.fibonacci
    alone = best_time(args.repeat, lambda: collections.deque(map(fibonacci, steps), maxlen=0))
    with contextlib.redirect_stdout(io.StringIO()):
        search = best_time(args.repeat, lambda: zarvell.Zarvell_Optimal_Base_Unit(*TABLE, *AMOUNTS))
    print(f"fibonacci, the {len(steps)} steps of one search from a C loop: {alone * 1e3:7.1f} ms, "
          f"{alone / len(steps) * 1e9:5.1f} ns a call")
    print(f"the module's search at {TABLE[1]}, {AMOUNTS}: {search * 1e3:7.1f} ms, "
          f"{search / len(steps) * 1e9:5.1f} ns a multiplier request")
    totals = []
    for _ in range(args.repeat):
        total, top = imports(8)
        totals.append(total)
    print(f"import zarvell_lab.cli in a fresh interpreter: best {min(totals) * 1e3:.1f} ms of {args.repeat}; "
          "largest imports of the last:")
    for seconds, name in top:
        print(f"  {name:<40} {seconds * 1e3:7.1f} ms")
    return 0


if __name__ == "__main__":
    sys.exit(main())
