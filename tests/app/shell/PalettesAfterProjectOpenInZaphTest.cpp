// After a project with clips opens in the running program, the Media
// Inspector and the Live Input Manager show on screen what they draw: their
// title bars, labels, lists and buttons, not empty boxes waiting for a
// touch. Whether they were collapsed by File ▸ New, already open, or covered
// by another window while the project loaded and uncovered after.
#include "app/capture/QKSGController.h"
#include "app/compositor/CompositorWindow.h"
#include "app/compositor/LayerListController.h"
#include "app/compositor/LayerListOutlineView.h"
#include "app/inspector/MediaInspector.h"
#include "app/plugins/clock/MasterClockUIController.h"
#include "app/shell/AppController.h"
#include "app/shell/PresetManager.h"
#include "framework/media/QKFileLoader.h"
#include "framework/toolkit/QKPaletteWindow.h"
#include "framework/toolkit/PaletteGeometry.h"
#include "framework/toolkit/QKWindowContentView.h"
#include "tests/app/shell/ProjectOpening.h"
#include "platform/foundation/Alert.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/ManualDelayedCalls.h"
#include "tests/support/ScreenWindows.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestClip.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/WindowManagerSession.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QRect>
#include <QRegion>
#include <QScreen>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <map>
#include <memory>

namespace {

QImage onScreen(QWidget* window) {
  return window->screen()
      ->grabWindow(window->winId())
      .toImage()
      .convertToFormat(QImage::Format_RGB32);
}

// The share of pixels alike in two pictures of one place (none when they
// differ in size).
double shareAlike(const QImage& screen, const QImage& drawn) {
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

// The share of pixels the screen shows as the window draws them itself.
double shareAsDrawn(QWidget* window) {
  return shareAlike(onScreen(window),
                    window->grab().toImage().convertToFormat(QImage::Format_RGB32));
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
    // A frame under way puts the recall off to a later turn of the main loop.
    MainThread::processUntil(
        [&] { return !controller->compositorObject()->hasWorkWaitingForAFrame(); }, 20);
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

// A column of palettes under the expanded Media Inspector, its last palette
// hanging below the screen's bottom edge, saved and opened again: each
// palette comes back where it was saved, the one off the screen is brought
// onto it, and palettes re-shown from the Window menu do not land on one spot.
class PaletteColumnAfterProjectOpen : public PalettesAfterProjectOpen {
 protected:
  std::vector<std::pair<QString, QKPaletteWindow*>> column() const {
    return {{QStringLiteral("media-inspector"), controller->mediaInspector()->window()},
            {QStringLiteral("clock"), controller->clockPalette()->window()},
            {QStringLiteral("live-input-manager"), controller->SGController()->window()}};
  }

  // Expanded and shown, the tops of the frames at the given heights from the
  // screen's top edge (as a saved set counts them).
  void arrange(const std::vector<std::pair<double, QSizeF>>& places) {
    const double height = QKWindow::mainScreenFrame().height();
    const auto palettes = column();
    for (size_t i = 0; i < palettes.size(); ++i) {
      QKPaletteWindow* window = palettes[i].second;
      if (!window->isVisible()) window->selectedInWindowMenu();
      window->contentView()->expand();
      const auto& [top, size] = places[i];
      window->contentView()->moveWindowToHere(
          QRectF(QPointF(300, height - top - size.height()), size));
    }
    MainThread::processUntil([] { return false; }, 0.1);
  }

  static bool onTheScreen(const QKPaletteWindow* window) {
    return QRectF(window->screen()->geometry()).contains(QRectF(window->geometry()));
  }

  // Saves the set as `name`, empties it and opens the file again.
  void saveEmptyAndOpen(const QString& name) {
    const QString project = root + QLatin1Char('/') + name;
    presets->setSavePath(project);
    presets->saveButtonUsed();
    ASSERT_TRUE(QFileInfo(project).isFile());
    presets->newFileMenuUsed();
    ASSERT_TRUE(open(project));
    MainThread::processUntil([] { return false; }, 0.1);
  }
};

TEST_F(PaletteColumnAfterProjectOpen, PalettesComeBackAtTheirSavedFramesAndOnScreen) {
  const double screenHeight = QKWindow::mainScreenFrame().height();
  arrange({{40, {260, 600}}, {660, {260, 127}}, {screenHeight - 60, {260, 200}}});
  std::map<QString, QRect> saved;
  for (const auto& [name, window] : column()) saved[name] = window->geometry();
  ASSERT_NO_FATAL_FAILURE(saveEmptyAndOpen(QStringLiteral("Column.zaph")));
  for (const auto& [name, window] : column()) {
    SCOPED_TRACE(name.toStdString());
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->contentView()->collapsed());
    EXPECT_TRUE(onTheScreen(window))
        << "at y " << window->geometry().y() << ", " << window->geometry().height() << " high";
    if (name != QLatin1String("live-input-manager")) {
      EXPECT_EQ(window->geometry(), saved[name]) << "where it was saved";
    }
  }
  const QRect brought = controller->SGController()->window()->geometry();
  EXPECT_EQ(brought.x(), saved[QStringLiteral("live-input-manager")].x()) << "moved the least";
  EXPECT_EQ(brought.size(), saved[QStringLiteral("live-input-manager")].size());
}

// The performer laid the Clock over the right half of the Media Inspector's
// title bar: the left half stays in reach, so both come back exactly where
// they were saved rather than the Clock stepping aside.
TEST_F(PaletteColumnAfterProjectOpen, PalettesSavedOverlappingComeBackWhereSaved) {
  arrange({{40, {260, 600}}, {50, {260, 127}}, {700, {260, 200}}});
  const double screenHeight = QKWindow::mainScreenFrame().height();
  controller->clockPalette()->window()->contentView()->moveWindowToHere(
      QRectF(QPointF(430, screenHeight - 50 - 127), QSizeF(260, 127)));
  MainThread::processUntil([] { return false; }, 0.1);
  std::map<QString, QRect> saved;
  for (const auto& [name, window] : column()) saved[name] = window->geometry();
  ASSERT_TRUE(saved[QStringLiteral("clock")].intersects(saved[QStringLiteral("media-inspector")]));
  ASSERT_NO_FATAL_FAILURE(saveEmptyAndOpen(QStringLiteral("Overlapping.zaph")));
  for (const auto& [name, window] : column()) {
    SCOPED_TRACE(name.toStdString());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->geometry(), saved[name]) << "where it was saved";
  }
}

TEST_F(PaletteColumnAfterProjectOpen, PalettesReShownFromTheWindowMenuDoNotShareASpot) {
  const double screenHeight = QKWindow::mainScreenFrame().height();
  arrange({{40, {260, 600}}, {660, {260, 200}}, {880, {260, 200}}});
  // Both left off the screen's bottom, as a smaller screen leaves them.
  const auto palettes = column();
  for (size_t i = 1; i < palettes.size(); ++i) {
    QKPaletteWindow* window = palettes[i].second;
    window->contentView()->moveWindowToHere(QRectF(300, -screenHeight, 260, 200));
    window->selectedInWindowMenu();  // hides it
    ASSERT_FALSE(window->isVisible());
  }
  for (size_t i = 1; i < palettes.size(); ++i) palettes[i].second->selectedInWindowMenu();
  MainThread::processUntil([] { return false; }, 0.1);
  for (size_t i = 1; i < palettes.size(); ++i) {
    SCOPED_TRACE(palettes[i].first.toStdString());
    EXPECT_TRUE(palettes[i].second->isVisible());
    EXPECT_TRUE(onTheScreen(palettes[i].second));
  }
  EXPECT_NE(palettes[1].second->geometry().topLeft(), palettes[2].second->geometry().topLeft())
      << "two palettes on one spot";
}

}  // namespace

namespace {

// The fixed palettes shown in their column (File ▸ New's places), opened
// from their title bars one after the other: each opening pushes the
// palettes hanging below, the column's foot past the screen's bottom edge.
// Saved, File ▸ New, File ▸ Open: every palette comes back on the screen
// where its title bar can be reached, no two on one spot, none under
// another, as X maps them and as the screen shows them.
class PalettesPushedOffTheScreen : public ProjectOpening {
 protected:
  static constexpr const char* kTitles[] = {
      "Preset Manager",    "Slider/Button Inspector", "Behavior Chains", "Layer Manager",
      "Video FX Palette",  "Media Inspector",         "Plugin Manager",  "Clock",
      "Live Input Manager"};

  void SetUp() override {
    ProjectOpening::SetUp();
    if (IsSkipped()) return;
    UserDefaults::standard().setValue(QStringLiteral("startingPointTriggerPreset"), 1);
    // The program opens the behaviour chains' palette a second after start.
    ASSERT_TRUE(MainThread::processUntil(
        [] { return palette(QStringLiteral("Behavior Chains")) != nullptr; }, 20));
  }

  static QKPaletteWindow* palette(const QString& title) {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* window = qobject_cast<QKPaletteWindow*>(widget); window && window->title() == title)
        return window;
    return nullptr;
  }

  QAction* menuEntry(const QString& menuTitle, const QString& text) const {
    for (QAction* top : controller->menuBar()->actions())
      if (top->menu() && top->text() == menuTitle)
        for (QAction* entry : top->menu()->actions())
          if (entry->text() == text) return entry;
    return nullptr;
  }

  // A click on the triangle of the palette's title bar.
  static void clickTriangle(QKPaletteWindow* window) {
    QTest::mouseClick(window->contentView(), Qt::LeftButton, {}, QPoint(11, 8));
  }

  void showAllInTheirColumn() {
    for (const char* title : kTitles) {
      QKPaletteWindow* window = palette(QString::fromLatin1(title));
      ASSERT_NE(window, nullptr) << title;
      if (window->isVisible()) continue;
      QAction* entry = menuEntry(QStringLiteral("Window"), QString::fromLatin1(title));
      ASSERT_NE(entry, nullptr) << title;
      entry->trigger();
    }
    // A window manager places a window as it maps it: the column's places
    // are given once each is shown.
    for (const char* title : kTitles)
      ASSERT_TRUE(QTest::qWaitForWindowExposed(palette(QString::fromLatin1(title)))) << title;
    // File ▸ New sends each to its place in the column, collapsed.
    controller->menuItem(QStringLiteral("fileMenuNew"))->trigger();
    for (const char* title : kTitles) {
      QKPaletteWindow* window = palette(QString::fromLatin1(title));
      ASSERT_TRUE(window->isVisible()) << title;
      ASSERT_TRUE(window->contentView()->collapsed()) << title;
      ASSERT_TRUE(MainThread::processUntil(
          [&] {
            return window->geometry() ==
                   PaletteGeometry::toQt(window->contentView()->actualLocation(),
                                         window->screen()->geometry().height())
                       .toRect();
          },
          10))
          << title << " in its place";
    }
  }

  QString saveThroughTheFileMenu() {
    const QString project = root + QStringLiteral("/Pushed.zaph");
    presets->setSavePath(project);
    controller->menuItem(QStringLiteral("fileMenuSaveWithoutPresetUpdate"))->trigger();
    EXPECT_TRUE(QFileInfo(project).isFile());
    return project;
  }

  void openThroughTheFileMenu(const QString& project) {
    controller->menuItem(QStringLiteral("fileMenuOpen"))->trigger();
    QFileDialog* panel = presets->openPanel();
    ASSERT_NE(panel, nullptr);
    panel->selectFile(project);
    static_cast<QDialog*>(panel)->accept();  // its Open button: QFileDialog's checks
    ASSERT_TRUE(readIn());
    clock.advance(2.0);
    ASSERT_TRUE(MainThread::processUntil(  // the load
        [&] { return !controller->fileLoaderObject()->loading() && !presets->loadingProject(); },
        30));
    clock.advance(1.01);  // the first preset, which holds the window positions
    MainThread::processUntil([] { return false; }, 0.3);
  }

  // The screen's picture of the palette's title bar against what the
  // palette draws there: the share of pixels alike.
  static double barShownShare(QKPaletteWindow* window, const QRect& mapped) {
    const QImage screen = window->screen()
                              ->grabWindow(0, mapped.x(), mapped.y(), mapped.width(), 19)
                              .toImage()
                              .convertToFormat(QImage::Format_RGB32);
    const QImage drawn = window->grab(QRect(0, 0, mapped.width(), 19))
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    return shareAlike(screen, drawn);
  }

  // The palettes opened from their title bars, one after the other, each
  // pushing the column below it further down.
  static constexpr const char* kFiveAcrossTheColumn[] = {
      "Plugin Manager", "Video FX Palette", "Layer Manager", "Media Inspector", "Preset Manager"};
  // The column's upper palettes, the tall ones at its head: the Plugin
  // Manager, Media Inspector, Clock and Live Input Manager come back below
  // the screen's edge and are brought up over the Layer Manager and the
  // Video FX Palette.
  static constexpr const char* kTheUpperColumn[] = {"Plugin Manager",          "Video FX Palette",
                                                    "Layer Manager",           "Behavior Chains",
                                                    "Slider/Button Inspector", "Preset Manager"};

  template <size_t N>
  void openSaveNewAndOpen(const char* const (&opened)[N]);
  // The Layer Manager's layer list and its New Layer, Group and Delete
  // buttons lie under no other palette, and the screen (Xvfb's framebuffer)
  // shows them as the Layer Manager draws them.
  void expectLayerManagersControlsShown(const QString& grabName);
  // No palette lies on another beyond a snapped edge.
  void expectNoPaletteOnAnother();
  // As X maps them and as the screen shows them (a grab saved by the name).
  void expectEveryPaletteReachable(const QString& grabName);
  // Every part of every palette that no window above covers shows on the
  // screen what the palette draws there: no part is left unpainted.
  void expectEveryPaletteShownAsDrawn();
};

// The walk of the tests: palettes opened, saved, File ▸ New, File ▸ Open;
// then X's frames of our palettes, bottom to top, and the screen.
template <size_t N>
void PalettesPushedOffTheScreen::openSaveNewAndOpen(const char* const (&opened)[N]) {
  showAllInTheirColumn();
  for (const char* title : opened) {
    clickTriangle(palette(QString::fromLatin1(title)));
    ASSERT_FALSE(palette(QString::fromLatin1(title))->contentView()->collapsed()) << title;
  }
  MainThread::processUntil([] { return false; }, 0.3);  // the window manager's answers
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  int pushedOff = 0;
  std::string tops;
  for (const char* title : kTitles) {
    const int top = palette(QString::fromLatin1(title))->geometry().top();
    tops += std::string(" ") + title + " " + std::to_string(top) + ";";
    if (top + 19 > screen.height()) ++pushedOff;
  }
  ASSERT_GE(pushedOff, 3) << "the bars at the column's foot are pushed off the screen:" << tops;
  // A click on a title bar: every palette takes the frame the screen gives
  // it (a window manager keeps a sliver of each on the screen's edge).
  QTest::mouseClick(palette(QStringLiteral("Preset Manager"))->contentView(), Qt::LeftButton, {},
                    QPoint(120, 8));

  const QString project = saveThroughTheFileMenu();
  controller->menuItem(QStringLiteral("fileMenuNew"))->trigger();
  openThroughTheFileMenu(project);
}

void PalettesPushedOffTheScreen::expectEveryPaletteReachable(const QString& grabName) {
  struct Mapped {
    QString title;
    QKPaletteWindow* window;
    QRect frame;
  };
  QList<Mapped> mapped;
  for (const ScreenWindows::Window& shown : ScreenWindows::mappedOnRoot())
    for (const char* title : kTitles)
      if (QKPaletteWindow* window = palette(QString::fromLatin1(title));
          window && ScreenWindows::holds(shown.id, quint32(window->winId())))
        mapped.append({QString::fromLatin1(title), window, shown.frame});
  saveScreenshot(QGuiApplication::primaryScreen()->grabWindow(0).toImage(), grabName);
  ASSERT_EQ(mapped.size(), qsizetype(std::size(kTitles))) << "every palette is mapped";
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  const QRect usable = screen.adjusted(0, int(PaletteGeometry::kMenuBarHeight), 0, 0);
  for (int i = 0; i < mapped.size(); ++i) {
    const Mapped& palette = mapped[i];
    SCOPED_TRACE(palette.title.toStdString());
    const QRect bar(palette.frame.topLeft(), QSize(palette.frame.width(), 19));
    EXPECT_TRUE(usable.contains(bar)) << "title bar at " << bar.x() << "," << bar.y();
    for (int j = i + 1; j < mapped.size(); ++j) {  // those above it
      EXPECT_NE(mapped[j].frame.topLeft(), palette.frame.topLeft())
          << "on the spot of " << mapped[j].title.toStdString();
      const QRect covered = mapped[j].frame.intersected(bar);
      EXPECT_FALSE(covered.width() > 3 && covered.height() > 3)
          << "title bar at " << bar.x() << "," << bar.y() << " under "
          << mapped[j].title.toStdString();
    }
    // A loaded machine may draw the screen late, and a bar may change
    // between the two grabs (the Clock's beat): one that is shown matches
    // soon; one under another palette never does.
    double shown = 0;
    MainThread::processUntil(
        [&] { return (shown = barShownShare(palette.window, palette.frame)) > 0.95; }, 5);
    EXPECT_GT(shown, 0.95) << "the screen shows its bar";
  }
}

void PalettesPushedOffTheScreen::expectEveryPaletteShownAsDrawn() {
  const QList<ScreenWindows::Window> shown = ScreenWindows::mappedOnRoot();
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  int checked = 0;
  for (int i = 0; i < shown.size(); ++i) {
    QKPaletteWindow* window = nullptr;
    QString title;
    for (const char* candidate : kTitles)
      if (QKPaletteWindow* w = palette(QString::fromLatin1(candidate));
          w && ScreenWindows::holds(shown[i].id, quint32(w->winId()))) {
        window = w;
        title = QString::fromLatin1(candidate);
      }
    if (!window) continue;
    SCOPED_TRACE(title.toStdString());
    ++checked;
    const QRect frame = shown[i].frame;
    QRegion uncovered = QRegion(frame) & screen;
    for (int j = i + 1; j < shown.size(); ++j) uncovered -= shown[j].frame;
    // A loaded machine may show a part late, and the Clock's beat changes
    // between the two grabs: a painted part matches soon, an unpainted one
    // never does.
    for (const QRect& part : uncovered) {
      if (part.width() < 4 || part.height() < 4) continue;
      double alike = 0;
      MainThread::processUntil(
          [&] {
            const QImage onScreen =
                window->screen()
                    ->grabWindow(0, part.x(), part.y(), part.width(), part.height())
                    .toImage()
                    .convertToFormat(QImage::Format_RGB32);
            const QImage drawn = window->grab(part.translated(-frame.topLeft()))
                                     .toImage()
                                     .convertToFormat(QImage::Format_RGB32);
            return (alike = shareAlike(onScreen, drawn)) > 0.95;
          },
          5);
      EXPECT_GT(alike, 0.95) << "the screen shows what it draws at " << part.x() << "," << part.y()
                             << " " << part.width() << "x" << part.height();
    }
  }
  EXPECT_EQ(checked, int(std::size(kTitles))) << "every palette is mapped";
}

void PalettesPushedOffTheScreen::expectLayerManagersControlsShown(const QString& grabName) {
  QKPaletteWindow* layerManager = palette(QStringLiteral("Layer Manager"));
  ASSERT_NE(layerManager, nullptr);
  ASSERT_FALSE(layerManager->contentView()->collapsed()) << "the set keeps it open";
  CompositorWindow* window = controller->compositorWindow();
  const std::pair<const char*, QWidget*> controls[] = {
      {"the layer list", window->layerList()->outlineView()},
      {"New Layer", window->newLayerButton()},
      {"Group", window->groupButton()},
      {"Delete", window->deleteButton()}};
  const QList<ScreenWindows::Window> shown = ScreenWindows::mappedOnRoot();
  int managerAt = -1;
  for (int i = 0; i < shown.size(); ++i)
    if (ScreenWindows::holds(shown[i].id, quint32(layerManager->winId()))) managerAt = i;
  ASSERT_GE(managerAt, 0) << "the Layer Manager is mapped";
  saveScreenshot(QGuiApplication::primaryScreen()->grabWindow(0).toImage(), grabName);
  for (const auto& [name, control] : controls) {
    SCOPED_TRACE(name);
    ASSERT_NE(control, nullptr);
    ASSERT_TRUE(control->isVisible());
    const QRect inManager(control->mapTo(layerManager, QPoint(0, 0)), control->size());
    const QRect onTheScreen = inManager.translated(shown[managerAt].frame.topLeft());
    EXPECT_TRUE(QGuiApplication::primaryScreen()->geometry().contains(onTheScreen))
        << "at " << onTheScreen.x() << "," << onTheScreen.y();
    for (int j = managerAt + 1; j < shown.size(); ++j)
      EXPECT_FALSE(shown[j].frame.intersects(onTheScreen))
          << "under " << ScreenWindows::describe(shown[j].id).toStdString();
    double alike = 0;
    MainThread::processUntil(
        [&] {
          const QImage screen = layerManager->screen()
                                    ->grabWindow(0, onTheScreen.x(), onTheScreen.y(),
                                                 onTheScreen.width(), onTheScreen.height())
                                    .toImage()
                                    .convertToFormat(QImage::Format_RGB32);
          const QImage drawn =
              layerManager->grab(inManager).toImage().convertToFormat(QImage::Format_RGB32);
          return (alike = shareAlike(screen, drawn)) > 0.95;
        },
        5);
    EXPECT_GT(alike, 0.95) << "the screen shows it as the Layer Manager draws it";
  }
}

void PalettesPushedOffTheScreen::expectNoPaletteOnAnother() {
  QList<std::pair<QString, QRect>> mapped;
  for (const ScreenWindows::Window& shown : ScreenWindows::mappedOnRoot())
    for (const char* title : kTitles)
      if (QKPaletteWindow* window = palette(QString::fromLatin1(title));
          window && ScreenWindows::holds(shown.id, quint32(window->winId())))
        mapped.append({QString::fromLatin1(title), shown.frame});
  for (int i = 0; i < mapped.size(); ++i)
    for (int j = i + 1; j < mapped.size(); ++j) {
      const QRect shared = mapped[i].second.intersected(mapped[j].second);
      EXPECT_FALSE(shared.width() > 3 && shared.height() > 3)
          << mapped[j].first.toStdString() << " lies on " << mapped[i].first.toStdString()
          << " over " << shared.width() << "x" << shared.height() << " at " << shared.x() << ","
          << shared.y();
    }
}

TEST_F(PalettesPushedOffTheScreen, ComeBackReachableAfterSaveNewAndOpen) {
  ASSERT_NO_FATAL_FAILURE(openSaveNewAndOpen(kFiveAcrossTheColumn));
  expectEveryPaletteReachable(QStringLiteral("palettes-after-reopen"));
}

// The same under a window manager, which keeps a sliver of each window
// pushed past the screen's edge on the screen: the palettes are saved there.
class PalettesPushedOffTheScreenUnderOpenbox : public PalettesPushedOffTheScreen {
 protected:
  void SetUp() override {
    if (!TestEnvironment::hasDisplay()) GTEST_SKIP() << "the controller's render thread needs GL";
    wm_ = std::make_unique<WindowManagerSession>();
    ASSERT_TRUE(wm_->running()) << wm_->error().toStdString();
    PalettesPushedOffTheScreen::SetUp();
  }
  void TearDown() override {
    PalettesPushedOffTheScreen::TearDown();
    wm_.reset();
  }
  std::unique_ptr<WindowManagerSession> wm_;
};

TEST_F(PalettesPushedOffTheScreenUnderOpenbox, ComeBackReachableAfterSaveNewAndOpen) {
  ASSERT_NO_FATAL_FAILURE(openSaveNewAndOpen(kFiveAcrossTheColumn));
  expectEveryPaletteReachable(QStringLiteral("palettes-after-reopen-under-openbox"));
  expectEveryPaletteShownAsDrawn();
}

TEST_F(PalettesPushedOffTheScreenUnderOpenbox, TheUpperColumnComesBackPaintedAfterSaveNewAndOpen) {
  ASSERT_NO_FATAL_FAILURE(openSaveNewAndOpen(kTheUpperColumn));
  expectEveryPaletteReachable(QStringLiteral("upper-column-after-reopen-under-openbox"));
  expectEveryPaletteShownAsDrawn();
  expectLayerManagersControlsShown(QStringLiteral("upper-column-layer-manager-under-openbox"));
  // Hidden and shown again from the Window menu, each comes back painted.
  for (const char* title : {"Plugin Manager", "Media Inspector", "Clock", "Live Input Manager"}) {
    QAction* entry = menuEntry(QStringLiteral("Window"), QString::fromLatin1(title));
    ASSERT_NE(entry, nullptr) << title;
    entry->trigger();
    ASSERT_FALSE(palette(QString::fromLatin1(title))->isVisible()) << title;
    entry->trigger();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(palette(QString::fromLatin1(title)), 20000)) << title;
  }
  MainThread::processUntil([] { return false; }, 0.3);  // the window manager's answers
  expectEveryPaletteShownAsDrawn();
}

// Every palette of the column open, the lowest bars left on the screen's
// bottom edge: after Save, New and Open, the palettes brought back onto the
// screen lie on no other palette, and the Layer Manager's list and buttons
// show.
TEST_F(PalettesPushedOffTheScreenUnderOpenbox, TheWholeColumnOpenComesBackCoveringNoPalette) {
  ASSERT_NO_FATAL_FAILURE(openSaveNewAndOpen(kTitles));
  expectEveryPaletteReachable(QStringLiteral("whole-column-after-reopen-under-openbox"));
  expectNoPaletteOnAnother();
  expectLayerManagersControlsShown(QStringLiteral("whole-column-layer-manager-under-openbox"));
  expectEveryPaletteShownAsDrawn();
}

}  // namespace

namespace {

// The menus of the Layer Manager's menu bar, the Layer Manager opened in
// its place in the palette column after File ▸ New: each menu opened by a
// click on its title shows on the screen what it draws, the small ZAPH menu
// lying wholly over the Layer Manager as well as the wide ones that reach
// past it.
class LayerManagerMenusUnderOpenbox : public PalettesPushedOffTheScreenUnderOpenbox,
                                      public testing::WithParamInterface<const char*> {};

TEST_P(LayerManagerMenusUnderOpenbox, ShowWhatTheyDrawWhenOpenedByAClick) {
  ASSERT_NO_FATAL_FAILURE(showAllInTheirColumn());
  QKPaletteWindow* layerManager = palette(QStringLiteral("Layer Manager"));
  clickTriangle(layerManager);
  ASSERT_FALSE(layerManager->contentView()->collapsed());
  QMenuBar* bar = controller->menuBar();
  ASSERT_TRUE(MainThread::processUntil([&] { return bar->isVisible(); }, 10));
  QAction* title = nullptr;
  for (QAction* action : bar->actions())
    if (action->text() == QLatin1String(GetParam())) title = action;
  ASSERT_NE(title, nullptr);
  MainThread::processUntil([] { return false; }, 0.3);  // the window manager's answers
  ASSERT_TRUE(wm_->click(bar->mapToGlobal(bar->actionGeometry(title).center())))
      << wm_->error().toStdString();
  QMenu* menu = title->menu();
  ASSERT_TRUE(MainThread::processUntil([&] { return menu->isVisible(); }, 10)) << "the menu opens";
  ASSERT_TRUE(QTest::qWaitForWindowExposed(menu, 20000));
  double alike = 0;
  MainThread::processUntil(
      [&] {
        const QRect frame = menu->geometry();
        const QImage screen =
            menu->screen()
                ->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
                .toImage()
                .convertToFormat(QImage::Format_RGB32);
        return (alike = shareAlike(
                    screen, menu->grab().toImage().convertToFormat(QImage::Format_RGB32))) > 0.95;
      },
      5);
  saveScreenshot(QGuiApplication::primaryScreen()->grabWindow(0).toImage(),
                 QStringLiteral("layer-manager-menu-%1").arg(QLatin1String(GetParam())));
  EXPECT_GT(alike, 0.95) << "the screen shows what the menu draws";
  ASSERT_TRUE(wm_->pressKeys(QStringLiteral("Escape")));
  EXPECT_TRUE(MainThread::processUntil([&] { return !menu->isVisible(); }, 10));
}

INSTANTIATE_TEST_SUITE_P(Menus, LayerManagerMenusUnderOpenbox,
                         testing::Values("ZAPH", "File", "Window", "Help"));

}  // namespace

namespace {

// Collapsed to its bar, as File ▸ New leaves it in the palette column, the
// Layer Manager hides the menu bar with its body: the bar's Menus button
// opens the same menus; opened again, the menu bar is back and the button
// gone. Either way a performer sees a way to the menus.
TEST_F(PalettesPushedOffTheScreen, TheMenusStayInReachWithTheLayerManagerCollapsed) {
  ASSERT_NO_FATAL_FAILURE(showAllInTheirColumn());
  QKPaletteWindow* layerManager = palette(QStringLiteral("Layer Manager"));
  ASSERT_TRUE(layerManager->contentView()->collapsed()) << "File ▸ New collapses it";
  QToolButton* button = controller->compositorWindow()->menusButton();
  ASSERT_NE(button, nullptr);
  EXPECT_FALSE(controller->menuBar()->isVisible());
  ASSERT_TRUE(button->isVisible());
  EXPECT_TRUE(QRect(QPoint(0, 0), layerManager->size())
                  .contains(QRect(button->mapTo(layerManager, QPoint(0, 0)), button->size())))
      << "on the bar";
  QStringList opened;
  QTimer::singleShot(0, [&] {
    MainThread::processUntil([] { return QApplication::activePopupWidget() != nullptr; }, 10);
    if (QWidget* popup = QApplication::activePopupWidget()) {
      for (QAction* action : popup->actions()) opened << action->text();
      popup->close();
    }
  });
  QTest::mouseClick(button, Qt::LeftButton);
  EXPECT_EQ(opened, QStringList({QStringLiteral("ZAPH"), QStringLiteral("File"),
                                 QStringLiteral("Window"), QStringLiteral("Help")}));
  for (QAction* title : controller->menuBar()->actions())
    EXPECT_TRUE(button->menu()->actions().contains(title)) << "the bar's own menus";

  clickTriangle(layerManager);
  ASSERT_FALSE(layerManager->contentView()->collapsed());
  EXPECT_TRUE(controller->menuBar()->isVisible());
  EXPECT_FALSE(button->isVisible());
  clickTriangle(layerManager);
  EXPECT_TRUE(button->isVisible()) << "collapsed by hand as well";
}

}  // namespace
