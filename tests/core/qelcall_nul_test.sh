#!/usr/bin/env bash
# A text holding a NUL ("\u0000") never reaches an argument vector, a file path or a shell: each
# command of the table gets such a text where the text cut at the NUL would start a program, a
# shell or an opener that makes a file (or would make the file itself); it answers its neutral
# result and nothing is made. The same calls without the NUL make their files, so the table would
# catch a cut text.
#   qelcall_nul_test.sh QELCALL
set -euo pipefail
QELCALL=$(realpath "$1")
source "$(dirname "$0")/../support/qelcall.sh"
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
echo plain > "$W/plain"
mkdir "$W/folder-to-pack"
echo packed > "$W/folder-to-pack/file"

# Rows: name | the call, with @ where the NUL and its tail go | its neutral reply | the file the
# cut text would make. Ids: every family's first object is 0 (made by the set-up calls).
rows=(
  "System.execStdOut|[\"qel.System.execStdOut\", 0, \"touch $W/shell @\"]|\"\"|$W/shell"
  "System.exec|[\"qel.System.exec\", 0, \"$W/doc@\"]|0|$W/doc.made"
  "Process.create path|[\"qel.Process.create\", \"/usr/bin/touch@\", \"$W/process-path\", \"\"]|-1|$W/process-path"
  "Process.create arguments|[\"qel.Process.create\", \"/usr/bin/touch\", \"$W/process@\", \"\"]|-1|$W/process"
  "Process.create folder|[\"qel.Process.create\", \"/usr/bin/touch\", \"process-folder\", \"${W}@\"]|-1|$W/process-folder"
  "MacShell.exec|[\"qel.MacShell.exec\", 0, \"touch $W/macshell @\"]|0|$W/macshell"
  "Network.checkConnectionPing|[\"qel.Network.checkConnectionPing\", 0, \"127.0.0.1@\", 1000]|false|$W/ping.made"
  "Network.getURL|[\"qel.Network.getURL\", 0, \"http://127.0.0.1/@\"]|0|$W/url.made"
  "Database.SQLite.open|[\"qel.Database.SQLite.open\", 0, \"$W/db@\"]|false|$W/db"
  "Encryption.encryptFile|[\"qel.Encryption.encryptFile\", 0, \"key\", \"$W/plain\", \"$W/encrypted@\"]|false|$W/encrypted"
  "FileSystem.saveFile|[\"qel.FileSystem.saveFile\", 0, \"$W/saved@\", \"text\"]|false|$W/saved"
  "FileSystem.makeFolder|[\"qel.FileSystem.makeFolder\", 0, \"$W/folder@\"]|false|$W/folder"
  "FileSystem.copyFile|[\"qel.FileSystem.copyFile\", 0, \"$W/plain\", \"$W/copy@\"]|false|$W/copy"
  "Zip.zip|[\"qel.Zip.zip\", 0, \"$W/archive.zip@\", \"$W/folder-to-pack\"]|false|$W/archive.zip"
)
setup='["qel.System.create"]
["qel.Network.create"]
["qel.Database.SQLite.create"]
["qel.Encryption.create"]
["qel.FileSystem.create"]
["qel.Zip.create"]'

# run TAIL: the set-up calls and every row's call with @ replaced by TAIL, in one qelcall; prints
# the rows' replies, one a line.
run() {
  local tail=$1 calls=$setup row call
  for row in "${rows[@]}"; do
    IFS='|' read -r _ call _ _ <<< "$row"
    calls+=$'\n'"${call//@/$tail}"
  done
  qelcall_output "$calls" --quiet 50 | grep '^reply ' | tail -n "${#rows[@]}"
}

failures=0
out=$(run '\\u0000 x')
mapfile -t replies <<< "$out"
for i in "${!rows[@]}"; do
  IFS='|' read -r name _ expected file <<< "${rows[$i]}"
  if [ "${replies[$i]:-}" != "reply $expected" ]; then
    echo "FAIL $name: the reply is '${replies[$i]:-}', expected 'reply $expected'" >&2
    failures=$((failures + 1))
  fi
  if [ -e "$file" ]; then
    echo "FAIL $name: $file was made" >&2
    failures=$((failures + 1))
  fi
done

# Without the NUL every file is made (the Process children may end after qelcall).
run '' > /dev/null
for row in "${rows[@]}"; do
  IFS='|' read -r name _ _ file <<< "$row"
  for _ in $(seq 1 400); do [ -e "$file" ] && break; sleep 0.05; done
  if [ ! -e "$file" ]; then
    echo "FAIL $name: without the NUL $file was not made" >&2
    failures=$((failures + 1))
  fi
done

[ "$failures" -eq 0 ] || exit 1
echo "every text holding a NUL was refused"
