#!/usr/bin/env bash
# Runs image_bench and times ImageMagick on the same files, printing FreeImage's time over
# ImageMagick's for each case (1.0 or less: the module is at least as fast).
#   bench/image/compare.sh <build folder>
set -euo pipefail
build=${1:-build-release}
top=$(cd "$(dirname "$0")/../.." && pwd)
export QEL_IMAGE_BENCH_DIR=${QEL_IMAGE_BENCH_DIR:-$(mktemp -d)}
own_display=0
if [ -z "${DISPLAY:-}" ]; then
  source "$top/scripts/xserver.sh"
  start_xserver
  own_display=1
fi
json="$QEL_IMAGE_BENCH_DIR/bench.json"
"$build/bench/image_bench" --benchmark_out="$json" --benchmark_out_format=json >/dev/null 2>&1

# The best of five runs of a command, in milliseconds.
best_ms() {
  local best=""
  for _ in 1 2 3 4 5; do
    local start end ms
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    ms=$(( (end - start) / 1000000 ))
    if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
  done
  echo "$best"
}
ours() {
  python3 -c "import json,sys; b=[x for x in json.load(open('$json'))['benchmarks'] if x['name'].split('/')[0]=='$1' and not x.get('error_occurred')]; print('%.1f' % b[0]['real_time'] if b else 'none')"
}
# ImageMagick's own programs, whatever else stands first on the PATH.
convert=/usr/bin/convert
import=/usr/bin/import
cd "$QEL_IMAGE_BENCH_DIR"
report() {
  local name=$1 theirs=$2 mine
  mine=$(ours "$name")
  if [ "$mine" = none ]; then
    printf '%-28s skipped\n' "$name"
  else
    printf '%-28s FreeImage %8s ms  ImageMagick %6s ms  ratio %s\n' "$name" "$mine" "$theirs" \
      "$(python3 -c "print('%.2f' % ($mine / max($theirs, 1)))")"
  fi
}
report BM_BmpToJpegQuality75 "$(best_ms $convert big.bmp -quality 75 out.jpg)"
report BM_JpegResizeBicubic "$(best_ms $convert big.jpg -filter Mitchell -resize '1000x750!' -quality 75 small-im.jpg)"
report BM_ScreenCaptureToBmp "$(best_ms $import -silent -window root shot-im.bmp)"
[ "$own_display" = 1 ] && stop_xserver
exit 0
