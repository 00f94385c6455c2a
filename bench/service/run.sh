#!/usr/bin/env bash
# Back-to-back requests on one connection to torvel-service: bench/service/run.sh [requests]
# (build first: make build).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${TORVEL_BUILD_DIR:-$root/build}
REQUESTS=${1:-300} TORVEL_SERVICE_BIN=${TORVEL_SERVICE_BIN:-$build/service/torvel-service} node "$here/requests.mjs"
