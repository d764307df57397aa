#!/usr/bin/env bash
# Runs the end-to-end test of the installer and the remover in a fresh Wine prefix of its own, on a private Xvfb.
#   run-e2e.sh --state DIR --tests setup_e2e_tests.exe --helper setup_e2e_helper.exe --urls FILE [gtest options]
# In that prefix web pages open with the helper's recorder (HKLM\Software\Classes\http(s)\shell\open\command, which
# Wine reads for HKCR), which appends each address to FILE, so no browser starts.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
state=""; tests=""; helper=""; urls=""
while [ $# -gt 0 ]; do
  case "$1" in
    --state) state="$2"; shift 2 ;;
    --tests) tests="$2"; shift 2 ;;
    --helper) helper="$2"; shift 2 ;;
    --urls) urls="$2"; shift 2 ;;
    *) break ;;
  esac
done
[ -n "$state" ] && [ -f "$tests" ] && [ -f "$helper" ] && [ -n "$urls" ] \
  || { echo "run-e2e.sh: --state, --tests, --helper and --urls are required" >&2; exit 2; }

harness=("$root/tools/wine/harness.sh" --state "$state")
"${harness[@]}" stop >/dev/null 2>&1
rm -rf "$state"
mkdir -p "$state"
env -u DISPLAY "${harness[@]}" start || exit 1
trap '"${harness[@]}" stop >/dev/null 2>&1' EXIT
. "$root/tools/wine/wine-env.sh" "$state"
DISPLAY="$(cat "$state/display")"; export DISPLAY

winpath() { echo "Z:$(echo "$1" | sed 's#/#\\#g')"; }
regpath() { winpath "$1" | sed 's#\\#\\\\#g'; }
command="\\\"$(regpath "$helper")\\\" record \\\"$(regpath "$urls")\\\" \\\"%1\\\""
reg="$state/url-recorder.reg"
{
  echo 'REGEDIT4'
  for scheme in http https; do
    echo
    echo "[HKEY_LOCAL_MACHINE\\Software\\Classes\\$scheme\\shell\\open\\command]"
    echo "@=\"$command\""
  done
} > "$reg"
"$WINE64" regedit /S "$(winpath "$reg")" </dev/null >/dev/null 2>&1 || { echo "run-e2e.sh: regedit failed" >&2; exit 1; }
rm -f "$urls"

"$root/tools/wine/wine-run.sh" --state "$state" "$tests" "$@"
