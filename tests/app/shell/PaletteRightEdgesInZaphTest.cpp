// The buttons at the right edge of ZAPH's fixed palettes lie wholly inside
// the palette's body at the size the palette first opens at, so none is cut
// off by the window's border.
#include "app/shell/AppController.h"
#include "app/shell/PresetManager.h"
#include "framework/controls/QKBMSMCoordinator.h"
#include "framework/controls/QKButton.h"
#include "framework/controls/QKNSTabView.h"
#include "framework/toolkit/QKPaletteWindow.h"
#include "framework/toolkit/QKWindowContentView.h"
#include "platform/foundation/MainThread.h"
#include "tests/support/Screenshot.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace {

QKButton* buttonTitled(QWidget* body, const QString& title) {
  for (QKButton* button : body->findChildren<QKButton*>())
    if (button->title() == title && button->isVisibleTo(body)) return button;
  return nullptr;
}

// Layouts settle through posted requests; a busy machine may not have
// handled them yet.
void flushLayouts() {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  QCoreApplication::processEvents();
}

// Shows the palette alone at its first size.
void showAlone(QKPaletteWindow* window) {
  for (QWidget* other : QApplication::topLevelWidgets()) other->hide();
  window->show();
  window->contentView()->expand();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  MainThread::processUntil([&] { return window->width() == 260; }, 2.0);
  EXPECT_EQ(window->width(), 260) << "the palette's first width";
  flushLayouts();
}

void expectInsideTheBody(QKPaletteWindow* window, const std::vector<const char*>& titles,
                         const QString& shotName) {
  // A button that touches the palette's border reads as cut off: a few
  // pixels of the body's own background lie between them.
  constexpr int kRoom = 3;
  QWidget* body = window->contentView()->body();
  const QRect inside = body->rect().adjusted(0, 0, -kRoom, 0);
  for (const char* title : titles) {
    QKButton* button = buttonTitled(body, QString::fromLatin1(title));
    ASSERT_NE(button, nullptr) << title;
    const QRect frame(button->mapTo(body, QPoint(0, 0)), button->size());
    EXPECT_TRUE(inside.contains(frame))
        << title << " at x " << frame.left() << ".." << frame.right() << ", y " << frame.top()
        << ".." << frame.bottom() << " in a body of " << body->width() << " x " << body->height();
  }
  saveScreenshot(window->screen()->grabWindow(window->winId()).toImage(), shotName);
}

TEST(PaletteRightEdgesInZaph, ThePresetManagersRightmostButtonsLieInsideItsBody) {
  AppController controller;
  QKPaletteWindow* window = controller.presetManager()->window();
  ASSERT_NE(window, nullptr);
  showAlone(window);
  expectInsideTheBody(window, {"Options", "+ FX", "Update", "< Any", "Any >"},
                      QStringLiteral("preset-manager-first-size"));
}

// The Learn button sits beside the tabs whichever page shows, and the
// Slider and Button pages ask for more room than the None page.
TEST(PaletteRightEdgesInZaph, TheInspectorsLearnButtonLiesInsideItsBodyOnEveryTab) {
  AppController controller;
  QKBMSMCoordinator* inspector = controller.inspectorCoordinator();
  QKPaletteWindow* window = inspector->window();
  ASSERT_NE(window, nullptr);
  showAlone(window);
  for (int tab = 0; tab < inspector->tabView()->count(); ++tab) {
    const QString name = inspector->tabView()->tabText(tab);
    SCOPED_TRACE(name.toStdString());
    inspector->tabView()->selectTabViewItem(tab);
    MainThread::processUntil(
        [&] {
          QWidget* page = inspector->tabView()->currentWidget();
          return inspector->tabView()->currentIndex() == tab && page && page->isVisible();
        },
        2.0);
    flushLayouts();
    expectInsideTheBody(window, {"Learn"}, QStringLiteral("inspector-first-size-") + name);
  }
}

}  // namespace
