"""The strategy functions and the exact analysis among other threads, signals
and small stacks, each case in a fresh interpreter: a crash there is a failed
test, not a lost test run."""
import json
import os
import subprocess
import sys
import textwrap

import pytest

TESTS = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SANITIZED = "libasan" in os.environ.get("LD_PRELOAD", "")

PRELUDE = """
import sys, types
for name in ("Corvane", "Plotvane"):
    sys.modules[name] = types.ModuleType(name)
import Zarvell
"""


def run(code, timeout=120, before=""):
    result = subprocess.run([sys.executable, "-c", PRELUDE + before + textwrap.dedent(code)],
                            capture_output=True, text=True, timeout=timeout)
    return result


# A thread that ticks 20 times and then sends Ctrl-C to its own process: it
# can only tick while the call under test lets other threads run.
TICKER = """
import os, signal, threading, time
ticks = []

def ticker():
    for _ in range(20):
        time.sleep(0.005)
        ticks.append(1)
    os.kill(os.getpid(), signal.SIGINT)
"""


# Calls that are still running when the interpreter exits: each multiplier
# request sleeps, so the thread is outside the interpreter most of the time.
BUSY_AT_EXIT = {
    "estimate": "Zarvell.Zarvell_Percentage(1, 100, 10, 50)",
    "search": "Zarvell.Zarvell_Optimal_Base_Unit('c', 't', 'EUR', 100, 10, 50)",
    "exact analysis": "_exact.analyse(1, 100, 10, 50, fibonacci, 100000, 1000000, None)",
    "live exact analysis": "_exact.analyse_live(1, 100, 10, 50, fibonacci, 'French Roulette Taable', None, None, 'reference', 100000, 1000000, None, None)",
}


# The forced unwind leaves the redzones of the frames it pops poisoned, and
# AddressSanitizer's own no-return hook, run at our rethrow, then reports
# its interceptor's stack variable there: a report about the runtime, not
# about our code.
UNDER_ASAN = "libasan" in os.environ.get("LD_PRELOAD", "")


@pytest.mark.skipif(UNDER_ASAN, reason="AddressSanitizer misreports a forced unwind's rethrow")
@pytest.mark.parametrize("call", list(BUSY_AT_EXIT.values()), ids=list(BUSY_AT_EXIT))
def test_interpreter_exit_while_a_daemon_thread_is_inside_a_call(call):
    code = f"""
        import threading, time
        from zarvell_lab import _exact

        def fibonacci(step):
            time.sleep(0.001)
            return 1

        Zarvell.Corvane.fibonacci = fibonacci
        Zarvell.Corvane.get_base_units = lambda casino, table, currency: [1, 2]
        inside = threading.Event()

        def work():
            inside.set()
            {call}

        threading.Thread(target=work, daemon=True).start()
        inside.wait()
        time.sleep(0.05)
        print("leaving", flush=True)
    """
    for _ in range(5):
        result = run(code)
        assert (result.returncode, result.stdout.splitlines()[-1:]) == (0, ["leaving"]), result.stderr


RECURSIVE = {
    "simulator": "Zarvell.Zarvell_Simulator(1, 100, 10, 50)",
    "estimate": "Zarvell.Zarvell_Percentage(1, 100, 10, 50)",
    "search": "Zarvell.Zarvell_Optimal_Base_Unit('c', 't', 'EUR', 100, 10, 50)",
    "exact analysis": "_exact.analyse(1, 100, 10, 50, fibonacci, 1000, 100000, None)",
    "live exact analysis": "_exact.analyse_live(1, 100, 10, 50, fibonacci, 'French Roulette Taable', None, None, 'reference', 1000, 100000, None, None)",
}


@pytest.mark.parametrize("stack", [None, 512 * 1024], ids=["main thread", "512 KB thread"])
@pytest.mark.parametrize("call", list(RECURSIVE.values()), ids=list(RECURSIVE))
def test_a_host_that_recurses_without_end_gets_recursion_error(call, stack):
    result = run(f"""
        import contextlib, io, threading
        from zarvell_lab import _exact

        def fibonacci(step):
            {call}
            return 1

        Zarvell.Corvane.fibonacci = fibonacci
        Zarvell.Corvane.get_base_units = lambda casino, table, currency: [1]
        caught = []

        def work():
            try:
                with contextlib.redirect_stdout(io.StringIO()):
                    {call}
            except RecursionError as error:
                caught.append(str(error))

        if {stack!r} is None:
            work()
        else:
            threading.stack_size({stack!r})
            thread = threading.Thread(target=work)
            thread.start()
            thread.join()
        print(caught)
    """)
    assert result.returncode == 0, result.stderr
    assert "maximum recursion depth exceeded" in result.stdout


PLAIN = {
    "simulator": "Zarvell.Zarvell_Simulator(1, 100, 20, 50)",
    "estimate": "Zarvell.Zarvell_Percentage(1, 100, 20, 50)",
    "search": "Zarvell.Zarvell_Optimal_Base_Unit('c', 't', 'EUR', 100, 20, 50)",
    "exact analysis": "_exact.analyse(1, 100, 20, 50, fibonacci, 1000, 100000, None)",
}


@pytest.mark.parametrize("call", list(PLAIN.values()), ids=list(PLAIN))
def test_a_call_that_nests_in_none_of_ours_runs_on_a_small_thread_stack_or_says_it_is_too_small(call):
    """On the smallest stacks threads get, the call runs; nested below C frames of the host
    until little is left, it says the stack is too small, not that anything recursed."""
    result = run(f"""
        import contextlib, io, json, threading
        from zarvell_lab import _exact

        def fibonacci(step):
            a, b = 1, 1
            for _ in range(step):
                a, b = b, a + b
            return a

        Zarvell.Corvane.fibonacci = fibonacci
        Zarvell.Corvane.get_base_units = lambda casino, table, currency: [1]
        seen = []

        def nested(depth):
            # Each level passes through a C function of the interpreter, on the C stack.
            if depth:
                return list(map(nested, [depth - 1]))[0]
            with contextlib.redirect_stdout(io.StringIO()):
                return {call}

        def work():
            for depth in range(0, 400, 3):
                try:
                    nested(depth)
                except RecursionError as error:
                    seen.append(str(error))
                    return
                seen.append(depth)

        for size in (32 * 1024, 64 * 1024):
            threading.stack_size(size)
            thread = threading.Thread(target=work)
            thread.start()
            thread.join()
            print(json.dumps([seen[0], seen[-1]]))
            seen.clear()
    """)
    assert result.returncode == 0, result.stderr
    for line in result.stdout.splitlines():
        first, last = json.loads(line)
        assert last.startswith("the thread's stack is too small for "), result.stdout
        assert last.endswith("KiB (threading.stack_size sets it for new threads)")
        # A sanitizer's larger frames may leave too little even at the start.
        assert first == 0 or SANITIZED and first == last


# Calls whose runs never end: with a multiplier of `step`, every stake of
# 1e-9 rounds to 0.00.
ENDLESS = {
    "simulator": "Zarvell.Zarvell_Simulator(1e-9, 100, 10, 50)",
    "estimate": "Zarvell.Zarvell_Percentage(1e-9, 100, 10, 50)",
    "search": "Zarvell.Zarvell_Optimal_Base_Unit('c', 't', 'EUR', 100, 10, 50)",
}


@pytest.mark.parametrize("call", list(ENDLESS.values()), ids=list(ENDLESS))
def test_ctrl_c_ends_an_endless_call_after_whole_spins_while_other_threads_run(call):
    # The host's multiplier is C code (a warm cache) and the spins come from
    # the standard generator, so no bytecode runs during the call: only the
    # call itself can let the signal and the ticker thread in. The ticker
    # sends Ctrl-C after its ticks; without the GIL it never would.
    result = run(f"""
        import contextlib, functools, io, json, random, threading, traceback
        sys.path.insert(0, {TESTS!r})
        from support import plain_rules

        fibonacci = functools.lru_cache(maxsize=None)(int)
        Zarvell.Corvane.fibonacci = fibonacci
        Zarvell.Corvane.get_base_units = lambda casino, table, currency: [1e-9]

        random.seed(2024)
        threading.Thread(target=ticker).start()
        try:
            with contextlib.redirect_stdout(io.StringIO()):
                {call}
        except KeyboardInterrupt as error:
            entries = [entry.name for entry in traceback.extract_tb(error.__traceback__)]
        else:
            entries = None
        asked = fibonacci.cache_info().hits + fibonacci.cache_info().misses
        interrupted_state = random.getstate()

        # The plain reading of the rules, from the same seed, up to the
        # multiplier request that the call had not made yet.
        class Enough(Exception):
            pass

        class Host:
            count = 0
            def fibonacci(self, step):
                Host.count += 1
                if Host.count > asked:
                    raise Enough
                return step

        replay = random.Random(2024)
        plain_rules.Corvane, plain_rules.random = Host(), replay
        try:
            plain_rules.simulator(1e-9, 100, 10, 50)
        except Enough:
            pass
        print(json.dumps([entries, len(ticks), asked, replay.getstate() == interrupted_state]))
    """, before=TICKER)
    assert result.returncode == 0, result.stderr
    entries, ticks, asked, same_state = json.loads(result.stdout.splitlines()[-1])
    assert entries is not None and any(e.startswith("Zarvell.Zarvell_") for e in entries)
    assert ticks == 20 and asked > 0
    assert same_state  # whole spins only, each with its one draw and its requests


# Analyses of over half a million states, with multipliers 2^step from C
# code, so that no bytecode runs while they build and solve their chains.
LONG_ANALYSES = {
    "exact analysis": "_exact.analyse(0.01, 1000, 200, 500, (2).__pow__, 100000, 5000000, None)",
    "live exact analysis": "_exact.analyse_live(0.01, 1000, 200, 500, (2).__pow__, 'French Roulette Taable', "
                           "None, None, 'reference', 100000, 5000000, None, None)",
}


@pytest.mark.parametrize("call", list(LONG_ANALYSES.values()), ids=list(LONG_ANALYSES))
def test_ctrl_c_ends_a_long_exact_analysis_while_other_threads_run(call):
    # The ticker sends Ctrl-C after its ticks; without the GIL it never would.
    result = run(f"""
        from zarvell_lab import _exact

        threading.Thread(target=ticker).start()
        try:
            {call}
        except KeyboardInterrupt:
            print("interrupted", len(ticks))
        else:
            print("finished", len(ticks))
    """, before=TICKER)
    assert result.returncode == 0, result.stderr
    assert result.stdout.split() == ["interrupted", "20"]
