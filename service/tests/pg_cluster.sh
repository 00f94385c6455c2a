#!/usr/bin/env bash
# A throwaway PostgreSQL cluster for tests, in a folder of the caller's, listening on 127.0.0.1 only.
#   pg_cluster.sh start DIR [PID]   prints the cluster's URL (user torvel, database postgres); with PID,
#                                   the cluster also stops by itself once that process has gone
#   pg_cluster.sh stop DIR
#   pg_cluster.sh pause DIR / resume DIR   stops the server and starts it again on the same port
# PostgreSQL refuses to run as root: as root (CI) the cluster runs as the user nobody, so DIR must be
# reachable by others (a new folder in /tmp is).
set -euo pipefail
command=${1:?start or stop}
dir=${2:?the cluster folder}
bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
if [ -z "$bin" ] || [ ! -x "$bin/initdb" ]; then
  echo "pg_cluster: PostgreSQL's server is not installed (scripts/install-deps.sh installs it)" >&2
  exit 1
fi
as_owner() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u nobody -- "$@"; else "$@"; fi
}

start_server() {
  as_owner "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 start \
    -o "-c listen_addresses=127.0.0.1 -c port=$1 -c unix_socket_directories='$dir' -c fsync=off \
        -c synchronous_commit=off -c full_page_writes=off -c max_connections=200 -c shared_buffers=32MB" \
    >"$dir/pg_ctl.log" 2>&1
}

case "$command" in
  start)
    mkdir -p "$dir"
    if [ "$(id -u)" -eq 0 ]; then
      chown nobody: "$dir"
      if ! runuser -u nobody -- test -w "$dir"; then
        echo "pg_cluster: the user nobody cannot reach $dir (a folder above it is closed to others)" >&2
        exit 1
      fi
    fi
    as_owner "$bin/initdb" -D "$dir/data" -U torvel --auth=trust --no-sync -E UTF8 --locale=C.UTF-8 \
      >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
    # A free port is not known in advance: try a few at random.
    for attempt in 1 2 3 4 5 6 7 8; do
      port=$((20000 + RANDOM % 20000))
      if start_server "$port"; then
        echo "$port" >"$dir/port"
        if [ -n "${3:-}" ]; then
          owner=$3
          (
            trap '' HUP INT TERM
            while kill -0 "$owner" 2>/dev/null && [ -f "$dir/port" ]; do sleep 2; done
            [ -f "$dir/port" ] && as_owner "$bin/pg_ctl" -D "$dir/data" -m immediate stop >/dev/null 2>&1
          ) </dev/null >/dev/null 2>&1 &
        fi
        echo "postgresql://torvel@127.0.0.1:$port/postgres"
        exit 0
      fi
      grep -q "Address already in use" "$dir/server.log" 2>/dev/null || break
    done
    cat "$dir/pg_ctl.log" "$dir/server.log" >&2 2>/dev/null || true
    exit 1
    ;;
  pause)
    as_owner "$bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null
    ;;
  resume)
    start_server "$(cat "$dir/port")" || { cat "$dir/pg_ctl.log" >&2; exit 1; }
    ;;
  stop)
    rm -f "$dir/port"
    [ -d "$dir/data" ] && as_owner "$bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1 || true
    ;;
  *)
    echo "pg_cluster: unknown command $command" >&2
    exit 2
    ;;
esac
