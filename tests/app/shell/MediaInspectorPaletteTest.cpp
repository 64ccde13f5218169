// The media inspector in ZAPH's process: made at start-up, listed in the
// Window menu, following a media bin grid's selection and applying an edit.
#include "app/inspector/MediaInspector.h"
#include "app/inspector/QKMIMoviePropertiesController.h"
#include "app/inspector/QKMIQuartzComposerController.h"
#include "app/inspector/QKQCView.h"
#include "app/mediabin/MBFileGridView.h"
#include "app/mediabin/MBLayerController.h"
#include "app/shell/AppController.h"
#include "app/shell/AppWindowMenuController.h"
#include "framework/controls/QKButton.h"
#include "framework/media/QKPage.h"
#include "framework/media/QKPageController.h"
#include "framework/media/QKQCFile.h"
#include "framework/toolkit/QKPaletteWindow.h"
#include "framework/toolkit/QKWindowContentView.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/app/mediabin/FakeMediaBin.h"
#include "tests/app/mediabin/FakeQueueHost.h"
#include "tests/support/NotificationCounter.h"
#include "tests/support/ShaderComposition.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/UnderSanitizer.h"
#include "app/mediabin/MediaBinNotifications.h"
#include "app/sources/SourcesNotifications.h"

#include <QLineEdit>

#include <gtest/gtest.h>

namespace {

// A media bin over the program's own pages.
class AppPagesBin : public FakeMediaBin {
 public:
  // The pages are borrowed, not owned, so whatever owns them has to outlive this bin. In the test
  // below the bin is declared after the controller and is therefore destroyed before it.
  explicit AppPagesBin(QKPageController* pages) : pages_(pages) {}
  QKPageController* pageController() const override { return pages_; }

 private:
  QKPageController* pages_;
};

TEST(MediaInspectorPalette, ListedFollowingTheBinAndApplying) {
  // The defaults are cleared before the controller is built, so that nothing it reads from them
  // while starting comes from an earlier test.
  UserDefaults::standard().resetForTesting();
  AppController controller;
  MediaInspector* inspector = controller.mediaInspector();
  ASSERT_NE(inspector, nullptr);
  bool listed = false;
  for (QAction* entry : controller.appWindowMenuController()->paletteEntries())
    listed = listed || entry->text() == MediaInspector::kPaletteTitle;
  EXPECT_TRUE(listed);
  inspector->window()->contentView()->expand();

  QKPageController* pages = controller.pageController();
  auto page = pages->pages().front();
  auto file = QKFile::createWithName(QStringLiteral("loop"), controller.compositor());
  // The stored value starts at 1, so the 2 read back after the apply can only come from the edit.
  file->setMovieProps({{QStringLiteral("loopMode"), 1}});
  page->addObjects({file}, 0);

  AppPagesBin bin(pages);
  FakeQueueHost queueHost({"Top"});
  MBLayerController queue(&queueHost, 42);
  MBFileGridView grid(&bin, &queue);
  // The selection has to be in the bin before the notification goes out, because the notification
  // names only the bin and the reason, not the selected files.
  bin.setSelected(file->uniqueFileId(), true);
  NotificationCenter::defaultCenter().post(
      QString::fromLatin1(MediaBinNotifications::MBVisiblePagesChanged), &grid,
      {{"BinId", 42},
       {MediaBinNotifications::kReasonKey, MediaBinNotifications::kSelectedFilesChanged}});
  // No events are processed between the post and this check, so the inspector must have taken up
  // the selection by the time post returns.
  ASSERT_EQ(inspector->inspectedFiles().size(), 1u);
  EXPECT_EQ(inspector->editableTextField()->text(), QStringLiteral("loop"));
  EXPECT_TRUE(inspector->applyButtonsVisible());

  // The counter has to exist before the button is pressed, or it could miss the update.
  NotificationCounter updated(SourcesNotifications::FileMoviePropsUpdated);
  // The edit goes into the inspector's pending properties. The file's own value is checked only
  // after the apply button has been pressed.
  inspector->pendingPropsFor(*file)->insert(QStringLiteral("loopMode"), 2);
  inspector->applyButton()->bang();
  // The wait ends at the first update or after two seconds. Its result is not checked here because
  // the count below fails if no update came.
  MainThread::processUntil([&] { return updated.count() > 0; }, 2.0);
  EXPECT_EQ(file->movieProp(QStringLiteral("loopMode")).toInt(), 2);
  EXPECT_EQ(updated.count(), 1);
  controller.applicationWillTerminate();
}

// The compositor's frames draw the inspector, which previews the
// composition shown. Under a sanitizer on a loaded machine the first frames
// (shaders compiled, the software rasterizer on one thread) take many
// seconds.
TEST(MediaInspectorPalette, TheOutputsFramesDrawTheCompositionPreview) {
  constexpr double kFramesWaitSeconds = kUnderSanitizer ? 60.0 : 10.0;
  UserDefaults::standard().resetForTesting();
  AppController controller;
  MediaInspector* inspector = controller.mediaInspector();
  ASSERT_NE(inspector, nullptr);
  inspector->window()->contentView()->expand();
  // The shader paints its level input as pure red and the input is set to 1.0, so a drawn preview
  // has a red channel near 255.
  const QString path = writeShaderComposition(
      TestEnvironment::makeTempDir(), "Red.qtz",
      "uniform float level;\nvec4 shaderMain() { return vec4(level, 0, 0, 1); }\n", "level",
      "QCNumberPort", 1.0);
  auto file = QKQCFile::createWithPath(path, "Red.qtz", controller.compositor());
  // The file is handed straight to the inspector, so this test needs no bin, grid or selection
  // notification.
  inspector->selectTheseFiles({MIEntry{file, {}}});
  QKQCView* view = inspector->quartzComposerController()->quartzComposerView();
  // The test never asks the view to draw. It only runs the main thread until a second draw has
  // been counted, so the draws must come from the running program.
  ASSERT_TRUE(MainThread::processUntil([&] { return view->drawCount() > 1; }, kFramesWaitSeconds))
      << "no frame drew the preview";
  // The centre pixel is read, away from the edges, and the limit of 200 leaves room below the full
  // 255 while still failing on a black or empty picture.
  EXPECT_GT(view->picture().pixelColor(view->width() / 2, view->height() / 2).red(), 200);
  controller.applicationWillTerminate();
}

}  // namespace
