#!/usr/bin/env bash
# The Wine harness: makes this build's 64-bit prefix, starts Xvfb and a persistent wineserver, stops them.
#   harness.sh --state DIR init     make the prefix (once)
#   harness.sh --state DIR start    init + a display + a persistent wineserver (idempotent)
#   harness.sh --state DIR stop     end the wineserver and our Xvfb
#   harness.sh --state DIR env      print the environment as shell exports
# With --visible, start keeps the user's DISPLAY when there is one (used by `make run`); otherwise a private
# Xvfb is started so tests never draw on the user's screen.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
state=""; visible=0
while [ $# -gt 0 ]; do
  case "$1" in
    --state) state="$2"; shift 2 ;;
    --visible) visible=1; shift ;;
    *) break ;;
  esac
done
[ -n "$state" ] || { echo "harness.sh: --state DIR is required" >&2; exit 2; }
cmd="${1:-start}"
. "$here/wine-env.sh" "$state"
S="$TESSARINE_WINE_STATE"

need_tools() {
  [ -n "$WINE64" ] && [ -n "$WINESERVER" ] || { echo "harness.sh: wine64 is not installed (make deps-system)" >&2; exit 1; }
}

# The prefix's registry settings, applied when the prefix is made and again whenever they change here.
# Windows are never handed to an X window manager: Xvfb has none, and a window Wine takes for a managed one (a popup
# that owns a tooltip, for instance) asks that absent manager to move it, so a drag by its caption does nothing.
# No debugger and no crash dialog: a crashing program ends at once with its exception code (with "Auto" off,
# Wine would ask in a box of its own whether to debug it, and the program would wait for an answer).
apply_settings() {
  local reg="$S/prefix-setup.reg"
  cat > "$reg" <<'REG'
REGEDIT4

[HKEY_CURRENT_USER\Software\Wine]
"Version"="win10"

[HKEY_CURRENT_USER\Software\Wine\WineDbg]
"ShowCrashDialog"=dword:00000000

[HKEY_CURRENT_USER\Software\Wine\X11 Driver]
"Managed"="N"

[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\AeDebug]
"Debugger"=""
"Auto"="1"

[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes]
"Arial"="Liberation Sans"
"Times New Roman"="Liberation Serif"
"Courier New"="Liberation Mono"
"Segoe UI"="Liberation Sans"
"Microsoft YaHei"="Liberation Sans"
"Tahoma"="Liberation Sans"
"Microsoft YaHei UI"="WenQuanYi Micro Hei"
REG
  # The CJK font as a real font file of the prefix (also for prefixes made before it was added).
  local fonts="$WINEPREFIX/drive_c/windows/Fonts"
  if [ -f /usr/share/fonts/truetype/wqy/wqy-microhei.ttc ] && [ ! -f "$fonts/wqy-microhei.ttc" ]; then
    mkdir -p "$fonts" && cp -f /usr/share/fonts/truetype/wqy/wqy-microhei.ttc "$fonts/"
  fi
  cmp -s "$reg" "$WINEPREFIX/.tessarine-settings" && return 0
  "$WINE64" regedit /S "$(winepath_of "$reg")" </dev/null >/dev/null 2>&1 9>&-
  # A server started just for this writes the registry out when it ends; a persistent one keeps serving.
  server_alive || "$WINESERVER" -w || true
  cp -f "$reg" "$WINEPREFIX/.tessarine-settings"
}

make_prefix() {
  need_tools
  [ -f "$WINEPREFIX/.tessarine-ready" ] && { apply_settings; return 0; }
  echo "harness: creating the Wine prefix $WINEPREFIX (takes a minute the first time)" >&2
  rm -rf "$WINEPREFIX"
  "$WINE64" wineboot -i </dev/null >/dev/null 2>&1 || true
  "$WINESERVER" -w || true
  local users="$WINEPREFIX/drive_c/users"
  local user; user="$(ls "$users" | grep -v -i -E '^(public|default)$' | head -n1)"
  # Shell folders become real folders of the prefix, not links to the Linux home.
  for d in Desktop Documents Downloads Music Pictures Videos Templates; do
    local p="$users/$user/$d"
    if [ -L "$p" ] || [ ! -e "$p" ]; then rm -f "$p"; mkdir -p "$p"; fi
  done
  for p in "$users/Public/Desktop" "$users/Public/Documents"; do
    if [ -L "$p" ] || [ ! -e "$p" ]; then rm -f "$p"; mkdir -p "$p"; fi
  done
  # Debian's Wine does not load its own fonts: copy them where GDI+ finds them.
  mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
  cp -f /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
  apply_settings
  # Liberation fonts as real font files of the prefix, so the substitutes resolve.
  cp -f /usr/share/fonts/truetype/liberation/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
  "$WINESERVER" -w || true
  touch "$WINEPREFIX/.tessarine-ready"
}

winepath_of() { echo "Z:$(echo "$1" | sed 's#/#\\#g')"; }

display_alive() {
  [ -f "$S/xvfb.pid" ] && kill -0 "$(cat "$S/xvfb.pid")" 2>/dev/null && [ -f "$S/display" ]
}

start_display() {
  if [ "$visible" = 1 ] && [ -n "${DISPLAY:-}" ]; then
    # An Xvfb of an earlier headless start is no longer used: end it rather than leave it running.
    if [ -f "$S/xvfb.pid" ]; then kill "$(cat "$S/xvfb.pid")" 2>/dev/null || true; rm -f "$S/xvfb.pid"; fi
    echo "$DISPLAY" > "$S/display"; return 0
  fi
  display_alive && return 0
  command -v Xvfb >/dev/null || { echo "harness.sh: Xvfb is not installed" >&2; exit 1; }
  local n
  for n in $(seq 90 140); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] && continue
    Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp </dev/null >/dev/null 2>&1 9>&- &
    local pid=$!
    for _ in $(seq 1 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
    if kill -0 "$pid" 2>/dev/null; then
      echo "$pid" > "$S/xvfb.pid"; echo ":$n" > "$S/display"; return 0
    fi
  done
  echo "harness.sh: could not start Xvfb" >&2; exit 1
}

# The wineserver of this prefix (several builds may each run one).
server_of_prefix() {
  local pid dir=""
  # Debian's Wine keeps its server in a random folder under /tmp, named in the prefix's "wineserver" file; a
  # server of an earlier prefix at the same path (deleted with its build folder) must not be taken for ours.
  [ -f "$WINEPREFIX/wineserver" ] && dir="/tmp/$(cat "$WINEPREFIX/wineserver" 2>/dev/null)/"
  for pid in $(pgrep -f wineserver || true); do
    if [ -n "$dir" ]; then
      case "$(readlink "/proc/$pid/cwd" 2>/dev/null)/" in "$dir"*) echo "$pid"; return 0 ;; esac
      continue
    fi
    if { tr '\0' '\n' < "/proc/$pid/environ"; } 2>/dev/null | grep -q -x -F "WINEPREFIX=$WINEPREFIX"; then
      echo "$pid"; return 0
    fi
  done
}

server_alive() {
  [ -f "$S/server.pid" ] && kill -0 "$(cat "$S/server.pid")" 2>/dev/null
}

start_server() {
  server_alive && return 0
  # A persistent server, and one throwaway program so Wine's background services are up before any test
  # runs: otherwise they inherit the pipes of the first test and whoever reads them waits forever.
  # (fd 9, the start lock, stays out of everything that outlives this script.)
  "$WINESERVER" -p </dev/null >/dev/null 2>&1 9>&- || true
  DISPLAY="$(cat "$S/display")" "$WINE64" cmd /c exit </dev/null >/dev/null 2>&1 9>&- || true
  local pid
  pid="$(server_of_prefix)"
  [ -n "$pid" ] && echo "$pid" > "$S/server.pid"
  return 0
}

case "$cmd" in
  init) make_prefix ;;
  start)
    exec 9>"$S/.lock"; flock 9
    make_prefix; start_display; start_server ;;
  stop)
    "$WINESERVER" -k 2>/dev/null || true
    rm -f "$S/server.pid"
    if [ -f "$S/xvfb.pid" ]; then kill "$(cat "$S/xvfb.pid")" 2>/dev/null || true; rm -f "$S/xvfb.pid" "$S/display"; fi ;;
  env)
    echo "export WINEPREFIX='$WINEPREFIX' WINEARCH=win64 WINEDEBUG='$WINEDEBUG' WINEDLLOVERRIDES='$WINEDLLOVERRIDES'"
    [ -f "$S/display" ] && echo "export DISPLAY='$(cat "$S/display")'" ;;
  *) echo "harness.sh: unknown command $cmd" >&2; exit 2 ;;
esac
