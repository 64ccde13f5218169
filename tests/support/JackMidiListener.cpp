/*
 * Collects incoming MIDI on JACK's process thread and hands it to the test's thread through a list
 * under a mutex. The client is active from construction, but process does nothing until
 * registerPort stores a port in the atomic in_. openVirtual and connectTo both go through
 * registerPort, so a listener uses one of them, once.
 */
#include "tests/support/JackMidiListener.h"

#include "platform/foundation/HappensBefore.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <utility>

JackMidiListener::JackMidiListener(const char* client) {
  jack_status_t status;
  client_ = jack_client_open(client, JackNoStartServer, &status);
  if (!client_) return;
  jack_set_process_callback(
      client_, [](jack_nframes_t frames, void* self) { return process(frames, self); }, this);
  jack_activate(client_);
}

JackMidiListener::~JackMidiListener() { close(); }

bool JackMidiListener::registerPort(const char* name) {
  // The callback reads a single port, so a second registration is refused.
  if (!client_ || in_.load()) return false;
  jack_port_t* port = jack_port_register(client_, name, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
  in_.store(port);
  return port != nullptr;
}

bool JackMidiListener::openVirtual(const char* name) { return registerPort(name); }

bool JackMidiListener::connectTo(const std::string& suffix) {
  if (!registerPort("in")) return false;
  const char** outputs = jack_get_ports(client_, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput);
  bool connected = false;
  for (int i = 0; outputs && outputs[i] && !connected; ++i)
    if (std::string(outputs[i]).ends_with(suffix))
      connected = jack_connect(client_, outputs[i], jack_port_name(in_.load())) == 0;
  jack_free(outputs);
  return connected;
}

void JackMidiListener::close() {
  // Makes closing twice harmless: the destructor calls this again after an explicit close.
  if (!client_) return;
  // The process thread stops before the port it reads goes.
  jack_deactivate(client_);
  jack_client_close(client_);
  client_ = nullptr;
  in_.store(nullptr);
}

std::vector<std::vector<unsigned char>> JackMidiListener::take() {
  std::lock_guard<std::mutex> lock(mutex_);
  // The swap under the lock leaves an empty list, so no message is lost or handed out twice
  // between takes.
  return std::exchange(received_, {});
}

std::size_t JackMidiListener::count() {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_.size();
}

int JackMidiListener::process(unsigned frames, void* self) {
  auto* listener = static_cast<JackMidiListener*>(self);
  jack_port_t* port = listener->in_.load();
  if (!port) return 0;
  void* buffer = jack_port_get_buffer(port, frames);
  // The sender's cycle wrote it: JACK orders the two, unseen by a sanitizer.
  HappensBefore::observe(buffer);
  const uint32_t events = jack_midi_get_event_count(buffer);
  for (uint32_t i = 0; i < events; ++i) {
    jack_midi_event_t event;
    if (jack_midi_event_get(&event, buffer, i) != 0) continue;
    // A test's listener: the main thread holds the lock only to copy.
    std::lock_guard<std::mutex> lock(listener->mutex_);
    // The event's bytes lie in JACK's port buffer, valid only during this cycle, so they are
    // copied.
    listener->received_.emplace_back(event.buffer, event.buffer + event.size);
  }
  HappensBefore::publish(buffer);
  return 0;
}
