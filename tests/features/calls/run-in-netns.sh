#!/bin/sh
# Runs a test program in a network namespace of its own whose only link is a
# veth pair with two private addresses, so that a media connection between two
# peers of one process has addresses to use (libnice offers no loopback ones)
# and nothing leaves the machine. Where namespaces or veth links cannot be made
# (no privilege, no iproute2), it reports the test skipped (exit code 77).
set -u
skip() { echo "SKIP: $1"; exit 77; }
command -v unshare >/dev/null 2>&1 || skip "unshare is not installed"
command -v ip >/dev/null 2>&1 || skip "ip (iproute2) is not installed"
unshare --net true 2>/dev/null || skip "network namespaces are not allowed here"
exec unshare --net sh -c '
  ip link set lo up &&
  ip link add v0 type veth peer name v1 &&
  ip addr add 198.51.100.1/24 dev v0 && ip addr add 198.51.100.2/24 dev v1 &&
  ip link set v0 up && ip link set v1 up || { echo "SKIP: no veth link in the namespace"; exit 77; }
  exec "$@"' sh "$@"
