// A themed combo box draws its face and its drop-down list in the pop-up
// colours of the interface theme, and follows a change of them.
#include "framework/render/InterfaceColorScheme.h"
#include "framework/render/TheApplication.h"
#include "framework/toolkit/QKNSPopUpButton.h"
#include "framework/toolkit/ThemedComboBox.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/framework/toolkit/SavedTheme.h"
#include "framework/toolkit/ThemeNotifications.h"

#include <QAbstractItemView>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The colour of the list's empty area below its rows, as drawn.
QRgb emptyListColor(QAbstractItemView* list) {
  const QImage picture = list->viewport()->grab().toImage();
  return picture.pixel(picture.width() - 2, picture.height() - 2);
}

TEST(ThemedComboBox, TheFaceAndTheListDrawInThePopUpTheme) {
  SavedTheme theme;
  TheApplication* app = TheApplication::instance();
  ASSERT_NE(app, nullptr);
  ThemedComboBox box;
  box.addItems({QStringLiteral("Plain"), QStringLiteral("Outline")});
  box.resize(160, 22);
  box.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
  QAbstractItemView* list = box.view();
  // A list taller than its two rows, so that its empty part shows.
  list->window()->setMinimumHeight(120);
  for (const QColor& fill : {QColor(40, 40, 40), QColor(30, 70, 90)}) {
    SCOPED_TRACE(fill.name().toStdString());
    const QColor text(200, 190, 150);
    app->setPopUpColorDict(
        {{QStringLiteral("fillColor"), fill},
         {QStringLiteral("fontAttribs"),
          QVariantMap{{InterfaceColorScheme::kForegroundColorAttribute, text}}}});
    NotificationCenter::defaultCenter().post(QString::fromLatin1(ThemeNotifications::RedrawPopUps));
    box.showPopup();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window()));
    MainThread::processUntil([] { return false; }, 0.05);
    EXPECT_EQ(emptyListColor(list), fill.rgb());
    EXPECT_EQ(list->palette().color(QPalette::Text), text);
    box.hidePopup();
    const QImage face = box.grab().toImage();
    // Past the title, before the arrow; the style shades its face a little.
    const QColor drawn = face.pixelColor(face.width() * 2 / 3, face.height() / 2);
    EXPECT_NEAR(drawn.red(), fill.red(), 32);
    EXPECT_NEAR(drawn.green(), fill.green(), 32);
    EXPECT_NEAR(drawn.blue(), fill.blue(), 32);
  }
}

}  // namespace
