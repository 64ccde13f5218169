#pragma once

#include <jack/jack.h>

#include <mutex>

// Every JACK client of ours is opened here. libjack reads the process
// environment (JACK_DEFAULT_SERVER and the like) as it opens a client, and
// AudioSession changes those variables while PortAudio initialises: an open
// on another thread meanwhile would read the environment as it is rewritten
// and look for a server nobody runs. The two take the same lock.
class JackClientOpening {
 public:
  // A client that never starts a server; null when there is none to join.
  static jack_client_t* open(const char* name, jack_status_t* status) {
    std::lock_guard lock(environmentMutex());
    return jack_client_open(name, JackNoStartServer, status);
  }
  // Held while the variables libjack reads are changed.
  static std::mutex& environmentMutex() {
    static std::mutex mutex;
    return mutex;
  }
};
