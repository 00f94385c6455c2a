#!/usr/bin/env bash
# Prints the audio figures in one run: the capture converter's cost per input frame against a plain
# summing pass, and the page's decode + segmenter throughput as a multiple of real time.
# usage: bench/audio/run.sh [build-dir]   (default: build)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${1:-$root/build}"
cmake --build "$build" --target torvel_audio_bench -j2 >/dev/null
"$build/media/audio/torvel_audio_bench" "${TORVEL_BENCH_SECONDS:-600}"
cd "$root/web"
npx vitest run --config ../bench/audio/vitest.config.mjs 2>&1 | grep -o "page: .*"
