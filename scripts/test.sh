#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test headless under Xvfb.
# Extra arguments go to ctest (e.g. -L app, -R shell).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
exec bash scripts/ctest-under-xvfb.sh "${ZAPH_BUILD_DIR:-build}" "$@"
