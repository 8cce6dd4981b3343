#!/usr/bin/env bash
# Builds the extension modules with AddressSanitizer and UndefinedBehaviorSanitizer
# into a venv of their own and runs the whole test suite against that build.
# Any sanitizer report, in the test process or in a child interpreter, fails.
# Arguments are passed on to pytest.
set -euo pipefail
cd "$(dirname "$0")/.."
VENV=${SANITIZE_VENV:-.venv-asan}
CXX=${CXX:-c++}

ZARVELL_SANITIZE=ON make install VENV="$VENV"

reports=$(mktemp -d)
shims=$(mktemp -d)
trap 'rm -rf "$reports" "$shims"' EXIT

# The interpreter is not built with ASan, so the runtime has to be preloaded;
# libstdc++ must be loaded at start-up too, or ASan cannot intercept C++ throws
# raised later from our modules.
preload="$("$CXX" -print-file-name=libasan.so) $("$CXX" -print-file-name=libstdc++.so)"

# Non-Python programs the tests start (the browser and its driver) run without the preload.
for program in chromium chromium-browser chromedriver; do
  real=$(command -v "$program" || true)
  [ -n "$real" ] || continue
  printf '#!/bin/sh\nunset LD_PRELOAD\nexec %s "$@"\n' "$real" > "$shims/$program"
  chmod +x "$shims/$program"
done

# Leak detection stays off: the interpreter keeps its own objects at exit.
# Memory and reference stability of our functions is tested in tests/hardening.
status=0
env PATH="$shims:$PATH" LD_PRELOAD="$preload" PYTHONMALLOC=malloc \
  ASAN_OPTIONS="detect_leaks=0:halt_on_error=1:log_path=$reports/asan" \
  UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$reports/ubsan" \
  "$VENV/bin/python" -m pytest -p no:cacheprovider "$@" || status=$?

if compgen -G "$reports/*" > /dev/null; then
  echo "sanitizer reports:" >&2
  cat "$reports"/* >&2
  exit 1
fi
exit "$status"
