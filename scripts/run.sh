#!/usr/bin/env bash
# Builds the program and starts it; without a display it runs under a
# virtual X server (xvfb-run -a).
#
# A build that names no provider portal (the default) is pointed at the local
# demo provider of demo/demo.py, which runs on loopback from the user's
# runtime folder: a second start reuses it, and it stops when the program
# that started it quits. --no-demo leaves it out.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
demo=1
args=()
for arg in "$@"; do
  if [[ $arg == --no-demo ]]; then demo=0; else args+=("$arg"); fi
done
"$top/scripts/setup.sh"
# Its own build without tests, so that the program holds no test hooks. A
# configured folder is configured again by the build itself when a
# CMakeLists.txt changed, so a second start goes straight to the build.
build="$top/build/run"
# As the test command does: another clone's objects serve from the cache.
export CCACHE_BASEDIR="$top" CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
# QUILLON_PORTAL_HOST and QUILLON_PORTAL_APPLICATION_ID in the environment
# name the provider's portal in the build, which keeps them for later starts.
portal=()
for setting in QUILLON_PORTAL_HOST QUILLON_PORTAL_APPLICATION_ID; do
  if [[ -n ${!setting+set} ]]; then portal+=("-D$setting=${!setting}"); fi
done
if [[ ! -f "$build/build.ninja" || ${#portal[@]} -gt 0 ]]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLON_TESTS=OFF -DQUILLON_BENCH=OFF \
    "${portal[@]}" >/dev/null
fi
cmake --build "$build" -j "$(nproc)" --target Pellidor quillon_host_data
program=("$build/host/Pellidor" "${args[@]}")
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  export QT_QUICK_BACKEND="${QT_QUICK_BACKEND:-software}"
  program=(xvfb-run -a "${program[@]}")
fi
if [[ -n $(sed -n 's/^QUILLON_PORTAL_HOST:STRING=//p' "$build/CMakeCache.txt") ]]; then
  demo=0  # the build's own provider
fi
if (( ! demo )); then
  exec "${program[@]}"
fi

# Without XDG_RUNTIME_DIR, a per-user folder under /tmp: another user may
# have made a name first, so the names are tried in order and one is used
# only when it is ours, not a link and 0700; one of ours from an earlier
# start is found first, so a second start finds the same demo.
private_runtime() {
  local stem=/tmp/pellidor-$(id -u) name
  for name in "$stem" "$stem".{1..15}; do
    if [[ -d $name && ! -L $name && -O $name && $(stat -c %a "$name") == 700 ]]; then
      echo "$name"
      return
    fi
  done
  for name in "$stem" "$stem".{1..15}; do
    if mkdir -m 700 "$name" 2>/dev/null; then
      echo "$name"
      return
    fi
  done
  return 1
}
if [[ -n ${XDG_RUNTIME_DIR:-} ]]; then
  runtime=$XDG_RUNTIME_DIR
  if [[ ! -O $runtime || -L $runtime ]]; then
    echo "run.sh: $runtime is not this user's folder" >&2
    exit 1
  fi
elif ! runtime=$(private_runtime); then
  echo "run.sh: no private folder of this user's could be made under /tmp" >&2
  exit 1
fi
state="$runtime/pellidor-demo"
out=$(python3 "$top/demo/demo.py" start --state "$state" --owner $$)
started=0
while IFS='=' read -r key value; do
  case $key in
    QUILLON_DEMO_PORTAL_HOST | QUILLON_DEMO_PORTAL_CA_FILE | PULSE_SERVER) export "$key=$value" ;;
    QUILLON_DEMO_STARTED) started=$value ;;
  esac
done <<<"$out"
cat >&2 <<'EOF'
Demo provider: sign in with the provider ID "demo" and the password "demo".
Call 200 to hear yourself back, 201 for a tone; in Messages, reply to 202.
EOF
if [[ $started != 1 ]]; then
  exec "${program[@]}"  # the start that owns the demo stops it
fi
trap 'python3 "$top/demo/demo.py" stop --state "$state"' EXIT
"${program[@]}"
