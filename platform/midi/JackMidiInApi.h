#pragma once

#include "platform/midi/JackMidiPort.h"
#include "platform/midi/JackMidiRing.h"

#include <rtmidi/RtMidi.h>

#include <jack/jack.h>
#include <jack/midiport.h>

#include <semaphore.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

// RtMidi's input interface over a JACK client of our own, delivering on a
// worker thread of its own ("MIDI input") instead of JACK's process thread.
//
// A receiver that takes its time inside the process callback (the program's
// naming and subscribers, more so under a sanitizer) makes the client miss
// process cycles, and JACK drops what the senders wrote in the cycles it
// missed. So the process callback only copies each event, with its frame
// time, into a lock-free ring and posts a semaphore (it never blocks,
// allocates or locks); the worker wakes at once and delivers in arrival
// order. An event that does not fit in the ring is counted and the worker
// logs the count; the ring holds tens of thousands of channel messages.
//
// A system-exclusive message is put together only up to kMaxSysexBytes
// (F0, 64 KB of data, F7: what the program's parser takes). The rest of a
// longer one is dropped as it comes, so a sender that never ends one holds
// no memory, and the message is logged once, with its size, when it ends
// (its F7, another message, or the port closing).
//
// As with JackMidiOutApi, a port goes only with its client: closing closes
// the client, so no process cycle runs afterwards, then stops the worker
// once its delivery in progress has ended. Set the callback and the ignored
// types before opening a port. Never close from the callback itself.
class JackMidiInApi : public JackMidiPort<MidiInApi> {
 public:
  static constexpr std::size_t kRingBytes = std::size_t{1} << 18;
  static constexpr std::size_t kMaxSysexBytes = 64 * 1024 + 2;

  JackMidiInApi(const std::string& clientName, unsigned int queueSizeLimit,
                std::size_t ringBytes = kRingBytes);
  ~JackMidiInApi() override;
  JackMidiInApi(const JackMidiInApi&) = delete;
  JackMidiInApi& operator=(const JackMidiInApi&) = delete;

  void openPort(unsigned int portNumber, const std::string& portName) override;
  // Listens to the source of that full name ("client:port"): a number names
  // a port only until the next program comes or goes.
  void openPortNamed(const std::string& source, const std::string& portName);

  // Messages dropped since the client was made (the ring or, without a
  // callback, the message queue was full).
  std::uint64_t droppedMessages() const { return droppedTotal_.load(); }

  // The full name of another input port of ours ("ZAPH in:To ZAPH"). In a
  // process cycle in which the source this port listens to is connected to
  // that port as well, what the source sent goes there, not here: a source
  // patched to both is heard once. Set before the port is opened.
  void setYieldTo(const std::string& fullPortName) { yieldTo_ = fullPortName; }
  // "client:port" of our port, empty while none is open.
  std::string fullPortName() const;
  // When the message being handed over came, in steady-clock seconds on the
  // time line every JACK input of the process shares (JackFrameClock).
  // Read in the callback, on its thread.
  double deliveryTime() const { return deliveryTime_; }

 private:
  static int process(jack_nframes_t frames, void* self);
  void queueEvent(const jack_midi_event_t& event, jack_nframes_t cycleStart);

  void deliverLoop();
  void waitForWork();
  void deliverQueued();
  bool readEvent(jack_nframes_t& frame);
  void deliver(jack_nframes_t frame);
  // Whether the event fits the system-exclusive message under way; past the
  // limit, the message's bytes are let go and only counted.
  bool sysexFits(MidiMessage& message);
  // Logs a system-exclusive message that was too long, once it has ended.
  void endOverlongSysex(bool terminated);
  bool ignored(bool sysex, unsigned char status) const;
  void handOver(MidiMessage& message);
  void reportDrops(bool now);

  bool registerAndActivate(const std::string& portName) override;
  void closeClient() override;
  void startWorker();
  void stopWorker();

  // Set before the client is activated and cleared only after it is
  // closed, as the port is: the source openPort connected to, and the port it yields to.
  jack_port_t* source_ = nullptr;
  std::string yieldTo_;
  JackMidiRing ring_;
  sem_t wake_;
  // Counted by the process thread: those the worker has yet to log, and all.
  std::atomic<std::uint64_t> dropped_{0};
  std::atomic<std::uint64_t> droppedTotal_{0};
  static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
  std::thread worker_;
  std::atomic<bool> stopping_{false};

  // Worker only.
  std::vector<unsigned char> event_;
  bool inSysex_ = false;
  std::size_t overlongSysexBytes_ = 0;  // of the too-long message under way, or 0
  jack_nframes_t lastFrame_ = 0;
  double sampleRate_ = 48000.0;
  double deliveryTime_ = 0.0;
  std::uint64_t unreported_ = 0;
  std::chrono::steady_clock::time_point lastReport_{};
};
