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

# The prefix is made once, by the first program that needs it, while the others wait. A program that
# crashes gets Wine's debugger, which by default shows a dialog and waits for a click that never comes on
# a virtual display: the debugger is told to write its backtrace to standard error and end the program.
mkdir -p "$(dirname "$prefix")"
(
  flock 9
  if [ ! -f "$prefix/system.reg" ]; then
    "$wine" wineboot -i >/dev/null 2>&1 || true
    "$wineserver" -w
  fi
  # The virtual display has no window manager: windows are left unmanaged, or Wine waits two seconds for
  # the manager at every window it hides or destroys.
  if [ ! -f "$prefix/torvel-settings-2" ]; then
    "$wine" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
    "$wine" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
    "$wineserver" -w
    touch "$prefix/torvel-settings-2"
  fi
) 9>"$prefix.lock"

if [ -z "${DISPLAY:-}" ] && [ -z "${TORVEL_WINE_ON_DISPLAY:-}" ]; then
  # The program and the Wine processes it brought up end before the virtual display does.
  export TORVEL_WINE_ON_DISPLAY=1
  exec xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" "$0" "$prefix" "$@"
fi
# Wine's debugger ends a crashed program with status 0, so the crash is recognised by the line Wine
# writes for it ("wine: Unhandled page fault ..."), which goes on to standard error as it is.
errors="$(mktemp)"
trap 'rm -f "$errors"' EXIT
set +e
{
  "$wine" "$@" 2>&1 1>&3 3>&- | tee "$errors" >&2 3>&-
  status=${PIPESTATUS[0]}
} 3>&1
set -e
[ -z "${TORVEL_WINE_ON_DISPLAY:-}" ] || "$wineserver" -w
if grep -q '^wine: Unhandled' "$errors"; then
  echo "wine-run: $(basename "$1") crashed" >&2
  [ "$status" -ne 0 ] || status=1
fi
exit "$status"
