/*
 * Moves whole records through a JACK ring buffer, touching its read or write index once per
 * record. The writer checks the room, copies head and body in past the write index, and advances
 * by their sum. The reader may peek at the same head repeatedly, since only `readBody` and `skip`
 * move the read index. Both copies go through `forEachSpan`, which hides the wrap.
 */
#include "platform/midi/JackMidiRing.h"

#include "platform/foundation/HappensBefore.h"

#include <algorithm>
#include <cstring>

namespace {

// Calls `copy(ringBytes, done, n)` for each stretch of the `count` bytes at
// `offset` in the ring's two parts (the room wraps around its end).
template <typename Copy>
void forEachSpan(const jack_ringbuffer_data_t (&parts)[2], std::size_t offset, std::size_t count,
                 Copy copy) {
  std::size_t done = 0;
  // With parts of 5 and 20 bytes, offset 2 and count 6, the first part gives 3 bytes from its byte
  // 2; the offset then drops to 0 and the second part gives the other 3, with `done` at 3.
  for (const jack_ringbuffer_data_t& part : parts) {
    if (done == count) break;
    if (offset >= part.len) {
      offset -= part.len;
      continue;
    }
    const std::size_t n = std::min(count - done, part.len - offset);
    copy(part.buf + offset, done, n);
    done += n;
    offset = 0;
  }
}

}  // namespace

JackMidiRing::JackMidiRing(std::size_t bytes) : ring_(jack_ringbuffer_create(bytes)) {}

JackMidiRing::~JackMidiRing() {
  if (ring_) jack_ringbuffer_free(ring_);
}

void JackMidiRing::lockInMemory() {
  if (ring_) jack_ringbuffer_mlock(ring_);
}

void JackMidiRing::reset() {
  if (ring_) jack_ringbuffer_reset(ring_);
}

bool JackMidiRing::write(const void* head, std::size_t headSize, const void* body,
                         std::size_t bodySize) {
  // All or nothing: a refused record leaves the ring untouched, so the reader never meets a head
  // without its body.
  if (!ring_ || jack_ringbuffer_write_space(ring_) < headSize + bodySize) return false;
  HappensBefore::observe(ring_);  // the reader is done with this room
  copyIn(0, head, headSize);
  copyIn(headSize, body, bodySize);
  HappensBefore::publish(ring_);
  jack_ringbuffer_write_advance(ring_, headSize + bodySize);
  return true;
}

bool JackMidiRing::peekHead(void* head, std::size_t headSize) {
  if (!holds(headSize)) return false;
  HappensBefore::observe(ring_);
  copyOut(0, head, headSize);
  return true;
}

bool JackMidiRing::holds(std::size_t bytes) const {
  return ring_ && jack_ringbuffer_read_space(ring_) >= bytes;
}

// Checks nothing itself: `holds(headSize + bodySize)` must be true beforehand, because
// `forEachSpan` just stops when the parts run out.
void JackMidiRing::readBody(std::size_t headSize, void* body, std::size_t bodySize) {
  HappensBefore::observe(ring_);
  copyOut(headSize, body, bodySize);
  skip(headSize + bodySize);
}

void JackMidiRing::skip(std::size_t bytes) {
  HappensBefore::publish(ring_);  // before the writer may reuse the room
  jack_ringbuffer_read_advance(ring_, bytes);
}

void JackMidiRing::copyIn(std::size_t offset, const void* from, std::size_t count) {
  jack_ringbuffer_data_t parts[2];
  jack_ringbuffer_get_write_vector(ring_, parts);
  const auto* source = static_cast<const char*>(from);
  forEachSpan(parts, offset, count, [source](char* room, std::size_t done, std::size_t n) {
    std::memcpy(room, source + done, n);
  });
}

void JackMidiRing::copyOut(std::size_t offset, void* to, std::size_t count) const {
  jack_ringbuffer_data_t parts[2];
  jack_ringbuffer_get_read_vector(ring_, parts);
  auto* target = static_cast<char*>(to);
  forEachSpan(parts, offset, count, [target](const char* queued, std::size_t done, std::size_t n) {
    std::memcpy(target + done, queued, n);
  });
}
