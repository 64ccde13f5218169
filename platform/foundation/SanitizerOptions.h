#pragma once
// Included by each program's main file (ZAPH, the test programs): the
// sanitizers read their default options from a function of the program
// itself, before any library is set up.
//
// ThreadSanitizer ends a process that starts a thread after it has forked
// (QProcess forks, then execs at once in the child): nothing runs in the
// child that could deadlock, so let it go on.
#if defined(__SANITIZE_THREAD__)
extern "C" const char* __tsan_default_options() { return "die_after_fork=0"; }
#endif
