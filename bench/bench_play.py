"""Times `zarvell-lab play --runs N` at full speed, as a user runs it.

    python bench/bench_play.py [--runs N] [--seed S] [--repeat K] [--baseline B] [--profile]

Each repetition is a fresh process running the command line on a fresh data
folder, so the figure holds everything: the runs on the simulated table, the
records (a commit per run), the e-mails, the simulator's estimate and
the exact chance beside them. A batch of one run is timed beside it, and the
difference, spread over the other runs, is the time of one run.

--baseline times another build in turns with this one (alternating, so that
both see the same load): a Python interpreter of another environment, or a
folder holding another `zarvell_lab` package, put first on PYTHONPATH for this
interpreter. Both must leave the same records, curves and e-mails (the columns
both have), and the speed-up is printed. Times are medians of the repetitions.
--profile prints the hottest functions of one in-process batch instead.
"""

import argparse
import contextlib
import cProfile
import io
import mailbox
import os
import pstats
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field
from pathlib import Path

from timing import machine


@dataclass
class Build:
    name: str
    python: str
    env: dict
    batch: list = field(default_factory=list)  # seconds of each batch of N runs
    single: list = field(default_factory=list)  # seconds of each batch of one run
    kept: dict = field(default_factory=dict)

    def per_runs(self, runs: int) -> list[float]:
        """Each repetition's time per run: its batch less its batch of one, over the other runs."""
        return sorted((b - s) / (runs - 1) for b, s in zip(self.batch, self.single))

    def per_run(self, runs: int) -> float:
        """The median of the repetitions' time per run."""
        return statistics.median(self.per_runs(runs))


def builds(baseline: str | None) -> list[Build]:
    this = Build("this build", sys.executable, dict(os.environ))
    if baseline is None:
        return [this]
    if os.path.isdir(baseline):
        folder = os.path.abspath(baseline)
        env = dict(os.environ, PYTHONPATH=os.pathsep.join(filter(None, [folder, os.environ.get("PYTHONPATH")])))
        return [Build("baseline", sys.executable, env), this]
    return [Build("baseline", baseline, dict(os.environ)), this]


def timed_command(build: Build, runs: int, seed: int) -> tuple[float, dict]:
    """The command's time, and what it left: its records and e-mails (see `kept`)."""
    with tempfile.TemporaryDirectory() as data:
        start = time.perf_counter()
        done = subprocess.run(
            [build.python, "-m", "zarvell_lab.cli", "play", "--runs", str(runs), "--seed", str(seed),
             "--no-progress", "--data-dir", data],
            capture_output=True, text=True, env=build.env, cwd=data)  # not a source tree's package
        seconds = time.perf_counter() - start
        if done.returncode:
            sys.exit(f"{build.name}: exit {done.returncode}\n{done.stdout}{done.stderr}")
        return seconds, kept(Path(data))


def kept(data: Path) -> dict:
    """The runs' records and the e-mails, without what differs from writing to writing (the
    real time, the message ids, the database's row ids, and the table's time, which starts
    at the real time)."""
    with contextlib.closing(sqlite3.connect(data / "records.sqlite3")) as conn:
        conn.row_factory = sqlite3.Row
        runs = [dict(row) for row in conn.execute("SELECT * FROM runs ORDER BY id")]
        curves = [tuple(row) for row in conn.execute("SELECT field, values_json FROM curve_lists ORDER BY id")]
    for run in runs:
        for real in ("id", "batch_id", "saved_at", "real_seconds", "clock_start"):
            run.pop(real, None)
    mails = [sorted((k, v) for k, v in m.items() if k not in ("Date", "Message-ID", "X-Zarvell-Table-Time")) + [m.get_payload()]
             for m in mailbox.mbox(next((data / "outbox").glob("*.mbox")))]
    return dict(runs=runs, curves=curves, mails=mails)


def same_records(a: dict, b: dict) -> bool:
    """Whether two builds recorded and mailed the same runs; the columns one of them lacks
    (added since, or gone) are left out."""
    common = set(a["runs"][0]) & set(b["runs"][0])
    runs = [[{k: run[k] for k in common} for run in build["runs"]] for build in (a, b)]
    return runs[0] == runs[1] and a["curves"] == b["curves"] and a["mails"] == b["mails"]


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

    print(machine())
    timed = builds(args.baseline)
    for _ in range(args.repeat):
        for build in timed:
            seconds, build.kept = timed_command(build, args.runs, args.seed)
            build.batch.append(seconds)
            build.single.append(timed_command(build, 1, args.seed)[0])
    for build in timed:
        median = statistics.median(build.batch)
        print(f"{build.name}: play --runs {args.runs} --seed {args.seed}: median {median:.2f} s of {args.repeat} "
              f"(best {min(build.batch):.2f} s); one run {1000 * build.per_run(args.runs):.2f} ms "
              f"({1000 * build.per_runs(args.runs)[0]:.2f}-{1000 * build.per_runs(args.runs)[-1]:.2f}) "
              f"beside the {statistics.median(build.single):.2f} s of a batch of one")
    if len(timed) == 2:
        baseline, this = timed
        print(f"speed-up: {baseline.per_run(args.runs) / this.per_run(args.runs):.2f}x a run, "
              f"{statistics.median(baseline.batch) / statistics.median(this.batch):.2f}x the whole command")
        if not same_records(baseline.kept, this.kept):
            print("the builds recorded or mailed different runs")
            return 1
        print(f"the same {len(this.kept['runs'])} records, curves and e-mails")
    return 0


if __name__ == "__main__":
    sys.exit(main())
