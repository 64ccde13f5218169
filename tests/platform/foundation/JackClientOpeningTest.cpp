// ZAPH's JACK clients when their server dies under them: libjack frees the
// clients of a server that shut down at the process's next open, so every
// open waits until each such client of ours has been closed.
#include "platform/foundation/JackClientClosing.h"
#include "platform/foundation/JackClientOpening.h"
#include "tests/support/Eventually.h"
#include "tests/support/JackServer.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

using Flag = JackClientOpening::ShutDownFlag;

Flag newFlag() { return std::make_shared<std::atomic<bool>>(false); }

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

}  // namespace
