/*
 * Plays a test tone and listens to what comes back, through a JACK client with one output and one
 * input. The constructor readies the ports and starts the process callback, which JACK runs on a
 * thread of its own; connecting comes afterwards, from the test's thread, and needs `ready()` to
 * hold. From then on the two threads meet in atomics and in the glitch buffer that `glitchLength_`
 * guards, while `frame_`, `gain_` and `last_` belong to the callback.
 */
#include "tests/support/JackToneClient.h"

#include "platform/foundation/HappensBefore.h"
#include "tests/support/JackServer.h"

#include <QString>

#include <jack/jack.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace {

constexpr const char* kClientName = "zaph-test-tone";

bool isOursOrTheServers(const char* port) {
  const QString name = QString::fromUtf8(port);
  return name.startsWith(QLatin1String(kClientName) + QLatin1Char(':')) ||
         name.startsWith(QStringLiteral("system:"));
}

}  // namespace

JackToneClient::JackToneClient(double frequency) : frequency_(frequency) {
  jack_status_t status;
  client_ = jack_client_open(kClientName, JackNoStartServer, &status);
  if (!client_) return;
  out_ = jack_port_register(client_, "out", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
  in_ = jack_port_register(client_, "in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
  rate_ = jack_get_sample_rate(client_);
  // Set before activation, since JACK takes no new process callback on an active client. The ports
  // and the rate come earlier still, because `cycle` uses them from its first run.
  jack_set_process_callback(
      client_, [](jack_nframes_t frames, void* self) { return process(frames, self); }, this);
  jack_activate(client_);
}

JackToneClient::~JackToneClient() {
  if (client_) jack_client_close(client_);
}

int JackToneClient::connectToOthers() {
  // ZAPH opens its stream's client on its JACK thread, a moment after the
  // stream is asked for: its ports are waited for.
  const auto giveUp =
      std::chrono::steady_clock::now() + std::chrono::duration<double>(JackServer::kStallSeconds);
  int connected = 0;
  while ((connected = connectOnce()) == 0 && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return connected;
}

// The flags are seen from the port's owner: another client's input takes our output, and its
// output feeds our input. Connecting a pair already joined fails with EEXIST, so a repeated call
// counts just the new connections.
int JackToneClient::connectOnce() {
  int connected = 0;
  const char** inputs = jack_get_ports(client_, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput);
  for (int i = 0; inputs && inputs[i]; ++i)
    if (!isOursOrTheServers(inputs[i]) &&
        jack_connect(client_, jack_port_name(out_), inputs[i]) == 0)
      ++connected;
  jack_free(inputs);
  const char** outputs =
      jack_get_ports(client_, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
  for (int i = 0; outputs && outputs[i]; ++i)
    if (!isOursOrTheServers(outputs[i])) jack_connect(client_, outputs[i], jack_port_name(in_));
  jack_free(outputs);
  return connected;
}

// The samples are written before the length is released, so a callback that sees the length sees
// them too. The callback sets it back to 0 once it has copied them. An empty vector gives length 0
// and returns true at once.
bool JackToneClient::glitch(const std::vector<float>& samples) {
  const int length = std::min(int(samples.size()), kMaxGlitch);
  std::copy_n(samples.begin(), length, glitch_.begin());
  glitchLength_.store(length, std::memory_order_release);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  while (glitchLength_.load(std::memory_order_acquire) != 0) {
    if (std::chrono::steady_clock::now() >= end) {
      // Takes the request back, so that a cycle starting later does not send it after the test was
      // told false.
      glitchLength_.store(0, std::memory_order_release);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

int JackToneClient::process(unsigned frames, void* self) {
  static_cast<JackToneClient*>(self)->cycle(frames);
  return 0;
}

void JackToneClient::cycle(unsigned frames) {
  auto* out = static_cast<float*>(jack_port_get_buffer(out_, frames));
  const auto* in = static_cast<const float*>(jack_port_get_buffer(in_, frames));
  // JACK hands port buffers between clients through futexes ThreadSanitizer
  // does not see.
  HappensBefore::observe(in);
  HappensBefore::observe(out);
  // At 48000 frames a second the period is 24000 frames and the burst 2880.
  const long period = long(rate_) / 2, burst = long(rate_) * 60 / 1000;
  const bool quiet = silent.load(std::memory_order_relaxed);
  const bool bursting = bursts.load(std::memory_order_relaxed);
  // The gain moves this much a frame: 1/240 at 48000, so the whole way from 0 to 1 takes 240
  // frames.
  const float step = float(1000.0 / (5.0 * rate_));
  for (unsigned k = 0; k < frames; ++k, ++frame_) {
    const bool on = !quiet && (!bursting || frame_ % period < burst);
    gain_ = on ? std::min(1.0f, gain_ + step) : std::max(0.0f, gain_ - step);
    out[k] = 0.1f * gain_ * float(std::sin(2 * M_PI * frequency_ * double(frame_) / rate_));
    // A change of sign counts only with a jump above 0.0001, which keeps tiny noise around silence
    // out. A 1280 Hz tone at full gain moves about 0.017 a frame near zero at 48000.
    if ((in[k] >= 0) != (last_ >= 0) && std::fabs(in[k] - last_) > 1e-4f) crossings.fetch_add(1);
    last_ = in[k];
  }
  // Laid over the finished tone. A cycle shorter than the glitch sends just its first `frames`
  // samples.
  if (const int length = glitchLength_.load(std::memory_order_acquire); length > 0) {
    std::copy_n(glitch_.begin(), std::min(unsigned(length), frames), out);
    glitchLength_.store(0, std::memory_order_release);
  }
  HappensBefore::publish(in);
  HappensBefore::publish(out);
}
