#pragma once

#include <jack/jack.h>

#include <pthread.h>

#include <cstdint>
#include <mutex>
#include <utility>

// Every JACK client of the process is opened, and closed, under one lock
// (`lockClients`): RtMidi's own (SafeMidiIn, SafeMidiOut) and PortAudio's
// too. libjack reads the process environment (JACK_DEFAULT_SERVER and the
// like) as it opens a client, and AudioSession changes those variables
// while PortAudio initialises, holding the lock and `environmentMutex`: an
// open on another thread meanwhile would read the environment as it is
// rewritten and look for a server nobody runs.
//
// Once a server has shut down, the process's next open, passed or failed,
// closes and frees every client libjack still holds, of any server: a
// client kept after that is freed memory, and closing it called through
// what libjack had freed. libjack says so in an error message as it begins;
// the message functions installed here see it and start a new generation.
// A client belongs to the generation it was opened in, and is closed only
// while that generation lasts (JackClientClosing, under the same lock, so
// that no open frees it between the look and the close).
//
// libjack gives a thread it starts a thousand 1 ms sleeps to begin running,
// then gives up on it although the thread still comes: on a starved machine
// a client then fails to open or activate, and the thread of libjack's
// message buffer (made anew whenever the process opens a client while it
// holds none) later runs on the buffer libjack freed meanwhile. libjack's
// threads are therefore made through `createRunningThread`, which returns
// once the new thread runs, so that libjack's wait only covers the thread's
// first steps. The creator and the message functions are in place from the
// first open or lock taken here, and from PortAudio's start (AudioSession).
class JackClientOpening {
 public:
  using MessageFunction = void (*)(const char*);

  // A client that never starts a server; null when there is none to join.
  // `generation`, when given, receives the generation the client belongs to.
  static jack_client_t* open(const char* name, jack_status_t* status,
                             std::uint64_t* generation = nullptr);
  // The lock every open and close holds (an open that another library makes
  // itself too). Never taken by a libjack thread.
  static std::unique_lock<std::mutex> lockClients();
  // Held while the variables libjack reads are changed or read.
  static std::mutex& environmentMutex() {
    static std::mutex mutex;
    return mutex;
  }
  // Changes each time libjack lets go of every client it holds.
  static std::uint64_t generation();
  // Where libjack's error and info messages go (null: standard error);
  // answers the two set before. Any thread.
  static std::pair<MessageFunction, MessageFunction> setMessageFunctions(MessageFunction error,
                                                                         MessageFunction info);
  // Hands libjack `createRunningThread` and the message functions (once;
  // any thread).
  static void prepareLibjack();
  // pthread_create, returning once the new thread has begun to run.
  static int createRunningThread(pthread_t* thread, const pthread_attr_t* attributes,
                                 void* (*function)(void*), void* argument);
};
