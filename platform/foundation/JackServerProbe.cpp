/*
 * Looks for the server's socket file to decide whether a client open is worth a try. The server
 * name and the user id give the candidate paths, and one that exists is enough. Without one, a
 * counter lets a blind try through now and then.
 */
#include "platform/foundation/JackServerProbe.h"

#include "platform/foundation/JackClientOpening.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

bool JackServerProbe::worthOpening() {
  // Nine calls in a row without a socket answer false and the tenth true; then the count starts
  // again.
  if (serverSocketPresent() || turnedDown_.fetch_add(1) + 1 >= kBlindOpenEvery) {
    turnedDown_.store(0);
    return true;
  }
  return false;
}

bool JackServerProbe::serverSocketPresent() {
  std::string name;
  {
    // The variable may be rewritten meanwhile (see JackClientOpening).
    std::lock_guard lock(JackClientOpening::environmentMutex());
    const char* variable = std::getenv("JACK_DEFAULT_SERVER");
    // Copied under the lock, since getenv's pointer may not outlive a change of the variable.
    name = variable && *variable ? variable : "default";
  }
  struct stat info {};
  for (const std::string& path : serverSocketPaths(name, ::getuid()))
    if (::stat(path.c_str(), &info) == 0) return true;
  return false;
}

std::vector<std::string> JackServerProbe::serverSocketPaths(const std::string& serverName,
                                                            unsigned uid) {
  const std::string user = std::to_string(uid);
  return {
      // jackd2: <folder>/jack_<server>_<uid>_0; uid 0 for a promiscuous server.
      "/dev/shm/jack_" + serverName + "_" + user + "_0",
      "/dev/shm/jack_" + serverName + "_0_0",
      // jackd1: <folder>/jack-<uid>/<server>/jack_0.
      "/dev/shm/jack-" + user + "/" + serverName + "/jack_0",
      "/tmp/jack-" + user + "/" + serverName + "/jack_0",
  };
}
