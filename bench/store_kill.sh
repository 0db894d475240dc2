#!/usr/bin/env bash
# kill -9 at random moments of every store's writes (contacts, the contact
# import with replacement, call history, SIP buddies, preferences, the
# provisioning apply, XMPP messages and rooms, the hosted chat's cache and
# outbox files), 100 rounds each; after each kill the database must pass
# integrity_check, the files must parse, and each write must be whole or not
# at all. Arguments go to the driver: --rounds N  --store NAME  --max-ms N
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="${BUILD_DIR:-$top/build/plain}"
if [[ ! -f "$build/build.ninja" ]]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" -j "${JOBS:-$(nproc)}" --target store_kill_bench
exec "$build/bench/store_kill/store_kill_bench" "$@"
