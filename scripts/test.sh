#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test headless under Xvfb,
# one display per test running at once, so that no test's windows lie over
# another's.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
BUILD_DIR="${ZAPH_BUILD_DIR:-build}"
jobs="$(nproc)"
export QT_QPA_PLATFORM=xcb ZAPH_XVFB_COUNT="$jobs"
exec bash scripts/with-xvfb.sh bash -c \
  'exec ctest --test-dir "$0" --output-on-failure -j "$1" --resource-spec-file "$ZAPH_DISPLAY_SPEC" "${@:2}"' \
  "$BUILD_DIR" "$jobs" "$@"
