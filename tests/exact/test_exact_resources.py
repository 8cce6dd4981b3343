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


# Each needs far more than the 24 MB left to it: the first in its state
# list, the second in the factorisation of its one large cycle.
OUT_OF_MEMORY = {
    "long chain": "_exact.analyse(0.01, 1000, 200, 500, (2).__pow__, 100000, 5000000)",
    "large cycle": "_exact.analyse(0.25, 100, 20, 50, (1).__pow__, 100000, 5000000)",
    "live chain": "_exact.analyse_live(0.01, 1000, 200, 500, (2).__pow__, 'French Roulette Taable', None, None, "
                  "'reference', 100000, 5000000)",
}


@pytest.mark.skipif(UNDER_ASAN, reason="AddressSanitizer reserves more address space than the limit leaves")
@pytest.mark.parametrize("call", list(OUT_OF_MEMORY.values()), ids=list(OUT_OF_MEMORY))
def test_memory_that_runs_out_is_memory_error(call):
    result = run(f"""
        import resource
        from zarvell_lab import _exact

        small = _exact.analyse(1, 100, 20, 50, (1).__add__, 100000, 5000000)
        with open("/proc/self/statm") as statm:
            used = int(statm.read().split()[0]) * resource.getpagesize()
        resource.setrlimit(resource.RLIMIT_AS, (used + 24 * 2 ** 20, resource.RLIM_INFINITY))
        try:
            {call}
        except MemoryError:
            print("MemoryError")
        else:
            print("finished")
        # Everything the analysis held is back: the same analysis again, whole.
        print(_exact.analyse(1, 100, 20, 50, (1).__add__, 100000, 5000000) == small)
    """)
    assert result.returncode == 0, result.stderr
    assert result.stdout.split() == ["MemoryError", "True"]
