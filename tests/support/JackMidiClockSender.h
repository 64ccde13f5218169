#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

typedef struct _jack_client jack_client_t;
typedef struct _jack_port jack_port_t;

// A test's own JACK client playing an external MIDI clock sample-accurately:
// a start (0xFA), then timing clocks (0xF8) at a tempo, each written in its
// process callback at the very frame it is due, so that the times the
// receiver sees are the sender's, whatever the machine's load does to
// threads. Each clock may be moved by up to `jitterSeconds` either way (a
// fixed pseudo-random series), as a real device's clock wanders.
class JackMidiClockSender {
 public:
  explicit JackMidiClockSender(const char* name = "external clock");
  ~JackMidiClockSender();
  JackMidiClockSender(const JackMidiClockSender&) = delete;
  JackMidiClockSender& operator=(const JackMidiClockSender&) = delete;

  bool ready() const { return client_ && out_; }
  // Connects our output to the first MIDI input whose name ends with
  // `suffix`; answers whether it could.
  bool connectTo(const std::string& suffix);
  // Takes our output off every input whose name ends with `suffix`; answers
  // whether it was connected to one.
  bool disconnectFrom(const std::string& suffix);
  // Whether our output reaches an input whose name ends with `suffix`.
  bool connectedTo(const std::string& suffix) const;

  // Plays a start at the next cycle, then `clocks` timing clocks at `bpm`
  // (24 a beat), the first one clock after the start.
  void play(double bpm, int clocks, double jitterSeconds = 0.0);
  // A start alone.
  void start() { play(0.0, 0); }
  // Whether every message of the last play went out.
  bool done() const;

 private:
  // One play: each message's byte and its frame from the play's start.
  struct Schedule {
    std::vector<unsigned char> bytes;
    std::vector<long> frames;
  };
  static int process(unsigned frames, void* self);
  void cycle(unsigned frames);

  jack_client_t* client_ = nullptr;
  jack_port_t* out_ = nullptr;
  double rate_ = 48000;
  // Every play made, kept while the client lives (the process thread may
  // read any of them); the last one is the one to play.
  std::vector<std::unique_ptr<const Schedule>> plays_;
  std::atomic<const Schedule*> schedule_{nullptr};
  std::atomic<const Schedule*> playing_{nullptr};  // the one the process thread plays
  std::atomic<std::size_t> written_{0};            // of the one playing
  long start_ = 0;                                 // process thread: its first frame
};
