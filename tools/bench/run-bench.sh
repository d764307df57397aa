#!/usr/bin/env bash
# The benchmark (`make bench`): for N desktop files (1000 and 3000), the time from process start until every icon
# is painted and the peak private memory, of the floor program and of tessarine.exe, and their ratios.
#   tools/bench/run-bench.sh [--build DIR] [--counts "1000 3000"] [--runs R] [--timeout S] [--keep-prefix]
#                            [--no-build] [--programs "floor tessarine"] [--idle S] [--new-files N] [--burst N]
#                            [--room N] [--cache-counts "10000"] [--box-files N] [--box-burst N]
# --build      the build folder (default: build/ of the checkout); it is built first unless --no-build
# --counts     the numbers of desktop files to measure with
# --runs       starts of each program per count; the figures are the medians (default 3)
# --timeout    seconds one start may take before it counts as "did not signal" (default 180)
# --keep-prefix  reuse the benchmark's Wine prefix of an earlier run instead of making a fresh one
# --idle       seconds of the idle figure: one more start per count that stays, and reports the processor time
#              it used over that time once it has been idle 10 s after its signal (default 60; 0: none)
# --new-files  new files of the figure "a file created on the desktop -> painted in its box": one more start per
#              count makes them one after the other after its signal (default 10; 0 with --burst 0: none)
# --burst      files of the figure "files created at once -> all painted", made by the same start (default 100)
# --room       the new files also on a desktop of N files, where the screen has a free cell for each of them (the
#              desktops of --counts keep their shortcuts loose, which fill the screen's cells; default 100; 0: none)
# --cache-counts  desktops on which only the desk cache is timed, after the counts above: its save by a first start
#              and its load by the second starts (default 10000; "": none)
# --box-files, --box-burst  the burst of box_burst.exe: BURST files made at once in the folder of a sorted box of
#              FILES files and on a desktop of --room files (defaults 3000 and 1000; a burst of 0: none)
# --programs   which of floor, floor-fileinfo, floor-shell, tessarine, tessarine-second, tessarine-new,
#              tessarine-idle, box-burst to run
#              (default: all);
#              a quicker look while working on one share (the ratios need the floor in the same run)
#
# Everything runs in a Wine prefix of its own (BUILD/bench/wine), never the developer's one (BUILD/wine), on a
# private Xvfb. Before every start of tessarine its data (application-data folder, registry key) is removed, so
# each start is a first start on that desktop. Results: BUILD/bench/results/ (summary.md, summary.json, one JSON
# file per start) and the table printed at the end.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$root/build"; counts="1000 3000"; runs=3; timeout_s=180; keep_prefix=0; do_build=1
programs="floor floor-fileinfo floor-shell tessarine tessarine-second tessarine-new tessarine-idle box-burst"; idle_s=60
new_files=10; burst=100; room=100; cache_counts="10000"; box_files=3000; box_burst=1000
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="$2"; shift 2 ;;
    --counts) counts="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --timeout) timeout_s="$2"; shift 2 ;;
    --keep-prefix) keep_prefix=1; shift ;;
    --no-build) do_build=0; shift ;;
    --programs) programs="$2"; shift 2 ;;
    --idle) idle_s="$2"; shift 2 ;;
    --new-files) new_files="$2"; shift 2 ;;
    --burst) burst="$2"; shift 2 ;;
    --room) room="$2"; shift 2 ;;
    --cache-counts) cache_counts="$2"; shift 2 ;;
    --box-files) box_files="$2"; shift 2 ;;
    --box-burst) box_burst="$2"; shift 2 ;;
    *) echo "run-bench.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
for v in "$runs" "$timeout_s" "$idle_s" "$new_files" "$burst" "$room" "$box_files" "$box_burst" $counts $cache_counts; do
  case "$v" in ''|*[!0-9]*) echo "run-bench.sh: counts, runs and timeout are whole numbers" >&2; exit 2 ;; esac
done
[ "$runs" -ge 1 ] && [ "$timeout_s" -ge 1 ] || { echo "run-bench.sh: runs and timeout must be at least 1" >&2; exit 2; }

if [ "$do_build" = 1 ]; then
  make -C "$root" --no-print-directory build BUILD="$build" || exit 1
fi
build="$(cd "$build" && pwd)" || exit 1
runner="$build/tools/bench/bench_runner.exe"
floor="$build/tools/bench/floor.exe"
tessarine="$build/bin/tessarine.exe"
for f in "$runner" "$floor" "$tessarine" "$build/tools/standin_shell/standin_shell.exe"; do
  [ -f "$f" ] || { echo "run-bench.sh: $f is missing (build first)" >&2; exit 1; }
done

bench="$build/bench"
mkdir -p "$bench"
# The program as the installer ships it: stripped of its debugging sections (setup/CMakeLists.txt strips the
# payload the same way). Wine reads a whole image whose sections are not page-aligned into private memory, so
# the build's copy with its debugging information would count about 60 MiB that a user's program never has.
shipped="$bench/tessarine.exe"
strip_tool="$(command -v x86_64-w64-mingw32-strip)" || { echo "run-bench.sh: x86_64-w64-mingw32-strip is missing" >&2; exit 1; }
"$strip_tool" -o "$shipped" "$tessarine" || { echo "run-bench.sh: $tessarine could not be stripped" >&2; exit 1; }
state="$bench/wine"
out="$bench/results"
harness=("$root/tools/wine/harness.sh" --state "$state")
if [ "$keep_prefix" = 0 ] && [ -d "$state" ]; then
  "${harness[@]}" stop >/dev/null 2>&1
  rm -rf "$state"
fi
mkdir -p "$state"
rm -rf "$out"; mkdir -p "$out"
log="$out/wine.log"; : > "$log"
# A private display: never the user's screen.
env -u DISPLAY "${harness[@]}" start || exit 1
trap '"${harness[@]}" stop >/dev/null 2>&1' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
. "$root/tools/wine/wine-env.sh" "$state"
DISPLAY="$(cat "$state/display")"; export DISPLAY

winpath() { echo "Z:$(echo "$1" | sed 's#/#\\#g')"; }
users="$WINEPREFIX/drive_c/users"
user="$(ls "$users" | grep -v -i -E '^(public|default)$' | head -n1)"
desk="$users/$user/Desktop"
appdata="$users/$user/AppData/Roaming/Tessarine"
[ -d "$desk" ] || { echo "run-bench.sh: no Desktop folder in $WINEPREFIX" >&2; exit 1; }

# One real shell link made by Wine's shell; the desktop's shortcuts are copies of it.
template="$bench/template.lnk"
rm -f "$template"
js="$bench/make-shortcut.js"
cat > "$js" <<'JS'
var link = new ActiveXObject("WScript.Shell").CreateShortcut(WScript.Arguments(0));
link.TargetPath = WScript.Arguments(1);
link.Save();
JS
timeout 60 "$WINE64" wscript.exe //B "$(winpath "$js")" "$(winpath "$template")" 'C:\windows\notepad.exe' \
  </dev/null >>"$log" 2>&1
[ -s "$template" ] || echo "run-bench.sh: no shell link could be made; the desktop gets no shortcuts" >&2

# N items on the desktop, in turn: text, picture, document, archive, folder, shortcut.
prepare_desktop() {
  find "$desk" -mindepth 1 -delete
  python3 - "$desk" "$1" "$template" "$(cd "$here/.." && pwd)" <<'PY'
import os, shutil, sys, zipfile
desk, count, template = sys.argv[1], int(sys.argv[2]), sys.argv[3]
sys.path.insert(0, sys.argv[4])
from sample_files import docx as _docx, png as _png
def png(path, n):
    _png(path, 32, 32, ((n * 37) % 256, (n * 91) % 256, (n * 53) % 256))
def docx(path, n):
    _docx(path, "Report %d" % n)
def archive(path, n):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("readme.txt", "Archive %d\r\n" % n)
kinds = ["text", "picture", "document", "archive", "folder"]
if os.path.exists(template) and os.path.getsize(template) > 0:
    kinds.append("shortcut")
for i in range(count):
    kind, n = kinds[i % len(kinds)], i + 1
    if kind == "text":
        with open(os.path.join(desk, "Note %04d.txt" % n), "w") as f:
            f.write("Note %d\r\n" % n)
    elif kind == "picture":
        png(os.path.join(desk, "Picture %04d.png" % n), n)
    elif kind == "document":
        docx(os.path.join(desk, "Report %04d.docx" % n), n)
    elif kind == "archive":
        archive(os.path.join(desk, "Archive %04d.zip" % n), n)
    elif kind == "folder":
        os.mkdir(os.path.join(desk, "Folder %04d" % n))
    else:
        shutil.copyfile(template, os.path.join(desk, "Shortcut %04d.lnk" % n))
PY
}

# Each start of tessarine is a first start: no caches, no settings, no layouts.
reset_program_state() {
  rm -rf "$appdata"
  timeout 60 "$WINE64" reg delete 'HKCU\Software\Tessarine' /f </dev/null >>"$log" 2>&1
}

# measure LABEL N RUN -- PROGRAM ARGS...: one start through the runner; its JSON goes to the results. The runner
# writes a result for every start; when it gives none, the result says why (its exit code, or this script's
# time-out, and its last words).
# Its output goes to files printed after it ended, never to a pipe: Wine processes it starts (the program, the
# stand-in, Wine's desktop process explorer.exe) inherit its output and may live on after it.
runner_limit=$((timeout_s + 300))
runner_extra=()
wanted() { case " $programs " in *" $1 "*) return 0 ;; esac; return 1; }
measure() {
  local label="$1" n="$2" run="$3"; shift 4
  case "$label" in tessarine-priming) wanted tessarine-second || return 0 ;; *) wanted "$label" || return 0 ;; esac
  local json="$out/$label-$n-$run.json" said="$bench/runner.out" errors="$bench/runner.err"
  local extra=("${runner_extra[@]}")
  case "$label" in tessarine*) extra+=(--standin) ;; esac
  # New files for every start: a process left from an earlier start may still hold the old ones open and write.
  rm -f "$json" "$said" "$errors"
  timeout --kill-after=10 "$runner_limit" "$WINE64" "$runner" --label "$label" --timeout "$timeout_s" \
    "${extra[@]}" --json "$(winpath "$json")" -- "$@" </dev/null >"$said" 2>"$errors"
  local rc=$?
  tr -d '\r' <"$said"
  cat "$errors" >>"$log"
  python3 - "$json" "$label" "$n" "$run" "$rc" "$runner_limit" "$errors" <<'PY'
import json, os, sys
path, label, n, run, rc, limit, errors = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), \
    int(sys.argv[5]), sys.argv[6], sys.argv[7]
if os.path.exists(path) and os.path.getsize(path) > 0:
    r = json.load(open(path))
else:
    if rc in (124, 137):
        why = "the runner did not end within %s s and was stopped by run-bench.sh" % limit
    else:
        why = "the runner ended with exit code %d without a result" % rc
    last = [l.strip() for l in open(errors, errors="replace") if l.strip() and ":fixme:" not in l]
    if last:
        why += " (it said: %s)" % last[-1]
    r = {"label": label, "signalled": False, "error": why}
    print("%s: FAILED: %s" % (label, why))
r["files"], r["run"] = n, run
json.dump(r, open(path, "w"))
PY
}

# The new files: one start that, after its signal, gets files one by one and then a burst of them, each timed
# until the program's probe reports it painted in its box (desk/bench_probe.h); then the desktop is as before.
measure_new_files() {
  local n="$1"
  [ $((new_files + burst)) -gt 0 ] || return 0
  reset_program_state
  rm -f "$out/tessarine-new-$n-1.trace"
  export TESSARINE_BENCH_TRACE="$(winpath "$out/tessarine-new-$n-1.trace")"
  runner_extra=(--folder "$(winpath "$desk")" --new-files "$new_files" --burst "$burst")
  measure tessarine-new "$n" 1 -- "$(winpath "$shipped")" -tlimited
  runner_extra=()
  unset TESSARINE_BENCH_TRACE
  find "$desk" -maxdepth 1 \( -name 'Bench new *.txt' -o -name 'Bench burst *.txt' \) -delete
}

# The second start: from the caches a first start saved. One first start that lives long enough to save them
# (the container saves 5 s after a change) and is not counted, then the measured starts on those caches.
measure_second_starts() {
  local n="$1"
  wanted tessarine-second || return 0
  reset_program_state
  runner_extra=(--settle 8000)
  # Its trace and those of the second starts time the caches: "cache save begins" to "cache saved" (the save,
  # on the UI thread) and "container created" to "cache loaded" (the load, on the UI thread).
  rm -f "$out"/tessarine-priming-"$n"-*.trace "$out"/tessarine-second-"$n"-*.trace
  export TESSARINE_BENCH_TRACE="$(winpath "$out/tessarine-priming-$n-0.trace")"
  measure tessarine-priming "$n" 0 -- "$(winpath "$shipped")" -tlimited >/dev/null
  rm -f "$out/tessarine-priming-$n-0.json"
  runner_extra=()
  for run in $(seq 1 "$runs"); do
    export TESSARINE_BENCH_TRACE="$(winpath "$out/tessarine-second-$n-$run.trace")"
    measure tessarine-second "$n" "$run" -- "$(winpath "$shipped")" -tlimited
  done
  unset TESSARINE_BENCH_TRACE
  runner_extra=()
}

echo "bench: results go to $out"
cut -d' ' -f1-3 /proc/loadavg > "$out/load-before"
# The commit measured, for the summary's heading: that of the sources the build was made from (another checkout's
# build may be measured with this one's script), with "+changes" when their tree differs from it.
source_dir=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$build/CMakeCache.txt" 2>/dev/null)
[ -d "$source_dir" ] || source_dir="$root"
{ git -C "$source_dir" rev-parse --short HEAD 2>/dev/null || echo "?"; } | tr -d '\n' > "$out/commit"
git -C "$source_dir" diff --quiet HEAD 2>/dev/null || echo -n "+changes" >> "$out/commit"
for n in $counts; do
  prepare_desktop "$n" || { echo "run-bench.sh: the desktop could not be prepared" >&2; exit 1; }
  echo "bench: $(ls -A "$desk" | wc -l) items on the desktop"
  tessarine_timed_out=0
  for run in $(seq 1 "$runs"); do
    report="$out/floor-$n-$run.report"
    # The floor's breakdown: its own points under the names of tessarine's same steps.
    rm -f "$out/floor-$n-$run.trace"
    export TESSARINE_BENCH_TRACE="$(winpath "$out/floor-$n-$run.trace")"
    measure floor "$n" "$run" -- "$(winpath "$floor")" --report "$(winpath "$report")"
    unset TESSARINE_BENCH_TRACE
    measure floor-fileinfo "$n" "$run" -- "$(winpath "$floor")" --icons fileinfo
    measure floor-shell "$n" "$run" -- "$(winpath "$floor")" --list shell
    if [ -s "$report" ]; then
      echo "bench: floor report: $(tr -d '\r' < "$report")"
    fi
    # A program that ran into the time-out once will the next time: one time-out per count is enough. Other
    # failures (the stand-in or the program could not start, the program ended early) leave the next starts.
    if [ "$tessarine_timed_out" = 0 ]; then
      reset_program_state
      # -tlimited: Wine's tokens are never split ones, so without it the program would hand over to a copy.
      # Its breakdown: the points of its start (desk/bench_probe.h), read by summarize.py.
      rm -f "$out/tessarine-$n-$run.trace"
      export TESSARINE_BENCH_TRACE="$(winpath "$out/tessarine-$n-$run.trace")"
      measure tessarine "$n" "$run" -- "$(winpath "$shipped")" -tlimited
      unset TESSARINE_BENCH_TRACE
      [ -f "$out/tessarine-$n-$run.json" ] &&
        { python3 -c 'import json,sys; sys.exit(1 if json.load(open(sys.argv[1])).get("timed_out") else 0)' \
            "$out/tessarine-$n-$run.json" || tessarine_timed_out=1; }
    fi
  done
  [ "$tessarine_timed_out" = 0 ] && measure_second_starts "$n"
  [ "$tessarine_timed_out" = 0 ] && measure_new_files "$n"
  # The idle figure: one start that stays after its signal; its probe reports the processor time of the idle
  # minute (desk/bench_probe.h) in its trace.
  if [ "$tessarine_timed_out" = 0 ] && [ "$idle_s" -gt 0 ]; then
    reset_program_state
    rm -f "$out/tessarine-idle-$n-1.trace"
    export TESSARINE_BENCH_TRACE="$(winpath "$out/tessarine-idle-$n-1.trace")"
    export TESSARINE_BENCH_IDLE=$((idle_s * 1000))
    runner_extra=(--settle $(((idle_s + 15) * 1000)))
    measure tessarine-idle "$n" 1 -- "$(winpath "$shipped")" -tlimited
    runner_extra=()
    unset TESSARINE_BENCH_TRACE TESSARINE_BENCH_IDLE
  fi
done
# The new files once more on a desktop with room for them: there every new file gets a cell on the screen, so the
# figure is the program's speed, not where a full desktop puts what does not fit.
# (A room that is one of the counts was measured with them.)
room_apart=$room
case " $counts " in *" $room "*) room_apart=0 ;; esac
if [ "$room_apart" -gt 0 ] && wanted tessarine-new && [ $((new_files + burst)) -gt 0 ]; then
  prepare_desktop "$room" || { echo "run-bench.sh: the desktop could not be prepared" >&2; exit 1; }
  echo "bench: $(ls -A "$desk" | wc -l) items on the desktop (room for the new files)"
  measure_new_files "$room"
fi

# A burst of files into a large sorted box and onto a desktop of --room files: the desktop thread's longest message
# and the time until all are painted (box_burst.exe: the program's own container in a window of its own).
if wanted box-burst && [ "$box_burst" -gt 0 ]; then
  prepare_desktop "$room" || { echo "run-bench.sh: the desktop could not be prepared" >&2; exit 1; }
  echo "bench: box_burst: $box_burst files at once into a sorted box of $box_files and onto a desktop of $room"
  timeout --kill-after=10 "$runner_limit" "$WINE64" "$build/tools/bench/box_burst.exe" --files "$box_files" \
    --burst "$box_burst" </dev/null >"$bench/box_burst.out" 2>>"$log"
  rc=$?
  tr -d '\r' <"$bench/box_burst.out" | grep '^box_burst:' >"$out/box_burst.txt"
  [ "$rc" = 0 ] || echo "box_burst: ended with exit code $rc" >>"$out/box_burst.txt"
  cat "$out/box_burst.txt"
fi

# The desk cache of a large desktop: its save and its load only.
for n in $cache_counts; do
  case " $counts " in *" $n "*) continue ;; esac
  prepare_desktop "$n" || { echo "run-bench.sh: the desktop could not be prepared" >&2; exit 1; }
  echo "bench: $(ls -A "$desk" | wc -l) items on the desktop (the desk cache only)"
  measure_second_starts "$n"
done

cut -d' ' -f1-3 /proc/loadavg > "$out/load-after"

# The summary: medians per program and count, the ratios, the machine, and which goals this run met.
python3 "$here/summarize.py" "$out" "$runs" "$room"
