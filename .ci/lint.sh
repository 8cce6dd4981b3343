#!/usr/bin/env bash
# clang-tidy over every translation unit of the CMake build, with the
# checks of .clang-tidy; any finding in our own sources or headers fails.
set -euo pipefail
cd "$(dirname "$0")/.."
VENV=${LINT_VENV:-.venv-lint}
BUILD=build/lint

# clang-tidy 14 cannot parse libstdc++ 12's <source_location>; 15 and later can.
find_tidy() {
  for candidate in clang-tidy-19 clang-tidy-18 clang-tidy-17 clang-tidy-16 clang-tidy-15 clang-tidy; do
    command -v "$candidate" > /dev/null || continue
    major=$("$candidate" --version | sed -n 's/.*version \([0-9]*\).*/\1/p' | head -n 1)
    if [ "${major:-0}" -ge 15 ]; then echo "$candidate"; return; fi
  done
}
tidy=$(find_tidy)
if [ -z "$tidy" ] && [ "$(id -u)" = 0 ] && command -v apt-get > /dev/null; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends clang-tidy-16 > /dev/null
  tidy=$(find_tidy)
fi
[ -n "$tidy" ] || { echo "clang-tidy 15 or later not found" >&2; exit 1; }

make venv VENV="$VENV" > /dev/null
"$VENV/bin/cmake" -S . -B "$BUILD" -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON \
  -DPython_EXECUTABLE="$PWD/$VENV/bin/python" > /dev/null

root=$PWD
"$VENV/bin/python" - "$BUILD/compile_commands.json" "$root" <<'PY' > "$BUILD/sources.txt"
import json, sys
root = sys.argv[2].rstrip("/") + "/"
for entry in json.load(open(sys.argv[1])):
    if entry["file"].startswith(root):
        print(entry["file"])
PY
echo "$tidy on $(wc -l < "$BUILD/sources.txt") files"
xargs -P "$(nproc)" -n 1 "$tidy" -p "$BUILD" --quiet \
  --header-filter="^$root/(boundary|strategy|installer|rules|zarvell_lab)/" < "$BUILD/sources.txt"
