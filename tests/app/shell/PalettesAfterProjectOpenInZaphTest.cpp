// After a project with clips opens in the running program, the Media
// Inspector and the Live Input Manager show on screen what they draw: their
// title bars, labels, lists and buttons, not empty boxes waiting for a
// touch. Whether they were collapsed by File ▸ New, already open, or covered
// by another window while the project loaded and uncovered after.
#include "app/capture/QKSGController.h"
#include "app/inspector/MediaInspector.h"
#include "app/shell/AppController.h"
#include "app/shell/PresetManager.h"
#include "framework/media/QKFileLoader.h"
#include "framework/toolkit/QKPaletteWindow.h"
#include "framework/toolkit/QKWindowContentView.h"
#include "tests/app/shell/ProjectOpening.h"
#include "platform/foundation/Alert.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/ManualDelayedCalls.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestClip.h"
#include "tests/support/TestEnvironment.h"

#include <QFileInfo>
#include <QScreen>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

QImage onScreen(QWidget* window) {
  return window->screen()
      ->grabWindow(window->winId())
      .toImage()
      .convertToFormat(QImage::Format_RGB32);
}

// The share of pixels the screen shows as the window draws them itself.
double shareAsDrawn(QWidget* window) {
  const QImage screen = onScreen(window);
  const QImage drawn = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
  if (screen.size() != drawn.size() || screen.isNull()) return 0;
  qint64 same = 0;
  for (int y = 0; y < screen.height(); ++y)
    for (int x = 0; x < screen.width(); ++x) {
      const QColor a = screen.pixelColor(x, y), b = drawn.pixelColor(x, y);
      if (std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
              std::abs(a.blue() - b.blue()) <=
          24)
        ++same;
    }
  return double(same) / (double(screen.width()) * screen.height());
}

int coloursOnScreen(QWidget* window) {
  const QImage screen = onScreen(window);
  QSet<QRgb> colours;
  for (int y = 0; y < screen.height(); ++y)
    for (int x = 0; x < screen.width(); ++x) colours.insert(screen.pixel(x, y));
  return int(colours.size());
}

class PalettesAfterProjectOpen : public ProjectOpening {
 protected:
  void SetUp() override {
    ProjectOpening::SetUp();
    // The starting point's "Recall the first preset once a set has loaded".
    UserDefaults::standard().setValue(QStringLiteral("startingPointTriggerPreset"), 1);
  }

  // As File ▸ Open does once its panel ends on the project.
  bool open(const QString& project) {
    const bool loaded = ProjectOpening::open(project);
    clock.advance(1.01);  // the first preset
    return loaded;
  }

  std::vector<std::pair<QString, QKPaletteWindow*>> palettes() const {
    return {{QStringLiteral("media-inspector"), controller->mediaInspector()->window()},
            {QStringLiteral("live-input-manager"), controller->SGController()->window()}};
  }

  // Shown and open side by side at the screen's top right, where no other
  // window lies.
  void showOpen() {
    const QRectF screen = QKWindow::mainScreenFrame();
    double right = screen.width();
    for (const auto& [name, window] : palettes()) {
      if (!window->isVisible()) window->selectedInWindowMenu();
      QKWindowContentView* view = window->contentView();
      view->expand();
      const QSizeF size = window->frame().size();
      right -= size.width() + 10;
      view->moveWindowToHere(QRectF(QPointF(right, screen.height() - 30 - size.height()), size));
    }
  }

  QString saveProjectWithClips() {
    QString error;
    const QString clip = TestClip::create(TestClipSpec{}, QStringLiteral("clip.mov"), &error);
    EXPECT_FALSE(clip.isEmpty()) << error.toStdString();
    QKFileLoader* loader = controller->fileLoaderObject();
    loader->addTheseFilesToQueue({clip}, nullptr, 0, false);
    EXPECT_TRUE(MainThread::processUntil([&] { return !loader->loading(); }, 30));
    showOpen();
    for (const auto& [name, window] : palettes())
      EXPECT_FALSE(window->contentView()->collapsed()) << name.toStdString();
    const QString project = root + QStringLiteral("/Palettes.zaph");
    presets->setSavePath(project);
    presets->saveButtonUsed();
    EXPECT_TRUE(QFileInfo(project).isFile());
    return project;
  }

  void expectDrawnOnScreen(const QString& situation) {
    for (const auto& [name, window] : palettes()) {
      SCOPED_TRACE(name.toStdString());
      ASSERT_TRUE(window->isVisible());
      ASSERT_FALSE(window->contentView()->collapsed()) << "the project keeps it open";
      ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
      MainThread::processUntil([&] { return shareAsDrawn(window) > 0.98; }, 3.0);
      saveScreenshot(onScreen(window), QStringLiteral("after-open-%1-%2").arg(situation, name));
      EXPECT_GT(shareAsDrawn(window), 0.98) << "the screen shows what the palette draws";
      EXPECT_GT(coloursOnScreen(window), 8) << "more than an empty box";
    }
  }
};

TEST_F(PalettesAfterProjectOpen, TheyDrawTheirContentAfterFileNew) {
  const QString project = saveProjectWithClips();
  presets->newFileMenuUsed();
  ASSERT_TRUE(open(project));
  expectDrawnOnScreen(QStringLiteral("new"));
}

TEST_F(PalettesAfterProjectOpen, TheyDrawTheirContentWhenOpenAlready) {
  const QString project = saveProjectWithClips();
  showOpen();
  ASSERT_TRUE(open(project));
  expectDrawnOnScreen(QStringLiteral("open"));
}

TEST_F(PalettesAfterProjectOpen, TheyDrawTheirContentWhenUncovered) {
  const QString project = saveProjectWithClips();
  presets->newFileMenuUsed();
  QWidget cover(nullptr, Qt::Tool | Qt::FramelessWindowHint);
  const QRectF screen = QKWindow::mainScreenFrame();
  cover.setGeometry(int(screen.width()) - 700, 0, 700, int(screen.height()));
  cover.setAutoFillBackground(true);
  cover.setPalette(QPalette(Qt::magenta));
  cover.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&cover));
  ASSERT_TRUE(open(project));
  cover.raise();
  MainThread::processUntil([] { return false; }, 0.2);
  cover.hide();
  expectDrawnOnScreen(QStringLiteral("uncovered"));
}

}  // namespace
