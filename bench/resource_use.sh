#!/usr/bin/env bash
# CPU, memory and idle wake-ups of the whole optimised program on one call
# to baresip through kamailio (opus with SDES-SRTP, then PCMU), beside
# baresip's own. Arguments go to the driver:
#   --codec opus|pcmu|both  --idle-seconds N  --call-seconds N
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build/plain"
if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target resource_use_bench
exec "$build/bench/resource_use/resource_use_bench" "$@"
