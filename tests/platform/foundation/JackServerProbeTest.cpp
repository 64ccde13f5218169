// A watch that looks for a JACK server again and again opens a client only
// when the server's socket is there, and blindly every tenth time.
#include "platform/foundation/JackServerProbe.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

TEST(JackServerProbe, OpensWhenTheSocketIsThereAndOtherwiseEveryTenthTime) {
  // The process id keeps test processes running side by side off each other's socket path.
  const std::string name = "zaph-probe-" + std::to_string(::getpid());
  const char* saved = std::getenv("JACK_DEFAULT_SERVER");
  // Copied because the setenv below may invalidate the pointer getenv returned.
  const std::string restore = saved ? saved : "";
  ::setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
  const std::string socket = JackServerProbe::serverSocketPaths(name, ::getuid()).front();

  JackServerProbe probe;
  EXPECT_FALSE(JackServerProbe::serverSocketPresent());
  // Tries 1 to kBlindOpenEvery - 1 are refused, and the next one goes ahead without a socket.
  for (int i = 1; i < JackServerProbe::kBlindOpenEvery; ++i)
    EXPECT_FALSE(probe.worthOpening()) << "try " << i;
  EXPECT_TRUE(probe.worthOpening()) << "the blind try";
  EXPECT_FALSE(probe.worthOpening()) << "the count starts again";

  // An ordinary file will do, since only its presence is looked at; the temporary stream closes it
  // within this statement.
  std::ofstream(socket).put('x');
  EXPECT_TRUE(JackServerProbe::serverSocketPresent());
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(probe.worthOpening()) << "with the socket, try " << i;
  std::remove(socket.c_str());
  // Refused again at once: the tries made with the socket there did not bring the blind one due.
  EXPECT_FALSE(probe.worthOpening());

  if (saved)
    ::setenv("JACK_DEFAULT_SERVER", restore.c_str(), 1);
  else
    ::unsetenv("JACK_DEFAULT_SERVER");
}

TEST(JackServerProbe, SocketsLieWhereJackdMakesThem) {
  // The order counts: the test above creates its file at the front path, the one carrying the user
  // id.
  EXPECT_EQ(
      JackServerProbe::serverSocketPaths("live", 1000),
      (std::vector<std::string>{"/dev/shm/jack_live_1000_0", "/dev/shm/jack_live_0_0",
                                "/dev/shm/jack-1000/live/jack_0", "/tmp/jack-1000/live/jack_0"}));
}

}  // namespace
