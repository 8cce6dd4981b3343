"""Times `zarvell-lab play --runs N` at full speed, as a user runs it.

    python bench/bench_play.py [--runs N] [--seed S] [--repeat K] [--profile]

Each repetition is a fresh process running the command line on a fresh data
folder, so the figure holds everything: the runs on the simulated table, the
records in one SQLite transaction, the e-mails, the simulator's estimate and
the exact chance beside them. --profile prints the hottest functions of one
in-process batch instead.
"""

import argparse
import cProfile
import io
import platform
import pstats
import subprocess
import sys
import tempfile
import time


def timed_command(runs: int, seed: int) -> tuple[float, str]:
    with tempfile.TemporaryDirectory() as data:
        start = time.perf_counter()
        done = subprocess.run(
            [sys.executable, "-m", "zarvell_lab.cli", "play", "--runs", str(runs), "--seed", str(seed),
             "--no-progress", "--data-dir", data],
            check=True, capture_output=True, text=True)
        return time.perf_counter() - start, done.stdout


def profile(runs: int, seed: int) -> None:
    from zarvell_lab.cli import main

    with tempfile.TemporaryDirectory() as data:
        profiler = cProfile.Profile()
        profiler.enable()
        main(["play", "--runs", str(runs), "--seed", str(seed), "--no-progress", "--data-dir", data])
        profiler.disable()
    text = io.StringIO()
    pstats.Stats(profiler, stream=text).sort_stats("tottime").print_stats(20)
    print(text.getvalue())


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=1000, help="runs per batch (default: 1000)")
    parser.add_argument("--seed", type=int, default=1000, help="seed of the first run (default: 1000)")
    parser.add_argument("--repeat", type=int, default=3, help="batches; the best time counts (default: 3)")
    parser.add_argument("--profile", action="store_true", help="profile one batch in this process")
    args = parser.parse_args()
    if args.profile:
        profile(args.runs, args.seed)
        return 0

    print(f"{platform.python_implementation()} {platform.python_version()} on {platform.machine()}, "
          f"{platform.processor() or platform.system()}")
    times = []
    for _ in range(args.repeat):
        seconds, out = timed_command(args.runs, args.seed)
        times.append(seconds)
    best = min(times)
    print(f"play --runs {args.runs} --seed {args.seed}: best {best:.2f} s of {args.repeat} "
          f"({1000 * best / args.runs:.1f} ms per run, {args.runs / best:.0f} runs/s)")
    print(out.rstrip())
    return 0


if __name__ == "__main__":
    sys.exit(main())
