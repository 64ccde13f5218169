#pragma once

#include <rtmidi/RtMidi.h>

#include <memory>
#include <string>
#include <vector>

class JackMidiInApi;

// A MIDI input that never delivers on JACK's process thread and under which
// no other library holds a JACK client. Under JACK it is JackMidiInApi, over
// a JACK client of ours, and no RtMidiIn is made at all (RtMidi's JACK input
// opens and activates a client of its own as it is constructed); other
// interfaces are RtMidi's own RtMidiIn. The calls are RtMidiIn's.
class SafeMidiIn {
 public:
  SafeMidiIn(RtMidi::Api api, const std::string& clientName, unsigned int queueSizeLimit = 100);
  ~SafeMidiIn();
  SafeMidiIn(const SafeMidiIn&) = delete;
  SafeMidiIn& operator=(const SafeMidiIn&) = delete;

  // The interface underneath.
  MidiInApi& api() const { return *api_; }
  // The JACK input underneath, or null under another interface.
  JackMidiInApi* jack() const { return jack_.get(); }

  RtMidi::Api getCurrentApi() { return api_->getCurrentApi(); }
  void openPort(unsigned int portNumber = 0, const std::string& portName = "RtMidi Input") {
    api_->openPort(portNumber, portName);
  }
  void openVirtualPort(const std::string& portName = "RtMidi Input") {
    api_->openVirtualPort(portName);
  }
  void closePort() { api_->closePort(); }
  bool isPortOpen() const { return api_->isPortOpen(); }
  unsigned int getPortCount() { return api_->getPortCount(); }
  std::string getPortName(unsigned int portNumber = 0) { return api_->getPortName(portNumber); }
  void setCallback(RtMidiIn::RtMidiCallback callback, void* userData = nullptr) {
    api_->setCallback(callback, userData);
  }
  void cancelCallback() { api_->cancelCallback(); }
  void ignoreTypes(bool sysex = true, bool time = true, bool sense = true) {
    api_->ignoreTypes(sysex, time, sense);
  }
  double getMessage(std::vector<unsigned char>* message) { return api_->getMessage(message); }
  void setErrorCallback(RtMidiErrorCallback callback = nullptr, void* userData = nullptr) {
    api_->setErrorCallback(callback, userData);
  }

 private:
  std::unique_ptr<RtMidiIn> rtmidi_;     // other interfaces
  std::unique_ptr<JackMidiInApi> jack_;  // JACK
  MidiInApi* api_ = nullptr;
};
