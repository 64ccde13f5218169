#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test headless under Xvfb.
# Extra arguments go to ctest (e.g. -L app, -R shell).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# The benchmarks are left out: no test runs them, and on a two-core machine
# they are a sixth of the build (scripts/build.sh builds them).
bash scripts/build.sh -DZAPH_BUILD_BENCH=OFF
exec bash scripts/ctest-under-xvfb.sh "${ZAPH_BUILD_DIR:-build}" "$@"
