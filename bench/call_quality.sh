#!/usr/bin/env bash
# Mouth-to-ear delay, lost sound and speech scores (ESTOI, log-spectral
# distance) of our engine in calls with baresip, beside baresip with
# baresip, on a seeded impaired network (loss, bursts, jitter), PCMU and
# opus. Arguments go to the driver:
#   --codec pcmu|opus|both  --seconds N  --seed N  --speech-seconds N
#   --impairment NAME...  --keep DIR  --analyse FILE
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build/plain"
if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" -j "${JOBS:-3}" --target call_quality_bench
exec "$build/bench/call_quality/call_quality_bench" "$@"
