// Chromium (inside Qt WebEngine, not built with the sanitizer) frees some
// objects through a base class of another size. Not ours; only this program
// runs Chromium, so only it lets that pass. ASAN_OPTIONS still overrides.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_options() { return "new_delete_type_mismatch=0"; }
#endif

// Chromium copies and compares its strings in libstdc++ between its threads
// and the main thread, ordered by atomics ThreadSanitizer cannot see. Added
// to tests/support/tsan.supp for this program only: in the others, copies
// that libstdc++ makes of our own data (streams) stay watched.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libstdc++.so.6\n";
}
#endif
