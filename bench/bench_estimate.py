"""Times one estimate (10000 simulated runs) side by side with the floor of
the calls any implementation must make and with the plain Python reading.

    python bench/bench_estimate.py [--repeat N] [--seed S]

Each case runs with the host `Corvane` as a module and as a plain object
(a SimpleNamespace), whose attribute look-up takes another way.

The floor makes exactly the random.choice and fibonacci calls of the same
estimate (counted beforehand), from C-level loops, with nothing else around
them: all draws, then all multiplier requests. A second floor makes them in
the order the runs make them (operator.call over both sequences), which
keeps neither call path hot in the processor's caches for long. The module's ordinary path is measured with random.Random.choice running an
equal copy of its own code: the module then no longer takes it for the
standard one and calls it, at the very cost of the original.
"""

import argparse
import collections
import contextlib
import io
import itertools
import operator
import os
import platform
import random
import sys
import time
import types

# The plain reading of the rules is the tests' oracle and lives beside them.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "tests"))
from support import plain_rules as rules  # noqa: E402

FIBONACCI = [1, 1]
while len(FIBONACCI) < 400:
    FIBONACCI.append(FIBONACCI[-1] + FIBONACCI[-2])


def fibonacci(step):
    return FIBONACCI[step]


def host_module():
    host = types.ModuleType("Corvane")
    host.fibonacci = fibonacci
    return host


HOSTS = {
    "module host": host_module,
    "SimpleNamespace host": lambda: types.SimpleNamespace(fibonacci=fibonacci),
}


sys.modules.setdefault("Corvane", host_module())
sys.modules.setdefault("Plotvane", types.ModuleType("Plotvane"))
import Zarvell  # noqa: E402

CASES = {
    "int amounts": (1, 500, 100, 300),
    "float amounts": (0.5, 250.0, 50.0, 150.0),
    "small int amounts": (1, 100, 10, 50),
    "int amounts, base unit 2": (2, 500, 100, 300),
    # Ints and floats in one run: the balance turns float at the first
    # fractional stake, the bounds stay ints.
    "float base unit, int amounts": (0.5, 250, 40, 120),
    "int base unit, float balance": (1, 100.0, 10, 50),
    "float base unit and goal, int balance and loss": (2.5, 500, 100.0, 300),
}


def machine():
    model = platform.processor() or "?"
    with contextlib.suppress(OSError), open("/proc/cpuinfo") as cpuinfo:
        for line in cpuinfo:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    return f"{model}, {os.cpu_count()} CPUs, Python {platform.python_version()}"


def calls_of_one_estimate(amounts, seed):
    """The draws and multiplier steps of one estimate, the order of all its
    calls (True for a draw), its result and the generator's state after it."""
    steps = []
    order = []

    def counted_fibonacci(step):
        steps.append(step)
        order.append(False)
        return FIBONACCI[step]

    def counted_choice(seq):
        order.append(True)
        return random.choice(seq)

    rules.Corvane = types.SimpleNamespace(fibonacci=counted_fibonacci)
    rules.random = types.SimpleNamespace(choice=counted_choice)
    random.seed(seed)
    result = rules.percentage(*amounts)
    return order.count(True), steps, order, result, random.getstate()


def best_times(repeat, seed, bodies):
    """The best processor time of each body (steadier than wall time on a
    shared machine), the bodies taking turns so that a busy moment of the
    machine does not fall on one of them only."""
    best = dict.fromkeys(bodies, float("inf"))
    for _ in range(repeat):
        for label, body in bodies.items():
            random.seed(seed)
            start = time.process_time()
            body()
            best[label] = min(best[label], time.process_time() - start)
    return best


@contextlib.contextmanager
def ordinary_draws():
    choice = random.Random.choice
    code = choice.__code__
    choice.__code__ = code.replace()
    try:
        yield
    finally:
        choice.__code__ = code


def module_estimate(amounts):
    with contextlib.redirect_stdout(io.StringIO()):
        return Zarvell.Zarvell_Percentage(*amounts)


def bench_case(name, amounts, make_host, repeat, seed):
    draws, steps, order, expected, expected_state = calls_of_one_estimate(amounts, seed)
    rules.Corvane = Zarvell.Corvane = make_host()
    rules.random = Zarvell.random = random

    # The module must reproduce the plain reading exactly on both paths.
    for path in (contextlib.nullcontext, ordinary_draws):
        with path():
            random.seed(seed)
            got = module_estimate(amounts)
        if got != expected or random.getstate() != expected_state:
            sys.exit(f"{name}: the module disagrees with the plain reading ({got} != {expected})")

    wheel = range(37)
    choice = random.choice
    host_fibonacci = Zarvell.Corvane.fibonacci

    def floor():
        collections.deque(map(choice, itertools.repeat(wheel, draws)), maxlen=0)
        collections.deque(map(host_fibonacci, steps), maxlen=0)

    # The same calls in the order a run makes them, still from a C-level loop.
    step_values = iter(steps)
    functions = [choice if draw else host_fibonacci for draw in order]
    arguments = [wheel if draw else next(step_values) for draw in order]

    def floor_in_run_order():
        collections.deque(map(operator.call, functions, arguments), maxlen=0)

    def ordinary():
        with ordinary_draws():
            module_estimate(amounts)

    timings = best_times(repeat, seed, {
        "floor of literal calls": floor,
        "floor, calls in run order": floor_in_run_order,
        "Zarvell_Percentage": lambda: module_estimate(amounts),
        "Zarvell_Percentage, ordinary draws": ordinary,
        "plain Python reading": lambda: rules.percentage(*amounts),
    })
    floor_time = timings["floor of literal calls"]
    plain_time = timings["plain Python reading"]
    print(f"\n{name} {amounts}: {expected}% | {draws} draws, {len(steps)} multiplier requests"
          f" ({draws / 10000:.1f} spins per run)")
    print(f"  {'':36} {'cpu time':>9} {'a spin':>8} {'/ floor':>8} {'plain /':>8}")
    for label, seconds in timings.items():
        print(f"  {label:36} {seconds * 1e3:7.1f}ms {seconds / draws * 1e9:6.1f}ns"
              f" {seconds / floor_time:7.3f}x {plain_time / seconds:7.2f}x")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeat", type=int, default=7)
    parser.add_argument("--seed", type=int, default=20240607)
    options = parser.parse_args()
    print(machine())
    saved = random.getstate()
    try:
        for host, make_host in HOSTS.items():
            for name, amounts in CASES.items():
                bench_case(f"{name}, {host}", amounts, make_host, options.repeat, options.seed)
    finally:
        random.setstate(saved)


if __name__ == "__main__":
    main()
