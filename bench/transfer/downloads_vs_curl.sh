#!/usr/bin/env bash
# HTTP and FTP downloads of one file (200 MiB unless DOWNLOAD_MIB says) on loopback, through the
# runtime's commands (qelcall, the asynchronous road a movie takes, every event printed) and
# through the curl tool, from the same servers, alternating, RUNS times each (default 5). Prints
# each run's wall times and the median ratio qelcall / curl per protocol. qelcall's time runs from
# the reply of its last call (the download asked for) to the event that ends the download, as a
# movie in the running runtime sees it; the start and end of the qelcall process itself (loading
# the runtime's libraries) is printed beside it but not counted. curl's time is its whole run.
#   bench/transfer/downloads_vs_curl.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: downloads_vs_curl.sh BUILD_DIR}
qelcall=$build/tools/qelcall
top=$(cd "$(dirname "$0")/../.." && pwd)
runs=${RUNS:-5}
mib=${DOWNLOAD_MIB:-200}
[ -x "$qelcall" ] || { echo "no $qelcall"; exit 1; }
source "$top/tests/support/loopback_servers.sh"

mkdir -p "$work/www" "$work/ftp" "$work/down"
head -c $((mib << 20)) /dev/urandom > "$work/www/big.bin"
ln "$work/www/big.bin" "$work/ftp/big.bin"
start http "$top/tests/core_curl/httpserver.py" --root "$work/www"
http_port=$port
start ftp "$top/tests/modules/ftp/ftpserver.py" --root "$work/ftp" --user tester --password secret
ftp_port=$port

now() { date +%s.%N; }
# Runs a qelcall download: prints the time it reports (and keeps the process's own in $work/whole).
qtimed() {
  local out=$1
  shift
  rm -f "$out"
  local start end
  start=$(now)
  "$@" > "$work/q.time" 2> "$work/run.log" || { echo "failed: $*"; tail -n 5 "$work/run.log" "$work/q.time"; exit 1; }
  end=$(now)
  cmp -s "$work/www/big.bin" "$out" || { echo "the download differs: $*"; exit 1; }
  echo "$end - $start" | bc > "$work/whole"
  cat "$work/q.time"
}
# Runs the command, prints its wall time in seconds; the downloaded file must be the served one.
timed() {
  local out=$1
  shift
  rm -f "$out"
  local start end
  start=$(now)
  "$@" > "$work/run.log" 2>&1 || { echo "failed: $*"; tail -n 5 "$work/run.log"; exit 1; }
  end=$(now)
  cmp -s "$work/www/big.bin" "$out" || { echo "the download differs: $*"; tail -n 5 "$work/run.log"; exit 1; }
  echo "$end - $start" | bc
}

# qelcall's own measure (--timing): from the reply of its last call to the ending event. (A
# reader stamping its output lines could start later than qelcall itself on a loaded machine.)
timing() {
  local line
  line=$(grep '^timing ' || true)
  [ -n "$line" ] && [ "$line" != "timing none" ] || { echo "no ending event"; return 1; }
  echo "${line#timing }"
}

http_qelcall() {
  printf '%s\n' '["qel.HTTP.create"]' \
    "[\"qel.HTTP.getFile\", 0, \"http:\\/\\/127.0.0.1:$http_port\\/big.bin\", \"\", \"\", \"$work/down/q.bin\"]" \
    | "$qelcall" --async --until onBinaryTransferComplete --timing --timeout 600000 2>&1 >/dev/null | timing
}
ftp_qelcall() {
  printf '%s\n' "[\"qel.FTP.create\", \"ftp:\\/\\/127.0.0.1:$ftp_port\\/\", 0]" \
    '["qel.FTP.login", 0, "tester", "secret"]' \
    "[\"qel.FTP.getFile\", 0, \"big.bin\", \"$work/down/q.bin\"]" \
    | "$qelcall" --async --until onFileReceived --timing --timeout 600000 2>&1 >/dev/null | timing
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

for proto in http ftp; do
  : > "$work/$proto.ratios"
  for i in $(seq 1 "$runs"); do
    # Alternating, and which of the two goes first alternates too.
    if [ $((i % 2)) -eq 1 ]; then
      q=$(qtimed "$work/down/q.bin" "${proto}_qelcall")
      if [ "$proto" = http ]; then c=$(timed "$work/down/c.bin" curl -sS -o "$work/down/c.bin" "http://127.0.0.1:$http_port/big.bin")
      else c=$(timed "$work/down/c.bin" curl -sS -o "$work/down/c.bin" "ftp://tester:secret@127.0.0.1:$ftp_port/big.bin"); fi
    else
      if [ "$proto" = http ]; then c=$(timed "$work/down/c.bin" curl -sS -o "$work/down/c.bin" "http://127.0.0.1:$http_port/big.bin")
      else c=$(timed "$work/down/c.bin" curl -sS -o "$work/down/c.bin" "ftp://tester:secret@127.0.0.1:$ftp_port/big.bin"); fi
      q=$(qtimed "$work/down/q.bin" "${proto}_qelcall")
    fi
    ratio=$(echo "scale=3; $q / $c" | bc)
    echo "$ratio" >> "$work/$proto.ratios"
    printf '%-4s %d MiB run %d: qelcall %.3f s (the whole process %.3f s), curl %.3f s, ratio %s\n' \
      "$proto" "$mib" "$i" "$q" "$(cat "$work/whole")" "$c" "$ratio"
  done
  printf '%-4s %d MiB download, qelcall / curl median ratio over %d runs: %s\n' \
    "$proto" "$mib" "$runs" "$(median < "$work/$proto.ratios")"
done
