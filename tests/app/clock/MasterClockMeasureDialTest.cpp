#include "app/plugins/clock/MasterClockMeasureDial.h"
#include "tests/support/Screenshot.h"

#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(MasterClockMeasureDial, SectorStartsAtTheTruncatedMultipleOfTwelve) {
  struct Case {
    double position;
    int start;
  };
  for (Case c : {Case{0.0, 0}, Case{0.5, 180}, Case{0.51, 180}, Case{0.5333, 180}, Case{0.534, 192},
                 Case{0.999, 348}})
    EXPECT_EQ(MasterClockMeasureDial::sectorStart(c.position), c.start) << c.position;
  EXPECT_EQ(MasterClockMeasureDial::sectorAngles(0).front(), 0);
  EXPECT_EQ(MasterClockMeasureDial::sectorAngles(0).back(), 360);
  EXPECT_EQ(MasterClockMeasureDial::sectorAngles(348), (QList<int>{348, 360}));
  EXPECT_EQ(MasterClockMeasureDial::sectorAngles(324), (QList<int>{324, 360}));
  EXPECT_EQ(MasterClockMeasureDial::sectorAngles(180),
            (QList<int>{180, 198, 216, 234, 252, 270, 288, 306, 324, 360}));
  EXPECT_EQ(MasterClockMeasureDial::counterText(12, 3, 2), QStringLiteral("12:3:2"));
}

class DialPicture : public testing::Test {
 protected:
  DialPicture() { dial.resize(200, 100); }
  // Renders offscreen and answers the colour at a point.
  QColor renderAndProbe(QPoint at) {
    QImage image(dial.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    dial.render(&image);
    return image.pixelColor(at);
  }
  MasterClockMeasureDial dial;
  const QPoint leftHalf{150 - 25, 50};  // the dial is the 100 x 100 square at the right
  const QPoint rightHalf{150 + 25, 50};
};

TEST_F(DialPicture, TheSectorCoversTheRestOfTheMeasureAndFlashesRedAfterADownbeat) {
  dial.setCurrentPosition(0.5, 1, 3, 1);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(renderAndProbe(leftHalf), QColor(Qt::red)) << i;
  const QColor dark = renderAndProbe(leftHalf);
  EXPECT_LT(dark.red(), 60);
  EXPECT_GT(dark.blue(), 110);
  const QColor played = renderAndProbe(rightHalf);
  EXPECT_GT(played.blue(), 240);
  EXPECT_GT(played.red(), 90);

  dial.setCurrentPosition(0.9, 1, 4, 2);
  dial.setCurrentPosition(0.05, 2, 1, 1);  // a new measure
  for (int i = 0; i < 3; ++i) EXPECT_EQ(renderAndProbe(leftHalf), QColor(Qt::red)) << i;
  EXPECT_EQ(renderAndProbe(leftHalf), dark);
}

struct CountingDial : MasterClockMeasureDial {
  void paintEvent(QPaintEvent* event) override {
    ++paints;
    MasterClockMeasureDial::paintEvent(event);
  }
  int paints = 0;
};

TEST(MasterClockMeasureDial, NothingIsRepaintedWhileCollapsed) {
  CountingDial dial;
  dial.resize(200, 100);
  dial.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dial));
  QCoreApplication::processEvents();
  dial.hide();  // as its collapsed palette hides it
  dial.paints = 0;
  dial.setCurrentPosition(0.25, 1, 2, 1);
  dial.setCurrentPosition(0.3, 1, 2, 1);
  QCoreApplication::processEvents();
  EXPECT_EQ(dial.paints, 0);
  EXPECT_FALSE(dial.repaintPending()) << "nothing is asked of the main thread";
  EXPECT_DOUBLE_EQ(dial.lastPosition(), 0.25);  // the values are kept
  dial.show();
  EXPECT_TRUE(QTest::qWaitFor([&] { return dial.paints > 0; }, 2000));
}

// Clock steps that leave the picture as it is (the sector's start and the
// counter the same, the red of the measure's start gone) repaint nothing;
// one that changes the counter or moves the sector on repaints, and the
// screen shows it.
TEST(MasterClockMeasureDial, OnlyAStepThatChangesThePictureRepaints) {
  CountingDial dial;
  dial.resize(200, 100);  // the disc is the 100 x 100 square at the right
  dial.setCurrentPosition(0.5, 1, 3, 1);
  dial.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dial));
  // The measure's red shows for three paints, then goes at the next step.
  bool quiet = false;
  for (int i = 0; i < 10 && !quiet; ++i) {
    dial.setCurrentPosition(0.5, 1, 3, 1);
    quiet = !dial.repaintPending();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dial.repaintPending(); }, 2000));
    QCoreApplication::processEvents();
  }
  ASSERT_TRUE(quiet) << "the dial kept repainting the same picture";
  // At 198 degrees, between the sector's start at 0.5 (180) and at 0.6 (216).
  const QPoint between(139, 83);
  const auto shownBlue = [&] {
    return QGuiApplication::primaryScreen()
        ->grabWindow(dial.winId())
        .toImage()
        .pixelColor(between)
        .blue();
  };
  struct Step {
    double position;
    long subdivision;
    bool repaints;
  };
  const Step steps[] = {{0.505, 1, false}, {0.51, 1, false}, {0.52, 2, true}, {0.6, 2, true}};
  for (const Step& step : steps) {
    SCOPED_TRACE(step.position);
    const int before = dial.paints;
    dial.setCurrentPosition(step.position, 1, 3, step.subdivision);
    EXPECT_EQ(dial.repaintPending(), step.repaints);
    if (step.repaints) {
      EXPECT_TRUE(QTest::qWaitFor([&] { return dial.paints > before; }, 2000));
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(dial.paints > before, step.repaints);
    EXPECT_EQ(shownBlue() > 200, step.position >= 0.6) << "the sector as shown";
  }
  saveScreenshot(QGuiApplication::primaryScreen()->grabWindow(dial.winId()).toImage(),
                 QStringLiteral("clock-dial-moved-on"));
}

}  // namespace
