#!/usr/bin/env bash
# The FTP and HTTP commands through qelcall's asynchronous road, as a movie calls them: an FTP
# session logs in, lists, makes and removes a folder, uploads and downloads a file byte for byte
# with its events in order; HTTP downloads into a file and into a text with progress; HTTPS
# works against the test CA and fails against a certificate it does not trust.
set -euo pipefail
QELCALL=$1
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../support/loopback_servers.sh"
source "$here/../../support/qelcall.sh"

mkdir -p "$work/ftp/sub" "$work/www" "$work/local"
head -c 300000 /dev/urandom > "$work/local/up.bin"
head -c 200000 /dev/urandom > "$work/www/big.bin"
printf 'h\xc3\xa9llo' > "$work/www/text.txt"
for name in trusted stranger; do
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost -addext subjectAltName=DNS:localhost \
    -keyout "$work/$name.key" -out "$work/$name.pem" 2>/dev/null
done

start ftp "$here/ftpserver.py" --root "$work/ftp" --user tester --password secret
ftp_port=$port
start http "$here/../../core_curl/httpserver.py" --root "$work/www"
http_port=$port
start trusted "$here/../../core_curl/httpserver.py" --root "$work/www" --cert "$work/trusted.pem" --key "$work/trusted.key"
trusted_port=$port
start stranger "$here/../../core_curl/httpserver.py" --root "$work/www" --cert "$work/stranger.pem" --key "$work/stranger.key"
stranger_port=$port

# A failure shows every run's output (on standard error: a run's own output may be going to its log).
fail() { { echo "FAIL: $*"; for f in "$work"/*.log; do echo "--- $f"; cat "$f"; done; } >&2; exit 1; }
# The events of a log, without the instance and with onProgress folded into one line per run.
events() { sed -n 's/^event \([A-Za-z]*\) [0-9]* \(.*\)$/\1 \2/p' "$1" | sed 's/^onProgress .*/onProgress/' | uniq; }
# run LOG CALLS [qelcall option...]: the calls on the asynchronous road, printed into LOG.log.
run() { local log=$1 calls=$2; shift 2; qelcall_output "$calls" --async --instance-id 3 "$@" > "$work/$log.log"; }

# A transfer: the process lingers until it has been quiet for 1.5 s, so the transfer ends first.
f="qel.FTP"
run up "[\"$f.create\", \"ftp:\\/\\/127.0.0.1:$ftp_port\\/\", 0]
[\"$f.login\", 0, \"tester\", \"secret\"]
[\"$f.getFolderList\", 0]
[\"$f.makeDir\", 0, \"made\"]
[\"$f.deleteDir\", 0, \"made\"]
[\"$f.sendFile\", 0, \"$work/local/up.bin\", \"sub\\/up.bin\"]" --quiet 1500
qelcall_expect "upload session events" 'onConnected { }
onLoggedIn { }
onDirCreated { }
onDirDeleted { }
onFileSent { }' "$(events "$work/up.log")"
[ ! -e "$work/ftp/made" ] || fail "the folder made was not removed"
cmp -s "$work/local/up.bin" "$work/ftp/sub/up.bin" || fail "the upload differs"

# An asynchronous call answers nothing; the listings' rows show in synchronous calls.
qelcall_output "[\"$f.create\", \"ftp:\\/\\/127.0.0.1:$ftp_port\\/\", 0]
[\"$f.login\", 0, \"tester\", \"secret\"]
[\"$f.getFolderList\", 0]
[\"$f.chDir\", 0, \"sub\"]
[\"$f.getFileList\", 0]" --instance-id 3 > "$work/list.log"
grep -q '^reply \[ \[ "sub", "[0-9-]*", "0", "drwx' "$work/list.log" || fail "the folder list"
grep -q '^reply \[ \[ "up.bin", "[0-9-]*", "300000", "-rw' "$work/list.log" || fail "the file list"

run down "[\"$f.create\", \"ftp:\\/\\/127.0.0.1:$ftp_port\\/sub\\/\", 0]
[\"$f.login\", 0, \"tester\", \"secret\"]
[\"$f.getFile\", 0, \"up.bin\", \"$work/local/down.bin\"]" --quiet 1500
qelcall_expect "download session events" 'onConnected { }
onLoggedIn { }
onFileReceived { }' "$(events "$work/down.log")"
cmp -s "$work/local/up.bin" "$work/local/down.bin" || fail "the download differs"

h="qel.HTTP"
run httpfile "[\"$h.create\"]
[\"$h.getFile\", 0, \"http:\\/\\/127.0.0.1:$http_port\\/big.bin\", \"\", \"\", \"$work/local/big.bin\"]" \
  --until onBinaryTransferComplete
qelcall_expect "HTTP file events" "onProgress
onBinaryTransferComplete { \"filename\": \"${work//\//\\/}\\/local\\/big.bin\" }" "$(events "$work/httpfile.log")"
grep -q '"bytesTransferred": "200000", "bytesTotal": "200000"' "$work/httpfile.log" || fail "the last progress"
cmp -s "$work/www/big.bin" "$work/local/big.bin" || fail "the HTTP download differs"

# Each request's run ends with the event that ends its transfer (a transfer runs on a thread of
# its own: a silence says nothing about whether it has ended), or after qelcall's time-out.
for case in "http:127.0.0.1:$http_port:onTransferComplete" "https:localhost:$trusted_port:onTransferComplete" \
            "https:localhost:$stranger_port:onError" "https:127.0.0.1:$trusted_port:onError"; do
  IFS=: read -r scheme host port end <<< "$case"
  QEL_CA_FILE="$work/trusted.pem" run text "[\"$h.create\"]
[\"$h.getString\", 0, \"$scheme:\\/\\/$host:$port\\/text.txt\", \"\", \"\"]" --until "$end"
  if [ "$end" = onError ]; then
    qelcall_expect "$case" "onError { }" "$(events "$work/text.log")"
  else
    qelcall_expect "$case" "$(printf 'onProgress\nonTransferComplete { "data": "h\xc3\xa9llo" }')" "$(events "$work/text.log")"
  fi
done
echo "ok"
