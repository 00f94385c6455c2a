#!/usr/bin/env bash
# Ordinary request times with 100 slow clients open: bench/slow-clients/run.sh [requests per phase]
# (build first: make build, or cmake --build build --target torvel_slow_clients_bench).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${TORVEL_BUILD_DIR:-$root/build}
cmake --build "$build" --target torvel_slow_clients_bench -j 2 >/dev/null
"$build/service/tests/torvel_slow_clients_bench" "${1:-100}"
