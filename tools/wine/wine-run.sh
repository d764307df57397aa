#!/usr/bin/env bash
# Runs one Windows program under this build's Wine prefix (ctest's cross-compiling emulator).
#   wine-run.sh --state DIR PROGRAM.exe [ARGS...]
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
[ "${1:-}" = "--state" ] || { echo "wine-run.sh: --state DIR first" >&2; exit 2; }
state="$2"; shift 2
. "$here/wine-env.sh" "$state"
S="$TESSARINE_WINE_STATE"
if ! { [ -f "$S/server.pid" ] && kill -0 "$(cat "$S/server.pid")" 2>/dev/null && [ -f "$S/display" ]; }; then
  "$here/harness.sh" --state "$S" start >&2 || exit 1
fi
export DISPLAY="$(cat "$S/display")"
# The program's output goes to files that are printed once it has ended: a process it started on demand (Wine's
# desktop process, explorer.exe /desktop, lives on after the test) inherits its output handles, and ctest would wait
# for the end of a pipe that such a process holds open.
out="$(mktemp "${TMPDIR:-/tmp}/wine-run.XXXXXX")" || exit 1
err="$(mktemp "${TMPDIR:-/tmp}/wine-run.XXXXXX")" || { rm -f "$out"; exit 1; }
trace="$(mktemp "${TMPDIR:-/tmp}/wine-run.XXXXXX")" || { rm -f "$out" "$err"; exit 1; }
trap 'rm -f "$out" "$err" "$trace"' EXIT
# The test programs write a short trace of their own there (see testing/test_main.cpp).
export TESSARINE_TEST_TRACE="Z:$(echo "$trace" | sed 's#/#\\#g')"
# Wine's own errors of the program run here are shown: a program that dies before its main has then said why.
# The processes it starts keep the caller's setting (testing/test_main.cpp hands it on).
export TESSARINE_CHILD_WINEDEBUG="$WINEDEBUG"
WINEDEBUG="$WINEDEBUG,err+all" "$WINE64" "$@" </dev/null >"$out" 2>"$err"
rc=$?
# Wine writes CRLF line ends; ctest parses the test list line by line.
tr -d '\r' <"$out"
cat "$err" >&2
# A program that failed without printing anything (a crash ends with its exception code): say so in the log.
if [ $rc -ne 0 ] && [ ! -s "$out" ]; then
  echo "wine-run.sh: $* ended with exit code $rc and no output; its trace:" >&2
  sed 's/^/  /' "$trace" >&2
fi
exit $rc
