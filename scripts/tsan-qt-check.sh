#!/usr/bin/env bash
# Checks that the Qt and Mesa lines of tests/support/tsan.supp
# (called_from_lib for Qt Core and Gui, race: for Mesa's software driver and
# its LLVM) hide no race of ours in a test program: runs it under the
# suppressions without those lines and lists every report in which an access
# is made by our code, that is whose first frame outside the sanitizer lies
# in our library or program and not in a system header. Qt's own hand-overs
# (its thread pool, event queue, shared arrays, wait conditions) and Mesa's
# shared GL objects, which the lines are there for, have both accesses inside
# the library and are only counted.
#   bash scripts/tsan-qt-check.sh test_framework_curves [gtest arguments]
# Needs the tsan build (build-tsan/). Exits 1 when a report of ours was found.
set -euo pipefail
cd "$(dirname "$0")/.."
program="${1:?usage: tsan-qt-check.sh <test program> [gtest arguments]}"
shift
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
grep -v '^\(called_from_lib:libQt6\(Core\|Gui\)\.so\.6\|race:swrast_dri\.so\|race:libLLVM-15\.so\.1\)$' \
  tests/support/tsan.supp >"$work/tsan.supp"
export TSAN_OPTIONS="suppressions=$work/tsan.supp:print_suppressions=0:log_path=$work/report"
# The program ends with an error whenever ThreadSanitizer reported.
QT_QPA_PLATFORM=xcb bash scripts/with-xvfb.sh "build-tsan/bin/$program" "$@" >"$work/output" 2>&1 || true
if grep -q '^\[  FAILED  \]' "$work/output"; then
  echo "note: tests of $program failed:"
  grep '^\[  FAILED  \]' "$work/output"
fi
shopt -s nullglob
reports=("$work"/report.*)
if ((${#reports[@]} == 0)); then
  echo "$program: no report"
  exit 0
fi
awk '
  /WARNING: ThreadSanitizer:/ { if (n) finish(); n = 1; ours = 0; access = 0; text = "" }
  { text = text $0 "\n" }
  /^  (Previous )?(Atomic )?([Rr]ead|[Ww]rite) of size/ { access = 1; next }
  /^$/ { access = 0 }
  access && /^ +#[0-9]+ / {
    if ($0 ~ /\(libtsan\.so/) next
    if ($0 ~ /\((libHalvane|test_|ZAPH)[^ ]*\+0x/ && $0 !~ / \/usr\/include\//) ours = 1
    access = 0
  }
  function finish() { total++; if (ours) { found++; printf "%s\n", text } }
  END {
    if (n) finish()
    printf "%d reports, %d with an access by our code\n", total, found
    exit found > 0
  }
' "${reports[@]}"
