// Opens and File New asked for in a row from ZAPH's File menu, as a
// performer who picked the wrong set asks: the last request wins, and an
// open overtaken while it waits for its delay is dropped whole (none of its
// clips, presets or save path is mixed into the set that follows), as are
// the clips of a set still loading, the recording the set was making and
// an Import Media panel asked for in it.
#include "app/capture/QKSGController.h"
#include "app/capture/QKSeqGrabber.h"
#include "app/mediabin/MBLayerController.h"
#include "app/mediabin/MBLayerTableView.h"
#include "app/mediabin/MBTriggerListenersController.h"
#include "app/mediabin/MediaBin.h"
#include "app/plugins/manager/QKPluginManager.h"
#include "app/shell/AppController.h"
#include "app/shell/PresetManager.h"
#include "framework/controls/QKBMSMCoordinator.h"
#include "framework/controls/QKButton.h"
#include "framework/controls/QKButtonInspector.h"
#include "framework/controls/QKButtonManager.h"
#include "framework/media/QKFile.h"
#include "framework/media/QKFileLoader.h"
#include "framework/media/QKFlashThumbnailGenerator.h"
#include "framework/media/QKPage.h"
#include "framework/media/QKPageController.h"
#include "framework/toolkit/QKPaletteWindow.h"
#include "framework/toolkit/QKWindowContentView.h"
#include "platform/capture/CaptureInput.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/app/shell/ImportPanel.h"
#include "tests/app/shell/ProjectOpening.h"
#include "tests/support/CaptureTestSupport.h"
#include "tests/support/GeneratedSet.h"
#include "tests/support/HeldWorkers.h"
#include "tests/support/TestClip.h"
#include "tests/framework/web/WebTestSupport.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <QtTest/QTest>

#include <functional>

class OpenRequests : public ProjectOpening {
 protected:
  QString writeSet(const QString& name) {
    return ProjectOpening::writeSet(name, smallClipSet(2, 1));
  }
  void fileNew() { controller->menuItem(QStringLiteral("fileMenuNew"))->trigger(); }
  void settle() { settleLoads(8); }
  // The project at `path` with `id` for its first page's, or for the first
  // file's of that page.
  enum class Carrier { FirstPage, FirstFile };
  static void giveTheId(const QString& path, Carrier carrier, long id) {
    const PropertyList::Result read = PropertyList::read(path);
    ASSERT_TRUE(read.ok()) << read.error.toStdString();
    QVariantMap project = read.value.toMap();
    QVariantMap setup = project.value(QStringLiteral("pageControllerSetup")).toMap();
    QVariantList pages = setup.value(QStringLiteral("pages")).toList();
    ASSERT_FALSE(pages.isEmpty());
    QVariantMap first = pages.front().toMap();
    if (carrier == Carrier::FirstPage) {
      first.insert(QKPage::kUniqueIdKey, qint64(id));
    } else {
      QVariantList cells = first.value(QKPage::kContentsKey).toList();
      ASSERT_FALSE(cells.isEmpty());
      QVariantMap cell = cells.front().toMap();
      cell.insert(QKFile::kUniqueIdKey, qint64(id));
      cells.front() = cell;
      first.insert(QKPage::kContentsKey, cells);
    }
    pages.front() = first;
    setup.insert(QStringLiteral("pages"), pages);
    project.insert(QStringLiteral("pageControllerSetup"), setup);
    ASSERT_EQ(PropertyList::write(project, path), QString());
  }
  // The set's media bin, on screen; one made from the Plugin Manager when
  // the set has none.
  MediaBin* shownMediaBin() {
    MediaBin* bin = nullptr;
    for (QKPlugin* plugin : controller->pluginManager()->pluginArray())
      if (!bin) bin = dynamic_cast<MediaBin*>(plugin);
    if (!bin)
      bin = dynamic_cast<MediaBin*>(
          controller->pluginManager()->instantiatePluginType(MediaBin::kTypeName));
    if (!bin) return nullptr;
    bin->window()->show();
    return QTest::qWaitForWindowExposed(bin->window()) ? bin : nullptr;
  }
  // File ▸ Import Media…, its panel, once it shows.
  QPointer<QFileDialog> importMediaPanel() {
    menu("fileMenuImportMedia");
    return shownImportMediaPanel();
  }
  // The panel's Open on `path`.
  static void importWith(QFileDialog* panel, const QString& path) {
    panel->setDirectory(QFileInfo(path).absolutePath());
    panel->selectFile(QFileInfo(path).fileName());
    MainThread::processUntil([] { return false; }, 0.1);
    static_cast<QDialog*>(panel)->accept();
  }
};

TEST_F(OpenRequests, TheLastRequestWinsAndAnEarlierOpenIsDroppedWhole) {
  const QString a = writeSet(QStringLiteral("A"));
  const QString b = writeSet(QStringLiteral("B"));
  ASSERT_FALSE(a.isEmpty());
  ASSERT_FALSE(b.isEmpty());
  const QStringList clipsOfA =
      GeneratedSet::clipPaths(QFileInfo(a).absolutePath(), smallClipSet(2, 1));

  struct Case {
    const char* name;
    std::function<void()> requests;
    QStringList clips;
    QString savePath;
    int presets;
  };
  const std::vector<Case> cases = {
      {"Open B, Open A half a second later",
       [&] {
         openFromTheFileMenu(b);
         clock.advance(0.5);
         openFromTheFileMenu(a);
       },
       clipsOfA, a, 1},
      {"Open B, File New a second later",
       [&] {
         openFromTheFileMenu(b);
         clock.advance(1.0);
         fileNew();
       },
       {},
       QString(),
       0},
      {"Open B, let it land, Open A while B's clips load",
       [&] {
         openFromTheFileMenu(b);
         clock.advance(2.0);
         openFromTheFileMenu(a);
       },
       clipsOfA, a, 1},
      {"Open B, let it land, File New while B's clips load",
       [&] {
         openFromTheFileMenu(b);
         clock.advance(2.0);
         fileNew();
       },
       {},
       QString(),
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fileNew();
    ASSERT_NO_FATAL_FAILURE(settle());
    ASSERT_TRUE(clipsInTheBin().isEmpty());
    c.requests();
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(clipsInTheBin(), c.clips);
    EXPECT_EQ(presets->savePath(), c.savePath);
    EXPECT_EQ(presets->arrangedPresets().size(), c.presets);
  }
}

// File ▸ Open reads and parses the file on a worker (a set of ten thousand
// clips is tens of megabytes): while it is read, here with every worker
// held, the main loop keeps turning (a timer on the main thread fires) and
// the running set is untouched. Once the file is in, a set replaces the
// running one; a broken file is reported and the running set stays.
TEST_F(OpenRequests, TheMainLoopTurnsWhileAnOpenReadsItsFile) {
  const QString a = writeSet(QStringLiteral("A"));
  const QString b = writeSet(QStringLiteral("B"));
  ASSERT_FALSE(a.isEmpty());
  ASSERT_FALSE(b.isEmpty());
  const QString broken = root + QStringLiteral("/Broken.zaph");
  {
    QFile file(broken);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>presets</key>");
  }
  const QStringList clipsOfB =
      GeneratedSet::clipPaths(QFileInfo(b).absolutePath(), smallClipSet(2, 1));

  struct Case {
    const char* name;
    QString path;
    bool replaces;
  };
  const std::vector<Case> cases = {{"a set", b, true}, {"a broken file", broken, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(openFromTheFileMenu(a));
    ASSERT_NO_FATAL_FAILURE(settle());
    const QStringList clipsOfA = clipsInTheBin();
    ASSERT_FALSE(clipsOfA.isEmpty());
    Alert::clearRecorded();
    {
      HeldWorkers held;
      ASSERT_NO_FATAL_FAILURE(openFromTheFileMenu(c.path, false));
      bool fired = false;
      QTimer::singleShot(0, [&] { fired = true; });
      ASSERT_TRUE(MainThread::processUntil([&] { return fired; }, 10));
      EXPECT_TRUE(presets->readingProject());
      EXPECT_EQ(clipsInTheBin(), clipsOfA) << "the running set plays on while the file is read";
      EXPECT_EQ(presets->savePath(), a);
      EXPECT_EQ(presets->arrangedPresets().size(), 1);
      EXPECT_TRUE(Alert::recorded().empty());
    }
    ASSERT_TRUE(readIn());
    ASSERT_NO_FATAL_FAILURE(settle());
    const auto alerts = Alert::recorded();
    if (c.replaces) {
      EXPECT_TRUE(alerts.empty());
      EXPECT_EQ(clipsInTheBin(), clipsOfB);
      EXPECT_EQ(presets->savePath(), b);
      continue;
    }
    ASSERT_EQ(alerts.size(), 1u);
    EXPECT_EQ(alerts[0].title, QStringLiteral("The project could not be read"));
    EXPECT_EQ(clipsInTheBin(), clipsOfA) << "the running set stays";
    EXPECT_EQ(presets->savePath(), a);
    EXPECT_EQ(presets->arrangedPresets().size(), 1);
  }
}

// The set records a live input when the next one is asked for, on a busy
// machine (every worker held, so the finished recording is still being
// opened when the next set's pages come): the recording stays on disk, and
// no cell of it comes into the set that follows.
TEST_F(OpenRequests, ARecordingOfTheSetGoesWithItAndNotIntoTheNextSet) {
  const QString recordings = root + QStringLiteral("/recordings");
  UserDefaults::standard().setValue(QStringLiteral("UserVideoCaptureDirectoryPath"), recordings);
  const QString a = writeSet(QStringLiteral("A"));
  const QString b = writeSet(QStringLiteral("B"));
  ASSERT_FALSE(a.isEmpty());
  ASSERT_FALSE(b.isEmpty());
  QKSGController& capture = *controller->SGController();
  capture.setDeviceChooser([] { return CaptureTestSupport::countingPattern(64, 48, 25); });
  capture.window()->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(capture.window()));
  QPushButton* add = nullptr;
  for (QPushButton* button : capture.window()->findChildren<QPushButton*>())
    if (button->text() == QLatin1String("+")) add = button;
  ASSERT_NE(add, nullptr);
  QKButton* record = capture.recordToggleButton();
  const auto click = [](QWidget* widget) {
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    MainThread::processUntil([] { return false; }, 0.05);
  };

  struct Case {
    const char* name;
    std::function<void()> request;
    QStringList clips;
    bool readsAFile;
  };
  const std::vector<Case> cases = {
      {"File ▸ Open", [&] { openFromTheFileMenu(b, false); },
       GeneratedSet::clipPaths(QFileInfo(b).absolutePath(), smallClipSet(2, 1)), true},
      {"File ▸ New", [&] { fileNew(); }, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QDir(recordings).removeRecursively();
    openFromTheFileMenu(a);
    ASSERT_NO_FATAL_FAILURE(settle());
    click(add);
    ASSERT_EQ(capture.inputs().size(), 1u);
    const std::shared_ptr<QKSeqGrabber> input = capture.inputs().front();
    click(record);
    ASSERT_TRUE(capture.recording());
    const uint64_t before = input->captureInput()->framesDecoded();
    ASSERT_TRUE(MainThread::processUntil(
        [&] { return input->captureInput()->framesDecoded() >= before + 10; }, 10.0));
    {
      // The recording changed the set: the performer lets it go.
      Alert::scriptAnswers({QStringLiteral("Don't Save")});
      // An open's file, read on a worker, is taken up ahead of the holds;
      // the set goes once it is in.
      if (c.readsAFile) c.request();
      HeldWorkers held;
      if (!c.readsAFile) c.request();
      ASSERT_TRUE(readIn());
      Alert::clearScriptedAnswers();
      MainThread::processUntil([] { return false; }, 0.3);
      clock.advance(2.0);
      MainThread::processUntil([] { return false; }, 0.3);
    }
    ASSERT_NO_FATAL_FAILURE(settle());
    EXPECT_EQ(clipsInTheBin().join(QLatin1Char('\n')).toStdString(),
              c.clips.join(QLatin1Char('\n')).toStdString());
    EXPECT_EQ(QDir(recordings).entryList(QDir::Files).size(), 1) << "the recording is on disk";
    click(record);
    ASSERT_FALSE(capture.recording());
  }
}

// File ▸ Import Media… asked for in one set, its panel left open as the
// performer opens the next: the two sets were made apart, so a page of the
// second carries the ID of the page the import was meant for, as pages of
// sets made in separate runs do. The panel goes with its set; had it stayed,
// its file would have gone into the second set's page at the place chosen in
// the first, between that set's clips, moving every cell after it.
TEST_F(OpenRequests, AnImportMediaPanelLeftOpenGoesWithItsSet) {
  const QString a = writeSet(QStringLiteral("A"));
  const GeneratedSetSpec specOfB = smallClipSet(4, 1);
  const QString b = ProjectOpening::writeSet(QStringLiteral("B"), specOfB);
  ASSERT_FALSE(a.isEmpty());
  ASSERT_FALSE(b.isEmpty());
  ASSERT_NO_FATAL_FAILURE(openFromTheFileMenu(a));
  ASSERT_NO_FATAL_FAILURE(settle());
  const long pageOfA = controller->pageController()->pages().front()->uniqueFileId();
  ASSERT_NO_FATAL_FAILURE(giveTheId(b, Carrier::FirstPage, pageOfA));
  const QString imported = root + QStringLiteral("/imported.mov");
  ASSERT_EQ(TestClip::write(imported, smallClipSet(1, 1).clip), QString());

  const QPointer<QFileDialog> panel = importMediaPanel();
  ASSERT_FALSE(panel.isNull());
  ASSERT_NO_FATAL_FAILURE(openFromTheFileMenu(b));
  ASSERT_NO_FATAL_FAILURE(settle());
  ASSERT_EQ(presets->savePath(), b);
  ASSERT_EQ(controller->pageController()->pages().front()->uniqueFileId(), pageOfA);

  const bool stillOpen = panel && panel->isVisible();
  EXPECT_FALSE(stillOpen) << "the Import Media panel asked for the first set still shows";
  if (stillOpen) {
    // What the performer does with it: the file chosen, Open.
    importWith(panel, imported);
    ASSERT_NO_FATAL_FAILURE(settle());
  }
  EXPECT_EQ(clipsInTheBin().join(QLatin1Char('\n')).toStdString(),
            GeneratedSet::clipPaths(QFileInfo(b).absolutePath(), specOfB)
                .join(QLatin1Char('\n'))
                .toStdString());
}

// A web page imported into one set is still being drawn for its poster
// (once loaded it opens its document again and never closes it, so it is
// taken only when the wait for its drawing runs out) as the performer opens
// the next set, whose first clip carries the page's ID, as files of sets
// made in separate runs do. The drawing goes with its set: the clip keeps
// its own poster rather than take the first set's page.
TEST_F(OpenRequests, APageBeingDrawnForItsPosterGoesWithItsSet) {
  const QUrl page = webtest::writePage(webtest::pageFilledWith(
      "red",
      "addEventListener('load', () => setTimeout(() => {"
      " document.open();"
      " document.write('<body style=\"margin:0;height:100vh;background:red\">'); }))"));
  const QString a = writeSet(QStringLiteral("A"));
  const QString b = writeSet(QStringLiteral("B"));
  ASSERT_FALSE(a.isEmpty());
  ASSERT_FALSE(b.isEmpty());
  ASSERT_NO_FATAL_FAILURE(openFromTheFileMenu(a));
  ASSERT_NO_FATAL_FAILURE(settle());
  const QPointer<QFileDialog> panel = importMediaPanel();
  ASSERT_FALSE(panel.isNull());
  importWith(panel, page.toLocalFile());
  QKFlashThumbnailGenerator& posters = *controller->thumbnailGenerator();
  std::shared_ptr<QKFile> web;
  ASSERT_TRUE(MainThread::processUntil(
      [&] {
        for (const auto& cell : controller->pageController()->pages().front()->contents())
          if (cell && cell->qkFileType() == QKFile::kWebKind) web = cell;
        return web && !posters.queue().empty() && posters.renderer().isLoading();
      },
      webtest::kPageSeconds))
      << "the page is not being drawn";
  ASSERT_NO_FATAL_FAILURE(giveTheId(b, Carrier::FirstFile, web->uniqueFileId()));
  web.reset();

  ASSERT_NO_FATAL_FAILURE(openFromTheFileMenu(b));
  ASSERT_NO_FATAL_FAILURE(settle());
  const std::shared_ptr<QKFile> clip =
      controller->pageController()->pages().front()->contents().front();
  ASSERT_NE(clip, nullptr);
  ASSERT_EQ(clip->fullPath(),
            GeneratedSet::clipPaths(QFileInfo(b).absolutePath(), smallClipSet(2, 1)).front());
  ASSERT_TRUE(
      MainThread::processUntil([&] { return posters.queue().empty(); },
                               QKFlashThumbnailGenerator::kLoadTimeout + webtest::kPageSeconds));
  MainThread::processUntil([] { return false; }, 0.5);
  EXPECT_LT(webtest::shareOf(clip->posterImage(), Qt::red), 0.5)
      << "the clip of the second set shows the first set's page";
}

// The performer maps MIDI with the Slider/Button Inspector's Learn on and
// clicks a media bin's layer list, which the inspector's selection then
// holds; the next set opens and the bin goes with the first set. The list
// leaves the selection as it goes: the next click that deselects (in the
// next set's bin) finds only what lives (a build with AddressSanitizer
// stopped there at the freed list).
TEST_F(OpenRequests, ALayerListSelectedForLearningLeavesTheSelectionWithItsBin) {
  const QString a = writeSet(QStringLiteral("A"));
  const QString b = writeSet(QStringLiteral("B"));
  ASSERT_FALSE(a.isEmpty());
  ASSERT_FALSE(b.isEmpty());
  const auto click = [](QWidget* widget) {
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    MainThread::processUntil([] { return false; }, 0.05);
  };
  ASSERT_NO_FATAL_FAILURE(openFromTheFileMenu(a));
  ASSERT_NO_FATAL_FAILURE(settle());
  MediaBin* bin = shownMediaBin();
  ASSERT_NE(bin, nullptr);
  QKPaletteWindow* inspector = controller->inspectorCoordinator()->window();
  if (!inspector->isVisible()) inspector->selectedInWindowMenu();
  inspector->contentView()->expand();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(inspector));
  QKButton* learn = controller->inspectorCoordinator()->buttonInspector()->hardwareLearnButton();
  click(learn);
  ASSERT_TRUE(controller->buttonManager()->hardwareLearnMode());
  auto* list = bin->window()->findChild<MBLayerTableView*>();
  ASSERT_NE(list, nullptr);
  click(list->viewport());
  ASSERT_TRUE(bin->layerController()->selected());

  ASSERT_NO_FATAL_FAILURE(openFromTheFileMenu(b));
  ASSERT_NO_FATAL_FAILURE(settle());
  MediaBin* next = shownMediaBin();
  ASSERT_NE(next, nullptr);
  // The open ends the learning: Learn again, then the next set's bin.
  if (!controller->buttonManager()->hardwareLearnMode()) click(learn);
  ASSERT_TRUE(controller->buttonManager()->hardwareLearnMode());
  click(next->gridView());
  EXPECT_TRUE(next->triggerListenersController()->selected());
  EXPECT_FALSE(next->layerController()->selected());
}
