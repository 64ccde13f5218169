#include "app/prefs/DedicatedSourceDetector.h"
#include "framework/datasource/InputNotifications.h"
#include "platform/foundation/Lifetime.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace {

// The detect notification comes on an input thread, which hands it to the
// main thread.
void detectOnAnInputThread() {
  std::thread([] {
    NotificationCenter::defaultCenter().post(QString::fromLatin1(InputNotifications::MIDIDetect),
                                             nullptr, {});
  }).join();
}

// Waits until what was handed to the main thread before has run.
void settle() {
  bool ran = false;
  MainThread::post([&] { ran = true; });
  MainThread::processUntil([&] { return ran; }, 5.0);
}

}  // namespace

// A pane closed between a note and the main thread's turn (its detector
// gone) is not reached.
TEST(DedicatedSourceDetector, ADetectionReachesThePaneOnlyWhileItLives) {
  int found = 0;
  auto detector = std::make_unique<DedicatedSourceDetector>(
      QString::fromLatin1(InputNotifications::MIDIDetect), [&](const QVariantMap&) { ++found; });
  ASSERT_TRUE(detector->startDetecting());
  detectOnAnInputThread();
  settle();
  EXPECT_EQ(found, 1);
  EXPECT_FALSE(detector->isDetecting());

  ASSERT_TRUE(detector->startDetecting());
  const std::uint64_t lateBefore = Lifetime::lateCalls();
  detectOnAnInputThread();
  detector.reset();
  settle();
  EXPECT_EQ(found, 1);
  EXPECT_EQ(Lifetime::lateCalls(), lateBefore + 1)
      << "the handed-over detection ran, or never came";
}
