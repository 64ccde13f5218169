#pragma once

#include <jack/types.h>

#include <mutex>

// The one time base of every JACK MIDI input of the process. All our
// clients share their server's frame counter, so a message's frame, counted
// from one moment for all of them, puts messages that came in on different
// ports on one time line: a MIDI clock moved from one port to another keeps
// its tempo. Frames, not the server's wall-clock estimate of them, are the
// measure: they are the time the senders wrote their messages at, also when
// a loaded machine makes the server late.
//
// The count starts (steady-clock seconds at that moment) with the first
// frame asked for, and again when the sample rate changes or a frame lies
// more than a minute before the latest one (a new server counts from 0).
// Any thread (the inputs' workers); a short lock.
class JackFrameClock {
 public:
  static JackFrameClock& shared();

  // The steady-clock seconds of the server's `frame` at `sampleRate`.
  double seconds(jack_nframes_t frame, double sampleRate);

 private:
  std::mutex mutex_;
  bool started_ = false;
  double sampleRate_ = 0.0;
  jack_nframes_t latestFrame_ = 0;  // the latest frame asked for
  double latestSeconds_ = 0.0;      // and its time
};
