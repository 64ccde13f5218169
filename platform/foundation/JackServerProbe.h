#pragma once

#include <atomic>
#include <string>
#include <vector>

// Tells a watch that looks for a JACK server again and again whether opening
// a client is worth it now. A client open that finds no server costs
// milliseconds (libjack walks its shared registry and tries the socket); the
// server's socket file costs a stat. So a watch opens when the socket of the
// server it would join is there, and otherwise only every
// `kBlindOpenEvery`-th time, in case the server lies where we do not look
// (another libjack, another socket folder).
//
// One per watch; any thread.
class JackServerProbe {
 public:
  static constexpr int kBlindOpenEvery = 10;

  // Whether to try a client open now; counts the tries it turns down.
  bool worthOpening();
  // Whether a socket of the server named by JACK_DEFAULT_SERVER ("default"
  // without it) is there, where jackd2 and jackd1 make them.
  static bool serverSocketPresent();
  static std::vector<std::string> serverSocketPaths(const std::string& serverName, unsigned uid);

 private:
  std::atomic<int> turnedDown_{0};
};
