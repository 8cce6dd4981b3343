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
    "long chain": "_exact.analyse(0.01, 1000, 200, 500, (2).__pow__, 100000, 5000000)",
    "large cycle": "_exact.analyse(1, 600, 300, 600, (1).__pow__, 100000, 5000000)",
    "live chain": "_exact.analyse_live(0.01, 1000, 200, 500, (2).__pow__, 'French Roulette Taable', None, None, "
                  "'reference', 100000, 5000000)",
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
