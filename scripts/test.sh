#!/usr/bin/env bash
# Installs what is needed, builds build/ with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs every test. Pass ctest arguments to run a part: scripts/test.sh -L unit
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

# The layers' include rules first: a break fails the run with the offending lines.
bash scripts/layering.sh

bash scripts/setup.sh

# ccache, where installed, serves repeated builds of the same sources (other checkouts too:
# paths below the top count relative to it, and the build folder's path is left out of the hash,
# which ccache otherwise takes in for builds with debug information).
launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR="$top"
  export CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQEL_SANITIZE=ON "${launcher[@]}" >/dev/null
cmake --build build -j"$(nproc)"
# The SWF reader the Image tests check movies with (test-only, never linked or shipped).
[ -d build/npm/node_modules/swf-parser ] || npm install --prefix build/npm --no-audit --no-fund swf-parser@0.14.1 >/dev/null

export LANG=C.UTF-8
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$top/scripts/lsan.supp:print_suppressions=0}

# The gui tests need an X display: Xvfb, started here when none is given.
source scripts/xserver.sh
start_xserver

set +e
rm -f build/ctest.log build/ctest-windowless.log
if [ $# -gt 0 ]; then
  (cd build && ctest --output-on-failure -j"$(nproc)" "$@" > ctest.log 2>&1)
  rc=$?
else
  # The windowless tests side by side; then the gui tests one at a time, as they share one
  # display and window manager (tests that own the pointer or the clipboard start their own).
  # Every case runs once: a case that fails has a cause to find.
  (cd build && ctest --output-on-failure -j"$(nproc)" -LE gui > ctest-windowless.log 2>&1)
  rc=$?
  (cd build && ctest --output-on-failure -L gui > ctest.log 2>&1)
  gui_rc=$?
  [ $rc -eq 0 ] && rc=$gui_rc
fi
stop_xserver

# Every fuzz target (scripts/fuzz.sh), each for a bounded time, on a full run only.
fuzz_rc=0
if [ $# -eq 0 ] && [ "${QEL_SKIP_FUZZ:-0}" != 1 ]; then
  FUZZ_SECONDS=${FUZZ_SECONDS:-20} bash scripts/fuzz.sh > build/fuzz.log 2>&1
  fuzz_rc=$?
  if [ $fuzz_rc -ne 0 ]; then
    tail -n 40 build/fuzz.log
    echo "fuzzing found a fault (build/fuzz.log)"
  fi
fi
set -e

# ctest's own summary closes the output (on a full run the windowless part's comes first).
if [ $# -eq 0 ]; then
  echo "windowless tests:"
  tail -n 200 build/ctest-windowless.log | grep -v -E '^\s*$' | sed -n '/tests passed/,$p'
  echo "gui tests:"
fi
tail -n 200 build/ctest.log | grep -v -E '^\s*$' | tail -n 60
# The lines that say why each failed case failed (with the player's own word on a page that
# stalled or a web process that died).
failed=()
for log in build/ctest-windowless.log build/ctest.log; do
  [ -f "$log" ] || continue
  awk '/\*\*\*(Failed|Exception|Timeout)/ { n = 60; print "--- " $0; next }
       /^ *(Start +[0-9]+:|[0-9]+\/[0-9]+ Test +#)/ { n = 0 }
       n > 0 && /Failure|FAIL:|CMake Error|ERROR|Sanitizer|runtime error|Expected|Actual|Which is|Value of|SUMMARY|#[0-9]+ 0x|Segmentation|Abort|^[<>] |^Flash Player: .*(did not|crashed|out of memory|starts again)|RuntimeError|Unable to lock/ { print substr($0, 1, 300); n-- }' "$log" | head -n 200
  while IFS= read -r line; do failed+=("$line"); done < <(sed -n '/The following tests FAILED:/,/^Errors while running CTest/p' "$log" |
    grep -E '^[[:space:]]*[0-9]+ - ' | sed 's/^[[:space:]]*//')
  # Inside a program that runs as one case, the test cases that failed.
  while IFS= read -r line; do failed+=("  $line"); done < <(grep -E '^\[  FAILED  \] [A-Za-z_]' "$log" | sed -e 's/^\[  FAILED  \] //' -e 's/ ([0-9]* ms)$//' | sort -u)
done
# Last, every case that failed, and the run's verdict.
if [ ${#failed[@]} -gt 0 ]; then
  echo "failed cases (${#failed[@]}):"
  printf '  %s\n' "${failed[@]}"
  [ $rc -eq 0 ] && rc=1
fi
[ $fuzz_rc -ne 0 ] && echo "failed: the fuzz targets (build/fuzz.log)"
[ $rc -eq 0 ] && [ $fuzz_rc -eq 0 ] && echo "all tests passed"
[ $rc -eq 0 ] && [ $fuzz_rc -eq 0 ]
