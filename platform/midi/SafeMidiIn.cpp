#include "platform/midi/SafeMidiIn.h"

#include "platform/midi/JackMidiInApi.h"

SafeMidiIn::SafeMidiIn(RtMidi::Api api, const std::string& clientName, unsigned int queueSizeLimit)
    : RtMidiIn(api, clientName, queueSizeLimit) {
  if (getCurrentApi() != RtMidi::UNIX_JACK) return;
  // RtMidi's JACK input has no port yet, so it goes safely.
  delete rtapi_;
  rtapi_ = nullptr;
  rtapi_ = new JackMidiInApi(clientName, queueSizeLimit);
}

JackMidiInApi* SafeMidiIn::jack() const { return dynamic_cast<JackMidiInApi*>(rtapi_); }
