/*
 * Tests the colour wheel in two layers: the pure conversions between points, HSV and RGB, and the
 * widget that keeps these models in step and draws them. Wheel points have their origin at the
 * bottom left with y growing upward, hue runs anticlockwise from the right edge as a fraction of a
 * turn, and saturation is the distance from the centre. Pixels and marked regions use Qt's
 * downward y instead, so the top edge is y = height in a pick but y = 0 in an image. Drawing tests
 * process main thread work before they grab the widget.
 */
#include "app/plugins/colorswatch/ColorWheelMath.h"
#include "app/plugins/colorswatch/QKColorWheel.h"
#include "app/plugins/colorswatch/TiffEncoder.h"
#include "platform/foundation/MainThread.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cmath>
#include <limits>

namespace {

using Math = ColorWheelMath;
constexpr float kWheelEps = 1e-5f;

// A point is measured from the centre of the bounds. The corner (100, 100) is one half-width right
// and one half-height up, an eighth of a turn, and its distance of 1.41 is limited to saturation
// 1.
TEST(ColorWheelMathTest, PicksHueAndSaturationFromAPoint) {
  const struct {
    const char* name;
    QPointF point;
    QSizeF size;
    float h, s;
  } cases[] = {
      {"centre", {50, 50}, {100, 100}, 0.0f, 0.0f},
      {"right edge", {100, 50}, {100, 100}, 0.0f, 1.0f},
      {"top edge", {50, 100}, {100, 100}, 0.25f, 1.0f},
      {"left edge", {0, 50}, {100, 100}, 0.5f, 1.0f},
      {"bottom edge", {50, 0}, {100, 100}, 0.75f, 1.0f},
      {"corner outside the disc", {100, 100}, {100, 100}, 0.125f, 1.0f},
      {"oblong bounds", {200, 25}, {200, 50}, 0.0f, 1.0f},
      {"half way", {75, 50}, {100, 100}, 0.0f, 0.5f},
  };
  for (const auto& c : cases) {
    const auto picked = Math::pick(c.point, c.size);
    ASSERT_TRUE(picked) << c.name;
    EXPECT_NEAR(picked->h, c.h, kWheelEps) << c.name;
    EXPECT_NEAR(picked->s, c.s, kWheelEps) << c.name;
  }
}

// Zero width, zero height or a NaN coordinate gives no result at all, so callers must test the
// pick before using it.
TEST(ColorWheelMathTest, APickInBoundsWithoutAreaIsIgnored) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(Math::pick({0, 0}, {0, 100}));
  EXPECT_FALSE(Math::pick({5, 5}, {100, 0}));
  EXPECT_FALSE(Math::pick({nan, 5}, {100, 100}));
}

// Each multiple of 1/6 is a corner between two sectors, where a wrong sector choice shows up at
// once. Hue 1/12 lies half way through the first sector, so green has risen to 0.5.
TEST(ColorWheelMathTest, ConvertsHSVToRGBInEachSector) {
  const struct {
    Math::HSV hsv;
    Math::RGB rgb;
  } cases[] = {
      {{0.0f, 1.0f, 1.0f}, {1, 0, 0}},          {{1.0f / 6, 1.0f, 1.0f}, {1, 1, 0}},
      {{2.0f / 6, 1.0f, 1.0f}, {0, 1, 0}},      {{3.0f / 6, 1.0f, 1.0f}, {0, 1, 1}},
      {{4.0f / 6, 1.0f, 1.0f}, {0, 0, 1}},      {{5.0f / 6, 1.0f, 1.0f}, {1, 0, 1}},
      {{1.0f, 1.0f, 1.0f}, {1, 0, 0}},           // hue 1 is hue 0
      {{0.3f, 0.0f, 0.4f}, {0.4f, 0.4f, 0.4f}},  // grey
      {{0.5f, 1.0f, 0.0f}, {0, 0, 0}},          {{1.0f / 12, 1.0f, 1.0f}, {1, 0.5f, 0}},
  };
  for (const auto& c : cases) {
    const Math::RGB rgb = Math::rgbFromHSV(c.hsv);
    EXPECT_NEAR(rgb.r, c.rgb.r, kWheelEps) << c.hsv.h;
    EXPECT_NEAR(rgb.g, c.rgb.g, kWheelEps) << c.hsv.h;
    EXPECT_NEAR(rgb.b, c.rgb.b, kWheelEps) << c.hsv.h;
  }
}

// For magenta (1, 0, 1) red counts as the largest, so the hue is (g - b) / 6 = -1/6, which wraps
// to 5/6. Greys and black have no spread between components and get hue and saturation 0.
TEST(ColorWheelMathTest, ConvertsRGBToHSVWithTiesToTheEarlierComponent) {
  const struct {
    Math::RGB rgb;
    Math::HSV hsv;
  } cases[] = {
      {{0, 1, 0}, {1.0f / 3, 1, 1}},      {{0, 0, 1}, {2.0f / 3, 1, 1}}, {{1, 0, 0}, {0, 1, 1}},
      {{1, 1, 0}, {1.0f / 6, 1, 1}},  // r and g tie: r wins
      {{0, 1, 1}, {0.5f, 1, 1}},      // g and b tie: g wins
      {{1, 0, 1}, {5.0f / 6, 1, 1}},  // r and b tie: r wins, below 0 wraps
      {{0.5f, 0.5f, 0.5f}, {0, 0, 0.5f}}, {{0, 0, 0}, {0, 0, 0}},
  };
  for (const auto& c : cases) {
    const Math::HSV hsv = Math::hsvFromRGB(c.rgb);
    EXPECT_NEAR(hsv.h, c.hsv.h, kWheelEps) << c.rgb.r << c.rgb.g << c.rgb.b;
    EXPECT_NEAR(hsv.s, c.hsv.s, kWheelEps);
    EXPECT_NEAR(hsv.v, c.hsv.v, kWheelEps);
  }
}

// Saturation 0 is left out on purpose of the loop's values: each hue then maps to the centre and
// can't be recovered. In the unit square, hue 0.25 at saturation 1 is the point (0.5, 1).
TEST(ColorWheelMathTest, XYAndHSVRoundTrip) {
  for (float h : {0.0f, 0.1f, 0.25f, 0.4f, 0.6f, 0.9f})
    for (float s : {0.2f, 0.7f, 1.0f}) {
      const QPointF xy = Math::xyFromHSV(h, s);
      EXPECT_NEAR(xy.x(), 0.5 + 0.5 * s * std::cos(2 * M_PI * h), 1e-6);
      const auto back = Math::pick(xy, {1, 1});
      ASSERT_TRUE(back);
      EXPECT_NEAR(back->h, h, 1e-4) << h << " " << s;
      EXPECT_NEAR(back->s, s, 1e-4) << h << " " << s;
    }
}

TEST(ColorWheelMathTest, TheDiscPictureIsWhiteInTheMiddleAndRedAtHueZero) {
  const QImage image = Math::discImage(128, 1.0f);
  ASSERT_EQ(image.size(), QSize(128, 128));
  // With an even size the centre falls between pixels 63 and 64, so this pixel is slightly tinted
  // and the check asks for nearly white only.
  const QColor centre = image.pixelColor(64, 63);
  EXPECT_GT(centre.red(), 240);
  EXPECT_GT(centre.green(), 240);
  EXPECT_GT(centre.blue(), 240);
  const QColor right = image.pixelColor(127, 63);
  EXPECT_GT(right.red(), 240);
  EXPECT_LT(right.green(), 20);
  // Row 0 is the top: hue 0.25 (yellow-green side) lies up.
  const QColor top = image.pixelColor(64, 0);
  EXPECT_GT(top.green(), 200);
  EXPECT_LT(top.blue(), 20);
}

TEST(ColorWheelTest, SettersDeriveTheOtherModelsAndIgnoreNaN) {
  QKColorWheel wheel;
  wheel.resize(100, 100);
  wheel.setR(0);
  wheel.setG(1);
  wheel.setB(0);
  EXPECT_NEAR(wheel.h(), 1.0f / 3, kWheelEps);
  EXPECT_NEAR(wheel.s(), 1.0f, kWheelEps);
  EXPECT_NEAR(wheel.v(), 1.0f, kWheelEps);
  // Clearing green passes through black, which has no hue. Blue must still come out at 2/3
  // afterwards, so each RGB setter has to keep the other two components.
  wheel.setG(0);
  wheel.setB(1);
  EXPECT_NEAR(wheel.h(), 2.0f / 3, kWheelEps);
  // X and Y set hue and saturation but leave the value at 1, which is why red ends at full
  // strength.
  wheel.setX(1.0f);
  wheel.setY(0.5f);
  EXPECT_NEAR(wheel.h(), 0.0f, kWheelEps);
  EXPECT_NEAR(wheel.s(), 1.0f, kWheelEps);
  EXPECT_NEAR(wheel.r(), 1.0f, kWheelEps);
  wheel.setColorHSV(0.3f, 0.6f, 0.8f);
  EXPECT_NEAR(wheel.x(), 0.5f + 0.5f * 0.6f * std::cos(2 * M_PI * 0.3), 1e-5);
  // A NaN must leave the hue at 0.3, while a number out of range is limited and not ignored.
  wheel.setHue(std::numeric_limits<float>::quiet_NaN());
  wheel.setValue(7.0f);  // clamped
  EXPECT_NEAR(wheel.h(), 0.3f, kWheelEps);
  EXPECT_NEAR(wheel.v(), 1.0f, kWheelEps);
  // The tick reads the same colour.
  DSColorHolder* holder = nullptr;
  // The holder is null, so the answers have to come from the wheel's colour alone.
  EXPECT_NEAR(wheel.components()->rValForColorHolder(holder), wheel.r(), kWheelEps);
  EXPECT_NEAR(wheel.components()->bValForColorHolder(holder), wheel.b(), kWheelEps);
}

// The brightness of the whole disc depends on the value, so a changed value marks the full widget.
// With the same value only the small areas around the reticle need repainting.
TEST(ColorWheelTest, AnUnchangedValueRepaintsOnlyTheReticleAreas) {
  QKColorWheel wheel;
  wheel.resize(100, 100);
  wheel.setColorHSV(0.0f, 1.0f, 0.5f);
  EXPECT_EQ(wheel.lastMarkedRegion(), QRegion(wheel.rect()));
  wheel.setValue(0.5f);
  const QRect marked = wheel.lastMarkedRegion().boundingRect();
  EXPECT_LT(marked.width(), 40);
  // The reticle stands at the right edge, half way up.
  EXPECT_TRUE(marked.contains(QPoint(99, 50)));
  wheel.setValue(0.6f);
  EXPECT_EQ(wheel.lastMarkedRegion(), QRegion(wheel.rect()));
}

TEST(ColorWheelTest, AMovedReticleRepaintsWhereItWasLastDrawn) {
  QKColorWheel wheel;
  wheel.resize(100, 100);
  wheel.setColorHSV(0.0f, 1.0f, 1.0f);  // right edge
  // Showing the wheel and processing events first gets the initial painting out of the way before
  // positions are compared.
  wheel.show();
  MainThread::processUntil([] { return false; }, 0.05);
  wheel.grab();        // drawn there
  wheel.setHue(0.5f);  // left edge
  // This grab is what makes the left edge the last drawn place. The next change must mark that
  // place as well as the new one, or a stale reticle would remain on screen.
  wheel.grab();
  wheel.setHue(0.25f);  // top edge: the left reticle must go
  const QRegion marked = wheel.lastMarkedRegion();
  EXPECT_TRUE(marked.contains(QPoint(50, 1)));  // the new place
  EXPECT_TRUE(marked.contains(QPoint(1, 50)));  // the place drawn last
}

TEST(ColorWheelTest, APickTellsTheDelegateAndKeepsTheValue) {
  QKColorWheel wheel;
  wheel.resize(100, 100);
  wheel.setColorHSV(0.5f, 0.5f, 0.7f);
  int told = 0;
  wheel.setDelegate([&](QKColorWheel&) { ++told; });
  wheel.setColorFromClickPoint({50, 100});  // top edge
  EXPECT_EQ(told, 1);
  EXPECT_NEAR(wheel.h(), 0.25f, kWheelEps);
  EXPECT_NEAR(wheel.s(), 1.0f, kWheelEps);
  EXPECT_NEAR(wheel.v(), 0.7f, kWheelEps);
  // A wheel without area can't turn a point into a colour. The delegate shares the counter above,
  // so a count still at 1 shows that it wasn't told.
  QKColorWheel flat;
  flat.resize(0, 0);
  flat.setDelegate([&](QKColorWheel&) { ++told; });
  flat.setColorFromClickPoint({0, 0});
  EXPECT_EQ(told, 1);
  EXPECT_FALSE(std::isnan(flat.h()));
}

// Shows the wheel and lets events run for a moment before grabbing, so the picture is of a widget
// that is already on screen.
QImage grabbed(QKColorWheel& wheel) {
  wheel.show();
  MainThread::processUntil([] { return false; }, 0.05);
  return wheel.grab().toImage();
}

TEST(ColorWheelTest, DrawsTheDiscDimmedByTheValueAndTheReticle) {
  QKColorWheel wheel;
  wheel.resize(160, 160);
  // The reticle sits at pixel (80, 40), clear of the centre and of the right-hand sample that are
  // read below.
  wheel.setColorHSV(0.25f, 0.5f, 1.0f);  // reticle above the centre
  const QImage bright = grabbed(wheel);
  saveScreenshot(bright, QStringLiteral("color-wheel-bright"));
  const QColor centre = bright.pixelColor(80, 80);
  EXPECT_GT(centre.red(), 230);
  EXPECT_GT(centre.green(), 230);
  EXPECT_GT(centre.blue(), 230);
  // This pixel is 70 of 80 from the centre, saturation about 0.875, so green and blue are near 32
  // rather than 0; the limit of 60 leaves room for that.
  const QColor hueZero = bright.pixelColor(150, 80);
  EXPECT_GT(hueZero.red(), 200);
  EXPECT_LT(hueZero.green(), 60);
  EXPECT_LT(hueZero.blue(), 60);
  EXPECT_EQ(bright.pixelColor(1, 1), QColor(Qt::black));  // outside the disc

  // At value 0 the disc is black, so the reticle must have a colour of its own. Saturation 0.5
  // puts it 40 pixels right of the centre, at x = 120.
  wheel.setColorHSV(0.0f, 0.5f, 0.0f);  // reticle right of the centre
  const QImage dark = grabbed(wheel);
  saveScreenshot(dark, QStringLiteral("color-wheel-dark"));
  EXPECT_EQ(dark.pixelColor(80, 80), QColor(Qt::black));
  EXPECT_EQ(dark.pixelColor(20, 80), QColor(Qt::black));
  // The reticle's ring (radius 7 around (120, 80)) is white at value 0.
  const QColor ring = dark.pixelColor(120 + 7, 80);
  EXPECT_GT(ring.red(), 150);
  EXPECT_GT(ring.green(), 150);
}

TEST(ColorWheelTest, WritesTheDiscPictureAsTiffAtomically) {
  QKColorWheel wheel;
  wheel.setColorHSV(0.1f, 0.2f, 1.0f);
  const QString path = TestEnvironment::rootDir() + QStringLiteral("/wheel.tiff");
  ASSERT_TRUE(wheel.dumpColorWheelImageToDisk(path));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray data = file.readAll();
  // The length is given because the header ends in a zero byte, at which a plain C string would
  // stop.
  EXPECT_TRUE(data.startsWith(QByteArray("II*\0", 4)));
  // The wheel was not resized here: the picture has a fixed size of 128 and does not follow the
  // widget. Only the lengths are compared, not the pixels.
  EXPECT_EQ(data.size(), TiffEncoder::rgba(ColorWheelMath::discImage(128, 1.0f)).size());
  EXPECT_NEAR(wheel.h(), 0.1f, kWheelEps);  // the wheel keeps its colour
  // A directory that doesn't exist must be reported through the return value.
  EXPECT_FALSE(wheel.dumpColorWheelImageToDisk(QStringLiteral("/nonexistent/dir/wheel.tiff")));
}

}  // namespace
