#!/usr/bin/env bash
# A SIP flood at the engine's own transport, then a burst of incoming calls
# past the six-call limit, with a call from baresip during and after each.
# Arguments go to the driver:
#   --flood-seconds N  --rate N  --burst-seconds N  --burst-rate N  --tcp N
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="${BUILD_DIR:-$top/build/plain}"
if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" -j "${JOBS:-3}" --target sip_flood_bench
# A sanitizer build keeps freed memory in quarantine, which would read as growth.
export ASAN_OPTIONS="${ASAN_OPTIONS:-quarantine_size_mb=0}"
exec "$build/bench/sip_flood/sip_flood_bench" "$@"
