/*
 * Checks the limits on pre-rolled movies and available memory: when a warning is queued, what the
 * chosen button changes and when a blocked state ends. The checker is used through static calls
 * and its state outlives a test, so the fixture resets it before and after, records its panels
 * through a presenter and points it at a statistics file it can rewrite. Counting and measuring
 * happen during the call, but panels wait for the main thread's event loop, so processPanels()
 * must run before the recorded panels are examined. Further tests call the checker from worker
 * threads, which must get on without the main thread.
 */
#include "framework/toolkit/QKStatChecker.h"
#include "platform/foundation/MainThread.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"

#include <QFile>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace {
// Panels the checker shows, answered by a chosen button; memory read from a
// file the test writes.
class QKStatCheckerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QKStatChecker::reset();
    memInfo = TestEnvironment::makeTempDir() + QStringLiteral("/meminfo");
    // Written before the path is set, so the first read finds a complete file. In these tests
    // 8,000,000 kB is plenty and 50,000 kB is short.
    setAvailableKilobytes(8'000'000);
    QKStatChecker::setMemInfoPath(memInfo);
    // The lambda captures the fixture, so TearDown() resets the checker while the fixture still
    // exists.
    QKStatChecker::setPresenter(
        [this](const QString& title, const QString& message, const QStringList& buttons, int) {
          panels.push_back({title, message, buttons});
          return answer;
        });
  }
  void TearDown() override { QKStatChecker::reset(); }

  void setAvailableKilobytes(long kilobytes) {
    QFile f(memInfo);
    // Truncating leaves no bytes of a longer earlier text. The file is flushed and closed when f
    // goes out of scope. A failed open ends this helper, not the test that called it.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QStringLiteral("MemTotal:       16000000 kB\nMemFree:          123456 kB\n"
                           "MemAvailable:   %1 kB\nBuffers: 1 kB\n")
                .arg(kilobytes)
                .toLatin1());
  }
  void preroll(unsigned movies) {
    for (unsigned i = 0; i < movies; ++i) QKStatChecker::incrementCachedMovieCount();
  }
  // Lets the queued panels show.
  void processPanels() {
    // The condition is never met, so events run until the time limit; nothing else could tell a
    // test that no panel came.
    MainThread::processUntil([] { return false; }, 0.05);
  }

  struct Panel {
    QString title;
    QString message;
    QStringList buttons;
  };
  QString memInfo;
  std::vector<Panel> panels;
  LogCapture log;  // the loading threads log at once
  // Index of the button pressed: in the pre-roll panel 0 is "Continue loading" and 1 is "Stop
  // Pre-rolling".
  int answer = 0;
};
}  // namespace

TEST_F(QKStatCheckerTest, PrerollWarningOnceWhenTheCountPassesTheThreshold) {
  preroll(100);
  processPanels();
  EXPECT_TRUE(panels.empty());
  // The limit of 100 has to be passed: 100 stays silent, 101 warns and appears in the message, and
  // 102 brings no second panel.
  preroll(1);
  processPanels();
  ASSERT_EQ(panels.size(), 1u);
  EXPECT_EQ(panels[0].title, QStringLiteral("Warning!"));
  EXPECT_EQ(panels[0].message,
            QStringLiteral("The current project now has over 101 pre-rolled movies. This may lead "
                           "to performance or stability problems."));
  EXPECT_EQ(panels[0].buttons,
            (QStringList{QStringLiteral("Continue loading"), QStringLiteral("Stop Pre-rolling")}));
  EXPECT_TRUE(log.lines().contains(QStringLiteral("err:Exceeded movie pre-roll safety threshold")));
  preroll(1);
  processPanels();
  EXPECT_EQ(panels.size(), 1u);
  EXPECT_FALSE(QKStatChecker::stopPrerolling());
  EXPECT_EQ(QKStatChecker::cachedMovieCount(), 102u);
}

TEST_F(QKStatCheckerTest, StopPrerollingHoldsUntilTheCountFallsBelowTheThreshold) {
  answer = 1;
  preroll(101);
  processPanels();
  EXPECT_TRUE(QKStatChecker::stopPrerolling());
  EXPECT_TRUE(
      log.lines().contains(QStringLiteral("err:Blocking prerolling until below threshold")));
  // The two limits differ by one: the warning needs more than 100, while the block ends below 100.
  // At exactly 100 a block already in force therefore stays.
  QKStatChecker::decrementCachedMovieCount();  // 101 -> 100
  EXPECT_TRUE(QKStatChecker::stopPrerolling());
  QKStatChecker::decrementCachedMovieCount();  // 100 -> 99
  EXPECT_FALSE(QKStatChecker::stopPrerolling());
  EXPECT_TRUE(log.lines().contains(QStringLiteral("err:Below VC threshold, resuming pre-rolling")));
}

TEST_F(QKStatCheckerTest, ShortMemoryIsRememberedUntilAReleaseMeasuresAgain) {
  setAvailableKilobytes(50'000);
  EXPECT_TRUE(QKStatChecker::belowPhysicalRAMThreshold());
  EXPECT_TRUE(QKStatChecker::checkMemoryThreshold());
  EXPECT_TRUE(log.lines().contains(QStringLiteral("Err: exceeded memory usage threshold")));
  processPanels();
  ASSERT_EQ(panels.size(), 1u);
  EXPECT_EQ(panels[0].buttons, QStringList{QStringLiteral("Okay")});
  EXPECT_TRUE(
      panels[0].message.startsWith(QStringLiteral("ZAPH is running low on available memory.")));
  // Plenty again, but nobody measured: still short, and no second panel.
  setAvailableKilobytes(8'000'000);
  EXPECT_TRUE(QKStatChecker::checkMemoryThreshold());
  processPanels();
  EXPECT_EQ(panels.size(), 1u);
  QKStatChecker::updateBelowMemoryThreshold();
  EXPECT_FALSE(QKStatChecker::checkMemoryThreshold());
  // A released movie measures too.
  setAvailableKilobytes(10);
  // Measures the 10 kB, so the checker remembers a shortage again; without it the release below
  // would have nothing to clear.
  QKStatChecker::updateBelowMemoryThreshold();
  setAvailableKilobytes(8'000'000);
  preroll(1);
  QKStatChecker::decrementCachedMovieCount();
  EXPECT_FALSE(QKStatChecker::checkMemoryThreshold());
}

TEST_F(QKStatCheckerTest, NoPrerollWarningWhileTheMemoryWarningIsOpen) {
  preroll(100);
  setAvailableKilobytes(50'000);
  // The memory panel has to be queued before the count goes from 100 to 101. With the order
  // reversed, the pre-roll warning would be queued first, as in the threshold test.
  EXPECT_TRUE(QKStatChecker::checkMemoryThreshold());  // queued, not shown yet
  setAvailableKilobytes(8'000'000);
  preroll(1);
  processPanels();
  ASSERT_EQ(panels.size(), 1u);
  EXPECT_EQ(panels[0].buttons, QStringList{QStringLiteral("Okay")});
}

TEST_F(QKStatCheckerTest, UnreadableStatisticsCountAsShortMemory) {
  QKStatChecker::setMemInfoPath(TestEnvironment::rootDir() + QStringLiteral("/no-such-meminfo"));
  // A failed read gives -2, and the threshold check treats that as short memory rather than as
  // plenty.
  EXPECT_EQ(QKStatChecker::availableRAM(), -2.0);
  EXPECT_TRUE(QKStatChecker::belowPhysicalRAMThreshold());
  EXPECT_TRUE(log.lines().contains(QStringLiteral("Failed to get VM statistics.")));
  QKStatChecker::setMemInfoPath({});
  EXPECT_GT(QKStatChecker::availableRAM(), 0.0);  // the machine's own
  setAvailableKilobytes(123456);
  QKStatChecker::setMemInfoPath(memInfo);
  EXPECT_EQ(QKStatChecker::availableRAM(), 123456.0);
}

// The statistics file as the kernel words it and as it might be worded.
TEST_F(QKStatCheckerTest, ReadsTheAvailableMemoryWhereverItsLineStands) {
  struct Case {
    const char* what;
    QByteArray text;
    double kilobytes;
  };
  // The key must match from the start of its line: "XMemAvailable: 5 kB" is passed over and 6 is
  // returned, not 5. A key without a number gives -2, like a missing one. The 9,000 letters check
  // that a long line is skipped whole and the next one still found.
  const Case cases[] = {
      {"a tab before the number", "MemTotal: 9 kB\nMemAvailable:\t4321 kB\n", 4321},
      {"the first line, no unit", "MemAvailable: 77", 77},
      {"after a key that ends the same", "XMemAvailable: 5 kB\nMemAvailable: 6 kB\n", 6},
      {"no number, then none", "MemAvailable: kB\n", -2},
      {"no such line", "MemTotal: 9 kB\nMemFree: 8 kB\n", -2},
      {"empty", "", -2},
      {"after a line of 9,000 letters", QByteArray(9000, 'x') + "\nMemAvailable: 12 kB\n", 12},
  };
  for (const Case& c : cases) {
    QFile f(memInfo);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(c.text);
    // Closing flushes the text; the checker reads through the path and could otherwise find the
    // file empty.
    f.close();
    EXPECT_EQ(QKStatChecker::availableRAM(), c.kilobytes) << c.what;
  }
}

TEST_F(QKStatCheckerTest, TheCountNeverGoesBelowZero) {
  // The count is unsigned, so a decrement at 0 must be ignored instead of wrapping to a huge
  // number. The next increment gives 1, so the ignored release isn't owed later.
  QKStatChecker::decrementCachedMovieCount();
  EXPECT_EQ(QKStatChecker::cachedMovieCount(), 0u);
  preroll(1);
  EXPECT_EQ(QKStatChecker::cachedMovieCount(), 1u);
}

TEST_F(QKStatCheckerTest, LoadingThreadsCountExactlyAndNeverWaitForTheMainThread) {
  // The main thread waits for the loaders (it does not run its event loop
  // meanwhile): the pre-roll warning reached by a loader must not block it.
  std::vector<std::thread> loaders;
  for (int t = 0; t < 8; ++t)
    loaders.emplace_back([] {
      for (int i = 0; i < 50; ++i) QKStatChecker::incrementCachedMovieCount();
      // Each thread gives back 20 only after adding its own 50, so the total can't touch the floor
      // at zero and lose a decrement. Whatever the interleaving, 8 x (50 - 20) = 240 remain.
      for (int i = 0; i < 20; ++i) QKStatChecker::decrementCachedMovieCount();
    });
  // Joining on a helper thread lets the main thread give up after 20 seconds instead of hanging
  // with a loader that waits for it.
  auto joined = std::async(std::launch::async, [&] {
    for (auto& t : loaders) t.join();
  });
  ASSERT_EQ(joined.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(QKStatChecker::cachedMovieCount(), 8u * 30u);
  processPanels();
  EXPECT_LE(panels.size(), 1u);
}

TEST_F(QKStatCheckerTest, SystemVersionTakesTheNewerPaths) {
  EXPECT_GT(QKStatChecker::majorSysVersion(), 4);
}

// A worker asking while the main thread waits for it does not wait for the
// main thread: it gets the main thread's last answer, or, when the main
// thread never looked, an empty list while the look is queued there.
TEST_F(QKStatCheckerTest, RendererVendorsAskedOnAWorkerDoNotWaitForTheMainThread) {
  auto askOnAWorker = [] {
    auto answer = std::async(std::launch::async, [] { return QKStatChecker::gpuVendorArray(); });
    // The main thread runs no events during these three seconds, so a worker that needs it can't
    // finish. The result is kept before the event loop runs, because afterwards a finished worker
    // would prove nothing.
    const bool withoutTheMainThread =
        answer.wait_for(std::chrono::seconds(3)) == std::future_status::ready;
    // Frees a worker that waits for the main thread after all.
    MainThread::processUntil(
        [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 5.0);
    EXPECT_TRUE(withoutTheMainThread) << "the worker waited for the main thread";
    return answer.get();
  };
  QKStatChecker::reset();
  EXPECT_TRUE(askOnAWorker().isEmpty()) << "the main thread never looked";
  const QStringList onMain = QKStatChecker::gpuVendorArray();
  EXPECT_EQ(askOnAWorker(), onMain);

  QKStatChecker::reset();
  // Asked just to queue the look on the main thread, so the returned list is dropped.
  askOnAWorker();
  MainThread::processUntil([] { return false; }, 0.2);  // the queued look
  EXPECT_EQ(askOnAWorker(), onMain);
}

TEST_F(QKStatCheckerTest, OneRendererVendorPerScreenWithGL) {
  const QStringList vendors = QKStatChecker::gpuVendorArray();
  // The list may be shorter than the list of screens but not longer. At least one vendor is
  // demanded only on xcb.
  EXPECT_LE(vendors.size(), QGuiApplication::screens().size());
  for (const QString& v : vendors) EXPECT_FALSE(v.isEmpty());
  if (QGuiApplication::platformName() == QStringLiteral("xcb")) {
    EXPECT_FALSE(vendors.isEmpty());
  }
}
