#include "platform/midi/JackMidiOutApi.h"

#include "platform/audio/JackClientOpening.h"
#include "platform/foundation/HappensBefore.h"

#include <jack/midiport.h>

#include <chrono>
#include <cstdint>
#include <thread>

namespace {

// Each message sits in the ring as its byte count, then its bytes.
using MessageSize = std::uint32_t;

}  // namespace

JackMidiOutApi::JackMidiOutApi(const std::string& clientName) { initialize(clientName); }

JackMidiOutApi::~JackMidiOutApi() { closeClient(); }

void JackMidiOutApi::initialize(const std::string& clientName) {
  clientName_ = clientName;
  ensureClient();
}

bool JackMidiOutApi::ensureClient() {
  if (client_) return true;
  jack_status_t status{};
  client_ = JackClientOpening::open(clientName_.c_str(), &status);
  if (client_) {
    serverGone_.store(false);
    jack_on_shutdown(client_, &JackMidiOutApi::serverShutDown, this);
    return true;
  }
  error(RtMidiError::WARNING, "JackMidiOutApi: JACK server not running?");
  return false;
}

void JackMidiOutApi::closeClient() {
  if (!client_) return;
  waitForQueuedMessages();
  // Closing deactivates first: no process cycle runs once it returns.
  // libjack crashes closing a client whose server has shut down once a new
  // server runs under its name: such a client is left as it is.
  if (serverGone_.load())
    cycles_.shut();  // its thread is never joined: keep a late cycle out
  else
    jack_client_close(client_);
  client_ = nullptr;
  port_ = nullptr;
  active_ = false;
  connected_ = false;
  ring_.reset();
}

// What was sent goes out before the port goes: a sender that plays and
// closes at once is heard. The process thread takes it within a cycle or
// two; a client that takes nothing (its server stopped) is waited for no
// longer than kDrainTimeout.
void JackMidiOutApi::waitForQueuedMessages() {
  const auto deadline = std::chrono::steady_clock::now() + kDrainTimeout;
  while (port_ && active_ && ring_.holds(1) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

bool JackMidiOutApi::registerAndActivate(const std::string& portName) {
  if (port_) {
    error(RtMidiError::WARNING, "JackMidiOutApi: a port is already open");
    return false;
  }
  if (!ensureClient()) return false;
  jack_port_t* port =
      jack_port_register(client_, portName.c_str(), JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
  if (!port) {
    error(RtMidiError::DRIVER_ERROR,
          "JackMidiOutApi: could not make the port \"" + portName + "\"");
    return false;
  }
  port_ = port;
  cycles_.open();
  if (jack_set_process_callback(client_, &JackMidiOutApi::process, this) != 0 ||
      jack_activate(client_) != 0) {
    closeClient();
    error(RtMidiError::DRIVER_ERROR, "JackMidiOutApi: could not start the JACK client");
    return false;
  }
  active_ = true;
  return true;
}

void JackMidiOutApi::openVirtualPort(const std::string& portName) { registerAndActivate(portName); }

void JackMidiOutApi::openPort(unsigned int portNumber, const std::string& portName) {
  if (!ensureClient()) return;
  const std::string destination = destinationName(portNumber);
  if (destination.empty()) {
    error(RtMidiError::INVALID_PARAMETER,
          "JackMidiOutApi: no MIDI destination numbered " + std::to_string(portNumber));
    return;
  }
  if (!registerAndActivate(portName)) return;
  if (jack_connect(client_, jack_port_name(port_), destination.c_str()) != 0) {
    error(RtMidiError::DRIVER_ERROR,
          "JackMidiOutApi: could not connect to \"" + destination + "\"");
    return;
  }
  connected_ = true;
}

void JackMidiOutApi::closePort() {
  if (port_) closeClient();
}

void JackMidiOutApi::setClientName(const std::string&) {
  error(RtMidiError::WARNING, "JackMidiOutApi: JACK clients cannot be renamed");
}

void JackMidiOutApi::setPortName(const std::string& portName) {
  if (port_) jack_port_rename(client_, port_, portName.c_str());
}

const char** JackMidiOutApi::destinations() {
  return jack_get_ports(client_, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput);
}

std::string JackMidiOutApi::destinationName(unsigned int portNumber) {
  const char** names = destinations();
  std::string name;
  for (unsigned int i = 0; names && names[i]; ++i)
    if (i == portNumber) name = names[i];
  if (names) jack_free(names);
  return name;
}

unsigned int JackMidiOutApi::getPortCount() {
  if (!ensureClient()) return 0;
  const char** names = destinations();
  unsigned int count = 0;
  while (names && names[count]) ++count;
  if (names) jack_free(names);
  return count;
}

std::string JackMidiOutApi::getPortName(unsigned int portNumber) {
  if (!ensureClient()) return {};
  const std::string name = destinationName(portNumber);
  if (name.empty())
    error(RtMidiError::WARNING,
          "JackMidiOutApi: no MIDI destination numbered " + std::to_string(portNumber));
  return name;
}

void JackMidiOutApi::sendMessage(const unsigned char* message, size_t size) {
  if (!port_ || size == 0) return;
  const auto count = static_cast<MessageSize>(size);
  if (!ring_.write(&count, sizeof(count), message, size))
    error(RtMidiError::WARNING, "JackMidiOutApi: the JACK client is not taking messages");
}

int JackMidiOutApi::process(jack_nframes_t frames, void* self) {
  auto* api = static_cast<JackMidiOutApi*>(self);
  if (!api->cycles_.enter()) return 0;
  const int result = api->processCycle(frames);
  api->cycles_.leave();
  return result;
}

int JackMidiOutApi::processCycle(jack_nframes_t frames) {
  void* buffer = jack_port_get_buffer(port_, frames);
  // JACK's graph orders this buffer's readers and writers (our inputs in
  // the same process among them) where ThreadSanitizer cannot see it.
  HappensBefore::observe(buffer);
  jack_midi_clear_buffer(buffer);
  JackMidiRing& ring = ring_;
  MessageSize count = 0;
  bool sentAny = false;
  while (ring.peekHead(&count, sizeof(count)) && ring.holds(sizeof(count) + count)) {
    if (jack_midi_max_event_size(buffer) < count) {
      // The cycle is full: the rest waits, in order, for the next one. A
      // message no cycle could carry is dropped, or it would stop the queue.
      if (sentAny) break;
      ring.skip(sizeof(count) + count);
      continue;
    }
    jack_midi_data_t* bytes = jack_midi_event_reserve(buffer, 0, count);
    if (!bytes) break;
    ring.readBody(sizeof(count), bytes, count);
    sentAny = true;
  }
  HappensBefore::publish(buffer);
  return 0;
}

void JackMidiOutApi::serverShutDown(void* self) {
  static_cast<JackMidiOutApi*>(self)->serverGone_.store(true);
}
