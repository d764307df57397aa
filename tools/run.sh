#!/usr/bin/env bash
# Runs tessarine.exe under Wine on the stand-in shell desktop (what `make run` does after `make build`).
#   tools/run.sh [--build BUILD] [--size WxH]     (BUILD: the clone's build/ unless given)
# With a DISPLAY: a Wine virtual desktop window "tessarine" (1600x900 unless --size) on the user's screen, so the
# stand-in's full-screen desktop stays inside it. Without one: the harness's Xvfb, a virtual desktop the size of
# its screen, and a screenshot every 5 seconds in BUILD/run/screenshot.png.
# The prefix's Desktop gets a few sample files when it is empty. Ctrl+C (or `make run-stop`) ends everything.
#
# Under Wine the run lifts the desktop window out of the stand-in shell, as the desktop's peek does, because Wine
# does not draw another process's child windows: tessarine's desktop window ("_cls_desk_") is a child of the
# stand-in's "WorkerW", so its boxes would not show. The stand-in's poster mode posts the window the program's
# peek message (3077) once it exists, and again whenever it went back into the shell's desktop: peek drops back
# 60 ms after another program takes the foreground (a click on the bare stand-in desktop, for one). The program
# itself runs unchanged; in peek its window lies over the stand-in's windows as a layered top-level window.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build=""; size=""
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="$2"; shift 2 ;;
    --size) size="$2"; shift 2 ;;
    *) echo "run.sh: unknown argument $1" >&2; exit 2 ;;
  esac
done
[ -n "$build" ] || build="$here/../build"
build="$(cd "$build" && pwd)" || exit 1
tessarine="$build/bin/tessarine.exe"
standin="$build/tools/standin_shell/standin_shell.exe"
for f in "$tessarine" "$standin"; do
  [ -f "$f" ] || { echo "run.sh: $f is missing (make build)" >&2; exit 1; }
done

state="$build/wine"
harness=("$here/wine/harness.sh" --state "$state")
visible=0
[ -n "${DISPLAY:-}" ] && visible=1
if [ "$visible" = 1 ]; then "${harness[@]}" --visible start || exit 1; else "${harness[@]}" start || exit 1; fi
. "$here/wine/wine-env.sh" "$state"
DISPLAY="$(cat "$state/display")"
export DISPLAY

run_dir="$build/run"
mkdir -p "$run_dir"
log="$run_dir/wine.log"
shot="$run_dir/screenshot.png"
: > "$log"

winpath() { echo "Z:$(echo "$1" | sed 's#/#\\#g')"; }

if [ -z "$size" ]; then
  size=1600x900
  if [ "$visible" = 0 ] && command -v xdpyinfo >/dev/null; then
    size="$(xdpyinfo 2>/dev/null | awk '/dimensions:/ {print $2; exit}')"
    [ -n "$size" ] || size=1920x1080
  fi
fi
case "$size" in [0-9]*x[0-9]*) ;; *) echo "run.sh: --size wants WIDTHxHEIGHT" >&2; exit 2 ;; esac

# Sample files on the prefix's Desktop, once, so the boxes have something to show.
users="$WINEPREFIX/drive_c/users"
user="$(ls "$users" | grep -v -i -E '^(public|default)$' | head -n1)"
desk="$users/$user/Desktop"
make_samples() {
  local d="$1"
  printf 'Things to remember\r\n- call the plumber\r\n- back up the photos\r\n' > "$d/Notes.txt"
  printf 'milk\r\nbread\r\ncoffee\r\n' > "$d/Shopping list.txt"
  printf 'Region,Q1,Q2\r\nNorth,120,135\r\nSouth,98,110\r\n' > "$d/Sales.csv"
  mkdir -p "$d/Projects"
  printf 'Plans for the garden\r\n' > "$d/Projects/Garden plan.txt"
  if command -v convert >/dev/null; then
    convert -size 320x200 gradient:'#ff9a3c-#6b2d8f' "$d/Sunset.png" 2>/dev/null
    convert -size 160x160 radial-gradient:'#ffffff-#1f7a8c' "$d/Logo.jpg" 2>/dev/null
  fi
  # Documents and the archive are real files of their kind (python3 writes the zip containers).
  python3 - "$d" "$here" <<'PY'
import os, sys, zipfile
d = sys.argv[1]
sys.path.insert(0, sys.argv[2])
from sample_files import docx, png
docx(os.path.join(d, "Quarterly report.docx"), "Quarterly report")
docx(os.path.join(d, "Letter to Anna.docx"), "Dear Anna,")
if not os.path.exists(os.path.join(d, "Sunset.png")):  # no ImageMagick: plain pictures
    png(os.path.join(d, "Sunset.png"), 320, 200, (0xff, 0x9a, 0x3c))
with zipfile.ZipFile(os.path.join(d, "Holiday photos.zip"), "w", zipfile.ZIP_DEFLATED) as z:
    z.write(os.path.join(d, "Sunset.png"), "Sunset.png")
    z.writestr("readme.txt", "Photos from the coast\r\n")
PY
  # A real shell link, written by Wine's own shell (WScript.Shell over IShellLink).
  local js="$run_dir/make-shortcut.js"
  cat > "$js" <<'JS'
var link = new ActiveXObject("WScript.Shell").CreateShortcut(WScript.Arguments(0));
link.TargetPath = WScript.Arguments(1);
link.Description = "Notepad";
link.Save();
JS
  "$WINE64" wscript.exe //B "$(winpath "$js")" "$(winpath "$d/Notepad.lnk")" 'C:\windows\notepad.exe' \
    </dev/null >>"$log" 2>&1 || echo "run.sh: the sample shortcut could not be made" >&2
}
if [ -d "$desk" ] && [ -z "$(ls -A "$desk")" ]; then
  make_samples "$desk"
  echo "run: put sample files on the Wine desktop folder $desk"
fi

# The Wine processes of this run, found by their Windows command line (unique to this build folder).
pids_of() { pgrep -f -x "$(printf '%s' "$(winpath "$1")" | sed 's/[][\.*^$+?(){}|]/\\&/g')( .*)?" || true; }

desktop_pid=""; shots_pid=""
cleanup() {
  trap - INT TERM EXIT
  [ -n "$shots_pid" ] && kill "$shots_pid" 2>/dev/null
  local p
  for p in $(pids_of "$tessarine") $(pids_of "$standin"); do kill "$p" 2>/dev/null; done
  "${harness[@]}" stop
  [ -n "$desktop_pid" ] && wait "$desktop_pid" 2>/dev/null
  echo "run: stopped"
}
trap 'cleanup; exit 130' INT
trap 'cleanup; exit 143' TERM
trap cleanup EXIT

if [ -n "$(pids_of "$tessarine")$(pids_of "$standin")" ]; then
  echo "run.sh: tessarine or the stand-in shell of this build is already running (make run-stop)" >&2
  trap - INT TERM EXIT
  exit 1
fi

# The stand-in shell opens the virtual desktop; the launcher lives as long as that desktop does.
"$WINE64" explorer /desktop=tessarine,"$size" "$(winpath "$standin")" </dev/null >>"$log" 2>&1 &
desktop_pid=$!
for _ in $(seq 1 100); do
  [ -n "$(pids_of "$standin")" ] && break
  kill -0 "$desktop_pid" 2>/dev/null || break
  sleep 0.1
done
[ -n "$(pids_of "$standin")" ] || { echo "run.sh: the stand-in shell did not start (see $log)" >&2; exit 1; }
sleep 1  # its windows come up right after the process; tessarine also waits for them itself
# "-tlimited": Wine gives every process a full token, so a plain start hands over to an un-elevated copy through
# Wine's shell, which may start it on Wine's default desktop instead of this one (then it finds no stand-in
# shell and ends). The copy is started directly here.
"$WINE64" explorer /desktop=tessarine,"$size" "$(winpath "$tessarine")" -tlimited </dev/null >>"$log" 2>&1

# The poster keeps watching until the stand-in's desktop is gone (or the clean-up ends it with the stand-in).
"$WINE64" explorer /desktop=tessarine,"$size" "$(winpath "$standin")" --post-to-class _cls_desk_ \
  --title _name_desk_ --message 3077 --wait 120 --keep-top-level </dev/null >>"$log" 2>&1

if [ "$visible" = 1 ]; then
  echo "run: tessarine runs in the Wine desktop window \"tessarine\" ($size) on $DISPLAY."
else
  echo "run: no display; tessarine runs on Xvfb $DISPLAY. A screenshot is saved every 5 s to:"
  echo "       $shot"
  (
    while :; do
      import -display "$DISPLAY" -window root "$shot.tmp.png" >/dev/null 2>&1 && mv -f "$shot.tmp.png" "$shot"
      sleep 5
    done
  ) &
  shots_pid=$!
fi
echo "run: Wine's output goes to $log. Stop with Ctrl+C, or \`make run-stop\` from another terminal."

# Until tessarine or the desktop ends (closing the desktop window, make run-stop, Ctrl+C).
# Under Wine every start hands over to its un-elevated copy ("-tlimited"), which the shell starts a moment later:
# tessarine counts as ended only when no copy has been seen for several seconds.
gone=0
while kill -0 "$desktop_pid" 2>/dev/null && [ "$gone" -lt 8 ]; do
  if [ -n "$(pids_of "$tessarine")" ]; then gone=0; else gone=$((gone + 1)); fi
  sleep 1
done
echo "run: tessarine has ended"
exit 0
