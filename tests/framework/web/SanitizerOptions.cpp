#include "tests/support/ChromiumSanitizerOptions.h"

// Chromium copies and compares its strings in libstdc++ between its threads
// and the main thread, ordered by atomics ThreadSanitizer cannot see. Added
// to tests/support/tsan.supp for this program only: in the others, copies
// that libstdc++ makes of our own data (streams) stay watched.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libstdc++.so.6\n";
}
#endif
