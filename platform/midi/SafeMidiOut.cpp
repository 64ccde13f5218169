#include "platform/midi/SafeMidiOut.h"

#include "platform/midi/JackMidiOutApi.h"
#include "platform/midi/QKMIDIPortList.h"

namespace {
// RtMidiOut's interface underneath, which RtMidiOut keeps to itself.
class RtMidiOutOpen : public RtMidiOut {
 public:
  using RtMidiOut::RtMidiOut;
  MidiOutApi* api() const { return static_cast<MidiOutApi*>(rtapi_); }
};
}  // namespace

SafeMidiOut::SafeMidiOut(RtMidi::Api api, const std::string& clientName) {
  // RtMidi's own choice may fall on JACK, with a client of its own.
  if (api == RtMidi::UNSPECIFIED) api = QKMIDIPortList::chooseApi();
  if (api == RtMidi::UNIX_JACK) {
    jack_ = std::make_unique<JackMidiOutApi>(clientName);
    api_ = jack_.get();
    return;
  }
  auto rtmidi = std::make_unique<RtMidiOutOpen>(api, clientName);
  api_ = rtmidi->api();
  rtmidi_ = std::move(rtmidi);
}

SafeMidiOut::~SafeMidiOut() = default;
