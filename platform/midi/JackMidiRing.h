#pragma once

#include <jack/ringbuffer.h>

#include <cstddef>

// A lock-free queue of records (a head, then a body) between one writer and
// one reader, one of them JACK's process thread: never blocks, never
// allocates after construction.
//
// The bytes of a record are copied in (or out) first, and only then is it
// made visible to the other side (or its room given back), with
// HappensBefore around each hand-over. ThreadSanitizer then sees the
// ordering that libjack's own index updates give; otherwise it found, and
// slowly suppressed, a race on a copy now and then, long enough for a
// process callback to miss JACK cycles.
class JackMidiRing {
 public:
  explicit JackMidiRing(std::size_t bytes);
  ~JackMidiRing();
  JackMidiRing(const JackMidiRing&) = delete;
  JackMidiRing& operator=(const JackMidiRing&) = delete;

  bool valid() const { return ring_ != nullptr; }
  // Keeps the queue in memory, so that the process thread never waits for
  // a page (may be refused; harmless).
  void lockInMemory();

  // Writer: queues one record; false when it does not fit.
  bool write(const void* head, std::size_t headSize, const void* body, std::size_t bodySize);

  // Reader: copies the head of the next record; false when none is there.
  bool peekHead(void* head, std::size_t headSize);
  // Whether `bytes` bytes (a whole record) are there.
  bool holds(std::size_t bytes) const;
  // Copies the body of the record whose head was peeked, and consumes both.
  void readBody(std::size_t headSize, void* body, std::size_t bodySize);
  // Consumes `bytes` bytes unread.
  void skip(std::size_t bytes);

  // Only while neither side runs.
  void reset();

 private:
  void copyIn(std::size_t offset, const void* from, std::size_t count);
  void copyOut(std::size_t offset, void* to, std::size_t count) const;

  jack_ringbuffer_t* ring_ = nullptr;
};
