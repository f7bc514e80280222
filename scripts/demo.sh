#!/usr/bin/env bash
# Runs the demo application: installs what is needed, builds, makes the demo's movies and
# package with the project's own tools, assembles build/demo/QelDemo.app with the player
# plug-in and starts it. The main form plays an ActionScript 3 movie compiled from
# demo/main/Main.hx with Haxe; the shaped side form plays an SWF 8 movie assembled from
# demo/side/side.avm1s, which runs through the built-in loader. Each movie draws one square per
# result: green when it is what the movie expected, red when not.
#
# With a usable display the demo runs there until its main form is closed. Without one it runs
# under Xvfb: once every square is drawn a screenshot is saved (its path is printed) and its
# squares are checked, the main form is asked to close through the window manager, which ends
# the application, and the script exits with the application's status (1 when a square is not
# green).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

bash scripts/setup.sh

build=${QEL_BUILD_DIR:-$top/build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQEL_SANITIZE=ON >/dev/null
cmake --build "$build" --target qelruntime qelpack avm1asm player -j"$(nproc)"

out="$build/demo"
rm -rf "$out"
mkdir -p "$out"
cp demo/manifest.json demo/mms.cfg "$out/"
haxe -swf "$out/main.swf" -swf-version 10 -swf-header 400:220:30:1d2b3a -main Main -cp demo/main
"$build/tools/avm1asm" demo/side/side.avm1s -o "$out/side.actions"
# The side movie: an SWF 8 file of one frame holding the assembled actions.
python3 - "$out/side.actions" "$out/side.swf" <<'EOF'
import struct, sys
actions = open(sys.argv[1], "rb").read()
def tag(code, body):
    if len(body) < 63:
        return struct.pack("<H", code << 6 | len(body)) + body
    return struct.pack("<HI", code << 6 | 0x3F, len(body)) + body
def rect(width, height):  # 16-bit fields: 5 + 4 * 16 bits
    bits = 16
    fields = [0, width * 20, 0, height * 20]
    packed = bits
    for field in fields:
        packed = packed << bits | field
    total = 5 + 4 * bits
    packed <<= (8 - total % 8) % 8
    return packed.to_bytes((total + 7) // 8, "big")
body = rect(240, 240) + struct.pack("<HH", 30 << 8, 1)
body += tag(9, bytes([0x5B, 0x2A, 0x86])) + tag(12, actions) + tag(1, b"") + tag(0, b"")
open(sys.argv[2], "wb").write(b"FWS" + bytes([8]) + struct.pack("<I", len(body) + 8) + body)
EOF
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
app=$(QEL_BUILD_DIR="$build" scripts/make-app.sh "$out/manifest.json" "$out/QelDemo.app")


export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
export GDK_BACKEND=x11

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  echo "demo: running $app (close its main form to end)"
  set +e
  "$app"
  status=$?
  set -e
  echo "demo: the application ended with status $status"
  exit $status
fi

source scripts/xserver.sh
start_xserver
trap stop_xserver EXIT
echo "demo: no display, running under Xvfb ($DISPLAY)"
log="$out/runtime.log"
"$app" >"$log" 2>&1 &
pid=$!

# The squares of both forms, read from the screen: "wait" succeeds once every square is drawn
# (green or red), "shot" saves the screen as a PNG file and succeeds when every square is green.
cat >"$out/squares.py" <<'EOF'
import ctypes, re, struct, subprocess, sys, zlib
FORMS = {
    "qel demo": [(55, 65), (145, 65), (235, 65), (325, 65), (55, 155), (145, 155), (235, 155)],
    "shaped": [(70, 100), (120, 100), (170, 100), (70, 150), (120, 150), (170, 150)],
}
GREEN, RED = (0x2E, 0xCC, 0x40), (0xE0, 0x30, 0x2A)
x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
x11.XDisplayWidth.argtypes = x11.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
x11.XGetImage.restype = ctypes.c_void_p
x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                          ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]

class XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_char)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
                ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int)]

def origin(title):
    try:
        info = subprocess.run(["xwininfo", "-name", title], capture_output=True, text=True, timeout=10).stdout
    except subprocess.TimeoutExpired:
        return None
    x = re.search(r"Absolute upper-left X:\s+(-?\d+)", info)
    y = re.search(r"Absolute upper-left Y:\s+(-?\d+)", info)
    return (int(x.group(1)), int(y.group(1))) if x and y and "IsViewable" in info else None

display = x11.XOpenDisplay(None)
if not display:
    sys.exit("demo: cannot open the display")
root = x11.XDefaultRootWindow(display)
width, height = x11.XDisplayWidth(display, 0), x11.XDisplayHeight(display, 0)
image = ctypes.cast(x11.XGetImage(display, root, 0, 0, width, height, 0xFFFFFFFF, 2), ctypes.POINTER(XImage)).contents
if image.bits_per_pixel != 32:
    sys.exit("demo: unexpected screen depth")
raw = ctypes.string_at(image.data, image.bytes_per_line * height)

def pixel(x, y):
    if not (0 <= x < width and 0 <= y < height):
        return (0, 0, 0)
    at = y * image.bytes_per_line + x * 4
    return (raw[at + 2], raw[at + 1], raw[at])

def near(a, b):
    return all(abs(p - q) <= 12 for p, q in zip(a, b))

colours = {}
for title, centres in FORMS.items():
    at = origin(title)
    colours[title] = [pixel(at[0] + x, at[1] + y) if at else None for x, y in centres]

if sys.argv[1] == "wait":
    sys.exit(0 if all(c and (near(c, GREEN) or near(c, RED)) for cs in colours.values() for c in cs) else 1)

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
open(sys.argv[2], "wb").write(png)
good = True
for title, cs in colours.items():
    for i, c in enumerate(cs):
        ok = c is not None and near(c, GREEN)
        good = good and ok
        print("demo: %s square %d: %s" % (title, i + 1, "green" if ok else "not green (%s)" % (c,)))
sys.exit(0 if good else 1)
EOF

# The engine's first frame takes seconds; a busy machine may take many more.
for _ in $(seq 1 240); do
  python3 "$out/squares.py" wait && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.5
done
sleep 0.5

shot="$out/screenshot.png"
squares=0
python3 "$out/squares.py" shot "$shot" || squares=1
echo "demo: screenshot saved to $shot"

# Closing the main form ends the application.
wmctrl -c "qel demo" || true

status=
for _ in $(seq 1 300); do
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
echo "demo: the application ended with status $status; its output: $log"
if [ "$squares" -ne 0 ]; then
  echo "demo: not every square is green"
  [ "$status" -ne 0 ] || status=1
fi
exit "$status"
