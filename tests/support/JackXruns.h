#pragma once

#include <jack/jack.h>

#include <atomic>

// Counts the xruns the test's JACK server reports while it lives, through a
// client of its own. In an xrun a client ran late (the machine gave it no
// processor in time) and the server went on without it: what crossed the
// graph in that cycle is gone before any of our code saw it. A test that
// counts messages tells such a loss from one of ours by this count.
class JackXruns {
 public:
  JackXruns() {
    client_ = jack_client_open("xruns", JackNoStartServer, nullptr);
    if (!client_) return;
    jack_set_xrun_callback(client_, &JackXruns::counted, this);
    if (jack_activate(client_) != 0) {
      jack_client_close(client_);
      client_ = nullptr;
    }
  }
  ~JackXruns() {
    if (client_) jack_client_close(client_);
  }
  JackXruns(const JackXruns&) = delete;
  JackXruns& operator=(const JackXruns&) = delete;

  bool watching() const { return client_ != nullptr; }
  int count() const { return count_.load(); }

 private:
  static int counted(void* self) {
    static_cast<JackXruns*>(self)->count_.fetch_add(1);
    return 0;
  }

  jack_client_t* client_ = nullptr;
  std::atomic<int> count_{0};
};
