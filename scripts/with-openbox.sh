#!/usr/bin/env bash
# Runs a command on its own Xvfb display (scripts/with-xvfb.sh) with the
# openbox window manager, as a performer's desktop has one: for walking the
# program by hand (xdotool for clicks and keys, xwd or QWidget::grab for
# pictures). The tests run without a window manager.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
exec bash "$here/with-xvfb.sh" bash -c '
  openbox --sm-disable >/dev/null 2>&1 &
  wm=$!
  trap "kill $wm 2>/dev/null || true" EXIT
  for _ in $(seq 50); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
    sleep 0.1
  done
  "$@"
' bash "$@"
