#pragma once

#include <QString>

#include <jack/types.h>

#include <chrono>
#include <string>
#include <thread>

#include <sys/types.h>

// A private JACK server with the dummy driver for one test process:
// `jackd -n <unique> -t 5000 -d dummy -r 48000 -p 256`. Every JACK client the process
// makes afterwards connects to it (JACK_DEFAULT_SERVER) and none starts a
// server of its own (JACK_NO_START_SERVER). Stopped with SIGTERM when the
// object goes. Before it starts a server it clears the registry entries that
// dead test servers left (JackRegistry), and says so when the registry is
// full of running ones.
//
// The server runs at normal priority, whatever the test's (a test run under
// `nice` on a busy machine left it seconds behind), and is waited for as
// long as it gets on: it fails to come up only when it ends, or spends no
// processor time for kStallSeconds (or the wait reaches kLongestStartSeconds).
class JackServer {
 public:
  // A fresh name unless one is given (to start the server that clients made
  // earlier, under that name, are waiting for). One test server runs at a
  // time on the machine: a process holds one JackServer at a time.
  //
  // A synchronous server (`synchronous`, always under a sanitizer) waits for
  // every client in every cycle: on a starved machine a late client then
  // loses no events, and frame times still count the stream's frames. The
  // default is asynchronous, as a performer's server is: the tests of what a
  // late client loses (JACK MIDI input with a slow receiver) need it.
  //
  // Without `physicalPorts` the driver has none (as a server whose ports a
  // bridge program brings, or one just begun, before its driver's come).
  explicit JackServer(QString name = {}, bool synchronous = false, bool physicalPorts = true);
  static QString uniqueName();
  // Every test server's name starts with it.
  static QString namePrefix();
  // The index of the first port (in a JACK client's list, "client:port")
  // whose name ends with `suffix`, or -1 once none has come within
  // kStallSeconds: ZAPH opens its own MIDI ports on its port-poll thread,
  // so they appear a moment after the manager is made.
  template <class Midi>
  static int portIndex(Midi& midi, const std::string& suffix) {
    const auto giveUp = std::chrono::steady_clock::now() +
                        std::chrono::duration<double>(kStallSeconds);
    for (;;) {
      for (unsigned i = 0; i < midi.getPortCount(); ++i)
        if (midi.getPortName(i).ends_with(suffix)) return static_cast<int>(i);
      if (std::chrono::steady_clock::now() >= giveUp) return -1;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  // Runs the main thread until `port` ("client:port") is connected in the
  // server's graph as `client` sees it, for at most `seconds`. A program's
  // port is listened to only once a MIDI poll has connected it, and a poll
  // asked for while the port-poll thread is amid the same one returns
  // before that connection is made.
  static bool awaitConnected(jack_client_t* client, const std::string& port, double seconds);
  ~JackServer();
  JackServer(const JackServer&) = delete;
  JackServer& operator=(const JackServer&) = delete;

  static constexpr double kStallSeconds = 10.0;
  static constexpr double kLongestStartSeconds = 180.0;

  bool ready() const { return ready_; }
  // Why the server is not ready, with the server's own output.
  QString error() const { return error_; }
  QString name() const { return name_; }
  // The server's process (to stop and continue it: a server that hangs).
  pid_t pid() const { return pid_; }
  // Where the server stands: whether its process runs, its state and the
  // processor time it has used, and what it has printed.
  std::string describe() const;

 private:
  bool registryHasRoom();
  bool waitUntilAcceptingClients();
  // The processor time the server has used, in clock ticks; -1 when unknown.
  long long serverCpuTicks() const;
  void stopServer();

  QString name_;
  QString logPath_;
  int machineLock_ = -1;
  pid_t pid_ = -1;
  bool ready_ = false;
  QString error_;
};
