# Sourced by the Wine scripts: the environment of one build's Wine prefix.
# Usage: . wine-env.sh STATE_DIR      (STATE_DIR holds prefix/, the display file and the server pid)
TESSARINE_WINE_STATE="$(mkdir -p "$1" && cd "$1" && pwd)"
export WINEPREFIX="$TESSARINE_WINE_STATE/prefix"
export WINEARCH=win64
export WINEDEBUG="${WINEDEBUG:--all}"
# Wine's recycle bin is the Unix user's XDG trash: keep what tests and `make run` delete inside this state.
export XDG_DATA_HOME="$TESSARINE_WINE_STATE/xdg-data"
mkdir -p "$XDG_DATA_HOME"
# No Mono/Gecko prompts, no menu entries on the host, no debugger that would hang on a crash.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d"
TESSARINE_WINE64_LOADER="$(command -v wine64 || true)"
[ -x /usr/lib/wine/wine64 ] && TESSARINE_WINE64_LOADER=/usr/lib/wine/wine64
export TESSARINE_WINE64_LOADER
# Every Wine start goes through this script (see there: the loader's heap must not land on Wine's fixed addresses).
WINE64=""
[ -n "$TESSARINE_WINE64_LOADER" ] && WINE64="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/wine64-fixed-layout.sh"
WINESERVER="$(command -v wineserver || true)"
[ -x /usr/lib/wine/wineserver64 ] && WINESERVER=/usr/lib/wine/wineserver64
export WINE64 WINESERVER
