// A JACK client's close runs on a thread of its own, so that a server that
// does not answer cannot hold the caller; with no thread to spare it runs on
// the caller's thread, and the client is closed all the same.
#include "platform/foundation/JackClientClosing.h"

#include "tests/support/UnderSanitizer.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace {

size_t addressSpaceInUse() {
  std::ifstream statm("/proc/self/statm");
  size_t pages = 0;
  statm >> pages;
  return pages * size_t(::sysconf(_SC_PAGESIZE));
}

size_t threadStackSize() {
  pthread_attr_t attributes;
  size_t size = 0;
  if (::pthread_getattr_default_np(&attributes) == 0) {
    ::pthread_attr_getstacksize(&attributes, &size);
    ::pthread_attr_destroy(&attributes);
  }
  return size;
}

// Runs in a process of its own: capped a little above what it maps now, the
// process has room for small allocations but not for a new thread's stack.
[[noreturn]] void closeWithNoThreadToSpare() {
  rlimit cap{};
  ::getrlimit(RLIMIT_AS, &cap);
  cap.rlim_cur = addressSpaceInUse() + threadStackSize() / 2;
  if (::setrlimit(RLIMIT_AS, &cap) != 0) std::_Exit(2);
  bool closed = false;
  JackClientClosing::closeWith([&closed] { closed = true; }, QStringLiteral("capped"));
  std::_Exit(closed ? 0 : 1);
}

TEST(JackClientClosing, WithNoThreadToSpareTheCloseRunsOnTheCallersThread) {
  if (kUnderSanitizer) GTEST_SKIP() << "a sanitizer maps its own memory for each new thread";
  ASSERT_GT(threadStackSize(), 0u);
  // A fresh process: a forked one would find the other threads' stacks to
  // reuse, and make its thread without mapping a new one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(closeWithNoThreadToSpare(), testing::ExitedWithCode(0), "");
}

}  // namespace
