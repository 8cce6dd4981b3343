"""Times `zarvell-lab play --runs N` at full speed, as a user runs it.

    python bench/bench_play.py [--runs N] [--seed S] [--repeat K] [--baseline B] [--profile]

Each repetition is a fresh process running the command line on a fresh data
folder, so the figure holds everything: the runs on the simulated table, the
records in one SQLite transaction, the e-mails, the simulator's estimate and
the exact chance beside them. A batch of one run is timed beside it, and the
difference, spread over the other runs, is the time of one run.

--baseline times another build in turns with this one (alternating, so that
both see the same load): a Python interpreter of another environment, or a
folder holding another `zarvell_lab` package, put first on PYTHONPATH for this
interpreter. The summaries of both must agree, and the speed-up is printed.
--profile prints the hottest functions of one in-process batch instead.
"""

import argparse
import cProfile
import io
import os
import platform
import pstats
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field


@dataclass
class Build:
    name: str
    python: str
    env: dict
    batch: list = field(default_factory=list)  # seconds of each batch of N runs
    single: list = field(default_factory=list)  # seconds of each batch of one run
    summary: str = ""

    def per_run(self, runs: int) -> float:
        return (min(self.batch) - min(self.single)) / (runs - 1)


def builds(baseline: str | None) -> list[Build]:
    this = Build("this build", sys.executable, dict(os.environ))
    if baseline is None:
        return [this]
    if os.path.isdir(baseline):
        env = dict(os.environ, PYTHONPATH=os.pathsep.join(filter(None, [baseline, os.environ.get("PYTHONPATH")])))
        return [Build("baseline", sys.executable, env), this]
    return [Build("baseline", baseline, dict(os.environ)), this]


def timed_command(build: Build, runs: int, seed: int) -> tuple[float, str]:
    with tempfile.TemporaryDirectory() as data:
        start = time.perf_counter()
        done = subprocess.run(
            [build.python, "-m", "zarvell_lab.cli", "play", "--runs", str(runs), "--seed", str(seed),
             "--no-progress", "--data-dir", data],
            check=True, capture_output=True, text=True, env=build.env)
        return time.perf_counter() - start, done.stdout.replace(data, "DATA")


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
    parser.add_argument("--runs", type=int, default=1000, help="runs per batch, at least 2 (default: 1000)")
    parser.add_argument("--seed", type=int, default=1000, help="seed of the first run (default: 1000)")
    parser.add_argument("--repeat", type=int, default=3, help="batches per build; the best time counts (default: 3)")
    parser.add_argument("--baseline", metavar="PYTHON_OR_FOLDER",
                        help="another build to time in turns with this one, and compare")
    parser.add_argument("--profile", action="store_true", help="profile one batch in this process")
    args = parser.parse_args()
    if args.profile:
        profile(args.runs, args.seed)
        return 0
    if args.runs < 2:
        parser.error("--runs must be at least 2: a batch of one run is the fixed cost subtracted")

    print(f"{platform.python_implementation()} {platform.python_version()} on {platform.machine()}, "
          f"{platform.processor() or platform.system()}")
    timed = builds(args.baseline)
    for _ in range(args.repeat):
        for build in timed:
            seconds, build.summary = timed_command(build, args.runs, args.seed)
            build.batch.append(seconds)
            build.single.append(timed_command(build, 1, args.seed)[0])
    for build in timed:
        best = min(build.batch)
        print(f"{build.name}: play --runs {args.runs} --seed {args.seed}: best {best:.2f} s of {args.repeat} "
              f"({args.runs / best:.0f} runs/s); one run {1000 * build.per_run(args.runs):.2f} ms "
              f"beside the {min(build.single):.2f} s of a batch of one")
    if len(timed) == 2:
        baseline, this = timed
        print(f"speed-up: {baseline.per_run(args.runs) / this.per_run(args.runs):.2f}x a run, "
              f"{min(baseline.batch) / min(this.batch):.2f}x the whole command")
        if baseline.summary != this.summary:
            print("the summaries differ:\n" + baseline.summary + "\n" + this.summary)
            return 1
        print("summaries agree")
    print(timed[-1].summary.rstrip())
    return 0


if __name__ == "__main__":
    sys.exit(main())
