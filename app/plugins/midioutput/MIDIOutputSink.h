#pragma once

class OutputItem;
class QKMIDIMessage;

// Where a row of the MIDI output sends its messages: the MIDI Output plug-in
// (`MIDIOutput`), which holds the destination and the solo. Called on the
// threads that push the rows' values.
class MIDIOutputSink {
 public:
  virtual void sendMIDIMsg(const QKMIDIMessage& message, const OutputItem* from) = 0;

 protected:
  ~MIDIOutputSink() = default;
};
