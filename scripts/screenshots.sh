#!/usr/bin/env bash
# Builds the screenshot tool and saves PNGs of the start-up screens and the
# shared controls, light and dark, to build/screenshots/ (under Xvfb), and
# those of the video call window to build/screenshots/video_window/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build/asan"
if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUILLON_SANITIZE="address,undefined" >/dev/null
fi
cmake --build "$build" --target quillon_ui_screenshots quillon_media_video_window_test -j "${JOBS:-4}"
out="$top/build/screenshots"
mkdir -p "$out"
# The web engine frees some of its objects with a mismatched delete.
export ASAN_OPTIONS=detect_leaks=0:new_delete_type_mismatch=0
QT_QPA_PLATFORM=xcb QT_QUICK_BACKEND=software \
  xvfb-run -a -s "-screen 0 1280x1024x24" "$build/ui/app/quillon_ui_screenshots" "$out"
# The video call window: letterboxed video, "On hold", the bar's colours and
# the popups, saved by its tests under the build folder.
QT_QPA_PLATFORM=offscreen "$build/engines/media/video_window/quillon_media_video_window_test" \
  --gtest_filter='OstrelVideoWindowTest.*' >/dev/null
rm -rf "$out/video_window"
cp -r "$build/screenshots/video_window" "$out/video_window"
