#!/usr/bin/env bash
# Whether torvel-service gives memory back after bounded bursts of work: bench/memory/run.sh
# (build first: make build). Prints its resident memory idle, at the peak of each burst, and during the
# minute after it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${TORVEL_BUILD_DIR:-$root/build}
TORVEL_SERVICE_BIN=${TORVEL_SERVICE_BIN:-$build/service/torvel-service} python3 "$here/memory_bench.py" "$@"
