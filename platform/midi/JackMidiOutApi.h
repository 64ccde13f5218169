#pragma once

#include "platform/midi/JackMidiPort.h"
#include "platform/midi/JackMidiRing.h"

#include <rtmidi/RtMidi.h>

#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <string>

// RtMidi's output interface over a JACK client of our own. RtMidi's own JACK
// output unregisters its port while the client lives: libjack's notification
// thread may be walking the client's port list at that moment (a crash), and
// a process cycle under way may still read the queued messages it frees.
// Here a port goes only with its client: closing closes the client, which
// stops the process thread first and lets the server drop the port; the
// queue is freed after that. What is still queued goes out first (for
// kDrainTimeout at most), so a sender that plays and closes at once is
// heard. A new client is made when one is needed again.
//
// Messages go through a lock-free ring read by the process thread: one sender
// at a time (the caller serialises sends, as with any RtMidiOut). What one
// process cycle cannot carry stays queued, in order, for the next.
//
// A connection JACK has made takes effect only from a later cycle, while
// the cycle under way may still run our callback: a message taken then
// would go out through a port connected to nothing. So after openPort
// the queue waits until a cycle sees the connection.
class JackMidiOutApi : public JackMidiPort<MidiOutApi> {
 public:
  static constexpr size_t kRingBytes = 16384;
  static constexpr std::chrono::milliseconds kDrainTimeout{200};

  explicit JackMidiOutApi(const std::string& clientName);
  ~JackMidiOutApi() override;
  JackMidiOutApi(const JackMidiOutApi&) = delete;
  JackMidiOutApi& operator=(const JackMidiOutApi&) = delete;

  void openPort(unsigned int portNumber, const std::string& portName) override;
  // Sends to the destination of that full name ("client:port"): a number
  // names a port only until the next program comes or goes.
  void openPortNamed(const std::string& destination, const std::string& portName);
  void sendMessage(const unsigned char* message, size_t size) override;

  // How the process cycle asks whether the port's connection has reached
  // it (JACK's `jack_port_connected` unless set; null sets it back). A test
  // answers in its place to hold the connection back for as many cycles as
  // it likes.
  using ConnectionQuery = int (*)(const jack_port_t* port);
  static void setConnectionQuery(ConnectionQuery query);

 private:
  static int process(jack_nframes_t frames, void* self);
  bool registerAndActivate(const std::string& portName) override;
  void closeClient() override;
  void waitForQueuedMessages();

  bool active_ = false;  // the process callback runs
  // Set while the port's connection is asked for and no cycle has seen it.
  std::atomic<bool> awaitingConnection_{false};
  JackMidiRing ring_{kRingBytes};
};
