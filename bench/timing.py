"""What the benchmarks share: the best of N timings, their --repeat option and
the line that names the machine the figures were taken on."""

import argparse
import platform
import time


def best_of(repeat: int, work, before=lambda: None) -> tuple[float, object]:
    """The fewest seconds `work()` took in `repeat` tries, `before()` run untimed ahead of each,
    and what `work()` returned the last time."""
    best, result = float("inf"), None
    for _ in range(repeat):
        before()
        start = time.perf_counter()
        result = work()
        best = min(best, time.perf_counter() - start)
    return best, result


def best_time(repeat: int, work, before=lambda: None) -> float:
    """The fewest seconds `work()` took in `repeat` tries."""
    return best_of(repeat, work, before)[0]


def repeat_parser(doc: str) -> argparse.ArgumentParser:
    """The options of a benchmark whose figures are each the best of --repeat tries."""
    parser = argparse.ArgumentParser(description=doc.splitlines()[0])
    parser.add_argument("--repeat", type=int, default=5, help="times per figure; the best counts (default: 5)")
    return parser


def machine() -> str:
    """The interpreter and the processor."""
    return (f"{platform.python_implementation()} {platform.python_version()} on {platform.machine()}, "
            f"{platform.processor() or platform.system()}")
