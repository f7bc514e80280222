#!/usr/bin/env bash
# Runs the demo application: installs what is needed, builds, makes the demo's movies and
# package with the project's own tools, assembles build/demo/QelDemo.app and starts it.
#
# With a usable display the demo runs there until its main form is closed. Without one it runs
# under Xvfb: once both movies have played their scripts a screenshot is saved (its path is
# printed), the main form is asked to close through the window manager, which ends the
# application, and the script exits with the application's status.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

bash scripts/setup.sh

build=${QEL_BUILD_DIR:-$top/build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQEL_SANITIZE=ON >/dev/null
cmake --build "$build" --target qelruntime qelpack swfmovie standin -j"$(nproc)"

out="$build/demo"
rm -rf "$out"
mkdir -p "$out"
cp demo/manifest.json demo/mms.cfg "$out/"
"$build/tools/swfmovie" --size 400x220 --bg 1d2b3a --script demo/main.script -o "$out/main.swf"
"$build/tools/swfmovie" --size 240x240 --bg 5b2a86 --script demo/side.script -o "$out/side.swf"
# The shaped form's mask: a white disc on black (non-black pixels shape the window).
python3 - "$out/mask.png" <<'EOF'
import struct, sys, zlib
size = 240
rows = []
for y in range(size):
    row = bytearray([0])
    for x in range(size):
        inside = (x - 119.5) ** 2 + (y - 119.5) ** 2 <= 118 ** 2
        row += b"\xff\xff\xff" if inside else b"\x00\x00\x00"
    rows.append(bytes(row))
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(b"".join(rows))) + chunk(b"IEND", b"")
open(sys.argv[1], "wb").write(png)
EOF
app=$(QEL_BUILD_DIR="$build" scripts/make-app.sh --standin "$out/manifest.json" "$out/QelDemo.app")

export STANDIN_TRANSCRIPT="$out/transcript.txt"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
rm -f "$STANDIN_TRANSCRIPT"

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  echo "demo: running $app (close its main form to end)"
  set +e
  "$app"
  status=$?
  set -e
  echo "demo: the application ended with status $status; transcript: $STANDIN_TRANSCRIPT"
  exit $status
fi

source scripts/xserver.sh
start_xserver
trap stop_xserver EXIT
echo "demo: no display, running under Xvfb ($DISPLAY)"
"$app" &
pid=$!

# Both scripts have run once each form has drawn its last squares.
for _ in $(seq 1 300); do
  drawn=$(grep -c "op	invalidate" "$STANDIN_TRANSCRIPT" 2>/dev/null || true)
  if [ "${drawn:-0}" -ge 2 ]; then
    break
  fi
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
sleep 0.5

shot="$out/screenshot.png"
# The screenshot (XGetImage of the root window).
python3 - "$shot" <<'EOF'
import ctypes, struct, sys, time, zlib
x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XDisplayWidth.argtypes = x11.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XGetImage.restype = ctypes.c_void_p
x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                          ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
x11.XFlush.argtypes = [ctypes.c_void_p]

class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_char)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]

display = x11.XOpenDisplay(None)
if not display:
    sys.exit("demo: cannot open the display")
root = x11.XDefaultRootWindow(display)
width, height = x11.XDisplayWidth(display, 0), x11.XDisplayHeight(display, 0)
image = ctypes.cast(x11.XGetImage(display, root, 0, 0, width, height, 0xFFFFFFFF, 2), ctypes.POINTER(XImage)).contents
if image.bits_per_pixel != 32:
    sys.exit("demo: unexpected screen depth")
raw = ctypes.string_at(image.data, image.bytes_per_line * height)
rows = []
for y in range(height):
    line = raw[y * image.bytes_per_line: y * image.bytes_per_line + width * 4]
    rgb = bytearray(width * 3)
    rgb[0::3], rgb[1::3], rgb[2::3] = line[2::4], line[1::4], line[0::4]
    rows.append(b"\x00" + bytes(rgb))
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(b"".join(rows), 6)) + chunk(b"IEND", b"")
open(sys.argv[1], "wb").write(png)

EOF
echo "demo: screenshot saved to $shot"

# Closing the main form asks the movie (its exit handler is on), which ends the application.
wmctrl -c "qel demo" || true

status=
for _ in $(seq 1 100); do
  if ! kill -0 "$pid" 2>/dev/null; then
    set +e
    wait "$pid"
    status=$?
    set -e
    break
  fi
  sleep 0.1
done
if [ -z "$status" ]; then
  echo "demo: the application did not end when its main form was closed; stopping it"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  status=1
fi
echo "demo: the application ended with status $status; transcript: $STANDIN_TRANSCRIPT"
exit "$status"
