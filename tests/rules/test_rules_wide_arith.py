"""The wide arithmetic, in the compiler's form and in the standard C++ form
that other compilers get, against the interpreter's exact arithmetic."""
import math
import os
import random
import shlex
import struct
import subprocess
import sys
from array import array
from itertools import product
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]
PROBE = Path(__file__).with_name("wide_arith_probe.cpp")
INT64 = 2 ** 63
EDGES = [0, 1, -1, 2, -2, 3, 2 ** 31, -2 ** 31, 2 ** 32, -2 ** 32, 3037000499, 3037000500, -3037000500,
         2 ** 62, -2 ** 62, INT64 - 1, -INT64, -INT64 + 1, 2 ** 53 + 1, 0x5555555555555555]


@pytest.fixture(scope="module", params=["compiler's", "standard C++"])
def probe(request, tmp_path_factory):
    """The probe built with the compiler of the modules, in one of the two forms."""
    if sys.platform == "win32":
        pytest.skip("the probe is built with a GCC-style command line; MSVC builds its form into the modules")
    binary = tmp_path_factory.mktemp("probe") / "probe"
    defines = ["-DZARVELL_PORTABLE_ARITH"] if request.param == "standard C++" else []
    compiler = shlex.split(os.environ.get("CXX") or "c++")
    subprocess.run([*compiler, "-std=c++20", "-O2", "-Wall", "-Wextra", "-Wpedantic", "-Werror", *defines,
                    f"-I{ROOT}", str(PROBE), "-o", str(binary)], check=True, capture_output=True)

    def run(mode, values=b""):
        return subprocess.run([binary, mode], input=values, capture_output=True, check=True).stdout

    run.form = request.param
    return run


def test_the_form_asked_for_is_the_form_built(probe):
    # GCC and Clang have builtins; only the forced build may take the standard path.
    expected = "portable" if probe.form == "standard C++" else "builtin"
    assert probe("path").decode().strip() == expected


def random_ints(rng, count, signed):
    """Integers of every bit length, of both signs when `signed`."""
    if not signed:
        return [rng.getrandbits(rng.randint(1, 64)) for _ in range(count)]
    magnitudes = (rng.getrandbits(rng.randint(1, 63)) for _ in range(count))
    return [-m - 1 if rng.random() < 0.5 else m for m in magnitudes]


def test_overflow_checks_match_exact_integers(probe):
    rng = random.Random(7)
    pairs = list(product(EDGES + [-x for x in EDGES if -INT64 <= -x < INT64], repeat=2))
    pairs += zip(random_ints(rng, 50_000, True), random_ints(rng, 50_000, True))
    out = array("q", probe("overflow", array("q", [v for pair in pairs for v in pair]).tobytes()))
    got = [tuple(out[i:i + 6]) for i in range(0, len(out), 6)]

    def exact(value):
        return (value + INT64) % 2 ** 64 - INT64, int(not -INT64 <= value < INT64)

    expected = [(*exact(a * b), *exact(a + b), *exact(a - b)) for a, b in pairs]
    assert got == expected


def test_wide_multiply_matches_exact_integers(probe):
    rng = random.Random(11)
    unsigned = [x % 2 ** 64 for x in EDGES]
    pairs = list(product(unsigned, repeat=2)) + list(zip(random_ints(rng, 20_000, False),
                                                         random_ints(rng, 20_000, False)))
    out = array("Q", probe("mul_wide", array("Q", [v for pair in pairs for v in pair]).tobytes()))
    assert [tuple(out[i:i + 2]) for i in range(0, len(out), 2)] == [divmod(a * b, 2 ** 64) for a, b in pairs]


def test_128_bit_operations_match_exact_integers(probe):
    rng = random.Random(17)
    wide = [rng.getrandbits(rng.randint(1, 128)) for _ in range(20_000)] + [0, 1, 2 ** 64 - 1, 2 ** 64, 2 ** 128 - 1]
    divisors = (1, 3, 10, 100, 2 ** 32 - 1)
    cases = [(x, rng.choice(wide), rng.randrange(128), rng.choice(divisors) if rng.random() < 0.5
              else rng.randrange(1, 2 ** 32)) for x in wide]
    cases += [(x, x, count, 100) for x, count in zip(wide[:128], range(128))]
    raw = [v for x, y, count, divisor in cases for v in (*divmod(x, 2 ** 64), *divmod(y, 2 ** 64), count, divisor)]
    out = array("Q", probe("u128", array("Q", raw).tobytes()))
    got = [tuple(out[i:i + 14]) for i in range(0, len(out), 14)]
    mask = 2 ** 128 - 1
    results = [((x << c) & mask, x >> c, x & y, (x - y) & mask, x // d, x % d, x < y, x == y)
               for x, y, c, d in cases]
    expected = [(*(half for r in wide_results for half in divmod(r, 2 ** 64)), int(less), int(equal))
                for *wide_results, less, equal in results]
    assert got == expected


def test_rounding_matches_round_where_it_needs_128_bits(probe):
    # From 2^53 hundredths up to 2^52 the quotient by 100 is wider than 64 bits.
    rng = random.Random(13)
    values = [math.ldexp(1 + rng.random(), rng.randint(46, 51)) * rng.choice((1, -1)) for _ in range(100_000)]
    values += [math.ldexp(rng.getrandbits(53) | 1, e - 53) for e in range(47, 53) for _ in range(1000)]
    values += [struct.unpack("<d", struct.pack("<Q", rng.getrandbits(64)))[0] for _ in range(20_000)]
    values = [x for x in values if not math.isnan(x)]
    got = probe("round2", array("d", values).tobytes())
    assert got == array("d", (round(x, 2) for x in values)).tobytes()
