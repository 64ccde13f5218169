#!/usr/bin/env bash
# Runs a command on its own Xvfb display (scripts/with-xvfb.sh) with the
# openbox window manager, as a performer's desktop has one: for walking the
# program by hand (xdotool for clicks and keys; `import -window root` or
# QScreen::grabWindow(0) for pictures). Not `xwd -root`: with windows of
# more than one visual on the screen (the output's GL window has its own) it
# builds the picture from each window's contents and shows a menu or a
# palette lying wholly over our other windows as a black box, though the
# screen shows it painted. The tests run without a window manager.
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
