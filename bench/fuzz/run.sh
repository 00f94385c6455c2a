#!/usr/bin/env bash
# A long fuzzing run over the parsers of users' files, built with AddressSanitizer and
# UndefinedBehaviorSanitizer: bench/fuzz/run.sh [seconds, default 1800] [seed]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${TORVEL_SANITIZED_BUILD_DIR:-$root/build-sanitized}
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTORVEL_SANITIZE=ON >/dev/null
cmake --build "$build" --target torvel_parser_fuzz_tests -j "$(nproc)"
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export OMP_THREAD_LIMIT=1 TORVEL_FUZZ_SECONDS=${1:-1800}
if [ $# -ge 2 ]; then export TORVEL_FUZZ_SEED=$2; fi
"$build/service/tests/torvel_parser_fuzz_tests"
