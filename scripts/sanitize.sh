#!/usr/bin/env bash
# Builds with a sanitizer and runs every test under it, headless under Xvfb:
#   bash scripts/sanitize.sh tsan   ThreadSanitizer, in build-tsan/
#   bash scripts/sanitize.sh asan   AddressSanitizer and UBSan, in build-asan/
# Extra arguments go to ctest (e.g. -L framework, -R datasource);
# ZAPH_TEST_JOBS=N runs N test processes at once (default: two per core).
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:?usage: sanitize.sh tsan|asan [ctest arguments]}"
shift
bash scripts/install-deps.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
# With no session bus, libdbus forks a launcher from the many-threaded test
# process; under a sanitizer the child can wait forever on a lock another
# thread held at the fork (seen as a web test hung until its time limit).
export DBUS_SESSION_BUS_ADDRESS="${DBUS_SESSION_BUS_ADDRESS:-disabled:}"
exec bash scripts/ctest-under-xvfb.sh "build-$preset" "$@"
