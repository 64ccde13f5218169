#pragma once
// Included by each program's main file (ZAPH, the test programs): the
// sanitizers read their default options from a function of the program
// itself, before any library is set up.
//
// ThreadSanitizer ends a process that starts a thread after it has forked
// (QProcess forks, then execs at once in the child): nothing runs in the
// child that could deadlock, so let it go on.
// The test programs also name their suppression files (ZAPH_TSAN_SUPPRESSIONS,
// ZAPH_LSAN_SUPPRESSIONS), so a program run by hand reads them too.
#if defined(__SANITIZE_THREAD__)
#if defined(ZAPH_TSAN_SUPPRESSIONS)
extern "C" const char* __tsan_default_options() {
  return "die_after_fork=0:suppressions=" ZAPH_TSAN_SUPPRESSIONS;
}
#else
extern "C" const char* __tsan_default_options() { return "die_after_fork=0"; }
#endif
#endif

#if defined(__SANITIZE_ADDRESS__) && defined(ZAPH_LSAN_SUPPRESSIONS)
extern "C" const char* __lsan_default_options() {
  return "print_suppressions=0:suppressions=" ZAPH_LSAN_SUPPRESSIONS;
}
#endif
