#!/usr/bin/env bash
# Installs what is needed, builds build/ with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs every test. Pass ctest arguments to run a part: scripts/test.sh -L unit
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"

bash scripts/setup.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQEL_SANITIZE=ON >/dev/null
cmake --build build -j"$(nproc)"

export LANG=C.UTF-8
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$top/scripts/lsan.supp:print_suppressions=0}

# The gui tests need an X display: Xvfb, started here when none is given.
source scripts/xserver.sh
start_xserver

cd build
set +e
ctest --output-on-failure -j"$(nproc)" "$@" > ctest.log 2>&1
rc=$?
set -e
tail -n 200 ctest.log | grep -v -E '^\s*$' | tail -n 60
stop_xserver
exit $rc
