// Qt's standard widgets in a palette (text fields, scroll bars) and every
// menu draw in the interface theme's colours, as the screen shows them, and
// follow a change of the theme.
#include "framework/render/InterfaceColorScheme.h"
#include "framework/render/TheApplication.h"
#include "framework/toolkit/MenuTheme.h"
#include "framework/toolkit/PaletteNotifications.h"
#include "framework/toolkit/QKNSPopUpButton.h"
#include "framework/toolkit/QKPaletteWindow.h"
#include "framework/toolkit/QKWindowContentView.h"
#include "framework/toolkit/ThemeDict.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/framework/toolkit/SavedTheme.h"
#include "tests/support/Screenshot.h"
#include "framework/toolkit/ThemeNotifications.h"

#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// The style shades faces, bevels and grooves around the palette's colour.
constexpr int kShading = 32;

// Compares channel by channel with inclusive bounds: for a wanted red of 90, a drawn red from 58
// to 122 passes. One channel out of range is enough to fail, and alpha plays no part.
bool near(QRgb drawn, const QColor& wanted) {
  const QColor colour(drawn);
  return std::abs(colour.red() - wanted.red()) <= kShading &&
         std::abs(colour.green() - wanted.green()) <= kShading &&
         std::abs(colour.blue() - wanted.blue()) <= kShading;
}

std::string describe(QRgb drawn) { return QColor(drawn).name().toStdString(); }

// A point of `widget` as the screen shows it.
QRgb screenPixel(QWidget* widget, QPoint at) {
  // The grab covers the whole top-level window, so a point given in the widget's own coordinates
  // has to be mapped to the window before it is looked up.
  QWidget* window = widget->window();
  const QImage picture = window->screen()->grabWindow(window->winId()).toImage();
  return picture.pixel(widget->mapTo(window, at));
}

// The tests post this after they replace a colour dictionary, so that widgets already on the
// screen take up the new colours.
void postRedraw(const QString& name) { NotificationCenter::defaultCenter().post(name, nullptr); }

QVariantMap foregroundAttributes(const QColor& colour) {
  return {{InterfaceColorScheme::kForegroundColorAttribute, colour}};
}

// Holds a palette with an empty content view. A test first adds its widgets to body(), then calls
// showPalette(). Members are destroyed in reverse order, so the palette is gone before savedTheme
// is.
class PaletteWithWidgets : public testing::Test {
 protected:
  PaletteWithWidgets() : palette(new QKPaletteWindow(QRectF(200, 200, 260, 200))) {
    palette->setContentView(new QKWindowContentView);
  }
  // The destructor's body runs before the members are destroyed, so the palette is still whole
  // here; the unique_ptr deletes it afterwards.
  ~PaletteWithWidgets() override { palette->prepareToBeDeleted(); }

  void showPalette() {
    palette->show();
    // A failed ASSERT leaves only this function: the two calls below are skipped and the failure
    // is recorded, but the calling test carries on.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(palette.get()));
    palette->awakeFromNib();
    palette->contentView()->expand();
  }
  QWidget* body() const { return palette->contentView()->body(); }

  SavedTheme savedTheme;
  std::unique_ptr<QKPaletteWindow> palette;
};

// Inside the field, right of any text: its own background.
TEST_F(PaletteWithWidgets, TextFieldsDrawInTheTableColoursAndFollowAThemeChange) {
  // Each maker hands its widget to the parent it is given, which owns it from then on; the test
  // keeps plain pointers only.
  const struct {
    const char* kind;
    std::function<QWidget*(QWidget*)> make;
  } fields[] = {
      {"line edit", [](QWidget* parent) { return new QLineEdit(QStringLiteral("x"), parent); }},
      {"spin box", [](QWidget* parent) { return new QSpinBox(parent); }},
      {"text edit", [](QWidget* parent) { return new QTextEdit(QStringLiteral("x"), parent); }},
  };
  std::vector<std::pair<const char*, QWidget*>> made;
  int top = 4;
  for (const auto& field : fields) {
    QWidget* widget = field.make(body());
    widget->setGeometry(4, top, 200, 40);
    // Fields are 40 high and 48 apart, so their tops are at 4, 52 and 100 and they never overlap.
    top += 48;
    made.emplace_back(field.kind, widget);
  }
  showPalette();
  TheApplication* app = TheApplication::instance();
  const QColor defaultFill = ThemeDict::color(ThemeDict::tableColors(), QStringLiteral("fill"));
  ASSERT_TRUE(defaultFill.isValid());
  const QColor changedFill(20, 50, 70);
  // The first pass checks the colours the widgets open with, the second changes the theme while
  // the same widgets stay open. The order matters, since the second pass leaves the changed
  // colours set.
  for (const QColor& fill : {defaultFill, changedFill}) {
    SCOPED_TRACE(fill.name().toStdString());
    if (fill == changedFill) {
      // Works on a copy of the current table, so every entry except the fill keeps its value.
      QVariantMap tables = ThemeDict::tableColors();
      tables.insert(QStringLiteral("fill"), changedFill);
      app->setTableColorDict(tables);
      postRedraw(QString::fromLatin1(PaletteNotifications::RedrawWindows));
    }
    for (const auto& [kind, widget] : made) {
      SCOPED_TRACE(kind);
      // In a field of 200 by 40 this is the point (133, 30), well to the right of the single
      // letter at the left edge.
      const QPoint inside(widget->width() * 2 / 3, widget->height() * 3 / 4);
      // Ends as soon as the colour matches, or after three seconds. The outcome is not used: the
      // expectation below grabs afresh and names the colour it found. The match is exact here,
      // without the shading allowance.
      MainThread::processUntil([&] { return screenPixel(widget, inside) == fill.rgb(); }, 3.0);
      EXPECT_EQ(describe(screenPixel(widget, inside)), fill.name().toStdString());
    }
  }
  saveScreenshot(palette->screen()->grabWindow(palette->winId()).toImage(),
                 QStringLiteral("palette-text-fields"));
}

// The handle and the groove are shades of the pop-up face colour.
TEST_F(PaletteWithWidgets, ScrollBarsDrawInThePopUpFaceColourAndFollowAThemeChange) {
  auto* bar = new QScrollBar(Qt::Horizontal, body());
  bar->setGeometry(4, 20, 240, 16);
  bar->setRange(0, 100);
  // The handle's share of the track is page step / (range + page step), here 50 / (100 + 50), or
  // one third. With the value at 0 it sits at the left end.
  bar->setPageStep(50);
  bar->setValue(0);
  showPalette();
  TheApplication* app = TheApplication::instance();
  // The handle covers the first third of the track, past the arrow.
  const QPoint handle(bar->width() / 5, bar->height() / 2);
  // On a bar 240 wide the two points are at x = 48, on the handle, and x = 192, far beyond its
  // end. Changing the range, page step or value moves the handle and may invalidate both.
  const QPoint groove(bar->width() * 4 / 5, bar->height() / 2);
  const QColor defaultFace =
      ThemeDict::color(ThemeDict::popUpColors(), QStringLiteral("fillColor"));
  ASSERT_TRUE(defaultFace.isValid());
  const QColor changedFace(90, 40, 40);
  for (const QColor& face : {defaultFace, changedFace}) {
    SCOPED_TRACE(face.name().toStdString());
    if (face == changedFace) {
      QVariantMap popUps = ThemeDict::popUpColors();
      popUps.insert(QStringLiteral("fillColor"), changedFace);
      app->setPopUpColorDict(popUps);
      postRedraw(QString::fromLatin1(ThemeNotifications::RedrawPopUps));
    }
    // Both points must match in the same round, so a bar that is only partly repainted keeps the
    // wait going.
    MainThread::processUntil(
        [&] {
          return near(screenPixel(bar, handle), face) && near(screenPixel(bar, groove), face);
        },
        3.0);
    EXPECT_TRUE(near(screenPixel(bar, handle), face)) << describe(screenPixel(bar, handle));
    EXPECT_TRUE(near(screenPixel(bar, groove), face)) << describe(screenPixel(bar, groove));
  }
  saveScreenshot(palette->screen()->grabWindow(palette->winId()).toImage(),
                 QStringLiteral("palette-scroll-bar"));
}

// An open menu's empty part and its text follow the pop-up colours.
TEST(MenuTheme, OpenMenusDrawInThePopUpColoursAndFollowAThemeChange) {
  // Declared first and so destroyed last, after the menu and its theme.
  SavedTheme savedTheme;
  TheApplication* app = TheApplication::instance();
  // Not called again below; it only has to stay alive while the menu is open.
  MenuTheme theme;
  QMenu menu;
  menu.addAction(QStringLiteral("Delete"));
  menu.addAction(QStringLiteral("Duplicate"));
  // Unlike exec(), popup() returns at once, so the test can go on while the menu is open.
  menu.popup(QPoint(300, 300));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
  // Right of the longest title, in the first row, away from the border.
  const QPoint empty(menu.width() - 6, menu.actionGeometry(menu.actions().front()).center().y());
  const QColor defaultFill =
      ThemeDict::color(ThemeDict::popUpColors(), QStringLiteral("fillColor"));
  ASSERT_TRUE(defaultFill.isValid());
  const QColor changedFill(70, 30, 90);
  for (const QColor& fill : {defaultFill, changedFill}) {
    SCOPED_TRACE(fill.name().toStdString());
    if (fill == changedFill) {
      // Here the whole dictionary is replaced by these two entries, while the scroll bar test
      // changes one entry of a copy.
      app->setPopUpColorDict({{QStringLiteral("fillColor"), changedFill},
                              {QStringLiteral("fontAttribs"), foregroundAttributes(Qt::yellow)}});
      postRedraw(QString::fromLatin1(ThemeNotifications::RedrawPopUps));
    }
    MainThread::processUntil([&] { return near(screenPixel(&menu, empty), fill); }, 3.0);
    EXPECT_TRUE(near(screenPixel(&menu, empty), fill)) << describe(screenPixel(&menu, empty));
    if (fill == changedFill) {
      // The text colour is read from the menu's palette instead of its pixels, and only once the
      // new fill has been waited for.
      EXPECT_EQ(menu.palette().color(QPalette::Text), QColor(Qt::yellow));
    }
  }
  saveScreenshot(menu.screen()->grabWindow(menu.winId()).toImage(), QStringLiteral("menu"));
  menu.close();
}

// The brightest pixel of an item's row, as the screen shows it.
int brightestIn(const QImage& picture, const QRect& row) {
  // Bounds are inclusive, as QRect's right() and bottom() are the last column and row inside it.
  // An empty row gives 0. Brightness stands for the title only where the text is lighter than the
  // fill.
  int brightest = 0;
  for (int y = row.top(); y <= row.bottom(); ++y)
    for (int x = row.left(); x <= row.right(); ++x)
      brightest = std::max(brightest, qGray(picture.pixel(x, y)));
  return brightest;
}

// A disabled item is drawn dimmer than an enabled one, with no etched
// highlight from the desktop's light colour under its text.
TEST(MenuTheme, ADisabledItemIsDrawnDimmerThanAnEnabledOne) {
  SavedTheme savedTheme;
  MenuTheme theme;
  QMenu menu;
  menu.addAction(QStringLiteral("Open…"));
  QAction* close = menu.addAction(QStringLiteral("Close"));
  close->setEnabled(false);
  menu.addAction(QStringLiteral("Clear"));
  menu.popup(QPoint(300, 300));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
  // The condition is never true, so this runs the event loop for the full 0.2 seconds and gives
  // the menu time to paint.
  MainThread::processUntil([] { return false; }, 0.2);
  // All three rows are measured in this one picture, so they show the same moment.
  const QImage picture = menu.screen()->grabWindow(menu.winId()).toImage();
  saveScreenshot(picture, QStringLiteral("menu-disabled-item"));
  const int open =
      brightestIn(picture, menu.actionGeometry(menu.actions()[0]).adjusted(2, 1, -2, -1));
  // The trimming keeps the row's edges out of the measurement: a row of 100 by 20 is searched over
  // 96 by 18.
  const int closed = brightestIn(picture, menu.actionGeometry(close).adjusted(2, 1, -2, -1));
  const int clear =
      brightestIn(picture, menu.actionGeometry(menu.actions()[2]).adjusted(2, 1, -2, -1));
  // The bare background's brightness, the floor for the disabled title: were no title drawn, the
  // row's brightest pixel would be about this value.
  const int fill =
      qGray(ThemeDict::color(ThemeDict::popUpColors(), QStringLiteral("fillColor")).rgb());
  // Compared with the dimmer of the two enabled rows: with 230 and 225, the disabled one must stay
  // below 225. A light etched edge would raise the disabled row's maximum and fail here.
  EXPECT_LT(closed, std::min(open, clear)) << "disabled " << closed << ", enabled " << open;
  EXPECT_GT(closed, fill) << "the disabled title is still drawn";
  menu.close();
}

}  // namespace
