#pragma once

// The controller's first member, so the last to go: once its media (the bin's
// files, the presets, the layers) have gone, it releases at once what they
// handed over for release after a frame (movie contexts holding their movies
// and decode threads). No frame is drawn any more then, and no purge would
// ever come.
class DeferredReleaseAtExit {
 public:
  DeferredReleaseAtExit() = default;
  ~DeferredReleaseAtExit();
  DeferredReleaseAtExit(const DeferredReleaseAtExit&) = delete;
  DeferredReleaseAtExit& operator=(const DeferredReleaseAtExit&) = delete;
};
