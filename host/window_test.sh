#!/usr/bin/env bash
# Whole-window runs of Pellidor under Xvfb: the window's geometry and size
# hints, a second start forwarding links, the wallboard beside the normal
# instance, the scale factor, the close requests and the quit key, links
# opened by the desktop's launchers, and closeWindow from a probe app.
#   window_test.sh <path to Pellidor> <probe app.so> <close_request>
set -euo pipefail
program=$1
probe_app=$2
close_request=$3
work=$(mktemp -d /tmp/quillon-window-XXXXXX)
pids=()
xvfb=
cleanup() {
  [[ $BASHPID == "$$" ]] || return 0
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
  if [[ -n "$xvfb" ]]; then
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# A private X server that picks a free display itself and writes its number
# once it listens (-displayfd): tests beside this one never race it for a
# display number, and no start-up signal can come before it is waited for.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
for _ in $(seq 1 600); do
  grep -qx '[0-9][0-9]*' "$work/display" && break
  kill -0 "$xvfb" 2>/dev/null || break
  sleep 0.1
done
grep -qx '[0-9][0-9]*' "$work/display" || { cat "$work/xvfb.log"; fail "Xvfb did not start"; }
export DISPLAY=":$(cat "$work/display")"
unset XAUTHORITY
unset QT_QPA_PLATFORM
export LSAN_OPTIONS="suppressions=$(cd "$(dirname "$0")" && pwd)/lsan_third_party.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
# The X11 keymap library copies atom names by length from buffers without a
# final NUL, which strict string checks report as an overflow.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}strict_string_checks=0"
export QT_QUICK_BACKEND=software

# A fresh user: runtime folder, data folders and desktop folders (XDG) of
# its own.
use_user() {
  export XDG_RUNTIME_DIR=$work/$1/rt LOCALAPPDATA=$work/$1/local APPDATA=$work/$1/roam
  export XDG_DATA_HOME=$work/$1/data XDG_CONFIG_HOME=$work/$1/config
  mkdir -p "$LOCALAPPDATA" "$APPDATA" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
  mkdir -m 700 -p "$XDG_RUNTIME_DIR"
}

# Runs a desktop launcher that finds only what the program wrote (no
# system folders) and stays off any session bus.
launch() {
  mkdir -p "$work/system"
  XDG_DATA_DIRS=$work/system XDG_CONFIG_DIRS=$work/system DBUS_SESSION_BUS_ADDRESS=unix:path=$work/no-bus "$@"
}

# Waits (60 s at most) until file $1 has a line $2.
wait_line() {
  for _ in $(seq 1 600); do
    grep -qx -- "$2" "$1" && return 0
    sleep 0.1
  done
  return 1
}

# Waits (60 s at most) until child $1 has ended; sets rc to its exit code,
# or to "running".
wait_exit() {
  for _ in $(seq 1 600); do
    kill -0 "$1" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$1" 2>/dev/null; then
    rc=running
    return
  fi
  rc=0
  wait "$1" || rc=$?
}

# Waits until a window of that name is viewable; prints its id.
wait_window() {
  local name=$1
  for _ in $(seq 1 1200); do
    local id
    id=$(xwininfo -root -tree 2>/dev/null | awk -v n="\"$name\": (\"" 'index($0, n) {print $1; exit}')
    if [[ -n "$id" ]] && xwininfo -id "$id" | grep -q "IsViewable"; then
      echo "$id"
      return 0
    fi
    sleep 0.1
  done
  return 1
}

geometry() { xwininfo -id "$1" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF} /Width:/{w=$NF} /Height:/{h=$NF} END{print w"x"h"+"x"+"y}'; }

use_user normal
"$program" tel:1 tel:2 tel:3 tel:4 tel:5 tel:6 tel:7 >"$work/normal.log" 2>&1 &
pids+=($!)
normal=$(wait_window Pellidor) || { cat "$work/normal.log"; fail "the normal window never mapped"; }
[[ $(geometry "$normal") == "420x650+10+10" ]] || fail "normal geometry $(geometry "$normal")"
xprop -id "$normal" WM_NORMAL_HINTS | grep -q "program specified minimum size: 420 by 650" || fail "minimum size hint"

# Seven links wait: of two more, the first is taken and the second refused.
rc=0; "$program" tel:a tel:b >/dev/null 2>&1 || rc=$?
[[ $rc == 1 ]] || fail "second start with two links exited $rc"
rc=0; "$program" >/dev/null 2>&1 || rc=$?
[[ $rc == 0 ]] || fail "second start without links exited $rc"
rc=0; "$program" tel:c >/dev/null 2>&1 || rc=$?
[[ $rc == 1 ]] || fail "a ninth dial link was taken"

# The wallboard runs beside it; its own second start refuses links.
"$program" --wallboard-window tel:9 >"$work/wallboard.log" 2>&1 &
pids+=($!)
wallboard=$(wait_window Wallboard) || { cat "$work/wallboard.log"; fail "the wallboard never mapped"; }
[[ $(geometry "$wallboard") == "1100x700+10+10" ]] || fail "wallboard geometry $(geometry "$wallboard")"
xprop -id "$wallboard" WM_NORMAL_HINTS | grep -q "program specified minimum size: 860 by 540" || fail "wallboard minimum"
rc=0; "$program" --wallboard-window tel:x >/dev/null 2>&1 || rc=$?
[[ $rc == 1 ]] || fail "the wallboard took a link"
kill -0 "${pids[0]}" || fail "the normal instance ended"

# The window manager's close request: the normal window asks to be
# iconified and its process goes on; the wallboard's ends its process.
"$close_request" "$normal" --expect-iconify >/dev/null || fail "the normal window did not ask to be minimised"
kill -0 "${pids[0]}" || fail "a close request ended the normal instance"
"$close_request" "$wallboard" || fail "no close request sent"
wait_exit "${pids[1]}"
[[ $rc == 0 ]] || { cat "$work/wallboard.log"; fail "the wallboard's close request gave $rc"; }
kill -0 "${pids[0]}" || fail "the wallboard's close ended the normal instance"

# At a scale factor of 1.5 the window is 630 x 975 device pixels.
use_user scaled
QT_SCALE_FACTOR=1.5 "$program" >"$work/scaled.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 600); do
  scaled=$(xwininfo -root -tree | awk '/"Pellidor": \("Pellidor"/ {print $1}' | while read -r id; do
    if [[ $(xwininfo -id "$id" | awk "/Width:/{print \$NF}") == 630 ]]; then echo "$id"; fi; done | head -1 || true)
  [[ -n "$scaled" ]] && break
  sleep 0.1
done
[[ -n "${scaled:-}" ]] || fail "no window of 630 device pixels at scale 1.5"
[[ $(geometry "$scaled") == 630x975* ]] || fail "scaled geometry $(geometry "$scaled")"

# Without a tray there are two ways out: a close request to the window
# already minimised (a task bar's "Close") and the quit key (below).
"$close_request" "$scaled" --expect-iconify >/dev/null || fail "the scaled window did not ask to be minimised"
kill -0 "${pids[2]}" || fail "the first close request ended the scaled instance"
"$close_request" "$scaled" || fail "no close request sent"
wait_exit "${pids[2]}"
[[ $rc == 0 ]] || { cat "$work/scaled.log"; fail "a close of the minimised window gave $rc"; }

# The probe app takes the queued links in order; "tel:close", forwarded by a
# later start, makes it call closeWindow, which ends the program with 0.
use_user probe
mkdir -p "$work/probe/data/assets"
ln "$program" "$work/probe/Pellidor" 2>/dev/null || cp "$program" "$work/probe/Pellidor"
cp "$probe_app" "$work/probe/data/app.so"
"$work/probe/Pellidor" tel:1 sip:2 >"$work/probe.log" 2>&1 &
probe_pid=$!
pids+=($probe_pid)
for _ in $(seq 1 600); do
  grep -q '^link sip:2' "$work/probe.log" && break
  sleep 0.1
done
grep -q '^link sip:2' "$work/probe.log" || { cat "$work/probe.log"; fail "the probe took no links"; }
# A link clicked in another program: the launcher finds the program's entry
# for the scheme and starts it with the link, which that start forwards.
# xdg-open on a GIO desktop runs gio open.
entry=$XDG_DATA_HOME/applications/QuillonLtd.BrevantPellidor.Links.desktop
grep -qx "Exec=$work/probe/Pellidor %u" "$entry" || { cat "$entry" "$work/probe.log"; fail "no link entry"; }
launch gio open "tel:+1%20555" || fail "gio open failed"
wait_line "$work/probe.log" "link tel:+1%20555" || { cat "$work/probe.log"; fail "gio open's link was not taken"; }
XDG_CURRENT_DESKTOP=GNOME launch xdg-open "sip:xdg@127.0.0.1" || fail "xdg-open failed"
wait_line "$work/probe.log" "link sip:xdg@127.0.0.1" || { cat "$work/probe.log"; fail "xdg-open's link was not taken"; }
rc=0; "$work/probe/Pellidor" tel:close >/dev/null 2>&1 || rc=$?
[[ $rc == 0 ]] || fail "forwarding tel:close exited $rc"
wait_exit "$probe_pid"
[[ $rc == 0 ]] || { cat "$work/probe.log"; fail "closeWindow ended the probe with $rc"; }
links=$(grep '^link ' "$work/probe.log" | tr '\n' ' ')
[[ $links == "link tel:1 link sip:2 link tel:+1%20555 link sip:xdg@127.0.0.1 link tel:close " ]] ||
  { cat "$work/probe.log"; fail "links taken: $links"; }

# SIGTERM ends an instance through its orderly teardown, with exit code 0.
kill -TERM "${pids[0]}"
rc=0; wait "${pids[0]}" || rc=$?
[[ $rc == 0 ]] || { cat "$work/normal.log"; fail "SIGTERM ended the normal instance with $rc"; }

# The quit key, alone on the screen: without a window manager X gives the
# keyboard to the window under the pointer once focus falls back to the
# root, and another instance there would take the key.
use_user quit
"$program" >"$work/quit.log" 2>&1 &
quit_pid=$!
pids+=($quit_pid)
for _ in $(seq 1 1200); do
  quit=$(xdotool search --onlyvisible --pid "$quit_pid" --name '^Pellidor$' 2>/dev/null | head -1 || true)
  [[ -n "$quit" ]] && break
  sleep 0.1
done
[[ -n "${quit:-}" ]] || { cat "$work/quit.log"; fail "the window to quit never mapped"; }
xdotool mousemove --window "$quit" 100 100 windowfocus --sync "$quit" key ctrl+q
wait_exit "$quit_pid"
[[ $rc == 0 ]] || { cat "$work/quit.log"; fail "Ctrl+Q gave $rc"; }
echo "window test passed"
