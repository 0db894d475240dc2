#!/usr/bin/env bash
# Builds everything and runs every test.
#   scripts/test.sh            AddressSanitizer + UBSan build (build/asan)
#   scripts/test.sh --plain    optimised build without sanitizers (build/plain)
#   scripts/test.sh --tsan     ThreadSanitizer build (build/tsan)
# Extra arguments after the mode go to ctest (for example -R Sdp).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
mode=asan
case "${1:-}" in
  --plain) mode=plain; shift ;;
  --tsan) mode=tsan; shift ;;
  --asan) shift ;;
esac
# Every mode compiles with clang (the top CMakeLists.txt chooses it).
case "$mode" in
  asan) san="address,undefined"; type=RelWithDebInfo ;;
  tsan) san="thread"; type=RelWithDebInfo ;;
  plain) san=""; type=Release ;;
esac
build="$top/build/$mode"
jobs=$(nproc)
# Paths relative to the checkout let another clone reuse the cache; clang's
# precompiled headers are cached only when include times are not checked.
export CCACHE_BASEDIR="$top" CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
# Once configured, the build configures itself again when a CMakeLists.txt
# changed.
if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=$type -DQUILLON_SANITIZE="$san" >/dev/null
fi
# The build runs every test program to list its tests: ThreadSanitizer's
# suppressions hold there too (the other sanitizers' options are for the
# tests alone).
export TSAN_OPTIONS="suppressions=$top/scripts/tsan.supp"
cmake --build "$build" -j "$jobs"
# The fuzz build (README, "Fuzz targets") must keep building: configure it
# and build one target over a library with a shared precompiled header,
# under the fuzzer's instrumentation (about 40 s on 2 cores, cold).
if [[ "$mode" == asan ]] && command -v clang++ >/dev/null; then
  fuzz_build="$top/build/fuzz"
  if [[ ! -f "$fuzz_build/build.ninja" ]]; then
    CC=clang CXX=clang++ cmake -S "$top" -B "$fuzz_build" -G Ninja -DQUILLON_FUZZ=ON >/dev/null
  fi
  cmake --build "$fuzz_build" -j "$jobs" --target sip_address_fuzz
fi
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=$top/scripts/ubsan.supp
cd "$build"
# Many tests wait on peers, sockets and timers: on a small machine, twice as
# many tests as cores keep the cores busy.
test_jobs=$(( jobs < 4 ? 2 * jobs : jobs ))
# A first run knows no test's length and starts them in the order they are
# listed, which leaves the longest (the whole-program tests) for the end:
# give it the lengths of an earlier run.
costs=Testing/Temporary/CTestCostData.txt
if [[ ! -f "$costs" ]]; then
  mkdir -p Testing/Temporary
  { grep -v '^#' "$top/tests/test_costs.txt" | awk '{print $1, 1, $2}'; echo ---; } > "$costs"
fi
ctest --output-on-failure -j "$test_jobs" --timeout 600 "$@"
