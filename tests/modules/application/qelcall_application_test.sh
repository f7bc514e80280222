#!/usr/bin/env bash
# The Application module through qelcall (the command table's answers are
# qelcall_application.cmake's): exitWithCode as qelcall's status; a package's variables and
# embedded files; speech with no sound server and with a private PulseAudio whose null sink is
# recorded.
#   qelcall_application_test.sh QELCALL QELPACK WORKDIR
set -euo pipefail
QELCALL=$1
qelpack=$2
work=$3
source "$(dirname "$0")/../../support/qelcall.sh"
rm -rf "$work"
mkdir -p "$work"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}

# No sound server: ALSA's default device fails to open at once.
export PULSE_SERVER="unix:$work/no-such-socket"

# 1. exitWithCode becomes qelcall's status.
set +e
actual=$(printf '["qel.Application.create"]\n["qel.Application.exitWithCode",0,3]\n' | "$QELCALL")
status=$?
set -e
qelcall_expect "exitWithCode" 'reply 0
reply 0
status 3' "$actual
status $status"

# 2. A package's variables and files.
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
qelcall_check "package" '["qel.Application.create"]
["qel.Application.getSecureVar",0,"key"]
["qel.Application.getSecureVar",0,"Key"]
["qel.Application.getGlobalVar",0,"greeting"]
["qel.Application.Library.create"]
["qel.Application.Library.extractToVar",0,"utf16.txt"]
["qel.Application.Library.extractToVar",0,"latin1.txt"]' 'reply 0
reply "s3cret"
reply null
reply "héllo"
reply 0
reply "héllo"
reply "résumé"' --package "$work/app.dat"
mkdir -p "$work/out"
qelcall_check_apart "package async" "[\"qel.Application.Library.create\"]
[\"qel.Application.Library.extractAllToDir\",0,\"$work/out\"]
[\"qel.Application.Library.extractAllToDir\",0,\"$work/missing\"]" 'reply-default
reply-default
reply-default
event onComplete 0 { }
event onIOError 0 { }' --async --package "$work/app.dat"
[ -f "$work/out/x.bin" ] && [ -f "$work/out/utf16.txt" ] || fail "extractAllToDir wrote nothing"

# 3. Speech without any sound server: the speech still completes (waited for, not timed: the
# synthesizer loads at first use, which a loaded machine can make slow).
qelcall_check "say without sound" '["qel.Application.create"]
["qel.Application.say",0,"hello"]' 'reply 0
reply 0
event onSayComplete 0 { }' --until onSayComplete --timeout 120000

# 4. Speech into a private PulseAudio's null sink, recorded from its monitor.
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
actual=$(qelcall_output '["qel.Application.create"]
["qel.Application.say",0,"hello"]
["qel.Application.create"]
["qel.Application.say",1,"The runtime speaks this sentence into the sound server."]' --quiet 10000)
sleep 0.5
kill "$recorder_pid" 2>/dev/null || true
wait "$recorder_pid" 2>/dev/null || true
recorder_pid=
qelcall_expect "say into the sound server" 'reply 0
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
python3 -c "import sys; sys.exit(0 if float('$heard') >= 0.5 else 1)" || fail "heard only ${heard}s of sound"
echo "ok   heard ${heard}s of sound"
