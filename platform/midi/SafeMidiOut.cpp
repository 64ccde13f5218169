#include "platform/midi/SafeMidiOut.h"

#include "platform/foundation/JackClientOpening.h"
#include "platform/midi/JackMidiOutApi.h"

SafeMidiOut::SafeMidiOut(RtMidi::Api api, const std::string& clientName)
    : SafeMidiOut(api, clientName, JackClientOpening::lockClients()) {}

SafeMidiOut::SafeMidiOut(RtMidi::Api api, const std::string& clientName,
                         std::unique_lock<std::mutex> opening)
    : RtMidiOut(api, clientName) {
  if (getCurrentApi() != RtMidi::UNIX_JACK) return;
  // RtMidi's JACK output has no port yet, so it goes safely.
  delete rtapi_;
  rtapi_ = nullptr;
  opening.unlock();  // ours opens under it in turn
  rtapi_ = new JackMidiOutApi(clientName);
}

JackMidiOutApi* SafeMidiOut::jack() const { return dynamic_cast<JackMidiOutApi*>(rtapi_); }
