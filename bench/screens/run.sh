#!/usr/bin/env bash
# Prints the figures of the screenshot reader (see screens_bench.cpp): statement character error,
# the problem recognised and CPU time per picture, on screenshots rendered by headless Chromium
# from the problem files in problems/. Builds the bench in BUILD_DIR (default build) first.
# VERBOSE=1 also prints each picture's figures and the statements read with more than 1 % error.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=${BUILD_DIR:-build}
cmake --build "$BUILD_DIR" --target torvel_screens_bench -j 2 >/dev/null
export OMP_THREAD_LIMIT=1
"$BUILD_DIR/service/tests/torvel_screens_bench" bench/screens "$@" 2> >(grep -v -e 'ERROR:' -e 'unexpected operator' >&2)
