#!/usr/bin/env bash
# Runs one Windows program under this build's Wine prefix (as wine-run.sh does) and checks how it ended: its exit
# code, and texts in its standard output or standard error streams (Wine's debug channels, as WINEDEBUG asks,
# write to the latter). A test of what only Wine's own output shows.
#   run-expect.sh --state DIR --exit N [--stdout TEXT]... [--stderr TEXT]... -- PROGRAM [ARGS...]
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
state=""; want_exit=""; outs=(); errs=()
while [ $# -gt 0 ]; do
  case "$1" in
    --state) state="$2"; shift 2 ;;
    --exit) want_exit="$2"; shift 2 ;;
    --stdout) outs+=("$2"); shift 2 ;;
    --stderr) errs+=("$2"); shift 2 ;;
    --) shift; break ;;
    *) echo "run-expect.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
[ -n "$state" ] && [ -n "$want_exit" ] && [ $# -gt 0 ] || { echo "run-expect.sh: --state, --exit and a program" >&2; exit 2; }
out="$(mktemp "${TMPDIR:-/tmp}/run-expect.XXXXXX")" || exit 1
err="$(mktemp "${TMPDIR:-/tmp}/run-expect.XXXXXX")" || { rm -f "$out"; exit 1; }
trap 'rm -f "$out" "$err"' EXIT
"$here/wine-run.sh" --state "$state" "$@" >"$out" 2>"$err"
rc=$?
failed=0
if [ "$rc" != "$want_exit" ]; then echo "exit code $rc, expected $want_exit" >&2; failed=1; fi
for t in "${outs[@]+"${outs[@]}"}"; do
  grep -q -F -- "$t" "$out" || { echo "not in the standard output: $t" >&2; failed=1; }
done
for t in "${errs[@]+"${errs[@]}"}"; do
  grep -q -F -- "$t" "$err" || { echo "not in the standard error: $t" >&2; failed=1; }
done
if [ "$failed" != 0 ]; then
  echo "--- standard output" >&2; cat "$out" >&2
  echo "--- standard error" >&2; cat "$err" >&2
  exit 1
fi
echo "exit code $rc as expected"
