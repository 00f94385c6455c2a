#!/usr/bin/env bash
# Runs a Windows program of the Windows build under Wine (64-bit), in a Wine prefix of the build folder's
# own, with Wine's own messages off. Without an X display the program gets a private virtual one, since
# windows and GDI need a display driver under Wine.
#
#   scripts/windows/wine-run.sh WINE_PREFIX PROGRAM.exe [ARGUMENTS...]
set -euo pipefail

prefix="$1"
shift
wine="$(command -v wine64 || echo /usr/lib/wine/wine64)"
wineserver="$(command -v wineserver || echo /usr/lib/wine/wineserver)"
[ -x "$wine" ] || { echo "wine-run: wine64 is not installed (scripts/install-deps.sh installs it)" >&2; exit 1; }

export WINEPREFIX="$prefix" WINEARCH=win64 WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko: nothing here needs them, and their absence would otherwise be asked about.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

# The prefix is made once, by the first program that needs it, while the others wait.
mkdir -p "$(dirname "$prefix")"
(
  flock 9
  if [ ! -f "$prefix/system.reg" ]; then
    "$wine" wineboot -i >/dev/null 2>&1 || true
    "$wineserver" -w
  fi
) 9>"$prefix.lock"

if [ -z "${DISPLAY:-}" ] && [ -z "${TORVEL_WINE_ON_DISPLAY:-}" ]; then
  # The program and the Wine processes it brought up end before the virtual display does.
  export TORVEL_WINE_ON_DISPLAY=1
  exec xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" "$0" "$prefix" "$@"
fi
status=0
"$wine" "$@" || status=$?
[ -z "${TORVEL_WINE_ON_DISPLAY:-}" ] || "$wineserver" -w
exit "$status"
