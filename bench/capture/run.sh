#!/usr/bin/env bash
# Prints what a picture costs to prepare for the page (scale, PNG, base64) at common monitor sizes.
# usage: bench/capture/run.sh [build-dir]   (default: build)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"
cmake --build "$build" --target torvel_capture_bench -j2 >/dev/null
"$build/media/capture/torvel_capture_bench" "${TORVEL_BENCH_ROUNDS:-10}"
