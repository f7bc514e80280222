#!/usr/bin/env bash
# Two runtimes' worth of objects, each in its own qelcall process: a TCP file server and a client
# exchange a file, a file list, a folder list and an upload over 127.0.0.1, byte for byte, and
# requests that leave the served root get nothing.
set -euo pipefail
QELCALL=$1
source "$(dirname "$0")/../../support/qelcall.sh"
work=$(mktemp -d)
server_pid=
cleanup() {
  touch "$work/done"
  [ -n "$server_pid" ] && wait "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# On standard error: the client's own output may be going to its log.
fail() {
  {
    echo "FAIL: $*"
    echo "--- client"; cat "$work/client.log" 2>/dev/null || true
    echo "--- server"; cat "$work/server.log" 2>/dev/null || true
  } >&2
  exit 1
}

mkdir -p "$work/root/sub" "$work/local" "$work/outside"
head -c 2500 /dev/urandom > "$work/root/a.bin"
head -c 100000 /dev/urandom > "$work/local/up.bin"
echo secret > "$work/outside/secret"
ln -s "$work/outside/secret" "$work/root/link-out"

port=
for try in $(seq 1 20); do
  candidate=$(( 20000 + (RANDOM % 40000) ))
  if ! (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then port=$candidate; break; fi
done
[ -n "$port" ] || { echo "no free port"; exit 1; }

# The server reads its calls, then keeps its input open until the client is done.
{
  echo '["qel.Network.TCP.FileServer.create"]'
  echo "[\"qel.Network.TCP.FileServer.startServer\", 0, $port]"
  for i in $(seq 1 400); do [ -f "$work/done" ] && break; sleep 0.1; done
} | QEL_TCP_SERVED_ROOT="$work/root" "$QELCALL" --instance-id 1 --quiet 100 > "$work/server.log" 2>&1 &
server_pid=$!
up=
for i in $(seq 1 200); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && { up=1; break; }; sleep 0.1; done
[ -n "$up" ] || fail "the server did not start listening on $port"

c() { echo "[\"qel.Network.TCP.FileServer.$1\", 0, \"127.0.0.1\", $port, $2]"; }
client_calls=$(
  echo '["qel.Network.TCP.FileServer.create"]'
  c getFile "\"a.bin\", \"$work/local/a.bin\""
  c getFileList '""'
  c getFolderList '"."'
  c sendFile "\"\", 0, \"$work/local/up.bin\", \"sub/up.bin\""
  c getFile "\"../outside/secret\", \"$work/local/escaped1\""
  c getFile "\"link-out\", \"$work/local/escaped2\""
  c getFile "\"$work/outside/secret\", \"$work/local/escaped3\""
)
QEL_TCP_TIMEOUT_MS=1000 qelcall_output "$client_calls" --instance-id 2 --quiet 300 > "$work/client.log"
touch "$work/done"
status=0
wait "$server_pid" || status=$?
server_pid=
[ "$status" = 0 ] || fail "the server exited with status $status"

cmp -s "$work/root/a.bin" "$work/local/a.bin" || fail "the file fetched differs"
cmp -s "$work/local/up.bin" "$work/root/sub/up.bin" || fail "the upload differs"
for f in escaped1 escaped2 escaped3; do
  [ -s "$work/local/$f" ] && fail "$f got data from outside the root"
done
grep -q '^reply \[ "a.bin", "link-out" \]$\|^reply \[ "link-out", "a.bin" \]$' "$work/client.log" || fail "file list"
grep -q '^reply \[ "sub" \]$' "$work/client.log" || fail "folder list"
progress=$(grep -o 'onProgress 2 { "progress": [0-9]* }' "$work/client.log" | head -3 | grep -o '[0-9]* }' | tr -d ' }' | tr '\n' ' ')
[ "$progress" = "40 81 100 " ] || fail "progress was '$progress'"
[ "$(grep -c 'event onComplete 2' "$work/client.log")" = 2 ] || fail "two completions expected"
[ "$(grep -c 'event onIOError 1' "$work/server.log")" = 3 ] || fail "the server should refuse three requests"
echo "ok"
