// ZAPH with a fresh set of defaults and a manual clock for the preset
// manager's delays; Open is File New, then the load 2.0 s later.
#pragma once

#include "app/compositor/Compositor.h"
#include "app/mediabin/MBFileGridView.h"
#include "app/mediabin/MBGridGeometry.h"
#include "app/mediabin/MediaBin.h"
#include "app/plugins/manager/QKPluginManager.h"
#include "app/shell/AppController.h"
#include "app/shell/PresetManager.h"
#include "framework/media/QKFile.h"
#include "framework/media/QKPage.h"
#include "framework/media/QKPageController.h"
#include "framework/media/QKFileLoader.h"
#include "framework/toolkit/QKWindow.h"
#include "platform/foundation/Alert.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/GeneratedSet.h"
#include "tests/support/ManualDelayedCalls.h"
#include "tests/support/RecordedAlerts.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPushButton>
#include <QTest>

#include <memory>

class ProjectOpening : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TestEnvironment::hasDisplay()) GTEST_SKIP() << "the controller's render thread needs GL";
    root = TestEnvironment::makeTempDir(QStringLiteral("opening"));
    UserDefaults::standard().resetForTesting();
    UserDefaults::standard().setFilePath(root + QStringLiteral("/defaults.plist"));
    Alert::clearRecorded();
    controller = std::make_unique<AppController>();
    presets = controller->presetManager();
    presets->setDelayedCalls(&clock);
  }
  void TearDown() override {
    if (controller) controller->applicationWillTerminate();
    controller.reset();
  }
  // A quit, then ZAPH starts again and reads its folders.
  void restart() {
    controller->applicationWillTerminate();
    controller.reset();
    controller = std::make_unique<AppController>();
    presets = controller->presetManager();
    presets->setDelayedCalls(&clock);
  }
  bool open(const QString& project, double timeoutSeconds = 30) {
    presets->loadDidEnd(true, project);
    if (!readIn()) return false;
    // "Save changes to …?" compares the set once a recall waiting for a
    // frame has landed: the open is put on the clock only after that.
    if (!MainThread::processUntil([&] { return !presets->setQuestionWaiting(); }, timeoutSeconds))
      return false;
    clock.advance(2.0);
    return MainThread::processUntil(
        [&] { return !controller->fileLoaderObject()->loading() && !presets->loadingProject(); },
        timeoutSeconds);
  }

  // A set of `clips` small clips (one movie written once) over `pages`.
  static GeneratedSetSpec smallClipSet(int clips, int pages) {
    GeneratedSetSpec spec;
    spec.clips = clips;
    spec.pages = pages;
    spec.layers = 1;
    spec.distinctClips = 1;
    spec.clip.width = 160;
    spec.clip.height = 90;
    spec.clip.frames = 10;
    return spec;
  }
  // The set written into the folder `name` under the test's root.
  QString writeSet(const QString& name, const GeneratedSetSpec& spec) {
    const QString folder = root + QLatin1Char('/') + name;
    QDir().mkpath(folder);
    QString error;
    const QString project = GeneratedSet::write(*controller, folder, spec, &error);
    EXPECT_FALSE(project.isEmpty()) << error.toStdString();
    return project;
  }
  void menu(const char* name) { controller->menuItem(QString::fromLatin1(name))->trigger(); }
  // File ▸ Open, and its panel's Open button on `path`; then, unless told
  // not to, the file read.
  void openFromTheFileMenu(const QString& path, bool waitForTheRead = true) {
    menu("fileMenuOpen");
    QFileDialog* panel = presets->openPanel();
    ASSERT_NE(panel, nullptr);
    panel->selectFile(path);
    auto* buttons = panel->findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    buttons->button(QDialogButtonBox::Open)->click();
    if (waitForTheRead) {
      ASSERT_TRUE(readIn());
    }
  }
  // The open's file, read on a worker, has come back to the main thread.
  bool readIn() {
    return MainThread::processUntil([&] { return !presets->readingProject(); }, 30);
  }
  // File ▸ Update Preset and Save Project, then File ▸ Open of `path` and
  // its loads, with no alert either way.
  void saveThenOpenFromTheFileMenu(const QString& path) {
    Alert::clearRecorded();
    menu("fileMenuSave");
    EXPECT_TRUE(Alert::recorded().empty()) << recordedAlerts();
    ASSERT_NO_FATAL_FAILURE(openFromTheFileMenu(path));
    ASSERT_NO_FATAL_FAILURE(settleLoads(4));
    EXPECT_TRUE(Alert::recorded().empty()) << recordedAlerts();
  }
  // Time enough for `passes` delayed opens and recalls, then the loads. A
  // recall that came due while a frame was under way waits for it: it is
  // waited out too, or it would replace the plug-ins a test makes next.
  void settleLoads(int passes) {
    for (int i = 0; i < passes; ++i) {
      clock.advance(1.0);
      ASSERT_TRUE(MainThread::processUntil(
          [&] {
            return !controller->fileLoaderObject()->loading() && !presets->loadingProject() &&
                   !controller->compositorObject()->hasWorkWaitingForAFrame();
          },
          30));
    }
  }
  // A new media bin's window, shown.
  MediaBin* showAMediaBin() {
    auto* bin = dynamic_cast<MediaBin*>(
        controller->pluginManager()->instantiatePluginType(MediaBin::kTypeName));
    EXPECT_NE(bin, nullptr);
    if (!bin) return nullptr;
    bin->window()->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(bin->window()));
    return bin;
  }

  // Drops `urls` on cell `cell` of the bin's first page, as another program
  // does: a drag enters the grid there and drops.
  static void dropOnTheBin(MediaBin* bin, const QList<QUrl>& urls, int cell = 1) {
    MBFileGridView* grid = bin->gridView();
    const auto blocks = MBGridGeometry::layout(grid->pages(), grid->width(), grid->height(),
                                               grid->numberOfColumns(), bin->listenerCount());
    ASSERT_FALSE(blocks.empty());
    const QRectF model =
        MBGridGeometry::cellRect(blocks[0], cell, grid->width(), grid->numberOfColumns());
    dropUrlsOn(grid, MBGridGeometry::toWidget(model, grid->height()).center(), urls);
  }
  // A drag of `urls` from another program entering `widget` at `at` and
  // dropping there.
  static void dropUrlsOn(QWidget* widget, const QPointF& at, const QList<QUrl>& urls) {
    QMimeData mime;
    mime.setUrls(urls);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton,
                          Qt::NoModifier);
    QApplication::sendEvent(widget, &enter);
    QDragMoveEvent move(at.toPoint(), Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton,
                        Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
    QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &drop);
  }

  QStringList clipsInTheBin() const {
    QStringList clips;
    for (const auto& page : controller->pageController()->pages())
      for (const auto& file : page->contents())
        if (file) clips << file->fullPath();
    return clips;
  }

  QString root;
  ManualDelayedCalls clock;  // outlives the preset manager, which cancels its calls on it
  std::unique_ptr<AppController> controller;
  PresetManager* presets = nullptr;
};
