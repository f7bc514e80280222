#!/usr/bin/env bash
# A text holding a NUL ("\u0000") never reaches an argument vector, a file path or a shell: each
# command of the table gets such a text where a cut one would start a program, a shell or an
# opener that makes a file (or would make or open a file itself), answers its neutral result and
# makes nothing.
#   qelcall_nul_test.sh QELCALL
set -euo pipefail
qelcall=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
W=$work/w
mkdir -p "$W" "$work/bin"

# Fake programs that make a file: the opener ("<path>.made", or url.made for a URL) and ping.
printf '#!/bin/sh\ncase "$1" in http:*) touch "%s/url.made" ;; *) touch "$1.made" ;; esac\n' "$W" > "$work/bin/xdg-open"
printf '#!/bin/sh\ntouch "%s/ping.made"\n' "$W" > "$work/bin/ping"
chmod 755 "$work/bin/xdg-open" "$work/bin/ping"
export PATH="$work/bin:$PATH" QEL_PING="$work/bin/ping" QEL_BROWSER="$work/bin/xdg-open"
unset DISPLAY

failures=0
# case NAME 'CALLS' 'EXPECTED LAST REPLY' FILE-THAT-MUST-NOT-EXIST
case_() {
  local name=$1 calls=$2 expected=$3 file=$4 out
  out=$(printf '%s\n' "$calls" | "$qelcall" --quiet 50 2>/dev/null | tail -n 1) || true
  if [ "$out" != "reply $expected" ]; then
    echo "FAIL $name: the last reply is '$out', expected 'reply $expected'" >&2
    failures=$((failures + 1))
  fi
  if [ -e "$file" ]; then
    echo "FAIL $name: $file was made" >&2
    failures=$((failures + 1))
  fi
}

sys='["qel.System.create"]'
net='["qel.Network.create"]'
case_ System.execStdOut "$sys
[\"qel.System.execStdOut\", 0, \"touch $W/shell\\u0000 x\"]" '""' "$W/shell"
case_ System.exec "$sys
[\"qel.System.exec\", 0, \"$W/doc\\u0000.txt\"]" 0 "$W/doc.made"
case_ Process.create.path "[\"qel.Process.create\", \"/usr/bin/touch\\u0000x\", \"$W/process-path\", \"\"]" -1 "$W/process-path"
case_ Process.create.arguments "[\"qel.Process.create\", \"/usr/bin/touch\", \"$W/process\\u0000x\", \"\"]" -1 "$W/process"
case_ Process.create.folder "[\"qel.Process.create\", \"/usr/bin/touch\", \"process-folder\", \"$W\\u0000x\"]" -1 "$W/process-folder"
case_ MacShell.exec "[\"qel.MacShell.exec\", 0, \"touch $W/macshell\\u0000 x\"]
[\"qel.MacShell.exitCode\", 0]" '"0"' "$W/macshell"
case_ Network.checkConnectionPing "$net
[\"qel.Network.checkConnectionPing\", 0, \"127.0.0.1\\u0000x\", 1000]" false "$W/ping.made"
case_ Network.getURL "$net
[\"qel.Network.getURL\", 0, \"http://127.0.0.1/\\u0000x\"]" 0 "$W/url.made"
echo plain > "$W/plain"
case_ Database.SQLite.open "[\"qel.Database.SQLite.create\"]
[\"qel.Database.SQLite.open\", 0, \"$W/db\\u0000x\"]" false "$W/db"
case_ Encryption.encryptFile "[\"qel.Encryption.create\"]
[\"qel.Encryption.encryptFile\", 0, \"key\", \"$W/plain\", \"$W/encrypted\\u0000x\"]" false "$W/encrypted"

# The rows catch a cut text: without the NUL the same calls make their files.
case_made() {
  local name=$1 calls=$2 file=$3
  printf '%s\n' "$calls" | "$qelcall" --quiet 50 >/dev/null 2>&1 || true
  for _ in $(seq 1 400); do [ -e "$file" ] && return 0; sleep 0.05; done
  echo "FAIL $name: without the NUL $file was not made" >&2
  failures=$((failures + 1))
}
case_made System.execStdOut "$sys
[\"qel.System.execStdOut\", 0, \"touch $W/shell\"]" "$W/shell"
case_made Process.create "[\"qel.Process.create\", \"/usr/bin/touch\", \"$W/process\", \"\"]" "$W/process"
case_made System.exec "$sys
[\"qel.System.exec\", 0, \"$W/doc\"]" "$W/doc.made"
case_made MacShell.exec "[\"qel.MacShell.exec\", 0, \"touch $W/macshell\"]" "$W/macshell"
case_made Network.checkConnectionPing "$net
[\"qel.Network.checkConnectionPing\", 0, \"127.0.0.1\", 1000]" "$W/ping.made"
case_made Network.getURL "$net
[\"qel.Network.getURL\", 0, \"http://127.0.0.1/\"]" "$W/url.made"
case_made Database.SQLite.open "[\"qel.Database.SQLite.create\"]
[\"qel.Database.SQLite.open\", 0, \"$W/db\"]" "$W/db"
case_made Encryption.encryptFile "[\"qel.Encryption.create\"]
[\"qel.Encryption.encryptFile\", 0, \"key\", \"$W/plain\", \"$W/encrypted\"]" "$W/encrypted"

[ "$failures" -eq 0 ] || exit 1
echo "every text holding a NUL was refused"
