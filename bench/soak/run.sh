#!/usr/bin/env bash
# Memory over time while listening: bench/soak/run.sh [minutes] (build first: make build). Half of the
# time the call brings a new question every 20 s (lines and answers grow), the other half it is silent
# (nothing new), both while listening to the call and the microphone. It prints the growth per hour of
# the web process and of the whole program in each half. It uses the page's API port of the build.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
ln -sfn "$root/web/node_modules" "$here/node_modules"
SOAK_MINUTES=${1:-60} TORVEL_BUILD_DIR=${TORVEL_BUILD_DIR:-$root/build} \
  "$root/web/node_modules/.bin/vitest" run --config "$here/vitest.config.mts" --reporter=verbose --silent=false
