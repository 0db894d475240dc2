#!/usr/bin/env bash
# Builds the program and starts it; without a display it runs under a
# virtual X server (xvfb-run -a).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
build="$top/build/plain"
# A configured folder is configured again by the build itself when a
# CMakeLists.txt changed, so a second start goes straight to the build.
if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target Pellidor quillon_host_data
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  export QT_QUICK_BACKEND="${QT_QUICK_BACKEND:-software}"
  exec xvfb-run -a "$build/host/Pellidor" "$@"
fi
exec "$build/host/Pellidor" "$@"
