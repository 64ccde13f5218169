#pragma once

#include <jack/jack.h>

#include <pthread.h>

#include <cstdint>
#include <mutex>

// Every JACK client of the process is opened and closed here: ours through
// `open` and `close`, and those other libraries open and close themselves
// (RtMidi's, PortAudio's) through libjack's own jack_client_open and
// jack_client_close, which this program defines over libjack's and which
// come here too.
//
// Once a server has shut down, the process's next open, passed or failed,
// whoever makes it, has libjack close and free every client it still holds,
// of any server: closing such a client after that calls through what libjack
// freed. libjack says so in an error message as it begins (the program's
// jack_set_error_function keeps the function that reads it in place and
// hands every message on to the one set there); the message starts a new
// generation. A client belongs to the generation it was opened in and is
// closed only while that generation lasts; one of an older generation is
// left alone. Opens and closes take one lock, held only over libjack's own
// call (and, for a close, the look at the generation), so that no open frees
// a client between that look and its close; libjack holds a lock of its own
// over the same calls, so none waits longer for it. A close that another
// library makes knows the generation of the clients opened on its own
// thread; others are closed as they are.
//
// libjack reads the process environment (JACK_DEFAULT_SERVER and the like)
// as it opens a client, and AudioSession changes those variables while
// PortAudio initialises: an open of ours meanwhile would read the
// environment as it is rewritten and look for a server nobody runs. The two
// take `environmentMutex`.
//
// libjack gives a thread it starts a thousand 1 ms sleeps to begin running,
// then gives up on it although the thread still comes: on a starved machine
// a client then fails to open or activate, and the thread of libjack's
// message buffer (made anew whenever the process opens a client while it
// holds none) later runs on the buffer libjack freed meanwhile. libjack's
// threads are therefore made through `createRunningThread`, which returns
// once the new thread runs, so that libjack's wait only covers the thread's
// first steps. It is in place from the first open in the process, whoever
// makes it.
class JackClientOpening {
 public:
  using MessageFunction = void (*)(const char*);

  // A client that never starts a server; null when there is none to join.
  // `generation`, when given, receives the generation the client belongs to.
  static jack_client_t* open(const char* name, jack_status_t* status,
                             std::uint64_t* generation = nullptr);
  // Closes `client`, opened in `generation`, unless libjack freed it since;
  // answers whether it closed it (false: the client went with its server).
  static bool close(jack_client_t* client, std::uint64_t generation);
  // Held while the variables libjack reads are changed or read.
  static std::mutex& environmentMutex() {
    static std::mutex mutex;
    return mutex;
  }
  // Where libjack's error messages go on (null: standard error); answers
  // the function set before. Any thread.
  static MessageFunction setErrorFunction(MessageFunction error);
  // Hands libjack `createRunningThread` and the function that reads its
  // error messages (once; any thread).
  static void prepareLibjack();
  // pthread_create, returning once the new thread has begun to run.
  static int createRunningThread(pthread_t* thread, const pthread_attr_t* attributes,
                                 void* (*function)(void*), void* argument);
};
