#!/usr/bin/env bash
# The System commands through qelcall, one part per run (the answers without a display are
# qelcall_system.cmake's):
#   qelcall_system_test.sh QELCALL headless   the volume count, special folders, the real
#                                             xdg-open with a recording handler
#   qelcall_system_test.sh QELCALL xvfb       display modes on a private Xvfb
#   qelcall_system_test.sh QELCALL xorg       real mode switches on a private Xorg (dummy driver)
# Each part starts its own servers and stops them. Exit 77: skipped (the reason is printed).
set -euo pipefail
QELCALL=$(realpath "$1")
part=$2
source "$(dirname "$0")/../../support/qelcall.sh"
QELCALL_OPTIONS="--quiet 50"
work=$(mktemp -d)
server_pid=
cleanup() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    for _ in $(seq 1 100); do kill -0 "$server_pid" 2>/dev/null || break; sleep 0.05; done
    kill -9 "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# A JSON string's text as qelcall prints it ("/" as "\/").
json_path() { printf '"%s"' "${1//\//\\/}"; }

# Starts an X server on a free display (-displayfd) and exports DISPLAY.
start_server() {
  local fdfile=$work/display
  : > "$fdfile"
  "$@" -displayfd 3 3>"$fdfile" >"$work/server.out" 2>&1 &
  server_pid=$!
  for _ in $(seq 1 200); do
    [ -s "$fdfile" ] && break
    kill -0 "$server_pid" 2>/dev/null || { cat "$work/server.out" >&2; fail "the X server did not start"; }
    sleep 0.05
  done
  [ -s "$fdfile" ] || fail "the X server named no display"
  export DISPLAY=":$(head -n 1 "$fdfile")"
}

case "$part" in
headless)
  unset DISPLAY
  create='["qel.System.create"]'
  # The volume count of the machine: as many as the mount table's distinct data file systems.
  volumes=$(qelcall_output "$create
[\"qel.System.getNumberOfVolumes\", 0]" | tail -n 1)
  [ "${volumes#reply }" -ge 1 ] || fail "no volume: $volumes"

  # Special folders with HOME in a temporary folder.
  W=$work/home
  mkdir -p "$W" "$W/t"
  paths() {
    (
      unset XDG_CONFIG_HOME XDG_DATA_HOME
      HOME=$W TMPDIR=$W/t/ qelcall_output "$(printf '%s\n' '["qel.System.Paths.create"]' "$@")"
    ) | tail -n +2
  }
  out=$(paths '["qel.System.Paths.get_preferences", 0]' '["qel.System.Paths.get_fonts", 0]' \
    '["qel.System.Paths.get_desktop", 0]' '["qel.System.Paths.get_personal", 0]' '["qel.System.Paths.get_temp", 0]')
  expected="reply $(json_path "$W/.config/")
reply $(json_path "$W/.local/share/fonts/")
reply $(json_path "$W/Desktop/")
reply $(json_path "$W/")
reply $(json_path "$W/t/")"
  qelcall_expect "folders" "$expected" "$out"
  # A temporary folder whose name is not ASCII is taken as it is.
  mkdir -p "$W/hôme dir/t"
  out=$(TMPDIR="$W/hôme dir/t/" qelcall_output '["qel.System.Paths.create"]
["qel.System.Paths.get_temp", 0]' | tail -n +2)
  qelcall_expect "temporary folder with a non-ASCII name" "reply $(json_path "$W/hôme dir/t/")" "$out"
  [ "$(stat -c %a "$W/.config")" = 700 ] || fail "the preferences folder's mode is $(stat -c %a "$W/.config")"
  [ -d "$W/Desktop" ] || fail "the desktop folder was not made"
  # user-dirs.dirs as xdg-user-dirs writes it; xdg-user-dir is the reference reader.
  echo 'XDG_DESKTOP_DIR="$HOME/Schreibtisch"' > "$W/.config/user-dirs.dirs"
  reference=$(env -u XDG_CONFIG_HOME HOME="$W" xdg-user-dir DESKTOP)
  [ "$reference" = "$W/Schreibtisch" ] || fail "xdg-user-dir gave $reference"
  out=$(paths '["qel.System.Paths.get_desktop", 0]')
  qelcall_expect "desktop from user-dirs.dirs" "reply $(json_path "$reference/")" "$out"

  # The real xdg-open with a recording handler for text/plain (it looks handlers up only when a
  # display variable is set; nothing connects to it): a name full of shell syntax
  # reaches the handler as exactly one argument and runs nothing.
  mkdir -p "$work/data/applications" "$work/config" "$work/docs"
  cat > "$work/record.sh" <<SCRIPT
#!/bin/sh
printf '%s\n' "\$#" > "$work/record.tmp"
for a in "\$@"; do printf '%s\n' "\$a" >> "$work/record.tmp"; done
mv "$work/record.tmp" "$work/record.log"
SCRIPT
  chmod 755 "$work/record.sh"
  printf '[Desktop Entry]\nType=Application\nName=Recorder\nExec=%s %%f\nMimeType=text/plain;\n' "$work/record.sh" \
    > "$work/data/applications/qel-recorder.desktop"
  printf '[Default Applications]\ntext/plain=qel-recorder.desktop\n' > "$work/config/mimeapps.list"
  doc="$work/docs/a b; \$(touch pwned) \`touch pwned2\` it's \"q\".txt"
  echo text > "$doc"
  escaped=${doc//\\/\\\\}
  escaped=${escaped//\"/\\\"}
  out=$(cd "$work/docs" && unset XDG_CURRENT_DESKTOP DESKTOP_SESSION &&
    WAYLAND_DISPLAY=qel-none XDG_DATA_HOME="$work/data" XDG_DATA_DIRS=/usr/share XDG_CONFIG_HOME="$work/config" \
      HOME="$work" qelcall_output "$create
[\"qel.System.exec\", 0, \"$escaped\"]")
  qelcall_expect "exec" "$(printf 'reply 0\nreply 0')" "$out"
  for _ in $(seq 1 200); do [ -e "$work/record.log" ] && break; sleep 0.05; done
  [ "$(cat "$work/record.log" 2>/dev/null)" = "$(printf '1\n%s' "$doc")" ] ||
    fail "the handler got: $(cat "$work/record.log" 2>/dev/null)"
  ! ls "$work"/docs/pwned* >/dev/null 2>&1 || fail "a command in the name ran"
  ;;

xvfb)
  start_server Xvfb -screen 0 1280x1024x24 -nolisten tcp
  set_calls='["qel.System.create"]
["qel.System.getResolution", 0]
["qel.System.getDisplayModes", 0]
["qel.System.setResolution", 0, 1280, 1024, 24, 0]
["qel.System.setResolution", 0, 800, 600, 24, 0]
["qel.System.setResolution", 0, 1280, 1024, 16, 0]
["qel.System.setResolution", 0, 0, 0, 0, 0]
["qel.System.get_screenWidth", 0]
["qel.System.get_screenHeight", 0]'
  qelcall_check "display modes" "$set_calls" 'reply 0
reply [ 1280, 1024, 24 ]
reply [ [ 1280, 1024, 24, 0 ] ]
reply "true"
reply "false"
reply "false"
reply "true"
reply 1280
reply 1024'
  # The asynchronous road: each call runs on the main thread and its reply goes nowhere.
  out=$(qelcall_output "$set_calls" --async --quiet 200 2>"$work/async.err") || fail "async run: $(cat "$work/async.err")"
  [ "$(printf '%s\n' "$out" | sort -u)" = "reply-default" ] || fail "async replies: $out"
  ! grep -qi "error" "$work/async.err" || fail "async run reported: $(cat "$work/async.err")"
  ;;

xorg)
  if [ "$(id -u)" != 0 ]; then
    echo "skipped: Xorg with the dummy driver needs root to start"
    exit 77
  fi
  cat > "$work/dummy.conf" <<'CONF'
Section "Device"
  Identifier "qel-dummy-card"
  Driver "dummy"
  VideoRam 64000
EndSection
Section "Monitor"
  Identifier "qel-dummy-monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
  Modeline "1280x1024_60" 108.00 1280 1328 1440 1688 1024 1025 1028 1066 +hsync +vsync
  Modeline "1024x768_85" 94.50 1024 1072 1168 1376 768 769 772 808 +hsync +vsync
  Modeline "1024x768_60" 65.00 1024 1048 1184 1344 768 771 777 806 -hsync -vsync
  Modeline "800x600_60" 40.00 800 840 968 1056 600 601 605 628 +hsync +vsync
EndSection
Section "Screen"
  Identifier "qel-dummy-screen"
  Device "qel-dummy-card"
  Monitor "qel-dummy-monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Modes "1280x1024_60" "1024x768_85" "1024x768_60" "800x600_60"
    Virtual 1280 1024
  EndSubSection
EndSection
CONF
  start_server Xorg -config "$work/dummy.conf" -noreset -nolisten tcp -logfile "$work/xorg.log"
  current() { xrandr -q | sed -n 's/^Screen 0:.*current \([0-9]*\) x \([0-9]*\),.*/\1x\2/p'; }
  for _ in $(seq 1 100); do [ -n "$(current)" ] && break; sleep 0.05; done
  [ "$(current)" = 1280x1024 ] || fail "the dummy server starts at $(current)"

  modes=$(qelcall_output '["qel.System.create"]
["qel.System.getDisplayModes", 0]' | tail -n 1)
  case "$modes" in *"[ 1024, 768, 24, 60 ]"*) ;; *) fail "no 1024x768 at 60 Hz among $modes" ;; esac
  repeats=$(printf '%s\n' "$modes" | grep -o '\[ [0-9]*, [0-9]*, [0-9]*, [0-9]* \]' | sort | uniq -d)
  [ -z "$repeats" ] || fail "modes listed twice: $repeats"

  # One run: a change, the size read back at once, the original mode again, a last change that
  # the module's shut-down puts back.
  qelcall_check "change" '["qel.System.create"]
["qel.System.setResolution", 0, 1024, 768, 24, 60]
["qel.System.get_screenWidth", 0]' 'reply 0
reply "true"
reply 1024'
  [ "$(current)" = 1280x1024 ] || fail "after the run the display stayed at $(current)"

  # While the runtime runs, xrandr sees the change; 0 0 0 0 goes back.
  mkfifo "$work/in"
  "$QELCALL" --quiet 50 < "$work/in" > "$work/second.out" &
  running=$!
  exec 4>"$work/in"
  printf '%s\n' '["qel.System.create"]' '["qel.System.setResolution", 0, 1024, 768, 24, 60]' >&4
  for _ in $(seq 1 200); do [ "$(current)" = 1024x768 ] && break; sleep 0.05; done
  [ "$(current)" = 1024x768 ] || fail "xrandr shows $(current) after the change"
  printf '%s\n' '["qel.System.setResolution", 0, 0, 0, 0, 0]' >&4
  for _ in $(seq 1 200); do [ "$(current)" = 1280x1024 ] && break; sleep 0.05; done
  [ "$(current)" = 1280x1024 ] || fail "0 0 0 0 left $(current)"
  printf '%s\n' '["qel.System.setResolution", 0, 800, 600, 24, 60]' >&4
  for _ in $(seq 1 200); do [ "$(current)" = 800x600 ] && break; sleep 0.05; done
  [ "$(current)" = 800x600 ] || fail "xrandr shows $(current) after 800x600"
  exec 4>&-
  wait $running || fail "qelcall ended with an error"
  qelcall_expect "changes while it runs" "$(printf 'reply 0\nreply "true"\nreply "true"\nreply "true"')" \
    "$(cat "$work/second.out")"
  [ "$(current)" = 1280x1024 ] || fail "the shut-down left $(current)"
  ;;
*)
  fail "unknown part $part"
  ;;
esac
echo "PASS $part"
