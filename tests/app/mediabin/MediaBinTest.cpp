/*
 * Runs whole media bins, made by a plugin manager, inside one fixture that is plugin host, media
 * host and source of layer queues at once. The pages belong to the fixture and are shared by its
 * bins, so page ids hold from one bin to the next. Making a bin also runs the main thread's events
 * for a moment, in which it wakes and opens its first page. The tests then look at the bin's
 * parts, its snapshots, the notifications it posts and the files its queue host is asked to load.
 */
#include "app/mediabin/MBFileGridView.h"
#include "app/mediabin/MBLayerController.h"
#include "app/mediabin/MBLayerQueueHostSource.h"
#include "app/mediabin/MBPageButton.h"
#include "app/mediabin/MBPageTabsView.h"
#include "app/mediabin/MBTriggerListenersController.h"
#include "app/mediabin/MBViewsController.h"
#include "app/mediabin/MediaBin.h"
#include "app/mediabin/MBTOCController.h"
#include "app/mediabin/MediaBinCandidates.h"
#include "framework/datasource/DSInputNaming.h"
#include "framework/media/QKPage.h"
#include "framework/splitview/QKTQSplitView.h"
#include "framework/toolkit/QKWindow.h"
#include "framework/toolkit/QKWindowContentView.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/app/mediabin/FakeQueueHost.h"
#include "tests/framework/media/MediaBinTestSupport.h"
#include "tests/support/NotificationCounter.h"
#include "tests/support/PluginHost.h"
#include "tests/support/Screenshot.h"
#include "tests/support/WindowDrag.h"
#include "app/compositor/CompositorNotifications.h"
#include "app/mediabin/MediaBinNotifications.h"
#include "framework/toolkit/PaletteNotifications.h"
#include "platform/foundation/AppNotifications.h"

#include <QDialog>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// ZAPH as a media bin finds it: pages, a file loader and layers "Top" and
// "Bottom" whose queue host serves files from the pages.
class MediaBinHost : public PluginHost, public QKMediaBinHost, public MBLayerQueueHostSource {
 protected:
  // A fake queue host with two fixed layers. It finds files by id in the fixture's page
  // controller, which it does not own, so a trigger on a page can end in a load of that page's
  // file.
  class PagesQueueHost : public FakeQueueHost {
   public:
    explicit PagesQueueHost(QKPageController* pages)
        : FakeQueueHost({"Top", "Bottom"}), pages(pages) {}
    std::shared_ptr<QKFile> fileForUniqueId(long id) const override {
      return pages->fileForUniqueId(id);
    }
    QKPageController* pages;
  };

  MediaBinHost() { media.makePageController(); }
  // The manager is not a member of this class, so it would otherwise go after media and the queue
  // host list. Its bins use media's pages, so it is destroyed here while those still exist.
  ~MediaBinHost() override { manager.reset(); }

  CompositorInterface* compositor() override { return media.compositor(); }
  void stopRecordingFromExternalSource() override { ++recordingStops; }
  QKPageController* pageController() override { return media.pages.get(); }
  QKFileLoaderInterface* fileLoader() override { return media.fileLoader(); }
  // Ownership goes to the caller; the list keeps plain pointers so that tests can read the
  // recorded loads. The last entry is the newest bin's, and an entry is good only while its host
  // lives.
  std::unique_ptr<MBLayerQueueHost> makeLayerQueueHost() override {
    auto host = std::make_unique<PagesQueueHost>(media.pages.get());
    queueHosts.push_back(host.get());
    return host;
  }

  // The condition is never met, so the events run for the full 20 ms. The pointer returned does
  // not own the bin.
  MediaBin* makeBin() {
    auto* bin = make<MediaBin>();
    MainThread::processUntil([] { return false; }, 0.02);
    return bin;
  }
  long pageId(int index) const { return media.pages->pages()[size_t(index)]->uniqueFileId(); }

  FakeMediaBinHost media;
  std::vector<PagesQueueHost*> queueHosts;
  int recordingStops = 0;
};

using MediaBinTest = MediaBinHost;

TEST_F(MediaBinTest, TheManagerMakesABinWithItsWindowAndParts) {
  NotificationCounter windows(PaletteNotifications::AddPluginWindow);
  MediaBin* bin = makeBin();
  ASSERT_NE(bin, nullptr);
  EXPECT_EQ(bin->windowTitle(), "MediaBin 1");
  ASSERT_NE(bin->window(), nullptr);
  EXPECT_EQ(windows.count(), 1);
  EXPECT_NE(bin->gridView(), nullptr);
  EXPECT_NE(bin->pageTabsView(), nullptr);
  EXPECT_NE(bin->layerController(), nullptr);
  EXPECT_NE(bin->triggerListenersController(), nullptr);
  EXPECT_NE(bin->quantizePicker(), nullptr);
  EXPECT_EQ(bin->layerController()->items().size(), 2u);
  EXPECT_EQ(bin->currentPageId(), pageId(0));
}

TEST_F(MediaBinTest, VisiblePagesFollowTheirSettings) {
  media.pages->addBlankPage();
  media.pages->addBlankPage();
  MediaBin* bin = makeBin();
  // A page without a setting is visible. The string case needs care: QVariant::toBool gives true
  // for "NO", so a plain conversion would show the page that is expected to be hidden.
  struct Case {
    const char* name;
    QVariant setting;  // for page 1; invalid: absent
    bool visible;
  };
  const Case cases[] = {{"absent", QVariant(), true},
                        {"YES", true, true},
                        {"NO", false, false},
                        {"a number", 0, false},
                        {"a string", "NO", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QVariantMap settings;
    if (c.setting.isValid())
      settings.insert(QStringLiteral("PageVisible-%1").arg(pageId(1)), c.setting);
    bin->loadSnapshot({{"pageSettingsDict", settings}});
    const std::vector<long> expected = c.visible
                                           ? std::vector<long>{pageId(0), pageId(1), pageId(2)}
                                           : std::vector<long>{pageId(0), pageId(2)};
    EXPECT_EQ(bin->visiblePageIds(), expected);
  }
}

TEST_F(MediaBinTest, WakingOpensTheFirstPageOnlyWhenThereIsOne) {
  {
    NotificationCounter posts(MediaBinNotifications::MBVisiblePagesChanged);
    MediaBin* bin = makeBin();
    ASSERT_EQ(posts.count(), 1);
    EXPECT_EQ(posts.notes()[0].object, bin);
    EXPECT_EQ(posts.notes()[0].userInfo.value(MediaBinNotifications::kReasonKey),
              MediaBinNotifications::kExpandedStateChanged);
    // The user info names the page and the bin, as several bins can share the same pages.
    EXPECT_EQ(posts.notes()[0].userInfo.value("PageId").toLongLong(), pageId(0));
    EXPECT_EQ(posts.notes()[0].userInfo.value("BinId").toLongLong(), bin->uniqueID());
    EXPECT_TRUE(bin->pageExpanded(pageId(0)));
  }
  media.pages->removeAllPages();
  // Started after the pages are gone, so it counts only what follows. With no page to open, the
  // new bin has nothing to announce.
  NotificationCounter posts(MediaBinNotifications::MBVisiblePagesChanged);
  MediaBin* empty = makeBin();
  EXPECT_EQ(posts.count(), 0);
  EXPECT_EQ(empty->currentPageId(), -1);
}

TEST_F(MediaBinTest, NoteNamesCountOctavesFromA) {
  // The octave changes at A, not at C: 32 is G#-1 and 33 is A0. The number is (note - 21) / 12
  // rounded down, minus 1: for 60 that is 3 - 1 = 2, and for 0 it is -2 - 1 = -3. Rounding toward
  // zero would give C-2 there. A trigger listener names note 60 C3, so the two texts do not mix.
  const std::pair<int, const char*> cases[] = {{21, "A-1"}, {32, "G#-1"}, {33, "A0"}, {57, "A2"},
                                               {60, "C2"},  {69, "A3"},   {0, "C-3"}};
  for (const auto& [note, name] : cases) EXPECT_EQ(MediaBin::stringForMIDINoteValue(note), name);
}

TEST_F(MediaBinTest, ASnapshotComesBackWhole) {
  media.pages->addBlankPage();
  MediaBin* bin = makeBin();
  // Hiding page 0 and opening page 1 both differ from the state of a new bin, so a restore that
  // did nothing would be noticed.
  bin->setPageVisible(pageId(0), false);
  bin->setCurrentPageId(pageId(1));
  bin->autoClosePagesButton()->setChecked(true);
  bin->triggerListenersController()->addListenerWithSyncArray(KeyPath{"Key", "z"});
  bin->tocController()->loadSnapshot(
      {{"addPageButton", QVariantMap{{"syncArray", QStringList{"Key", "p"}}}}});
  QVariantMap snap = bin->createSnapshot();
  for (const char* key : {"superSnap", "gridView", "autoClosePagesButton",
                          "triggerListenersController", "layerController", "pageTabsView",
                          "viewsController", "tocController", "pageSettingsDict", "currentPageId"})
    EXPECT_TRUE(snap.contains(key)) << key;
  EXPECT_EQ(snap.value("autoClosePagesButton"), 1);

  // The second bin shares the pages, so the ids in the snapshot still name them.
  MediaBin* other = makeBin();
  other->loadSnapshot(snap);
  EXPECT_EQ(other->currentPageId(), pageId(1));
  EXPECT_EQ(other->visiblePageIds(), std::vector<long>{pageId(1)});
  EXPECT_TRUE(other->autoClosePagesButton()->isChecked());
  EXPECT_EQ(other->triggerListenersController()->count(), 1);
  // Two equal snapshots could both lack the shortcut, so the next check looks for the shortcut
  // itself.
  EXPECT_EQ(other->tocController()->createSnapshot(), bin->tocController()->createSnapshot());
  EXPECT_EQ(other->tocController()
                ->createSnapshot()
                .value("addPageButton")
                .toMap()
                .value("syncArray")
                .toStringList(),
            (QStringList{"Key", "p"}));
  // The hidden page gets no tab. The one left is page 1's, and its value of 1 marks the current
  // page.
  ASSERT_EQ(other->pageTabsView()->pageTabsArray().size(), 1u);
  EXPECT_EQ(other->pageTabsView()->pageTabsArray()[0]->pageId(), pageId(1));
  EXPECT_EQ(other->pageTabsView()->pageTabsArray()[0]->intValue(), 1);
}

TEST_F(MediaBinTest, TheOlderLayoutGoesComponentByComponent) {
  media.pages->addBlankPage();
  MediaBin* bin = makeBin();
  // Made after the bin, so the post from its waking is not counted.
  NotificationCounter posts(MediaBinNotifications::MBVisiblePagesChanged);
  // With a componentArray present the bin goes by that list and ignores pageSettingsDict, so page
  // 1 stays visible despite its false. Each entry is known by its componentName: "trigger zone"
  // fills the listeners and the transpose, "current folder" gives the page. The last entry has a
  // name and no values, and the load must get past it.
  const QVariantMap old{
      {"pageSettingsDict", QVariantMap{{QStringLiteral("PageVisible-%1").arg(pageId(1)), false}}},
      {"componentArray",
       QVariantList{
           QVariantMap{{"componentName", "trigger zone"},
                       {"transpose", 3},
                       {"triggerCells", QVariantList{QVariantMap{
                                            {"QKMBTriggerCell-syncGen", "MIDI"},
                                            {"QKMBTriggerCell-syncSpec", "note [60] ch. 1"}}}}},
           QVariantMap{{"componentName", "current folder"},
                       {"currentlyDisplayedFileID", qint64(pageId(1))}},
           QVariantMap{{"componentName", "split view setup"}}}}};
  bin->loadSnapshot(old);
  EXPECT_EQ(bin->currentPageId(), pageId(1));
  EXPECT_TRUE(bin->pageVisible(pageId(1)));  // the other keys are not read
  EXPECT_EQ(bin->triggerListenersController()->count(), 1);
  EXPECT_EQ(bin->triggerListenersController()->transpose(), 3);
  ASSERT_EQ(posts.count(), 1);
  EXPECT_EQ(posts.notes()[0].userInfo.value("PageId").toLongLong(), pageId(1));
}

TEST_F(MediaBinTest, ACollapsedQueuePaneShowsTheNextLayerPopUp) {
  MediaBin* bin = makeBin();
  bin->window()->show();
  MBViewsController* views = bin->viewsController();
  const auto& o = views->outlets();
  EXPECT_FALSE(o.nextLayerLabel->isVisibleTo(o.window));
  // The next-layer pop-up shows only while the queue pane is collapsed. The controller is told
  // through didAdjustSubviews, so the test calls it after each change of the pane.
  o.layerSubview->collapse();
  views->didAdjustSubviews(o.topBottomSplitView);
  EXPECT_TRUE(o.nextLayerLabel->isVisibleTo(o.window));
  EXPECT_TRUE(o.nextLayerPopUpButton->isVisibleTo(o.window));
  o.layerSubview->expand();
  views->didAdjustSubviews(o.topBottomSplitView);
  EXPECT_FALSE(o.nextLayerPopUpButton->isVisibleTo(o.window));
}

TEST_F(MediaBinTest, ARestoreClosesTheOptionsSheetAndStopsLearning) {
  MediaBin* bin = makeBin();
  bin->window()->show();
  MBViewsController* views = bin->viewsController();
  views->openOptionsPanelButtonUsed();
  EXPECT_TRUE(views->optionsPanelOpen());
  bin->triggerListenersController()->continuousDetectButtonUsed(1);
  NotificationCenter::defaultCenter().post(AppNotifications::PMRestoreStart, nullptr);
  MainThread::processUntil([&] { return !views->optionsPanelOpen(); }, 1.0);
  EXPECT_FALSE(views->optionsPanelOpen());
  EXPECT_FALSE(bin->triggerListenersController()->continuousDetectSetup());
  // The button has a state of its own, which must go back to 0 together with the detection.
  EXPECT_EQ(views->outlets().continuousDetectButton->intValue(), 0);
}

TEST_F(MediaBinTest, AClickOnACellAndALearntKeyPlayIt) {
  auto page = media.pages->pages().front();
  page->setName("Loops");
  fillPage(*page, "abc_d");
  for (const auto& cell : page->contents())
    if (cell) cell->initNonQTFile();
  MediaBin* bin = makeBin();
  bin->window()->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(bin->window()));
  // The first listener, on q, addresses cell 0 and the second, on w, cell 1. Pressing w must
  // therefore load the second cell's file, which shows that the position decides and not just any
  // key.
  bin->triggerListenersController()->addListenerWithSyncArray(KeyPath{"Key", "q"});
  bin->triggerListenersController()->addListenerWithSyncArray(KeyPath{"Key", "w"});
  MainThread::processUntil([] { return false; }, 0.1);
  const QImage picture = bin->window()->grab().toImage();
  EXPECT_FALSE(saveScreenshot(picture, "media-bin").isEmpty());
  QKeyEvent press(QEvent::KeyPress, Qt::Key_W, Qt::NoModifier, "w");
  dsc.inputNaming().keyDown(&press);
  PagesQueueHost* layers = queueHosts.back();
  // The load may come after keyDown has returned, so the test runs events until it is recorded,
  // for 3 seconds at the longest.
  MainThread::processUntil([&] { return !layers->loadsSoFar().empty(); }, 3.0);
  ASSERT_EQ(layers->loadsSoFar().size(), 1u);
  EXPECT_EQ(layers->loadsSoFar()[0].fileId, page->contents()[1]->uniqueFileId());
  EXPECT_TRUE(layers->loadsSoFar()[0].onMain);
}

// Command-clicked layer tabs and synced previews choose among the bins whose
// queue holds the layer (active), and make it next there.
TEST_F(MediaBinTest, BinsHoldingALayerAreItsCandidates) {
  MediaBin* first = makeBin();
  MediaBin* second = makeBin();
  ASSERT_TRUE(first && second);
  // The windows get different places because the test tells a candidate by the frame of its
  // window.
  first->window()->setGeometry(10, 10, 300, 200);
  second->window()->setGeometry(600, 400, 300, 200);
  // The layer stays in the first bin's list but is inactive, which is enough to rule that bin out.
  for (const auto& item : first->layerController()->items())
    if (item->layerName() == "Bottom") item->setActive(false);

  const auto bottom = MediaBinCandidates::holding(manager->pluginArray(), "Bottom");
  ASSERT_EQ(bottom.size(), 1u);
  EXPECT_EQ(bottom[0].frame, QRectF(second->window()->geometry()));
  bottom[0].take(nullptr);
  EXPECT_EQ(second->layerController()->currentLayer(), "Bottom");

  EXPECT_EQ(MediaBinCandidates::holding(manager->pluginArray(), "Top").size(), 2u);
  EXPECT_TRUE(MediaBinCandidates::holding(manager->pluginArray(), "Nowhere").empty());
}

// The recording indicator shows while the capture records; a click on it
// stops the recording through the application.
TEST_F(MediaBinTest, TheRecordingIndicatorStopsTheRecording) {
  MediaBin* bin = makeBin();
  ASSERT_NE(bin, nullptr);
  bin->window()->show();
  // The handler checks the state itself: called while nothing records, it must not reach the
  // host's stop function.
  bin->viewsController()->recordIndicatorButtonUsed();
  EXPECT_EQ(recordingStops, 0) << "hidden while nothing records";
  NotificationCenter::defaultCenter().post(
      QString::fromLatin1(CompositorNotifications::SGStartRecording), nullptr);
  MainThread::processUntil([] { return false; }, 0.05);
  bin->viewsController()->recordIndicatorButtonUsed();
  EXPECT_EQ(recordingStops, 1);
}

// A press on the bin's resize corner reaches the palette through the panes
// over it, as the window system delivers it; a drag up and left makes the
// window smaller than its first frame, down to the bin's minimum.
TEST_F(MediaBinTest, TheWindowShrinksFromItsResizeCornerToItsMinimum) {
  MediaBin* bin = makeBin();
  ASSERT_NE(bin, nullptr);
  QKWindow* window = bin->window();
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  const QSize first = window->size();
  const QPoint topLeft = window->geometry().topLeft();
  dragResizeCorner(window, QPoint(-20, -20));
  EXPECT_EQ(window->size(), first - QSize(20, 20));
  // Far more than the window's own size, so only the minimum can stop the shrinking.
  dragResizeCorner(window, QPoint(-2000, -2000));
  EXPECT_EQ(QSizeF(window->size()), MediaBin::kMinimumSize);
  EXPECT_EQ(window->geometry().topLeft(), topLeft) << "the top edge stays";
  EXPECT_FALSE(saveScreenshot(window->grab().toImage(), "media-bin-smallest").isEmpty());
}

TEST_F(MediaBinTest, DeletionGoesThroughTheParts) {
  MediaBin* bin = makeBin();
  // Detection is left on, so the bin is deleted while one of its parts is still learning.
  bin->triggerListenersController()->continuousDetectButtonUsed(1);
  manager->deleteAllPlugins();
  // Work still queued at the deletion gets its turn here, where a call to a deleted part could
  // show itself.
  MainThread::processUntil([] { return false; }, 0.05);
  EXPECT_TRUE(manager->pluginArray().empty());
}

}  // namespace
