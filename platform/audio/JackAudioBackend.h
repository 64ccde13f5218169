#pragma once

#include "platform/audio/AudioBackend.h"
#include "platform/foundation/Lifetime.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

typedef struct _jack_client jack_client_t;
typedef struct _jack_port jack_port_t;

// The JACK server as one audio device, over libjack: inputs from the
// server's physical capture ports, outputs to its physical playback ports,
// at the server's rate and period. A running device is a JACK client of its
// own ("ZAPH audio") whose process cycle interleaves the ports into the IO
// function's buffers and back.
//
// Every JACK call is made on the backend's own thread ("JACK audio"): a
// server that takes connections but does not answer keeps an open or any
// other call waiting for as long as it likes, and the main thread must not
// wait with it. That thread's watch (a small client of its own) finds the
// server within a second of its start (it tries only when the server's
// socket is there, and blindly every ten seconds, see JackServerProbe) and,
// through libjack's shutdown notice, within a tick (250 ms) of its end: the
// device leaves the list, every client of the dead server is closed (the
// only call a dead client still takes) and the change handler runs on the
// main thread; when the server is back the device is listed again under the
// same ID, once the server's physical ports are there (its name and
// channels come from them; a server without any is listed a second
// later). What the thread finds reaches the main thread's list through
// MainThread::post, under the backend's Lifetime.
//
// The first look is waited for kFirstLookSeconds at most, so that a server
// that answers is listed from the start; one that does not is listed once
// it answers. `start` hands the stream's open to the thread and returns at
// once (an open that fails is logged; the device stays started, silent);
// `stop` makes sure no cycle reaches the IO function any more and hands the
// close to the thread. Going waits kQuitWaitSeconds at most (less while a
// JACK close is already stuck) for the thread to close its clients, then
// leaves it, with what it is stuck in, logged.
//
// Made and used on the main thread; process cycles run on libjack's thread,
// take no lock and allocate nothing.
class JackAudioBackend : public AudioBackend {
 public:
  static constexpr std::uint32_t kDeviceId = 0x80000001u;
  static constexpr double kFirstLookSeconds = 1.0;
  static constexpr double kQuitWaitSeconds = 2.4;

  JackAudioBackend();
  ~JackAudioBackend() override;
  JackAudioBackend(const JackAudioBackend&) = delete;
  JackAudioBackend& operator=(const JackAudioBackend&) = delete;

  std::vector<std::uint32_t> deviceIds() override;
  std::optional<AudioDeviceFacts> facts(std::uint32_t id) override;
  std::uint32_t defaultInputDevice() override;
  std::uint32_t defaultOutputDevice() override;
  QString start(std::uint32_t id, IOFunction io, void* client) override;
  QString stop(std::uint32_t id) override;
  void setDevicesChangedHandler(std::function<void()> handler) override;

  // Whether the main thread has the device listed.
  bool serverRunning() const { return listed_; }
  // A running device's JACK client and the buffers its cycles use.
  struct Stream;

 private:
  // The JACK thread's state, shared with it (it outlives a backend that
  // leaves the thread stuck in libjack).
  struct Worker;
  // Main thread: the device as the JACK thread found it.
  void apply(bool listed, const AudioDeviceFacts& facts);

  std::shared_ptr<Worker> worker_;
  std::thread thread_;
  bool listed_ = false;
  AudioDeviceFacts facts_;
  std::shared_ptr<Stream> stream_;
  std::function<void()> changed_;
  // Guards what the JACK thread posts; ended first thing on the way out.
  Lifetime lifetime_;
};
