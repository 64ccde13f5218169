#pragma once

#include <malloc.h>

// How the process's heap is set up: by ZAPH's main, and by a test that
// measures what the program does with large pictures.
class HeapSetup {
 public:
  static constexpr int kLargeBlockBytes = 256 * 1024;

  // Decoded pictures are large and come and go with the movies: in mappings
  // of their own they go back to the system when freed, instead of keeping
  // the heap at its peak for the rest of the show. Nor does a thread making
  // them grow or trim a shared heap under its arena's lock, which the main
  // loop's own small allocations would wait for.
  static void mapLargeBlocks() { mallopt(M_MMAP_THRESHOLD, kLargeBlockBytes); }

  HeapSetup() = delete;
};
