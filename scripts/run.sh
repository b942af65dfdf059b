#!/usr/bin/env bash
# Installs what is missing, builds and starts the program.
# With no Orvik attached it also starts orvik-virtual-mouse, so there is a device to see. With no
# display it runs the program on a virtual display, saves screenshots once the home screen has
# drawn its first card, says where they are and exits.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)"

build=build/default
program=$build/src/host/driver-orvik
virtual_mouse=$build/tools/virtual_mouse/orvik-virtual-mouse
orvikctl=$build/tools/orvikctl/orvikctl

# A hidraw node of one of the Orvik's vendor ids, or any device orvikctl can list (which includes
# a virtual mouse that is already running).
orvik_attached() {
  local uevent
  for uevent in /sys/class/hidraw/hidraw*/device/uevent; do
    [ -r "$uevent" ] || continue
    grep -qiE '^HID_ID=[0-9a-f]{4}:0000(A8A4|A8A5|3837):' "$uevent" && return 0
  done
  [ -n "$("$orvikctl" list 2>/dev/null)" ]
}

mouse_pid=""
stop_mouse() {
  if [ -n "$mouse_pid" ]; then
    kill "$mouse_pid" 2>/dev/null || true
    wait "$mouse_pid" 2>/dev/null || true
  fi
}
trap stop_mouse EXIT

if orvik_attached; then
  echo "Orvik found; not starting the virtual mouse."
else
  echo "No Orvik attached: starting orvik-virtual-mouse."
  "$virtual_mouse" </dev/null &
  mouse_pid=$!
fi

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  "$program"
  exit $?
fi

# No display: a virtual one, and pictures of the window instead of the window itself.
shots=$(cd "$build" && pwd)/screenshots
mkdir -p "$shots"
log=$shots/run.log
echo "No display: running on a virtual display (xvfb-run); the log goes to $log."
SHOTS=$shots PROGRAM=$(cd "$(dirname "$program")" && pwd)/driver-orvik LOG=$log xvfb-run -a -s "-screen 0 1550x810x24" bash -c '
  set -u
  "$PROGRAM" >"$LOG" 2>&1 &
  pid=$!
  for _ in $(seq 300); do
    grep -q "first card drawn" "$LOG" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if grep -q "first card drawn" "$LOG"; then
    sleep 1 # the card picture and a few background frames
    import -window root "$SHOTS/run-home.png"
    sleep 3
    import -window root "$SHOTS/run-home-later.png"
    status=0
  else
    echo "The home screen drew no device card within 30 s; see $LOG." >&2
    import -window root "$SHOTS/run-home.png" || true
    status=1
  fi
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  exit $status
' && status=0 || status=$?
grep -E "first card drawn|render backend" "$log" || true
echo "Screenshots: $shots/run-home.png and $shots/run-home-later.png"
exit $status
