#!/usr/bin/env bash
# Builds every fuzz target (tests/*/CMakeLists.txt, qel_add_fuzzer) with clang, libFuzzer and
# AddressSanitizer in build-fuzz/, writes each target's seed corpus with its own writer, and runs
# each for a bounded time (FUZZ_SECONDS each, default 20). A crash, a leak, an out-of-memory or an
# input that takes more than FUZZ_INPUT_SECONDS (default 60: the bound is wall-clock time, and a
# loaded machine makes any input slow) is a finding: it fails the script, the input is kept in
# build-fuzz-findings/ and the line that reproduces it is printed.
#   scripts/fuzz.sh [TARGET ...]     only the named targets
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${FUZZ_SECONDS:-20}
input_seconds=${FUZZ_INPUT_SECONDS:-60}
build=${FUZZ_BUILD_DIR:-$top/build-fuzz}
findings=$top/build-fuzz-findings
bash "$top/scripts/setup.sh" "$top/scripts/packages/extra/fuzz.txt"
launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="$top"
  export CCACHE_NOHASHDIR=1  # other checkouts' builds serve this one too (see test.sh)
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DQEL_SANITIZE=ON -DQEL_FUZZ=ON "${launcher[@]}" >/dev/null

mapfile -t lines < "$build/fuzzers.txt"
targets=()
for line in "${lines[@]}"; do
  IFS=$'\t' read -r name program seeds <<< "$line"
  if [ $# -gt 0 ] && [[ " $* " != *" $name "* ]]; then continue; fi
  targets+=("$name" "$(basename "$seeds")")
done
[ ${#targets[@]} -gt 0 ] || { echo "no fuzz target"; exit 1; }
cmake --build "$build" --target "${targets[@]}" -j"$(nproc)" > "$build/fuzz-build.log" 2>&1 || {
  tail -n 40 "$build/fuzz-build.log"
  echo "the fuzz targets did not build"
  exit 1
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
export LSAN_OPTIONS=suppressions=$top/scripts/lsan.supp:print_suppressions=0
export LANG=C.UTF-8
# One target: its seeds, then the bounded run; what it reports goes to $work/$name.out and its
# outcome to $work/$name.failed (a finding) or nowhere (nothing found).
fuzz_one() {
  local name=$1 program=$2 seeds=$3 corpus=$work/$1
  mkdir -p "$corpus"
  if ! (cd "$work" && "$seeds" "$corpus") > "$work/$name.out" 2>&1; then
    echo "$name: its seed writer failed" >> "$work/$name.out"
    : > "$work/$name.failed"
    return
  fi
  {
    echo "fuzzing $name for ${seconds}s ($(ls "$corpus" | wc -l) seeds)"
    if ! (cd "$work" && "$program" -max_total_time="$seconds" -max_len=65536 -rss_limit_mb=2048 \
          -timeout="$input_seconds" -artifact_prefix="$work/findings/$name-" -print_final_stats=0 \
          "$corpus" > "$work/$name.log" 2>&1); then
      tail -n 40 "$work/$name.log"
      mkdir -p "$findings"
      for found in "$work/findings/$name-"*; do
        [ -e "$found" ] || continue
        cp "$found" "$findings/"
        echo "$name: finding kept; reproduce with: $program $findings/$(basename "$found")"
      done
      : > "$work/$name.failed"
    else
      grep -E "^#[0-9]+.*DONE" "$work/$name.log" | tail -n 1 || true
    fi
  } > "$work/$name.out"
}

# As many targets at a time as there are processors (FUZZ_JOBS to change it): each still runs
# for its own FUZZ_SECONDS.
jobs=${FUZZ_JOBS:-$(nproc)}
[[ "$jobs" =~ ^[0-9]+$ ]] && [ "$jobs" -ge 1 ] || jobs=1
mkdir -p "$work/findings"
names=()
for line in "${lines[@]}"; do
  IFS=$'\t' read -r name program seeds <<< "$line"
  if [ $# -gt 0 ] && [[ " $* " != *" $name "* ]]; then continue; fi
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  fuzz_one "$name" "$program" "$seeds" &
  names+=("$name")
done
wait
status=0
for name in "${names[@]}"; do
  cat "$work/$name.out"
  [ -e "$work/$name.failed" ] && status=1
done
exit $status
