#!/usr/bin/env bash
# Builds the program and starts it; without a display it runs under a
# virtual X server (xvfb-run -a).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
build="$top/build/plain"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target Pellidor quillon_host_data
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  export QT_QUICK_BACKEND="${QT_QUICK_BACKEND:-software}"
  exec xvfb-run -a "$build/host/Pellidor" "$@"
fi
exec "$build/host/Pellidor" "$@"
