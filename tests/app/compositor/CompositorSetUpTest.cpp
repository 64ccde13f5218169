/*
 * Checks what a compositor does for others as it starts: it answers clients that look for it by
 * notification, and it loads its icons on construction. A client posts itself as the
 * notification's object and is handed the compositor before the post returns.
 */
#include "app/compositor/Compositor.h"
#include "app/compositor/CompositorClient.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"
#include "app/compositor/CompositorNotifications.h"

#include <gtest/gtest.h>

namespace {

// Only a recognised GPU vendor is set; folders and filter names keep their defaults.
Compositor::Environment quietEnvironment() {
  Compositor::Environment environment;
  environment.gpuVendors = {"NVIDIA"};
  return environment;
}

class FindingClient : public CompositorClient {
 public:
  void setCompositor(Compositor* compositor) override { found = compositor; }
  Compositor* found = nullptr;
};

TEST(CompositorSetUp, AnswersTheFinderNotificationBeforeThePostReturns) {
  Compositor compositor(nullptr, quietEnvironment());
  compositor.awake();
  FindingClient client;
  // Converted to the base class first, since the receiver deals with a CompositorClient and not
  // with this test's type.
  NotificationCenter::defaultCenter().post(
      QString::fromLatin1(CompositorNotifications::CompositorFinder),
      static_cast<CompositorClient*>(&client));
  EXPECT_EQ(client.found, &compositor);
  NotificationCenter::defaultCenter().post(
      QString::fromLatin1(CompositorNotifications::CompositorFinder), nullptr);  // no asker
}

TEST(CompositorSetUp, LoadsTheFourIconsAndLogsEachOneMissing) {
  {
    Compositor compositor(nullptr, quietEnvironment());
    for (const QImage* icon :
         {&compositor.layerTabGroupImage(), &compositor.layerTabTapImage(),
          &compositor.layerTabVideoInputImage(), &compositor.recordingFileImage()})
      EXPECT_FALSE(icon->isNull());
  }
  // Must precede the construction below, as the icons are loaded there and not in awake().
  Paths::setResourcesDirOverride(TestEnvironment::makeTempDir("no-resources"));
  LogCapture log;
  Compositor compositor(nullptr, quietEnvironment());
  // Put back at once, before any check, so later tests find the normal resources.
  Paths::setResourcesDirOverride({});
  EXPECT_TRUE(compositor.layerTabGroupImage().isNull());
  EXPECT_TRUE(compositor.recordingFileImage().isNull());
  EXPECT_EQ(log.lines().filter("couldn't load"),
            (QStringList{"\t\terror: couldn't load 'groupIcon.pdf'",
                         "\t\terror: couldn't load 'tapIcon.pdf'",
                         "\t\terror: couldn't load 'videoInputIcon.pdf'",
                         "\t\terror: couldn't load 'RecordingFileImage.pdf.pdf'"}));
}

}  // namespace
