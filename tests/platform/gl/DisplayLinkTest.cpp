/*
 * Runs a real DisplayLink thread in each test and checks from the test thread what it ran, in
 * which order and how often. The rate, pacing and callback are set before start(); frames then
 * come from the clock, from requestFrame() or from frameNow(), and tasks from post() or
 * invokeAndWait(). Results come back through captured locals, which are atomic or locked where
 * both threads may touch them at once, and plain where a blocking call orders the accesses. Checks
 * that nothing more happens sleep for several frame periods first.
 */
#include "platform/gl/DisplayLink.h"

#include "platform/foundation/Log.h"
#include "tests/support/Eventually.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

using gl::DisplayLink;

TEST(DisplayLink, PacedFramesRunOnTheLinkThreadUntilStopped) {
  DisplayLink link;
  std::atomic<int> frames{0};
  // Starts true and is only ever cleared, so a single frame on another thread fails the test; the
  // wait for three frames keeps it from passing with none run.
  std::atomic<bool> onLinkThread{true};
  link.setRefreshRate(500.0);
  link.setCallback([&](const DisplayLink::Frame& frame) {
    if (!link.isLinkThread()) onLinkThread = false;
    EXPECT_GE(frame.started, frame.deadline);
    ++frames;
  });
  ASSERT_TRUE(link.start());
  EXPECT_TRUE(waitFor([&] { return frames.load() >= 3; }, 5.0));
  link.stop();
  // Read once stop() has returned: at 500 Hz a period is 2 ms, so the 20 ms sleep would let about
  // ten more frames show if the thread still ran.
  const int after = frames.load();
  EXPECT_FALSE(link.running());
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(frames.load(), after);
  EXPECT_TRUE(onLinkThread.load());
}

TEST(DisplayLink, UnpacedLinkRunsOnlyPostedWorkAndRequestedFrames) {
  DisplayLink link;
  std::atomic<int> frames{0};
  link.setPaced(false);
  link.setCallback([&](const DisplayLink::Frame&) { ++frames; });
  ASSERT_TRUE(link.start());
  // Needs no atomic: invokeAndWait() returns after the task has run, so the write comes before the
  // read.
  std::thread::id ranOn;
  ASSERT_TRUE(link.invokeAndWait([&] { ranOn = std::this_thread::get_id(); }));
  EXPECT_NE(ranOn, std::this_thread::get_id());
  EXPECT_EQ(frames.load(), 0);
  // The count is checked with no wait, which holds only if frameNow() returns after the callback
  // has run.
  ASSERT_TRUE(link.frameNow());
  EXPECT_EQ(frames.load(), 1);
  EXPECT_EQ(link.frameCount(), 1u);
}

// On demand, the link sleeps between requests: no frame runs unless asked,
// one asked for from another thread runs soon, and a frame that asks for
// the next keeps the frames going at the refresh rate until one does not.
TEST(DisplayLink, OnDemandFramesRunOnlyWhileAskedFor) {
  DisplayLink link;
  std::atomic<int> frames{0};
  std::atomic<int> askForMore{0};
  link.setRefreshRate(200.0);
  link.setOnDemand(true);
  link.setCallback([&](const DisplayLink::Frame& frame) {
    // Frames that follow one another may miss boundaries on a busy machine.
    if (frames.load() == 0) {
      EXPECT_EQ(frame.skippedBefore, 0) << "a frame after a sleep counts no missed boundaries";
    }
    ++frames;
    // The load keeps the counter from going below zero. From 9, frames one to nine each take one
    // and ask again; the tenth finds 0 and asks for nothing, which makes 10 frames.
    if (askForMore.load() > 0 && askForMore.fetch_sub(1) > 0) link.requestFrame();
  });
  ASSERT_TRUE(link.start());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(frames.load(), 0) << "frames ran with no one asking";

  struct Case {
    const char* what;
    int requests;     // from this thread, at once
    int askedOnward;  // frames that ask for the next one
    int expected;
  };
  const Case cases[] = {
      {"one request", 1, 0, 1},
      {"requests before the frame runs make one frame", 5, 0, 1},
      {"frames that ask for the next", 1, 9, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The counters can be reset here without racing a frame, as no request is pending between
    // cases.
    frames.store(0);
    askForMore.store(c.askedOnward);
    // The link is held in a task while the requests are made.
    std::promise<void> release;
    // Shared so that the task can hold its own copy; a plain future can only be moved.
    std::shared_future<void> released = release.get_future().share();
    ASSERT_TRUE(link.post([released] { released.wait(); }));
    for (int i = 0; i < c.requests; ++i) link.requestFrame();
    // Held well past a frame period: the frame is still not late.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const auto start = std::chrono::steady_clock::now();
    release.set_value();
    EXPECT_TRUE(waitFor([&] { return frames.load() >= c.expected; }, 5.0));
    // Ten frames have nine gaps of 5 ms, about 45 ms, so the 40 ms bound leaves some slack.
    if (c.askedOnward > 0) {
      // Ten frames at 200 Hz: paced, not run back to back.
      EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(40));
    }
    // The wait above ends as soon as the expected count is reached; twenty further periods would
    // reveal a frame too many.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(frames.load(), c.expected);
    EXPECT_FALSE(link.frameRequested());
  }
  link.stop();
}

// A frame that overran its boundaries and asked for no other, then a frame
// asked for after the link slept: the second missed nothing.
TEST(DisplayLink, AFrameAfterASleepCountsNoneTheLastOneMissed) {
  DisplayLink link;
  std::mutex mutex;
  std::vector<std::int64_t> skipped;
  link.setRefreshRate(200.0);
  link.setOnDemand(true);
  link.setCallback([&](const DisplayLink::Frame& frame) {
    std::lock_guard<std::mutex> lock(mutex);
    skipped.push_back(frame.skippedBefore);
    // Six periods of 5 ms, so the first frame overruns. The lock is held through the sleep, so
    // framesRun() cannot report that frame before the overrun is over.
    if (skipped.size() == 1) std::this_thread::sleep_for(std::chrono::milliseconds(30));
  });
  ASSERT_TRUE(link.start());
  const auto framesRun = [&] {
    std::lock_guard<std::mutex> lock(mutex);
    return skipped.size();
  };
  link.requestFrame();
  ASSERT_TRUE(waitFor([&] { return framesRun() == 1; }, 5.0));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  link.requestFrame();
  ASSERT_TRUE(waitFor([&] { return framesRun() == 2; }, 5.0));
  link.stop();
  EXPECT_EQ(skipped, (std::vector<std::int64_t>{0, 0}));
}

TEST(DisplayLink, HooksRunFirstAndLastOnTheThreadAndARefusalEndsIt) {
  DisplayLink refused;
  // start() answers with the hook's own result, so it must wait for the hook to run on the new
  // thread.
  EXPECT_FALSE(refused.start({[] { return false; }, {}}));
  EXPECT_FALSE(refused.running());
  EXPECT_FALSE(refused.post([] {}));

  DisplayLink link;
  link.setPaced(false);
  std::vector<std::string> order;
  std::thread::id startThread, finishThread;
  ASSERT_TRUE(link.start({[&] {
                            startThread = std::this_thread::get_id();
                            order.push_back("start");
                            return true;
                          },
                          [&] {
                            finishThread = std::this_thread::get_id();
                            order.push_back("finish");
                          }}));
  // Posted just before stop(), the task must still run, and before the finish hook.
  link.post([&] { order.push_back("task"); });
  link.stop();
  EXPECT_EQ(order, (std::vector<std::string>{"start", "task", "finish"}));
  EXPECT_EQ(startThread, finishThread);
  EXPECT_NE(startThread, std::this_thread::get_id());
}

TEST(DisplayLink, AStartHookThatThrowsIsLoggedAndRefusesTheStart) {
  struct Case {
    const char* what;
    std::function<bool()> fail;
    const char* line;
  };
  // The lambdas spell out their bool result because a body that only throws would deduce void,
  // which the function type refuses. An int carries no message, so the second line ends without
  // one.
  const Case cases[] = {
      {"a standard exception", []() -> bool { throw std::runtime_error("no context"); },
       "caught exception while starting displaylink: no context"},
      {"anything else", []() -> bool { throw 42; }, "caught exception while starting displaylink"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LogCapture log;
    DisplayLink link;
    EXPECT_FALSE(link.start({c.fail, {}}));
    EXPECT_FALSE(link.running());
    EXPECT_FALSE(link.post([] {}));
    EXPECT_TRUE(log.contains(c.line));
  }
}

TEST(DisplayLink, ExceptionsAreLoggedAndTheLinkGoesOn) {
  Log::resetLimits();
  LogCapture log;
  DisplayLink link;
  link.setPaced(false);
  int frames = 0;
  link.setCallback([&](const DisplayLink::Frame&) {
    // Counted before the throw, so the failed frame is included and a total of 2 shows that a
    // frame ran after it.
    if (++frames == 1) throw std::runtime_error("boom");
  });
  ASSERT_TRUE(link.start());
  // True means that the task was run, even though it threw.
  ASSERT_TRUE(link.invokeAndWait([] { throw std::runtime_error("task boom"); }));
  ASSERT_TRUE(link.frameNow());
  ASSERT_TRUE(link.frameNow());
  EXPECT_EQ(frames, 2);
  EXPECT_TRUE(link.running());
  const QString text = log.lines().join('\n');
  EXPECT_TRUE(text.contains("boom"));
  EXPECT_TRUE(text.contains("task boom"));
}

TEST(DisplayLink, InvokeAndWaitFromTheLinkThreadRunsInline) {
  DisplayLink link;
  link.setPaced(false);
  ASSERT_TRUE(link.start());
  bool inner = false;
  // The inner call is made on the thread that would have to serve it: queued and waited for, it
  // would never return.
  ASSERT_TRUE(link.invokeAndWait([&] { EXPECT_TRUE(link.invokeAndWait([&] { inner = true; })); }));
  EXPECT_TRUE(inner);
}
