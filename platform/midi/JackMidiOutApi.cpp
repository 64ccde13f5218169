#include "platform/midi/JackMidiOutApi.h"

#include "platform/foundation/HappensBefore.h"

#include <jack/midiport.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace {

// Each message sits in the ring as its byte count, then its bytes.
using MessageSize = std::uint32_t;

std::atomic<JackMidiOutApi::ConnectionQuery> connectionQuery{&jack_port_connected};

}  // namespace

JackMidiOutApi::JackMidiOutApi(const std::string& clientName)
    : JackMidiPort("JackMidiOutApi", JackPortIsOutput) {
  initialize(clientName);
}

JackMidiOutApi::~JackMidiOutApi() { closeClient(); }

void JackMidiOutApi::setConnectionQuery(ConnectionQuery query) {
  connectionQuery = query ? query : &jack_port_connected;
}

void JackMidiOutApi::closeClient() {
  if (!client_.get()) return;
  waitForQueuedMessages();
  client_.close();
  port_ = nullptr;
  active_ = false;
  connected_ = false;
  awaitingConnection_.store(false);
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
  if (!client_.ensure()) return false;
  jack_port_t* port = client_.registerPort(portName);
  if (!port) return false;
  port_ = port;
  if (!client_.activate(&JackMidiOutApi::process, this)) {
    closeClient();
    error(RtMidiError::DRIVER_ERROR, "JackMidiOutApi: could not start the JACK client");
    return false;
  }
  active_ = true;
  return true;
}

void JackMidiOutApi::openPort(unsigned int portNumber, const std::string& portName) {
  if (!client_.ensure()) return;
  const std::string destination = client_.peer(portNumber);
  if (destination.empty()) {
    error(RtMidiError::INVALID_PARAMETER,
          "JackMidiOutApi: no MIDI destination numbered " + std::to_string(portNumber));
    return;
  }
  openPortNamed(destination, portName);
}

void JackMidiOutApi::openPortNamed(const std::string& destination, const std::string& portName) {
  if (!client_.ensure()) return;
  awaitingConnection_.store(true);
  if (!registerAndActivate(portName)) {
    awaitingConnection_.store(false);
    return;
  }
  connected_ = client_.connect(jack_port_name(port_), destination, destination);
  if (!connected_) awaitingConnection_.store(false);
}

void JackMidiOutApi::sendMessage(const unsigned char* message, size_t size) {
  if (!port_ || size == 0) return;
  const auto count = static_cast<MessageSize>(size);
  if (!ring_.write(&count, sizeof(count), message, size))
    error(RtMidiError::WARNING, "JackMidiOutApi: the JACK client is not taking messages");
}

int JackMidiOutApi::process(jack_nframes_t frames, void* self) {
  auto* api = static_cast<JackMidiOutApi*>(self);
  void* buffer = jack_port_get_buffer(api->port_, frames);
  // JACK's graph orders this buffer's readers and writers (our inputs in
  // the same process among them) where ThreadSanitizer cannot see it.
  HappensBefore::observe(buffer);
  jack_midi_clear_buffer(buffer);
  if (api->awaitingConnection_.load()) {
    if (connectionQuery.load()(api->port_) == 0) {
      HappensBefore::publish(buffer);
      return 0;
    }
    api->awaitingConnection_.store(false);
  }
  JackMidiRing& ring = api->ring_;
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
