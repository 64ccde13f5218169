#include "platform/midi/JackFrameClock.h"

#include <chrono>
#include <cstdint>

namespace {
double steadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

JackFrameClock& JackFrameClock::shared() {
  static JackFrameClock clock;
  return clock;
}

double JackFrameClock::seconds(jack_nframes_t frame, double sampleRate) {
  std::lock_guard lock(mutex_);
  // Frames wrap around at 2^32: their difference, taken as signed, is right
  // within half of that (12 hours at 48 kHz) of the latest frame.
  const auto step = static_cast<std::int32_t>(frame - latestFrame_);
  const bool restart = !started_ || sampleRate != sampleRate_ || !(sampleRate > 0.0) ||
                       step < -static_cast<std::int64_t>(sampleRate * 60.0);
  if (restart) {
    started_ = true;
    sampleRate_ = sampleRate;
    latestFrame_ = frame;
    latestSeconds_ = steadySeconds();
    return latestSeconds_;
  }
  const double seconds = latestSeconds_ + step / sampleRate_;
  if (step > 0) {
    latestFrame_ = frame;
    latestSeconds_ = seconds;
  }
  return seconds;
}
