#pragma once

#include <jack/jack.h>

#include <pthread.h>

#include <mutex>

// Every JACK client of ours is opened here. libjack reads the process
// environment (JACK_DEFAULT_SERVER and the like) as it opens a client, and
// AudioSession changes those variables while PortAudio initialises: an open
// on another thread meanwhile would read the environment as it is rewritten
// and look for a server nobody runs. The two take the same lock.
//
// libjack gives a thread it starts a thousand 1 ms sleeps to begin running,
// then gives up on it although the thread still comes: on a starved machine
// a client then fails to open or activate, and the thread of libjack's
// message buffer (made anew whenever the process opens a client while it
// holds none) later runs on the buffer libjack freed meanwhile. libjack's
// threads are therefore made through `createRunningThread`, which returns
// once the new thread runs, so that libjack's wait only covers the thread's
// first steps. It is in place from the first open here, and from PortAudio's
// start (AudioSession), whichever comes first; RtMidi's own JACK clients are
// opened after ours.
class JackClientOpening {
 public:
  // A client that never starts a server; null when there is none to join.
  static jack_client_t* open(const char* name, jack_status_t* status) {
    makeThreadsRunning();
    std::lock_guard lock(environmentMutex());
    return jack_client_open(name, JackNoStartServer, status);
  }
  // Held while the variables libjack reads are changed.
  static std::mutex& environmentMutex() {
    static std::mutex mutex;
    return mutex;
  }
  // Hands libjack `createRunningThread` (once; any thread).
  static void makeThreadsRunning();
  // pthread_create, returning once the new thread has begun to run.
  static int createRunningThread(pthread_t* thread, const pthread_attr_t* attributes,
                                 void* (*function)(void*), void* argument);
};
