/*
 * Works out a whole play in advance on the caller's thread and lets JACK's process thread send it
 * cycle by cycle. play builds a schedule of bytes and frame offsets and hands it over through an
 * atomic pointer; cycle notices the new pointer, takes the current frame as the start and writes
 * what falls due. The process thread reports back through playing_ and written_, which done reads.
 */
#include "tests/support/JackMidiClockSender.h"

#include "platform/foundation/HappensBefore.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <cmath>
#include <cstring>
#include <random>

JackMidiClockSender::JackMidiClockSender(const char* name) {
  jack_status_t status;
  client_ = jack_client_open(name, JackNoStartServer, &status);
  if (!client_) return;
  out_ = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
  rate_ = jack_get_sample_rate(client_);
  jack_set_process_callback(
      client_, [](jack_nframes_t frames, void* self) { return process(frames, self); }, this);
  // The callback may run as soon as the client is active, so the port it writes to is registered
  // first.
  jack_activate(client_);
}

JackMidiClockSender::~JackMidiClockSender() {
  if (client_) jack_client_close(client_);
}

bool JackMidiClockSender::connectTo(const std::string& suffix) {
  if (!ready()) return false;
  const char** inputs = jack_get_ports(client_, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput);
  bool connected = false;
  for (int i = 0; inputs && inputs[i] && !connected; ++i)
    if (std::string(inputs[i]).ends_with(suffix))
      connected = jack_connect(client_, jack_port_name(out_), inputs[i]) == 0;
  jack_free(inputs);
  return connected;
}

bool JackMidiClockSender::disconnectFrom(const std::string& suffix) {
  if (!ready()) return false;
  const char** inputs = jack_port_get_all_connections(client_, out_);
  bool disconnected = false;
  for (int i = 0; inputs && inputs[i]; ++i)
    if (std::string(inputs[i]).ends_with(suffix))
      disconnected = jack_disconnect(client_, jack_port_name(out_), inputs[i]) == 0 || disconnected;
  jack_free(inputs);
  return disconnected;
}

bool JackMidiClockSender::connectedTo(const std::string& suffix) const {
  if (!ready()) return false;
  const char** inputs = jack_port_get_all_connections(client_, out_);
  bool connected = false;
  for (int i = 0; inputs && inputs[i] && !connected; ++i)
    connected = std::string(inputs[i]).ends_with(suffix);
  jack_free(inputs);
  return connected;
}

void JackMidiClockSender::play(double bpm, int clocks, double jitterSeconds) {
  auto schedule = std::make_unique<Schedule>();
  schedule->bytes.push_back(0xFA);
  schedule->frames.push_back(0);
  // At 120 bpm this is 60 / 120 / 24 = 0.02083 s, or 1000 frames at 48000 Hz. A bpm of zero is for
  // a start alone.
  const double period = bpm > 0 ? 60.0 / bpm / 24.0 : 0.0;
  std::mt19937 series(86);
  std::uniform_real_distribution<double> wander(-jitterSeconds, jitterSeconds);
  for (int i = 1; i <= clocks; ++i) {
    const double at = i * period + (jitterSeconds > 0 ? wander(series) : 0.0);
    schedule->bytes.push_back(0xF8);
    // Jitter can place a clock before its predecessor, but JACK takes a buffer's events only in
    // time order, so a clock is never earlier than the message before it.
    schedule->frames.push_back(std::max(schedule->frames.back(), std::lround(at * rate_)));
  }
  schedule_.store(schedule.get());
  plays_.push_back(std::move(schedule));
}

bool JackMidiClockSender::done() const {
  const Schedule* last = schedule_.load();
  // Until the process thread takes up the last schedule, written_ still counts the messages of the
  // one before.
  return !last || (playing_.load() == last && written_.load() >= last->bytes.size());
}

int JackMidiClockSender::process(unsigned frames, void* self) {
  static_cast<JackMidiClockSender*>(self)->cycle(frames);
  return 0;
}

// Each message goes at the frame it is due; one due in a cycle the process
// thread missed goes at the start of the next.
void JackMidiClockSender::cycle(unsigned frames) {
  void* buffer = jack_port_get_buffer(out_, frames);
  HappensBefore::observe(buffer);
  jack_midi_clear_buffer(buffer);
  const long now = static_cast<long>(jack_last_frame_time(client_));
  const Schedule* schedule = schedule_.load();
  if (schedule && schedule != playing_.load()) {
    start_ = now;
    // Reset before playing_ changes, so done cannot match the new schedule with the old count.
    written_.store(0);
    playing_.store(schedule);
  }
  if (schedule) {
    for (std::size_t i = written_.load(); i < schedule->bytes.size(); ++i) {
      // A message due 1000 frames after a start at 0 has offset 488 in the cycle at 512 and waits;
      // in the cycle at 768 it has 232, within 256 frames, and is written there.
      const long at = start_ + schedule->frames[i] - now;
      if (at >= static_cast<long>(frames)) break;
      // If the buffer has no room, written_ stays put and the message is tried again next cycle.
      if (jack_midi_event_write(buffer, static_cast<jack_nframes_t>(std::max(at, 0L)),
                                &schedule->bytes[i], 1) != 0)
        break;
      written_.store(i + 1);
    }
  }
  HappensBefore::publish(buffer);
}
