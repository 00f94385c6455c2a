#!/usr/bin/env bash
# `make run`: starts torvel-service (unless one already answers on its port) and the desktop program.
# The service stops when the program ends.
set -euo pipefail
build=${1:-build}
root=$(cd "$(dirname "$0")/.." && pwd)
port=${TORVEL_SERVICE_PORT:-8710}

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  cat >&2 <<MSG
torvel needs a display to open its windows on, and none is set (DISPLAY and WAYLAND_DISPLAY are empty).
Run it from a desktop session, or under a virtual display:

    xvfb-run -a make run
MSG
  exit 1
fi

service_pid=""
if [ -x "$build/service/torvel-service" ] && ! (exec 3<>/dev/tcp/127.0.0.1/"$port") 2>/dev/null; then
  "$build/service/torvel-service" serve --port "$port" &
  service_pid=$!
  trap '[ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null || true' EXIT
  echo "torvel-service listening on http://localhost:$port (open http://localhost:$port/torvel/connect to create an account)"
fi

"$build/torvel"
