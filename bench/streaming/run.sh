#!/usr/bin/env bash
# Answers from a model server, as the user sees them: bench/streaming/run.sh [questions, default 8]
# (build first: make build). A stand-in endpoint streams like a real server (first token after 400 ms,
# then 25 tokens/s, answers of 120-200 tokens); the live screen and the answers page are open in Chromium
# against a real torvel-service. For each question the line is posted as the program posts a heard line,
# and the pages note when the answer's first words and its last ones are on screen.
#
# Prints, per window: line posted -> first words on screen, and the endpoint's last token -> whole answer
# on screen; and the CPU of the pages' main threads while answers stream.
#
# The figures before streaming come from the same benchmark run against an older build:
#   TORVEL_SERVICE_BIN=<old build>/service/torvel-service TORVEL_WEB_SRC=<old web/ with node_modules> run.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
ln -sfn "$root/web/node_modules" "$here/node_modules"
QUESTIONS=${1:-8} TORVEL_SERVICE_BIN=${TORVEL_SERVICE_BIN:-$root/build/service/torvel-service} \
  "$root/web/node_modules/.bin/vitest" run --config "$here/vitest.config.mts" --reporter=dot --silent=false 2>&1 |
  sed 's/\x1b\[[0-9;]*m//g' | grep -E "^(streaming|FAIL|Error)" || { echo "benchmark failed; run without the filter to see why" >&2; exit 1; }
