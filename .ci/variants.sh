#!/usr/bin/env bash
# The test suite against two more builds, each in a venv and build folder of
# its own: with the standard C++ forms of the wide arithmetic forced on (what
# compilers without the builtins get), and with clang++ instead of g++. The
# slow packaging tests stay with the main run: they test the packaging.
# Arguments are passed on to pytest.
set -euo pipefail
cd "$(dirname "$0")/.."

# clang 14 cannot compile libstdc++ 12's <source_location>; 15 and later can.
find_clang() {
  for candidate in clang++-19 clang++-18 clang++-17 clang++-16 clang++-15 clang++; do
    command -v "$candidate" > /dev/null || continue
    major=$("$candidate" --version | sed -n 's/.*version \([0-9]*\).*/\1/p' | head -n 1)
    if [ "${major:-0}" -ge 15 ]; then echo "$candidate"; return; fi
  done
}
clang=$(find_clang)
if [ -z "$clang" ] && [ "$(id -u)" = 0 ] && command -v apt-get > /dev/null; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends clang-16 > /dev/null
  clang=$(find_clang)
fi
[ -n "$clang" ] || { echo "clang++ 15 or later not found" >&2; exit 1; }

pytest_args="-m 'not slow' -p no:cacheprovider $*"
echo "== the suite with ZARVELL_PORTABLE_ARITH=ON"
ZARVELL_PORTABLE_ARITH=ON make test VENV=.venv-portable PYTEST_ARGS="$pytest_args"
echo "== the suite built with $clang"
CXX=$clang make test VENV=.venv-clang PYTEST_ARGS="$pytest_args"
