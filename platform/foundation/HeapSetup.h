#pragma once

#include <malloc.h>

// How the process's heap is set up: by ZAPH's main, and by a test that
// measures what the program does with large pictures.
class HeapSetup {
 public:
  // Decoded pictures from this size up have mappings of their own, made by
  // their pools (PicturePool) whatever the heap does with blocks of their
  // size: they come and go with the movies, and go back to the system when
  // freed instead of keeping the heap at its peak for the rest of the show.
  // Nor does a codec thread making them grow or trim a shared arena under
  // its lock, which the main loop's own small allocations would wait for.
  static constexpr int kLargeBlockBytes = 256 * 1024;
  // The heap maps on their own only blocks of a megabyte and more. What a
  // codec allocates for itself below that (a movie opening's stream probe
  // decodes a first picture into tables and planes of a few hundred
  // kilobytes each) stays in the thread's arena, which keeps up to 4 MB
  // free at its top: a worker opening one movie after another reuses that
  // memory instead of faulting in fresh pages for each opening (two thirds
  // of a 1080p clip's opening on a virtual machine). A parked movie trims
  // the heap (Movie), so a show's heap does not stay at its peak either.
  static constexpr int kHeapMappedBlockBytes = 1024 * 1024;
  static constexpr int kHeapKeptTopBytes = 4 * 1024 * 1024;

  static void apply() {
    mallopt(M_MMAP_THRESHOLD, kHeapMappedBlockBytes);
    mallopt(M_TRIM_THRESHOLD, kHeapKeptTopBytes);
  }

  HeapSetup() = delete;
};
