#!/usr/bin/env bash
# Runs a command with its own Xvfb display (1920x1080x24, no window manager).
# Xvfb picks a free display number itself (-displayfd), so runs side by side
# never race for one. -noreset: by default the server resets when its last
# client leaves and refuses connections meanwhile, which short test
# processes hit all the time.
#
# With ZAPH_XVFB_COUNT=N it starts N displays: DISPLAY names the first, and
# $ZAPH_DISPLAY_SPEC names a CTest resource file listing them all as
# "displays", so that each test can have a display to itself (the tests ask
# for one; tests/support/TestEnvironment takes the one CTest hands out).
set -euo pipefail
count="${ZAPH_XVFB_COUNT:-1}"
work="$(mktemp -d)"
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true; rm -rf "$work"' EXIT
displays=()
for ((i = 0; i < count; ++i)); do
  mkfifo "$work/fifo$i"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$work/fifo$i" 2>/dev/null &
  pids+=($!)
  read -r display <"$work/fifo$i"
  displays+=("$display")
done
export DISPLAY=":${displays[0]}"
export ZAPH_DISPLAY_SPEC="$work/displays.json"
entries=""
for display in "${displays[@]}"; do
  entries+="${entries:+,}{\"id\":\"$display\",\"slots\":1}"
done
echo "{\"version\":{\"major\":1,\"minor\":0},\"local\":[{\"displays\":[$entries]}]}" \
  >"$ZAPH_DISPLAY_SPEC"
"$@"
