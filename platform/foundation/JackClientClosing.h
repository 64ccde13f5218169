#pragma once

#include <QString>

#include <jack/jack.h>

#include <functional>
#include <memory>

// Every JACK client of ours is closed here. Closing asks the server, and a
// server that does not answer (stopped, hung) would hold the caller for
// ever: a quit would never end. So the close runs on a thread of its own
// and the caller waits for it kWaitSeconds at most, or only kStuckWaitSeconds
// while an earlier close is still stuck (the server then answers nobody). A
// client not closed by then is left to its thread, which finishes the close
// if the server comes back, and the log says which client was left.
//
// What the client's callbacks reach must outlive the close: the caller
// hands it in as `keepAlive`, which the closing thread holds until the close
// returns, and makes the callbacks do nothing first (a process callback may
// still run until the server takes the close). Any thread.
class JackClientClosing {
 public:
  static constexpr double kWaitSeconds = 2.0;
  static constexpr double kStuckWaitSeconds = 0.1;

  // Closes `client` (named `name` in the log), opened by JackClientOpening,
  // also one whose server shut down (the only call such a client takes).
  // Answers whether it closed, or was let go, within the wait.
  static bool close(jack_client_t* client, const QString& name,
                    std::shared_ptr<const void> keepAlive = {});
  // The same for an object that closes its JACK client as it goes (a MIDI
  // port's): `close` runs on the thread.
  static bool closeWith(std::function<void()> close, const QString& name);
  // Closes under way that the caller stopped waiting for.
  static int stuck();
  // Waits until no close is stuck, at most `seconds`; answers whether none
  // is.
  static bool waitUntilNoneStuck(double seconds);
};
