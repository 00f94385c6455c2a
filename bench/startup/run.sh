#!/usr/bin/env bash
# Startup time and memory of the desktop program: bench/startup/run.sh [runs] (build first: make build).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
ln -sfn "$root/web/node_modules" "$here/node_modules"
RUNS=${1:-7} TORVEL_BUILD_DIR=${TORVEL_BUILD_DIR:-$root/build} \
  "$root/web/node_modules/.bin/vitest" run --config "$here/vitest.config.mts" --reporter=verbose --silent=false
