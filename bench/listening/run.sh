#!/usr/bin/env bash
# Listening delay and CPU: bench/listening/run.sh [questions] (build first: make build). It uses the
# page's API port (8710 by default) for its torvel-service. PERF_OUT=prefix also records perf profiles
# of the two processes (prefix.quiet, prefix.listening).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
ln -sfn "$root/web/node_modules" "$here/node_modules"
RUNS=${1:-3} TORVEL_BUILD_DIR=${TORVEL_BUILD_DIR:-$root/build} \
  "$root/web/node_modules/.bin/vitest" run --config "$here/vitest.config.mts" --reporter=verbose --silent=false
