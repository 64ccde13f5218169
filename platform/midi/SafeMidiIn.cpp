#include "platform/midi/SafeMidiIn.h"

#include "platform/midi/JackMidiInApi.h"
#include "platform/midi/QKMIDIPortList.h"

namespace {
// RtMidiIn's interface underneath, which RtMidiIn keeps to itself.
class RtMidiInOpen : public RtMidiIn {
 public:
  using RtMidiIn::RtMidiIn;
  MidiInApi* api() const { return static_cast<MidiInApi*>(rtapi_); }
};
}  // namespace

SafeMidiIn::SafeMidiIn(RtMidi::Api api, const std::string& clientName,
                       unsigned int queueSizeLimit) {
  // RtMidi's own choice may fall on JACK, with a client of its own.
  if (api == RtMidi::UNSPECIFIED) api = QKMIDIPortList::chooseApi();
  if (api == RtMidi::UNIX_JACK) {
    jack_ = std::make_unique<JackMidiInApi>(clientName, queueSizeLimit);
    api_ = jack_.get();
    return;
  }
  auto rtmidi = std::make_unique<RtMidiInOpen>(api, clientName, queueSizeLimit);
  api_ = rtmidi->api();
  rtmidi_ = std::move(rtmidi);
}

SafeMidiIn::~SafeMidiIn() = default;
