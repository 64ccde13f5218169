#pragma once

#include "platform/threading/ReadGate.h"

#include <rtmidi/RtMidi.h>

#include <jack/jack.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// The JACK client under one MIDI port of ours (JackMidiInApi,
// JackMidiOutApi): opened when first needed, never starting a server;
// closed only with the port, also once its server has shut down (every
// open waits for such a client's close: JackClientOpening), never waited for
// long when its server does not answer (JackClientClosing); and the list of the ports on the other
// side, the ones ours can connect to. What goes wrong is reported, beginning with the API's name,
// through `report` (RtMidi's error call of the API).
class JackMidiClient {
 public:
  using Report = std::function<void(RtMidiError::Type, const std::string&)>;

  // `ours`: JackPortIsInput or JackPortIsOutput, the direction of our port.
  JackMidiClient(std::string apiName, JackPortFlags ours, Report report);
  ~JackMidiClient();
  JackMidiClient(const JackMidiClient&) = delete;
  JackMidiClient& operator=(const JackMidiClient&) = delete;

  void setName(const std::string& clientName) { name_ = clientName; }
  const std::string& name() const { return name_; }
  // The client, opened when there is none; false (reported) without a server.
  bool ensure();
  // No process cycle reaches the port once it returns, also when the
  // client is left open (its server does not answer).
  void close();
  jack_client_t* get() const { return client_; }

  // Our port named `portName` (reported when it cannot be made).
  jack_port_t* registerPort(const std::string& portName);
  // Starts the process callback; false (reported) when JACK refuses. The
  // callback runs inside the cycle gate, so none runs once close returns,
  // even for a client whose server shut down and whose thread is never joined.
  bool activate(JackProcessCallback process, void* arg);
  // Connects `source` to `destination`; false (reported) when they cannot
  // be. `peer`, the one of the two that is not ours, going in the meantime
  // (or going and coming back under its name) is only a debugging warning.
  bool connect(const std::string& source, const std::string& destination, const std::string& peer);

  unsigned int peerCount();
  // The full names of the peers as one listing, in the order numbers count.
  std::vector<std::string> peerNames();
  // "client:port" of the peer numbered `portNumber`; empty when there is
  // none (reported by peerName).
  std::string peer(unsigned int portNumber) const;
  std::string peerName(unsigned int portNumber);
  // RtMidi's client rename, which JACK cannot do: a warning.
  void refuseRename();

 private:
  // What libjack's calls reach, one for each client opened: a client left
  // open holds it until its close returns.
  struct Callbacks {
    // Set on libjack's thread when the client's server shuts down
    // (JackClientOpening's shutdown callback).
    std::atomic<bool> serverGone{false};
    // Process cycles count in here. A client whose server shut down is
    // never closed, so its thread is never joined, and a client left open
    // may still cycle: closing shuts the cycles out and waits for one
    // already inside to leave (a cycle copies a few events and never waits,
    // so the wait is short).
    ReadGate cycles;
    std::atomic<bool> cyclesShut{true};
    JackProcessCallback process = nullptr;
    void* processArg = nullptr;
    // Our output port: a shut cycle still empties it, or JACK would send
    // the last cycle's events again in every cycle until the client closes.
    jack_port_t* outputPort = nullptr;
  };
  static int gatedProcess(jack_nframes_t frames, void* callbacks);
  void shutCycles();
  // The names of the peers; free with jack_free.
  unsigned long theirs() const;
  // A port a connection of ours can be made with.
  bool isPeerKind(const jack_port_t* port) const;
  const char** peers() const;

  const std::string apiName_;
  const JackPortFlags ours_;
  const Report report_;
  std::string name_;
  jack_client_t* client_ = nullptr;
  std::shared_ptr<Callbacks> callbacks_ = std::make_shared<Callbacks>();
};
