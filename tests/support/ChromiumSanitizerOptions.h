#pragma once
// Included by one source file of each test program that runs web pages
// (Chromium inside Qt WebEngine, not built with the sanitizer). Only these
// programs let two of Chromium's own faults pass; the others keep the checks
// for our code. ASAN_OPTIONS and LSAN_OPTIONS still override.
#if defined(__SANITIZE_ADDRESS__)
// Chromium deletes some of its objects through a base class of another size
// (made and freed inside libQt6WebEngineCore, when a page goes).
// AddressSanitizer cannot suppress that report by library.
extern "C" const char* __asan_default_options() { return "new_delete_type_mismatch=0"; }
// Chromium keeps objects to the end of the process. The line matches any
// stack through libQt6WebEngineCore, so in these programs it would also hide
// a leak of ours made in a call Chromium makes into our code (WebPage's
// overrides, WebArchiveServer's handlers): keep those free of owning raw
// allocations (what they make is parented or held by a smart pointer).
extern "C" const char* __lsan_default_suppressions() { return "leak:libQt6WebEngineCore\n"; }
#endif
