#!/bin/sh
# Runs a command beside at-spi2-core's accessibility bus on the current (private) session bus,
# with the bus's status saying whether a screen reader runs: with_atspi.sh on|off command...
set -eu
reader=$1
shift
# The launcher keeps the status in GSettings: in memory, so no run changes the user's settings or
# the next run's start.
export GSETTINGS_BACKEND=memory
/usr/libexec/at-spi-bus-launcher --launch-immediately &
launcher=$!
trap 'kill $launcher 2>/dev/null || true' EXIT
gdbus wait --session --timeout 20 org.a11y.Bus
if [ "$reader" = on ]; then
  gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
    --method org.freedesktop.DBus.Properties.Set org.a11y.Status ScreenReaderEnabled '<true>' >/dev/null
fi
"$@"
