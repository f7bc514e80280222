# Sourced by scripts that run the tests' Python servers on loopback: a work folder in $work, the
# servers ended and the folder removed at exit, no proxy from the environment, and
#   start NAME SCRIPT ARGS...   runs SCRIPT (which prints "READY <port>" within 30 s), sets $port.
python=${python:-/usr/bin/python3}
work=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
unset http_proxy https_proxy ftp_proxy all_proxy HTTP_PROXY HTTPS_PROXY FTP_PROXY ALL_PROXY

start() {
  local name=$1
  shift
  # The file is there before the server starts: the background job opens it only when it runs,
  # and a read before that ended the script (set -e).
  : > "$work/$name.out"
  "$python" "$@" > "$work/$name.out" 2>&1 &
  pids+=($!)
  port=
  for _ in $(seq 1 300); do
    port=$(sed -n 's/^READY \([0-9]*\)$/\1/p' "$work/$name.out")
    [ -n "$port" ] && return 0
    sleep 0.1
  done
  echo "FAIL: $name did not start"; cat "$work/$name.out"; exit 1
}
