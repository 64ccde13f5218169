#pragma once

#include <rtmidi/RtMidi.h>

#include <memory>
#include <string>
#include <vector>

class JackMidiOutApi;

// A MIDI output that may go, or close its port, while its messages still
// flow, and under which no other library holds a JACK client. Under JACK it
// is JackMidiOutApi, over a JACK client of ours whose port goes only with
// the client, and no RtMidiOut is made at all (RtMidi's JACK output opens
// and activates a client of its own as it is constructed); other interfaces
// are RtMidi's own RtMidiOut. The calls are RtMidiOut's.
class SafeMidiOut {
 public:
  SafeMidiOut(RtMidi::Api api, const std::string& clientName);
  ~SafeMidiOut();
  SafeMidiOut(const SafeMidiOut&) = delete;
  SafeMidiOut& operator=(const SafeMidiOut&) = delete;

  // The interface underneath.
  MidiOutApi& api() const { return *api_; }
  // The JACK output underneath, or null under another interface.
  JackMidiOutApi* jack() const { return jack_.get(); }

  RtMidi::Api getCurrentApi() { return api_->getCurrentApi(); }
  void openPort(unsigned int portNumber = 0, const std::string& portName = "RtMidi Output") {
    api_->openPort(portNumber, portName);
  }
  void openVirtualPort(const std::string& portName = "RtMidi Output") {
    api_->openVirtualPort(portName);
  }
  void closePort() { api_->closePort(); }
  bool isPortOpen() const { return api_->isPortOpen(); }
  unsigned int getPortCount() { return api_->getPortCount(); }
  std::string getPortName(unsigned int portNumber = 0) { return api_->getPortName(portNumber); }
  void sendMessage(const std::vector<unsigned char>* message) {
    if (message && !message->empty()) api_->sendMessage(message->data(), message->size());
  }
  void sendMessage(const unsigned char* message, size_t size) { api_->sendMessage(message, size); }
  void setErrorCallback(RtMidiErrorCallback callback = nullptr, void* userData = nullptr) {
    api_->setErrorCallback(callback, userData);
  }

 private:
  std::unique_ptr<RtMidiOut> rtmidi_;     // other interfaces
  std::unique_ptr<JackMidiOutApi> jack_;  // JACK
  MidiOutApi* api_ = nullptr;
};
