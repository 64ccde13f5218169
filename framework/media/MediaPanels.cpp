/*
 * Keeps the shared panels pointer in an atomic, null until set, without owning it.
 */
#include "framework/media/MediaPanels.h"

#include <atomic>

namespace {
std::atomic<MediaPanels*> sharedMediaPanels{nullptr};
}  // namespace

MediaPanels* MediaPanels::shared() { return sharedMediaPanels.load(); }

void MediaPanels::setShared(MediaPanels* panels) { sharedMediaPanels.store(panels); }
