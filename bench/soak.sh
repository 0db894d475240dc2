#!/usr/bin/env bash
# The whole program's soak under Xvfb: calls in a row to baresip through
# kamailio with rounds of the main pages between them, then its memory,
# descriptors, threads, QML warnings and history rows. Arguments go to the
# driver:
#   --calls N  --rounds N  --warmup N  --hold-seconds N  --minutes N  --csv PATH
# BUILD names the build folder (default build/plain, optimised).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="${BUILD:-$top/build/plain}"
if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLON_BENCH=ON >/dev/null
fi
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target soak_bench
exec "$build/bench/soak/soak_bench" "$@"
