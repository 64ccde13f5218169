#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test headless under Xvfb.
# Extra arguments go to ctest (e.g. -L app, -R shell).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# The benchmarks are left out: no test runs them, and on a two-core machine
# they are a sixth of the build (scripts/build.sh builds them). The libraries
# keep function names and line tables only, enough for a failing test's
# backtrace, and compile about a fifth faster than with full debug information.
bash scripts/build.sh -DZAPH_BUILD_BENCH=OFF -DZAPH_DEBUG_INFO=lines
exec bash scripts/ctest-under-xvfb.sh "${ZAPH_BUILD_DIR:-build}" "$@"
