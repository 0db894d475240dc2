#!/usr/bin/env bash
# Builds the screenshot tool and saves PNGs of the start-up screens and the
# shared controls, light and dark, to build/screenshots/ (under Xvfb).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build/asan"
if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLON_SANITIZE="address,undefined" >/dev/null
fi
cmake --build "$build" --target quillon_ui_screenshots -j "${JOBS:-4}"
out="$top/build/screenshots"
mkdir -p "$out"
export ASAN_OPTIONS=detect_leaks=0
QT_QPA_PLATFORM=xcb QT_QUICK_BACKEND=software \
  xvfb-run -a -s "-screen 0 1280x1024x24" "$build/ui/app/quillon_ui_screenshots" "$out"
