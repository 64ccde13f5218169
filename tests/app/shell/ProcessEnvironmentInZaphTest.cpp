// ZAPH's threads read the process's environment as they work (Mesa as the
// render thread makes a GL context, FFmpeg, libjack), with no lock. The
// environment's array must stay where it is once they run: a variable added
// then moves it, and a reader on another thread reads freed memory (seen as
// the render thread crashing in getenv while the first web page was made).
// Own process: the web engine starts here, at the first page of the run.
#include "app/shell/AppController.h"
#include "framework/media/QKFileLoader.h"
#include "framework/media/QKFlashThumbnailGenerator.h"
#include "platform/audio/AudioSession.h"
#include "platform/foundation/MainThread.h"
#include "tests/support/TestEnvironment.h"

#include <QFile>

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

TEST(ProcessEnvironmentInZaph, StaysInPlaceAsTheWebEngineAndTheAudioStart) {
  if (!TestEnvironment::hasDisplay()) GTEST_SKIP() << "the controller's render thread needs GL";
  char** const array = environ;
  AppController controller;
  EXPECT_EQ(environ, array) << "ZAPH's start moved the environment";

  // A web page imported into the bin: its poster starts the web engine.
  const QString page = TestEnvironment::makeTempDir("web") + "/page.html";
  QFile file(page);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write("<p>page</p>") > 0);
  file.close();
  QKFileLoader* loader = controller.fileLoaderObject();
  loader->addTheseFilesToQueue({page}, nullptr, 0, false);
  ASSERT_TRUE(MainThread::processUntil([&] { return !loader->loading(); }, 30));
  ASSERT_TRUE(
      MainThread::processUntil([&] { return !controller.thumbnailGenerator()->loading(); }, 60))
      << "the page's poster was never made";
  EXPECT_EQ(environ, array) << "the web engine's start moved the environment";

  ASSERT_TRUE(AudioSession::shared().initialise());
  EXPECT_EQ(environ, array) << "the audio session's start moved the environment";
  controller.applicationWillTerminate();
}

}  // namespace
