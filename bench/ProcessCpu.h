// The CPU time the benchmark's own process has spent.

#pragma once

#include <sys/resource.h>

namespace bench {

// User and system time of every thread of the process so far, in seconds.
inline double processCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

}  // namespace bench
