#!/usr/bin/env bash
# How light the desktop program is beside a call: bench/lightness/run.sh (build first: make build). CPU of
# the program with an open interview on the dashboard, the web process's main-thread CPU per poll of a
# long interview (nothing new, and a new line every poll), and memory (PSS) on the dashboard and in a
# live session with the answers panel open. It uses the page's API port (8710 by default). Then the same
# per-poll work of the live session in headless Chromium, split into script, style and layout.
# One of them alone: bench/lightness/run.sh lightness, or bench/lightness/run.sh chromium
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
ln -sfn "$root/web/node_modules" "$here/node_modules"
TORVEL_BUILD_DIR=${TORVEL_BUILD_DIR:-$root/build} \
  "$root/web/node_modules/.bin/vitest" run --config "$here/vitest.config.mts" --reporter=verbose --silent=false "$@"
