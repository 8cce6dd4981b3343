"""States, time and memory of the exact analyses for a few sizes: the
simulator's win probability, and the outcomes of a live run at the reference
host's "French Roulette Taable" with its catalogue maxima, under each protocol.

    python bench/bench_exact.py [--repeat N] [--quick]

Each size runs in a fresh interpreter, so its peak memory is its own: the
figure is the growth of the peak resident set over the interpreter with the
module loaded. Time is the best of N analyses (building and solving). Time
and memory are also shown per state: the sizes of about 1e5 and 5e6 states
show how they grow with the chain.
"""

import argparse
import json
import subprocess
import sys

from timing import machine

SIZES = [
    # label, amounts, multiplier
    ("demo amounts", (1.0, 100.0, 20.0, 50.0), "fibonacci"),
    ("base unit 0.10", (0.1, 100.0, 20.0, 50.0), "fibonacci"),
    ("base unit 0.01", (0.01, 100.0, 20.0, 50.0), "fibonacci"),
    ("base unit 0.01, ten times the range", (0.01, 1000.0, 200.0, 500.0), "fibonacci"),
    # the growth of the time and memory per state, about 1e5 to 5e6 states
    ("base unit 0.01, 1.5 times the range", (0.01, 150.0, 30.0, 75.0), "fibonacci"),
    ("base unit 0.01, 49.3 times the range", (0.01, 4930.0, 986.0, 2465.0), "fibonacci"),
    ("flat stakes (cycles), unit 1", (1.0, 100.0, 20.0, 50.0), "flat"),
    ("flat stakes (cycles), unit 0.25", (0.25, 100.0, 20.0, 50.0), "flat"),
]
# label, amounts, multiplier, protocol
LIVE_SIZES = [
    ("live, demo amounts", (1.0, 100.0, 20.0, 50.0), "fibonacci", "reference"),
    ("live same pass, demo amounts", (1.0, 100.0, 20.0, 50.0), "fibonacci", "same pass"),
    ("live, base unit 0.10", (0.1, 100.0, 20.0, 50.0), "fibonacci", "reference"),
    ("live, base unit 0.01", (0.01, 100.0, 20.0, 50.0), "fibonacci", "reference"),
    ("live, flat stakes (cycles), unit 1", (1.0, 100.0, 20.0, 50.0), "flat", "reference"),
]
QUICK = 3  # --quick: the first sizes only

CHILD = r"""
import json, resource, sys, time
from zarvell_lab.exact import live_outcomes, win_probability
from zarvell_lab.host.catalogue import Catalogue

def fibonacci(step):
    a, b = 1, 1
    for _ in range(step):
        a, b = b, a + b
    return a

def flat(step):
    return 1

amounts, name, protocol, repeat = json.loads(sys.argv[1])
multiplier = {"fibonacci": fibonacci, "flat": flat}[name]
table = "French Roulette Taable"
max_bets = Catalogue.builtin().table("Aldermere Casino", table).max_bets
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
best = float("inf")
for _ in range(repeat):
    start = time.perf_counter()
    if protocol is None:
        result = win_probability(*amounts, multiplier)
    else:
        result = live_outcomes(*amounts, multiplier, table=table, maxima=(max_bets[6], max_bets[5]),
                               protocol=protocol)
    best = min(best, time.perf_counter() - start)
after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
print(json.dumps(dict(seconds=best, memory_kib=after - before, states=result.states,
                      cycles=result.cycles, largest_cycle=result.largest_cycle,
                      percent=result.percent, error_bound=result.error_bound,
                      spins=result.expected_spins, profit=result.expected_profit, exact=result.exact)))
"""


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeat", type=int, default=3, help="analyses per size; the best time counts (default: 3)")
    parser.add_argument("--quick", action="store_true", help=f"only the first {QUICK} sizes")
    args = parser.parse_args()

    print(machine())
    header = (f"{'size':<38} {'states':>9} {'largest cycle':>13} {'time':>10} {'memory':>10} {'a state':>8} "
              f"{'a state':>7}  {'P(win)':>9}  {'bound':>8}  {'profit':>7}  spins")
    print(header)
    print("-" * len(header))
    sizes = [(*size, None) for size in (SIZES[:QUICK] if args.quick else SIZES)]
    sizes += LIVE_SIZES[:QUICK] if args.quick else LIVE_SIZES
    for label, amounts, multiplier, protocol in sizes:
        out = subprocess.run([sys.executable, "-c", CHILD, json.dumps([amounts, multiplier, protocol, args.repeat])],
                             check=True, capture_output=True, text=True).stdout
        r = json.loads(out)
        states = max(r["states"], 1)
        print(f"{label:<38} {r['states']:>9} {r['largest_cycle']:>13} {r['seconds'] * 1000:>8.2f}ms "
              f"{r['memory_kib'] / 1024:>8.1f}MB {r['seconds'] * 1e9 / states:>6.0f}ns "
              f"{r['memory_kib'] * 1024 / states:>6.0f}B  {r['percent']:>8.4f}%  {r['error_bound']:>8.1e}  "
              f"{r['profit']:>+7.2f}  {r['spins']:.1f}" + ("" if r["exact"] else "  (bound)"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
