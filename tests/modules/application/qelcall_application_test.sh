#!/usr/bin/env bash
# The Application module through qelcall: the command table's answers without a window or a
# package; exitWithCode as qelcall's status; a package's variables and embedded files; speech
# with no sound server and with a private PulseAudio whose null sink is recorded.
#   qelcall_application_test.sh QELCALL QELPACK WORKDIR
set -euo pipefail
qelcall=$1
qelpack=$2
work=$3
rm -rf "$work"
mkdir -p "$work"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
failures=0

expect_output() {  # name, expected text, actual text
  if [ "$2" != "$3" ]; then
    echo "FAIL $1"
    diff <(printf '%s\n' "$2") <(printf '%s\n' "$3") || true
    failures=$((failures + 1))
  else
    echo "ok   $1"
  fi
}

# No sound server: ALSA's default device fails to open at once.
export PULSE_SERVER="unix:$work/no-such-socket"

# 1. The table's answers, in order.
actual=$(printf '%s\n' \
  '["qel.Application.create"]' '["qel.Application.create",1]' '["qel.Application.create"]' \
  '["qel.Application.setEnvVar",0,"QEL_T","x y"]' '["qel.Application.getEnvVar",0,"QEL_T"]' \
  '["qel.Application.getEnvVar",0,"QEL_NO_SUCH"]' '["qel.Application.getEnvVar",0]' \
  '["qel.Application.get_isMinimized"]' '["qel.Application.getFormNames",0]' \
  '["qel.Application.set_ieversion",0,11]' '["qel.Application.init",1,2]' '["qel.Application.delay",0,-5]' \
  '["qel.Application.Screensaver.create"]' '["qel.Application.Screensaver.create"]' \
  '["qel.Application.Screensaver.create"]' '["qel.Application.Kiosk.create"]' \
  '["qel.Application.Timer.create",1]' '["qel.Application.exit",0,"Quit","Really quit?"]' | "$qelcall")
expect_output "commands" 'reply 0
reply -1
reply 1
reply 0
reply "x y"
reply null
reply ""
reply true
reply [ "qelcall" ]
reply false
reply 0
reply 0
reply 0
reply 1
reply 2
reply -1
reply -1
message Quit: Really quit?
reply 0' "$actual"

# 2. exitWithCode becomes qelcall's status.
set +e
actual=$(printf '["qel.Application.create"]\n["qel.Application.exitWithCode",0,3]\n' | "$qelcall")
status=$?
set -e
expect_output "exitWithCode" 'reply 0
reply 0
status 3' "$actual
status $status"

# 3. A package's variables and files.
python3 - "$work" <<'PY'
import base64, json, sys
work = sys.argv[1]
utf16 = b"\xff\xfe" + "h\u00e9llo".encode("utf-16-le")
latin1 = "r\u00e9sum\u00e9".encode("latin-1")
manifest = {
    "version": 15,
    "secureVars": [{"name": "key", "value": "s3cret", "kind": 1}],
    "globalVars": [{"name": "greeting", "value": "h\u00e9llo", "kind": 0}],
    "files": [{"name": "utf16.txt", "base64": base64.b64encode(utf16).decode()},
              {"name": "latin1.txt", "base64": base64.b64encode(latin1).decode()},
              {"name": "dir/x.bin", "base64": base64.b64encode(b"\x00\x01\x02").decode()}],
}
json.dump(manifest, open(work + "/app.json", "w"))
PY
"$qelpack" build "$work/app.json" "$work/app.dat" >/dev/null
actual=$(printf '%s\n' '["qel.Application.create"]' '["qel.Application.getSecureVar",0,"key"]' \
  '["qel.Application.getSecureVar",0,"Key"]' '["qel.Application.getGlobalVar",0,"greeting"]' \
  '["qel.Application.Library.create"]' '["qel.Application.Library.extractToVar",0,"utf16.txt"]' \
  '["qel.Application.Library.extractToVar",0,"latin1.txt"]' | "$qelcall" --package "$work/app.dat")
expect_output "package" 'reply 0
reply "s3cret"
reply null
reply "héllo"
reply 0
reply "héllo"
reply "résumé"' "$actual"
mkdir -p "$work/out"
actual=$(printf '%s\n' '["qel.Application.Library.create"]' \
  "[\"qel.Application.Library.extractAllToDir\",0,\"$work/out\"]" \
  "[\"qel.Application.Library.extractAllToDir\",0,\"$work/missing\"]" | "$qelcall" --async --package "$work/app.dat")
expect_output "package async" 'reply-default
reply-default
reply-default
event onComplete 0 { }
event onIOError 0 { }' "$actual"
[ -f "$work/out/x.bin" ] && [ -f "$work/out/utf16.txt" ] || { echo "FAIL extractAllToDir wrote nothing"; failures=$((failures + 1)); }

# 4. Speech without any sound server.
start=$(date +%s%N)
actual=$(printf '["qel.Application.create"]\n["qel.Application.say",0,"hello"]\n' | "$qelcall" --quiet 5000)
expect_output "say without sound" 'reply 0
reply 0
event onSayComplete 0 { }' "$actual"

# 5. Speech into a private PulseAudio's null sink, recorded from its monitor.
runtime="$work/pulse"
mkdir -p "$runtime"
socket="$work/pulse/native"
pulse_pid=
recorder_pid=
cleanup() {
  [ -n "$recorder_pid" ] && kill "$recorder_pid" 2>/dev/null || true
  [ -n "$pulse_pid" ] && kill "$pulse_pid" 2>/dev/null || true
  wait 2>/dev/null || true
}
trap cleanup EXIT
HOME="$work" XDG_RUNTIME_DIR="$runtime" PULSE_RUNTIME_PATH="$runtime" \
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --disable-shm=yes --use-pid-file=no --log-target=stderr \
  -L "module-null-sink sink_name=cap" -L "module-native-protocol-unix socket=$socket auth-anonymous=1" \
  2>"$work/pulse.log" &
pulse_pid=$!
for _ in $(seq 1 500); do [ -S "$socket" ] && break; sleep 0.02; done
export PULSE_SERVER="unix:$socket"
export HOME="$work" XDG_RUNTIME_DIR="$runtime"
pactl set-default-sink cap >/dev/null 2>&1 || true
parecord --raw --format=s16le --rate=22050 --channels=1 -d cap.monitor "$work/heard.raw" &
recorder_pid=$!
sleep 1
actual=$(printf '%s\n' '["qel.Application.create"]' '["qel.Application.say",0,"hello"]' \
  '["qel.Application.create"]' '["qel.Application.say",1,"The runtime speaks this sentence into the sound server."]' |
  "$qelcall" --quiet 10000)
sleep 0.5
kill "$recorder_pid" 2>/dev/null || true
wait "$recorder_pid" 2>/dev/null || true
recorder_pid=
expect_output "say into the sound server" 'reply 0
reply 0
reply 1
reply 0
event onSayComplete 0 { }
event onSayComplete 0 { }' "$actual"
heard=$(python3 - "$work/heard.raw" <<'PY'
import array, sys
samples = array.array("h", open(sys.argv[1], "rb").read())
loud = sum(1 for s in samples if abs(s) > 64)
print("%.2f" % (loud / 22050.0))
PY
)
if python3 -c "import sys; sys.exit(0 if float('$heard') >= 0.5 else 1)"; then
  echo "ok   heard ${heard}s of sound"
else
  echo "FAIL heard only ${heard}s of sound"
  failures=$((failures + 1))
fi

exit $failures
