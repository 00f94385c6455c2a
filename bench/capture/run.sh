#!/usr/bin/env bash
# Prints what a picture costs to prepare for the page (scale, PNG, base64) at common monitor sizes.
# usage: bench/capture/run.sh [build-dir]   (default: build)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"
cmake --build "$build" --target torvel_capture_bench -j2 >/dev/null
"$build/media/capture/torvel_capture_bench" "${TORVEL_BENCH_ROUNDS:-10}"

# The pause while the program's own windows step aside for a picture of the screen, on a private X
# display with a window manager (as on a real X11 desktop without a compositor).
cmake --build "$build" --target torvel_hide_bench -j2 >/dev/null
xvfb-run -a -s "-screen 0 2560x1440x24" sh -c \
  'openbox --sm-disable & wm=$!; sleep 1; "$0" "$1"; status=$?; kill $wm; exit $status' \
  "$build/host/torvel_hide_bench" "${TORVEL_BENCH_ROUNDS:-20}"
