#pragma once

#include <rtmidi/RtMidi.h>

#include <mutex>
#include <string>

class JackMidiOutApi;

// An RtMidiOut that may go, or close its port, while its messages still flow.
// Under JACK it sends through JackMidiOutApi, whose port goes only with its
// client; other interfaces are RtMidi's own. RtMidi's constructor opens a
// JACK client of its own, which goes again at once: both under the opening
// lock (JackClientOpening), as every open and close.
class SafeMidiOut : public RtMidiOut {
 public:
  explicit SafeMidiOut(RtMidi::Api api = UNSPECIFIED,
                       const std::string& clientName = "RtMidi Output Client");
  SafeMidiOut(const SafeMidiOut&) = delete;
  SafeMidiOut& operator=(const SafeMidiOut&) = delete;
  // The JACK output underneath, or null under another interface.
  JackMidiOutApi* jack() const;

 private:
  SafeMidiOut(RtMidi::Api api, const std::string& clientName, std::unique_lock<std::mutex> opening);
};
