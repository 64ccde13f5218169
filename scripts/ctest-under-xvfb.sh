#!/usr/bin/env bash
# Runs the tests of a build folder under Xvfb, one display per test running at
# once, so that no test's windows lie over another's:
#   bash scripts/ctest-under-xvfb.sh <build folder> [ctest arguments]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="$1"
shift
# Most of a test's time is waiting for frames, timers and threads: two
# processes per core keep the cores busy. ZAPH_TEST_JOBS sets another number
# (fewer on a machine others share).
jobs="${ZAPH_TEST_JOBS:-$((2 * $(nproc)))}"
export QT_QPA_PLATFORM=xcb ZAPH_XVFB_COUNT="$jobs"
exec bash scripts/with-xvfb.sh bash -c \
  'exec ctest --test-dir "$0" --output-on-failure -j "$1" --resource-spec-file "$ZAPH_DISPLAY_SPEC" "${@:2}"' \
  "$build_dir" "$jobs" "$@"
