#!/usr/bin/env bash
# Builds the program and starts it (until the program exists, builds everything).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh"
build="$top/build/plain"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)"
if [[ -x "$build/host/Pellidor" ]]; then
  exec "$build/host/Pellidor" "$@"
fi
echo "Built everything under $build; the program Pellidor is not part of this tree yet." >&2
