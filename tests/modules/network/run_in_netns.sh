#!/bin/sh
# Runs a test program inside a private network namespace whose only device is loopback, with a
# route for the broadcast address, so that broadcasts never leave the machine. Exits 77 (skip)
# when no namespace can be made (not root, or no unshare).
if ! unshare -n true 2>/dev/null; then
  echo "skipped: unshare -n is not available"
  exit 77
fi
exec unshare -n sh -c 'ip link set lo up && ip route add 255.255.255.255/32 dev lo && exec "$@"' netns "$@"
