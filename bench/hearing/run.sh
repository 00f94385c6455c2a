#!/usr/bin/env bash
# Prints the figures of the service's hearing and seeing (see hearing_bench.cpp). Builds the bench
# in BUILD_DIR (default build) first. VERBOSE=1 also prints each recognised sentence; an argument
# (speech, ocr or speakers) runs one part only.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${BUILD_DIR:-build}
cmake --build "$BUILD_DIR" --target torvel_hearing_bench -j 2 >/dev/null
export OMP_THREAD_LIMIT=1
"$BUILD_DIR/service/tests/torvel_hearing_bench" bench/hearing "$@"
