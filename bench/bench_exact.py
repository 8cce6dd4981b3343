"""States, time and memory of the exact win probability for a few sizes.

    python bench/bench_exact.py [--repeat N] [--quick]

Each size runs in a fresh interpreter, so its peak memory is its own: the
figure is the growth of the peak resident set over the interpreter with the
module loaded. Time is the best of N analyses (building and solving).
"""

import argparse
import json
import platform
import subprocess
import sys

SIZES = [
    # label, amounts, multiplier
    ("demo amounts", (1.0, 100.0, 20.0, 50.0), "fibonacci"),
    ("base unit 0.10", (0.1, 100.0, 20.0, 50.0), "fibonacci"),
    ("base unit 0.01", (0.01, 100.0, 20.0, 50.0), "fibonacci"),
    ("base unit 0.01, ten times the range", (0.01, 1000.0, 200.0, 500.0), "fibonacci"),
    ("flat stakes (cycles), unit 1", (1.0, 100.0, 20.0, 50.0), "flat"),
    ("flat stakes (cycles), unit 0.25", (0.25, 100.0, 20.0, 50.0), "flat"),
]
QUICK = 3  # --quick: the first sizes only

CHILD = r"""
import json, resource, sys, time
from zarvell_lab.exact import win_probability

def fibonacci(step):
    a, b = 1, 1
    for _ in range(step):
        a, b = b, a + b
    return a

def flat(step):
    return 1

amounts, name, repeat = json.loads(sys.argv[1])
multiplier = {"fibonacci": fibonacci, "flat": flat}[name]
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
best = float("inf")
for _ in range(repeat):
    start = time.perf_counter()
    result = win_probability(*amounts, multiplier)
    best = min(best, time.perf_counter() - start)
after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
print(json.dumps(dict(seconds=best, memory_kib=after - before, states=result.states,
                      cycles=result.cycles, largest_cycle=result.largest_cycle,
                      percent=result.percent, error_bound=result.error_bound,
                      spins=result.expected_spins, exact=result.exact)))
"""


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeat", type=int, default=3, help="analyses per size; the best time counts (default: 3)")
    parser.add_argument("--quick", action="store_true", help=f"only the first {QUICK} sizes")
    args = parser.parse_args()

    print(f"{platform.python_implementation()} {platform.python_version()} on {platform.machine()}, "
          f"{platform.processor() or platform.system()}")
    header = f"{'size':<38} {'states':>9} {'largest cycle':>13} {'time':>10} {'memory':>10}  {'P(yes)':>9}  {'bound':>8}  spins"
    print(header)
    print("-" * len(header))
    for label, amounts, multiplier in SIZES[:QUICK] if args.quick else SIZES:
        out = subprocess.run([sys.executable, "-c", CHILD, json.dumps([amounts, multiplier, args.repeat])],
                             check=True, capture_output=True, text=True).stdout
        r = json.loads(out)
        print(f"{label:<38} {r['states']:>9} {r['largest_cycle']:>13} {r['seconds'] * 1000:>8.2f}ms "
              f"{r['memory_kib'] / 1024:>8.1f}MB  {r['percent']:>8.4f}%  {r['error_bound']:>8.1e}  {r['spins']:.1f}"
              + ("" if r["exact"] else "  (bound)"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
