// ZAPH's JACK clients when their server dies under them: libjack frees the
// clients of a server that shut down at the process's next open, so every
// open waits until each such client of ours has been closed.
#include "platform/foundation/JackClientClosing.h"
#include "platform/foundation/JackClientOpening.h"
#include "platform/foundation/JackServerProbe.h"
#include "tests/support/Eventually.h"
#include "tests/support/JackServer.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <jack/jack.h>

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace {

using Flag = JackClientOpening::ShutDownFlag;

Flag newFlag() { return std::make_shared<std::atomic<bool>>(false); }

// The server the process's next opens join.
void pointAt(const QString& server) {
  std::lock_guard lock(JackClientOpening::environmentMutex());
  ::setenv("JACK_DEFAULT_SERVER", server.toLocal8Bit().constData(), 1);
}

// A socket where the JACK server `name`'s would be, which takes a
// connection and never answers: an open made to it stays under way until
// `release`.
class SilentServer {
 public:
  explicit SilentServer(const QString& name)
      : path_(JackServerProbe::serverSocketPaths(name.toStdString(), ::getuid()).front()) {
    socket_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof(address.sun_path) - 1);
    ::unlink(path_.c_str());
    listening_ = socket_ >= 0 &&
                 ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                 ::listen(socket_, 4) == 0;
  }
  ~SilentServer() { release(); }
  bool listening() const { return listening_; }
  // Whether an open connected within `seconds`.
  bool connected(double seconds) {
    pollfd waiting{socket_, POLLIN, 0};
    if (::poll(&waiting, 1, int(seconds * 1000)) != 1) return false;
    connection_ = ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
    return connection_ >= 0;
  }
  // The open held fails (libjack may hold a second connection, still in
  // the queue: closing the socket drops it too).
  void release() {
    if (connection_ >= 0) ::close(connection_);
    if (socket_ >= 0) ::close(socket_);
    connection_ = socket_ = -1;
    ::unlink(path_.c_str());
  }

 private:
  const std::string path_;
  int socket_ = -1;
  int connection_ = -1;
  bool listening_ = false;
};

// The sequence the CI runs (a server gone, an open that fails, a late
// close), also with libjack preloaded: the open after the server's end
// waits for the dead client's close, and the close, coming late, closes a
// client libjack has not freed. Then a client of the next server opens and
// closes as any. (Without the wait the open frees the client and the close
// calls through freed memory.)
TEST(JackClientOpening, AnOpenAfterAServerWentWaitsForItsClientsToBeClosed) {
  auto jack = std::make_unique<JackServer>();
  ASSERT_TRUE(jack->ready()) << jack->error().toStdString();
  const QString name = jack->name();
  const Flag shutDown = newFlag();
  jack_client_t* dying = JackClientOpening::open("dying", nullptr, shutDown);
  ASSERT_NE(dying, nullptr);
  ASSERT_EQ(jack_activate(dying), 0);

  jack.reset();
  ASSERT_TRUE(waitFor([&] { return shutDown->load(); }, 30.0));
  LogCapture log;
  std::atomic<bool> opened{false};
  jack_client_t* after = nullptr;
  std::thread opener([&] {
    after = JackClientOpening::open("after", nullptr, newFlag());
    opened.store(true);
  });
  // Held for the close, which comes late.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_FALSE(opened.load()) << "the open went ahead of the dead client's close";
  EXPECT_TRUE(JackClientClosing::close(dying, QStringLiteral("dying")));
  opener.join();
  EXPECT_EQ(after, nullptr);  // no server: the open fails
  EXPECT_FALSE(log.contains(QStringLiteral("is not opened yet")));

  JackServer next(name);
  ASSERT_TRUE(next.ready()) << next.error().toStdString();
  jack_client_t* again = JackClientOpening::open("again", nullptr, newFlag());
  ASSERT_NE(again, nullptr);
  EXPECT_TRUE(JackClientOpening::close(again));
}

// A dead client nobody closes holds an open back kWaitForClosesSeconds at
// most: the open is refused and says why; once the client is closed the
// next open is not held.
// A running server slow to close a client (stopped here for longer than an
// open waits for closes) holds the next open until it answers, and does not
// have it refused: only a client of a server that shut down can be freed by
// an open.
TEST(JackClientOpening, AnOpenOutlastingASlowCloseOfARunningServersClientGoesAhead) {
  JackServer jack;
  ASSERT_TRUE(jack.ready()) << jack.error().toStdString();
  jack_client_t* slow = JackClientOpening::open("slow", nullptr, newFlag());
  ASSERT_NE(slow, nullptr);
  ASSERT_EQ(::kill(jack.pid(), SIGSTOP), 0);
  std::thread closer([&] { JackClientOpening::close(slow); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the close is under way
  LogCapture log;
  jack_client_t* next = nullptr;
  std::thread opener([&] { next = JackClientOpening::open("next", nullptr, newFlag()); });
  std::this_thread::sleep_for(
      std::chrono::duration<double>(JackClientOpening::kWaitForClosesSeconds + 1.0));
  ::kill(jack.pid(), SIGCONT);
  opener.join();
  closer.join();
  EXPECT_NE(next, nullptr);
  EXPECT_FALSE(log.contains(QStringLiteral("is not opened yet")));
  if (next) JackClientOpening::close(next);
}

TEST(JackClientOpening, AnOpenHeldByAClientNeverClosedIsRefusedAfterItsWait) {
  auto jack = std::make_unique<JackServer>();
  ASSERT_TRUE(jack->ready()) << jack->error().toStdString();
  const Flag shutDown = newFlag();
  jack_client_t* dying = JackClientOpening::open("dying", nullptr, shutDown);
  ASSERT_NE(dying, nullptr);
  ASSERT_EQ(jack_activate(dying), 0);
  jack.reset();
  ASSERT_TRUE(waitFor([&] { return shutDown->load(); }, 30.0));

  const auto secondsOf = [](const auto& open) {
    const auto start = std::chrono::steady_clock::now();
    open();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  LogCapture log;
  const double held =
      secondsOf([] { EXPECT_EQ(JackClientOpening::open("refused", nullptr, newFlag()), nullptr); });
  EXPECT_GE(held, JackClientOpening::kWaitForClosesSeconds - 0.05);
  EXPECT_LT(held, JackClientOpening::kWaitForClosesSeconds + 5.0);
  EXPECT_TRUE(log.contains(QStringLiteral("\"refused\" is not opened yet")));

  EXPECT_TRUE(JackClientOpening::close(dying));
  const double free =
      secondsOf([] { EXPECT_EQ(JackClientOpening::open("unheld", nullptr, newFlag()), nullptr); });
  EXPECT_LT(free, JackClientOpening::kWaitForClosesSeconds);
  EXPECT_FALSE(log.contains(QStringLiteral("\"unheld\" is not opened yet")));
}

// A client whose server ends while another open is under way is left
// alone: that open, or the next, may free it. libjack does at the next
// open, and hands the freed place to that open's client. Its owner lets it
// go late (its thread had no time): until then no open goes ahead, so the
// next server's first client never takes its place on record. (Before, the
// first client of the next server was recorded over it, its close dropped
// the record, and the owner's close, finding none, called libjack on the
// freed client: the sound analysis's restart test crashed so, 2 runs in 10.)
TEST(JackClientOpening, AClientLeftAloneHoldsBackTheNextOpenUntilItsOwnerLetsItGo) {
  auto jack = std::make_unique<JackServer>();
  ASSERT_TRUE(jack->ready()) << jack->error().toStdString();
  const QString name = jack->name();
  const Flag shutDown = newFlag();
  jack_client_t* left = JackClientOpening::open("left", nullptr, shutDown);
  ASSERT_NE(left, nullptr);
  ASSERT_EQ(jack_activate(left), 0);

  SilentServer silent(QStringLiteral("zaph-silent-%1").arg(::getpid()));
  ASSERT_TRUE(silent.listening());
  pointAt(QStringLiteral("zaph-silent-%1").arg(::getpid()));
  std::thread held([] { EXPECT_EQ(JackClientOpening::open("held", nullptr, newFlag()), nullptr); });
  const bool heldConnected = silent.connected(30.0);
  pointAt(name);
  ASSERT_TRUE(heldConnected);
  jack.reset();
  EXPECT_TRUE(waitFor([&] { return shutDown->load(); }, 30.0));
  silent.release();
  held.join();

  LogCapture log;
  std::atomic<bool> nextStarted{false};
  std::thread owner([&] {
    waitFor([&] { return nextStarted.load() || log.contains(QStringLiteral("is not opened yet")); },
            30.0);
    EXPECT_FALSE(JackClientOpening::close(left)) << "not left to libjack";
  });
  {
    JackServer next(name);  // its probe opens through JackClientOpening
    nextStarted.store(true);
    owner.join();
    ASSERT_TRUE(next.ready()) << next.error().toStdString();
    jack_client_t* again = JackClientOpening::open("again", nullptr, newFlag());
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(JackClientOpening::close(again));
  }
}

}  // namespace
