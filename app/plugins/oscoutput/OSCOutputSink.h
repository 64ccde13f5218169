#pragma once

class OutputItem;
class QByteArray;

// Where a row of the OSC output sends its messages: the OSC Output plug-in
// (`OSCOutput`), which holds the destination and the solo. Called on the
// threads that push the rows' values.
class OSCOutputSink {
 public:
  // False while solo is on for every row but the selected one.
  virtual bool soloLets(const OutputItem* item) const = 0;
  virtual void sendThisMessage(const QByteArray& encodedAddress, float value) = 0;

 protected:
  ~OSCOutputSink() = default;
};
