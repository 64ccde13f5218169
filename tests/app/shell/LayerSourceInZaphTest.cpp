// A layer of ZAPH's compositor asked for a source it does not have: the
// clip it plays goes on, its movie position stays published, and no switch
// is announced.
#include "app/compositor/Compositor.h"
#include "app/compositor/Layer.h"
#include "app/shell/AppController.h"
#include "app/compositor/VidSourceObject.h"
#include "framework/datasource/DataSourceController.h"
#include "framework/media/QKFile.h"
#include "framework/media/QKFileLoader.h"
#include "framework/media/QKPage.h"
#include "framework/media/QKPageController.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/LogCapture.h"
#include "tests/support/NotificationCounter.h"
#include "tests/support/TestClip.h"
#include "tests/support/TestEnvironment.h"
#include "app/compositor/CompositorNotifications.h"

#include <gtest/gtest.h>

namespace {

// Plays a freshly written clip on a new layer until the layer's movie source holds it, then asks
// for a source by an unknown name and compares the layer's state with what was recorded before the
// request. The steps depend on their order: the file must be loaded before it can be triggered,
// and the trigger must have landed before the source pointer and key path are taken.
TEST(LayerSourceInZaph, AnUnknownSourceNameLeavesThePlayingClipAsItIs) {
  if (!TestEnvironment::hasDisplay()) GTEST_SKIP() << "the controller's render thread needs GL";
  UserDefaults::standard().resetForTesting();
  AppController controller;
  const QString clip = TestEnvironment::makeTempDir("source") + QStringLiteral("/clip.mov");
  ASSERT_EQ(TestClip::write(clip, TestClipSpec{}), QString());
  QKFileLoader* loader = controller.fileLoaderObject();
  loader->addTheseFilesToQueue({clip}, nullptr, 0, false);
  ASSERT_TRUE(MainThread::processUntil([&] { return !loader->loading(); }, 30));
  // Valid only after the wait above: the queued clip is expected as the first item of the first
  // page.
  const std::shared_ptr<QKFile> file =
      controller.pageController()->pages().front()->contents().front();
  ASSERT_NE(file, nullptr);
  std::shared_ptr<Layer> layer = controller.compositorObject()->createNewLayer();
  ASSERT_NE(layer, nullptr);
  layer->unlockedTriggerFile(file);
  // A trigger that meets a frame under way lands on a later turn of the loop.
  ASSERT_TRUE(MainThread::processUntil(
      [&] { return layer->currentSource() && layer->currentSource()->currentFile() == file; }, 10));
  // Kept as a raw pointer so the later comparison detects a replaced source object, not just a
  // changed name.
  VidSourceObject* movie = layer->currentSource();
  ASSERT_EQ(layer->currentSourceAsString(), Layer::kMovie);
  const KeyPath moviePosition{QStringLiteral("ZAPH"), layer->layerName() + " moviePos"};
  // Checked beforehand too, so the same check after the request shows that the entry survived.
  ASSERT_NE(controller.dataSourceController()->dataSourceForKeyArray(moviePosition), nullptr);

  // Log and counter start only now, which keeps the trigger's own switch to the movie source out
  // of the zero expected below.
  LogCapture log;
  NotificationCounter switches(QString::fromLatin1(CompositorNotifications::LayerSourceChange));
  layer->useSourceNamed(QStringLiteral("Movies"));
  EXPECT_EQ(layer->currentSource(), movie);
  EXPECT_EQ(movie->currentFile(), file);
  EXPECT_NE(controller.dataSourceController()->dataSourceForKeyArray(moviePosition), nullptr);
  EXPECT_EQ(switches.count(), 0);
  // Proves the request was looked up and refused; the unchanged state alone would also fit a call
  // that did nothing.
  EXPECT_TRUE(log.contains(QStringLiteral("has no source named Movies")));

  // The test's own reference goes first, so it does not keep the layer alive past the compositor's
  // deletion.
  layer.reset();
  controller.compositorObject()->deleteAllLayers();
  controller.applicationWillTerminate();
}

}  // namespace
