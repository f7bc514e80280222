#!/usr/bin/env bash
# Builds the fuzz targets of the package reader and the SWF header reader with clang (libFuzzer
# and AddressSanitizer) in build-fuzz/, seeds them with generated packages and movies, and runs
# each for a bounded time (FUZZ_SECONDS, default 30). A finding fails the script.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${FUZZ_SECONDS:-30}
build=${FUZZ_BUILD_DIR:-$top/build-fuzz}
bash "$top/scripts/setup.sh" "$top/scripts/packages/extra/fuzz.txt"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DQEL_SANITIZE=ON -DQEL_FUZZ=ON >/dev/null
cmake --build "$build" --target package_fuzzer swfheader_fuzzer fuzz_seeds -j"$(nproc)" >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/packages" "$work/swf" "$work/findings"
"$build/tests/package/fuzz_seeds" "$work/packages" "$work/swf"
export ASAN_OPTIONS=detect_leaks=1
for target in package_fuzzer:packages swfheader_fuzzer:swf; do
  name=${target%%:*}
  corpus=$work/${target##*:}
  echo "fuzzing $name for ${seconds}s"
  "$build/tests/package/$name" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 -timeout=10 \
    -artifact_prefix="$work/findings/$name-" -print_final_stats=0 "$corpus" > "$work/$name.log" 2>&1 || {
    tail -n 40 "$work/$name.log"
    mkdir -p "$top/build-fuzz-findings" && cp "$work/findings/"* "$top/build-fuzz-findings/" 2>/dev/null || true
    echo "$name: finding kept in build-fuzz-findings/"
    exit 1
  }
  grep -E "^#[0-9]+.*DONE" "$work/$name.log" | tail -n 1 || true
done
