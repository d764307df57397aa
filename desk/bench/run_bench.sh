#!/usr/bin/env bash
# Runs the desktop benchmark under Wine (Xvfb) for a build: desk/bench/run_bench.sh BUILD [N ...]
set -euo pipefail
here="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:?usage: run_bench.sh BUILD [N ...]}" && pwd)"; shift
"$here/tools/wine/harness.sh" --state "$build/wine" start >/dev/null
. "$here/tools/wine/wine-env.sh" "$build/wine"
DISPLAY="$(cat "$build/wine/display")"; export DISPLAY
winpath() { echo "Z:$(echo "$1" | sed 's#/#\\#g')"; }
"$WINE64" "$(winpath "$build/desk/desk_bench.exe")" "$(winpath "$build/bin/tessarine.exe")" \
  "$(winpath "$build/desk/desk_bench_floor.exe")" "$@" 2>/dev/null
