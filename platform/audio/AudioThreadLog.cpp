/*
 * Collects messages from audio threads in atomic slots and logs them later from another thread.
 * note claims the first free slot for a new text and never gives it back, so used slots stay
 * together at the front and drain can stop at the first empty one.
 */
#include "platform/audio/AudioThreadLog.h"

#include "platform/foundation/Log.h"

#include <cstdio>

AudioThreadLog::Slot AudioThreadLog::slots_[AudioThreadLog::kSlots];

void AudioThreadLog::note(const char* text, long a, long b) {
  for (Slot& slot : slots_) {
    const char* held = slot.text.load(std::memory_order_acquire);
    if (held == nullptr) {
      const char* expected = nullptr;
      // Another thread may take the slot first; if it did so for the same text, the slot is shared
      // instead of claiming a second one.
      if (!slot.text.compare_exchange_strong(expected, text, std::memory_order_acq_rel) &&
          expected != text)
        continue;
    } else if (held != text) {
      continue;
    }
    slot.a.store(a, std::memory_order_relaxed);
    slot.b.store(b, std::memory_order_relaxed);
    // Raised last, so a drain that sees this count also sees the numbers stored before it.
    slot.count.fetch_add(1, std::memory_order_release);
    return;
  }
}

void AudioThreadLog::drain() {
  for (Slot& slot : slots_) {
    const char* text = slot.text.load(std::memory_order_acquire);
    if (!text) break;
    // Read and reset in one step: a note arriving now counts towards the next drain.
    const int count = slot.count.exchange(0, std::memory_order_acq_rel);
    if (count == 0) continue;
    char line[512];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::snprintf(line, sizeof line, text, slot.a.load(), slot.b.load());
#pragma GCC diagnostic pop
    if (count == 1)
      Log::line(QString::fromUtf8(line));
    else
      Log::line(
          QStringLiteral("%1 (%2 times)").arg(QString::fromUtf8(line), QString::number(count)));
  }
}

int AudioThreadLog::pending(const char* text) {
  for (Slot& slot : slots_)
    if (slot.text.load() == text) return slot.count.load();
  return 0;
}
