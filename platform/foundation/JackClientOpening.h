#pragma once

#include <QStringList>

#include <jack/jack.h>

#include <pthread.h>

#include <atomic>
#include <memory>
#include <mutex>

// Every JACK client of the process is ZAPH's own and is opened and closed
// here; no other library holds one (MIDI goes through JackMidiInApi and
// JackMidiOutApi, never RtMidi's JACK objects; PortAudio is kept off JACK;
// capture refuses FFmpeg's JACK input). Nothing here stands in for a libjack
// function: libjack's are called as they are.
//
// Once a server has shut down, libjack's next open in the process, passed
// or failed, closes and frees every client it still holds of that server,
// and a close of such a client after that calls through freed memory. So,
// as JACK's header asks, a client's shutdown callback (on libjack's thread,
// where a close may not run) only notes the end, for every client of ours
// at once (all are of the one server JACK_DEFAULT_SERVER names, and the
// other clients' callbacks may come later), and tells each owner, whose
// own thread closes the client (JackClientClosing); and every open
// waits until each client of a server that shut down has been closed
// (kWaitForClosesSeconds at most: then the open is refused, logged, and the
// caller tries again later). A client whose server shut down while an open
// was under way may have been freed by that open: it is left alone (its
// close does nothing) and libjack lets it go at the next open. It holds
// back the opens as any client of that server until its owner has closed
// it: libjack may give its address to the next open's client, and a record
// still kept under that address took the one for the other (the new
// client's close dropped the old record, and the old owner's late close
// then called libjack on freed memory). A client whose open returned after
// a server's shutdown was noted may have joined that server after its
// notices went out (its own callback is set only once the open returns,
// and then never comes): it is taken as of that server.
//
// Opens and closes take turns (libjack's own lock already has them wait for
// each other inside it): an open does not start while a close is under way,
// and a close settles whether to call libjack only once no open is, so an
// open that starts as the server shuts down never frees a client that a
// close has already chosen to close.
//
// No lock is held across libjack's own open or close: one that a server
// keeps waiting holds no other. The server is named in the open itself
// (JACK_DEFAULT_SERVER, read under `environmentMutex`, which AudioSession
// holds while it changes the variable for PortAudio), so an open never reads
// the environment as it changes.
//
// libjack gives a thread it starts a thousand 1 ms sleeps to begin running,
// then gives up on it although the thread still comes: on a starved machine
// a client then fails to open or activate, and the thread of libjack's
// message buffer (made anew whenever the process opens a client while it
// holds none) later runs on the buffer libjack freed meanwhile. libjack's
// threads are therefore made through `createRunningThread`, which returns
// once the new thread runs, so that libjack's wait only covers the thread's
// first steps (QKJackWatch's test shows the crash without it).
//
// The program's main thread makes no JACK call: a server may keep an open
// or a close waiting for seconds. Once the program says so
// (`keepOffMainThread`), an open or close made there is logged as a fault
// and counted (`mainThreadCalls`).
class JackClientOpening {
 public:
  using MessageFunction = void (*)(const char*);
  using ShutDownFlag = std::shared_ptr<std::atomic<bool>>;
  static constexpr double kWaitForClosesSeconds = 2.0;

  // A client that never starts a server; null when there is none to join,
  // or while a client of a server that shut down is still to be closed.
  // `shutDown` is set (on libjack's thread) when the client's server shuts
  // down; the owner then closes the client.
  static jack_client_t* open(const char* name, jack_status_t* status, const ShutDownFlag& shutDown);
  // Closes `client` (opened by `open`; never on libjack's threads); answers
  // false when it was left alone because libjack may have freed it.
  static bool close(jack_client_t* client);
  // Waits until every client of a server that shut down has been closed, at
  // most `seconds`; answers whether none is left. For the one open another
  // library still makes (PortAudio's JACK host API, pointed at no server).
  static bool waitForClosesOfShutDownClients(double seconds);
  // Held while the variables libjack reads are changed or read.
  static std::mutex& environmentMutex() {
    static std::mutex mutex;
    return mutex;
  }
  // The clients whose open is under way now (a quit names those it leaves).
  static QStringList openingNow();
  // From now on an open or close on the main thread is a fault.
  static void keepOffMainThread();
  // Opens and closes made on the main thread since then.
  static int mainThreadCalls();
  // Hands libjack `createRunningThread` (once; any thread).
  static void prepareLibjack();
  // pthread_create, returning once the new thread has begun to run.
  static int createRunningThread(pthread_t* thread, const pthread_attr_t* attributes,
                                 void* (*function)(void*), void* argument);
};
