#!/usr/bin/env bash
# The cost of one session poll on the live screen (merge + redraw) with 2000 transcript lines and 300
# answers, in Chromium: bench/live/run.sh [runs per case, default 40]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
ln -sfn "$root/web/node_modules" "$here/node_modules"
RUNS=${1:-40} "$root/web/node_modules/.bin/vitest" run --config "$here/vitest.config.mts" --reporter=dot --silent=false 2>&1 |
  sed 's/\x1b\[[0-9;]*m//g' | grep -E "^(live|FAIL|Error)" || { echo "benchmark failed; run without the filter to see why" >&2; exit 1; }
