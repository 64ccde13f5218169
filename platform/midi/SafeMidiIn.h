#pragma once

#include <rtmidi/RtMidi.h>

#include <string>

class JackMidiInApi;

// An RtMidiIn that never delivers on JACK's process thread: under JACK it
// listens through JackMidiInApi, which hands messages over on a worker
// thread of its own; other interfaces are RtMidi's own.
class SafeMidiIn : public RtMidiIn {
 public:
  explicit SafeMidiIn(RtMidi::Api api = UNSPECIFIED,
                      const std::string& clientName = "RtMidi Input Client",
                      unsigned int queueSizeLimit = 100);
  SafeMidiIn(const SafeMidiIn&) = delete;
  SafeMidiIn& operator=(const SafeMidiIn&) = delete;

  // The JACK input underneath, or null under another interface.
  JackMidiInApi* jack() const;
};
