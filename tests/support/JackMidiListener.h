#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

typedef struct _jack_client jack_client_t;
typedef struct _jack_port jack_port_t;

// A test's own program listening to MIDI over JACK: a client of its own
// with one input port, every message it hears kept whole. It stops its
// client before its port goes: RtMidi's JACK input unregisters its port
// while its process thread may still read it, and now and then crashes the
// test that closes it.
class JackMidiListener {
 public:
  explicit JackMidiListener(const char* client);
  ~JackMidiListener();
  JackMidiListener(const JackMidiListener&) = delete;
  JackMidiListener& operator=(const JackMidiListener&) = delete;

  bool ready() const { return client_ != nullptr; }
  // An input port named `name` that others find and connect to.
  bool openVirtual(const char* name);
  // An input port "in", connected from the first MIDI output whose name ends
  // with `suffix`; answers whether it could.
  bool connectTo(const std::string& suffix);
  // Stops listening: the client goes, and its port with it.
  void close();
  // The messages heard since the last take, in order.
  std::vector<std::vector<unsigned char>> take();
  std::size_t count();

 private:
  static int process(unsigned frames, void* self);
  bool registerPort(const char* name);

  jack_client_t* client_ = nullptr;
  std::atomic<jack_port_t*> in_{nullptr};
  std::mutex mutex_;
  std::vector<std::vector<unsigned char>> received_;
};
