#!/usr/bin/env bash
# Runs a command with the network unreachable: in a new network namespace with only loopback up, where
# the name servers of /etc/resolv.conf are addresses of the loopback itself, so every host name lookup
# reaches the DNS server the suite runs on port 53 to see every name anything tries to reach. No mount
# namespace is needed, so it also runs inside a chroot. Needs root and iproute2.
# Usage: no-network.sh COMMAND [ARGS...]
set -euo pipefail
exec unshare --net -- bash -c '
  set -euo pipefail
  ip link set lo up
  while read -r key server _; do
    [ "$key" = nameserver ] || continue
    case "$server" in
      127.*) ;;                                  # on the loopback already
      *:*) ip -6 addr add "$server/128" dev lo ;;
      *) ip addr add "$server/32" dev lo ;;
    esac
  done </etc/resolv.conf
  exec "$@"' no-network "$@"
