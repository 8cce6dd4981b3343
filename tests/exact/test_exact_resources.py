"""The exact analysis under the limits of the process: memory that runs
out, Ctrl-C, and other threads, each case in a fresh interpreter."""
import os
import subprocess
import sys
import textwrap

import pytest

UNDER_ASAN = "libasan" in os.environ.get("LD_PRELOAD", "")


def run(code, timeout=120):
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True,
                          timeout=timeout)


ANALYSES = {
    "long chain": "_exact.analyse(0.01, 1000, 200, 500, (2).__pow__, 100000, 5000000, None)",
    "large cycle": "_exact.analyse(1, 600, 300, 600, (1).__pow__, 100000, 5000000, None)",
    "live chain": "_exact.analyse_live(0.01, 1000, 200, 500, (2).__pow__, 'French Roulette Taable', None, None, "
                  "'reference', 100000, 5000000, None, None)",
}


@pytest.mark.skipif(UNDER_ASAN, reason="AddressSanitizer reserves more address space than the limit leaves")
@pytest.mark.parametrize("call", list(ANALYSES.values()), ids=list(ANALYSES))
def test_memory_that_runs_out_is_memory_error(call):
    # Limits that leave room for less and less of the analysis, so that
    # memory runs out in different phases: each time the analysis ends
    # with MemoryError, or whole, and then runs whole with the room back.
    result = run(f"""
        import resource
        from zarvell_lab import _exact

        whole = {call}
        outcomes = []
        for room in (96, 64, 48, 32, 16, 8):
            with open("/proc/self/statm") as statm:
                used = int(statm.read().split()[0]) * resource.getpagesize()
            resource.setrlimit(resource.RLIMIT_AS, (used + room * 2 ** 20, resource.RLIM_INFINITY))
            try:
                outcomes.append("whole" if {call} == whole else "different")
            except MemoryError:
                outcomes.append("MemoryError")
            finally:
                resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
        outcomes.append("whole" if {call} == whole else "different")
        print(*outcomes)
    """)
    assert result.returncode == 0, result.stderr
    outcomes = result.stdout.split()
    assert set(outcomes) <= {"whole", "MemoryError"} and outcomes[-2:] == ["MemoryError", "whole"], outcomes


# Who sends Ctrl-C `delay` seconds on: a timer thread of the process, or
# another process, which counts its delay from once it has started. Each
# binds `sender`, and the second statement waits until it has sent.
SENDERS = {
    "timer thread": ("sender = threading.Timer(delay, os.kill, (os.getpid(), signal.SIGINT)); sender.start()",
                     "sender.join()"),
    "other process": ("sender = subprocess.Popen([sys.executable, '-c', 'import os, signal, sys, time; print(flush=True); "
                      "time.sleep(float(sys.argv[1])); os.kill(int(sys.argv[2]), signal.SIGINT)', str(delay), "
                      "str(os.getpid())], stdout=subprocess.PIPE); sender.stdout.readline()",
                      "sender.wait()"),
}


@pytest.mark.parametrize("sender", list(SENDERS.values()), ids=list(SENDERS))
@pytest.mark.parametrize("call", list(ANALYSES.values()), ids=list(ANALYSES))
def test_ctrl_c_ends_a_long_analysis_in_every_phase(call, sender):
    # Ctrl-C at a tenth, three tenths and a half of the analysis' own
    # time, so in different phases: each time the KeyboardInterrupt comes
    # from inside the analysis, not after it returned. The time is the
    # quickest run seen; on a loaded machine a run can be quicker than the
    # ones measured before it, and a Ctrl-C then comes after it ended, so
    # a phase is tried again after one more run measured (at most three
    # times): a phase that misses Ctrl-C misses it every time.
    start, wait = sender
    result = run(f"""
        import os, signal, subprocess, sys, threading, time, traceback
        from zarvell_lab import _exact

        def measured():
            start = time.perf_counter()
            {call}
            return time.perf_counter() - start

        def interrupted_in(delay):
            # The function the Ctrl-C came out of, or "finished".
            {start}
            try:
                try:
                    {call}
                except KeyboardInterrupt as interrupt:
                    return traceback.extract_tb(interrupt.__traceback__)[-1].name
                # The Ctrl-C still to come must not end this process nor
                # fall into the next try: it is waited for.
                {wait}
                deadline = time.monotonic() + 60
                while time.monotonic() < deadline:
                    time.sleep(0.001)
                return "lost"
            except KeyboardInterrupt:
                return "finished"

        took = min(measured() for _ in range(3))  # the quickest, as a warm analysis runs
        for part in (0.1, 0.3, 0.55):
            for attempt in range(3):
                if attempt:
                    took = min(took, measured())
                where = interrupted_in(took * part)
                if where == "zarvell_lab.{call.split("(")[0]}":
                    break
            print(where)
    """)
    assert result.returncode == 0, result.stderr
    entry = "zarvell_lab." + call.split("(")[0]
    assert result.stdout.split() == [entry] * 3


@pytest.mark.parametrize("call", list(ANALYSES.values()), ids=list(ANALYSES))
def test_other_threads_run_while_a_long_analysis_runs(call):
    # With a switch interval far beyond the analysis, a thread gets a turn
    # during it only if the analysis lets go of the GIL; the multipliers are
    # C functions, so no bytecode runs in between.
    result = run(f"""
        import sys, threading, time
        from zarvell_lab import _exact

        sys.setswitchinterval(60)
        ticks = 0
        done = threading.Event()

        def ticker():
            global ticks
            while not done.is_set():
                ticks += 1
                time.sleep(0.0005)

        thread = threading.Thread(target=ticker)
        thread.start()
        time.sleep(0.05)
        before = ticks
        {call}
        during = ticks - before
        done.set()
        thread.join()
        print(during > 0)
    """)
    assert result.returncode == 0, result.stderr
    assert result.stdout.split() == ["True"]


class Cancelled(Exception):
    pass


@pytest.mark.parametrize("call", list(ANALYSES.values()), ids=list(ANALYSES))
def test_a_check_that_raises_ends_a_long_analysis_in_every_phase(call):
    # Cancelled at the check a tenth, three tenths and a half of the way through
    # the checks of a whole analysis, so in different phases: each time the
    # check's error comes out of the native call, and the check is never run
    # again once it raised (the call has ended).
    from zarvell_lab import _exact

    calls, raised, cancel_at = [0], [], [None]

    def check():
        assert not raised, "the analysis went on after its check raised"
        calls[0] += 1
        if calls[0] == cancel_at[0]:
            raised.append(True)
            raise Cancelled

    namespace = dict(_exact=_exact, check=check)
    analyse = call.replace(", None)", ", check)")
    checks = []
    for _ in range(2):
        calls[0] = 0
        whole = eval(analyse, namespace)
        checks.append(calls[0])
    assert whole == eval(call, namespace)  # a check that never raises changes nothing
    assert min(checks) >= 5  # checked all along, not only at the start
    for part in (0.1, 0.3, 0.55):
        calls[0], cancel_at[0] = 0, max(1, int(min(checks) * part))
        raised.clear()
        with pytest.raises(Cancelled) as stopped:
            eval(analyse, namespace)
        assert stopped.traceback[-1].name == "check"
        assert raised == [True]


# Multipliers that stay at 1 and a step limit of a few: one long cycle over
# thousands of step-0 states, which only a sparse factorisation solves.
FACTORISED = {"small": (1, 3000, 2500, 3000, (1).__pow__, 3, 5000000),
              "large": (0.1, 3000, 2500, 3000, (1).__pow__, 6, 5000000)}


def test_a_cancellable_analysis_refuses_a_factorisation_it_could_not_stop():
    # Nothing stops a sparse factorisation once it runs: with a check, one
    # over the bound is refused before it starts; one within it runs between
    # checks; without a check every size is solved as before.
    from zarvell_lab import _exact

    calls = []
    small = _exact.analyse(*FACTORISED["small"], lambda: calls.append(1))
    assert small == _exact.analyse(*FACTORISED["small"], None)
    assert small["largest_cycle"] > 30000
    with pytest.raises(ValueError, match=r"a cycle of \d+ states that only a sparse factorisation solves"):
        _exact.analyse(*FACTORISED["large"], lambda: None)
    assert _exact.analyse(*FACTORISED["large"], None)["largest_cycle"] > 500000
