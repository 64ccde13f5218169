#pragma once

#include "platform/midi/JackMidiClient.h"

#include <rtmidi/RtMidi.h>

#include <jack/jack.h>

#include <string>
#include <vector>

// What RtMidi asks of our JACK input and output alike (JackMidiInApi,
// JackMidiOutApi), over the client of their one port: the API's kind, the
// ports of the other side, renaming the port (the client cannot be), a
// virtual port, and closing the port, which closes the client. `Api` is
// RtMidi's MidiInApi or MidiOutApi.
template <class Api>
class JackMidiPort : public Api {
 public:
  RtMidi::Api getCurrentApi() override { return RtMidi::UNIX_JACK; }
  void openVirtualPort(const std::string& portName) override { registerAndActivate(portName); }
  void closePort() override {
    if (port_) closeClient();
  }
  void setClientName(const std::string&) override { client_.refuseRename(); }
  void setPortName(const std::string& portName) override {
    if (port_) jack_port_rename(client_.get(), port_, portName.c_str());
  }
  unsigned int getPortCount() override { return client_.peerCount(); }
  std::string getPortName(unsigned int portNumber) override { return client_.peerName(portNumber); }
  // The ports of the other side at one moment: counting them and then
  // naming each may miss one when a port before it goes in between.
  std::vector<std::string> portNames() { return client_.peerNames(); }

 protected:
  // `apiName` begins what is reported; `ours` is our port's direction;
  // `base` goes to RtMidi's API.
  template <class... Base>
  JackMidiPort(std::string apiName, JackPortFlags ours, Base... base)
      : Api(base...),
        client_(std::move(apiName), ours,
                [this](RtMidiError::Type type, const std::string& message) {
                  this->error(type, message);
                }) {}

  void initialize(const std::string& clientName) override {
    client_.setName(clientName);
    client_.ensure();
  }
  // Our port named `portName`, with its client running.
  virtual bool registerAndActivate(const std::string& portName) = 0;
  virtual void closeClient() = 0;

  JackMidiClient client_;
  // Set before the client is activated and cleared only after it is closed:
  // the process thread reads it without a lock.
  jack_port_t* port_ = nullptr;
};
