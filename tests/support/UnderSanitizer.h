#pragma once

// Whether this test program was built with a sanitizer (scripts/sanitize.sh).
// There the code runs several times slower, the sanitizer brings its own
// allocator, and on a loaded machine a thread may wait hundreds of
// milliseconds to run: a test that measures speed, counts allocations or
// waits against the clock reads these to leave its figure unchecked or to
// wait longer, and runs the same code either way.
//
// Code that must be left out of the program altogether (a replaced operator
// new, a sanitizer's default-options hook) still tests the compiler's
// macros: a macro of ours would read as false, silently, in a file that
// forgot this header.

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kUnderAddressSanitizer = true;
#else
inline constexpr bool kUnderAddressSanitizer = false;
#endif

#if defined(__SANITIZE_THREAD__)
inline constexpr bool kUnderThreadSanitizer = true;
#else
inline constexpr bool kUnderThreadSanitizer = false;
#endif

inline constexpr bool kUnderSanitizer = kUnderAddressSanitizer || kUnderThreadSanitizer;
