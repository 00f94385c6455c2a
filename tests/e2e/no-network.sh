#!/usr/bin/env bash
# Runs a command with the network unreachable: in new network and mount namespaces with only loopback up,
# and an /etc/resolv.conf (seen only there) that names a DNS server on 127.0.0.1:53, which the suite runs
# itself to see every host name that anything tries to reach. Needs root and iproute2.
# Usage: no-network.sh COMMAND [ARGS...]
set -euo pipefail
exec unshare --net --mount -- bash -c '
  set -euo pipefail
  ip link set lo up
  resolv=$(mktemp)
  echo "nameserver 127.0.0.1" >"$resolv"
  mount --bind "$resolv" /etc/resolv.conf
  exec "$@"' no-network "$@"
