/*
 * Pins the arithmetic that places palettes on the screen and the snapshots that record where they
 * were. Frames are in bottom-left coordinates, where collapsing to a 19-point bar or resizing
 * holds the top edge still, so y changes along with the height. Snapshots store y as the bottom
 * edge counted down from the screen's top, so a frame is flipped at the screen height on its way
 * in and out. The snapshot tests use PaletteGeometry's own conversions to state what they expect,
 * so a mistake there shows up in both groups.
 */
#include "framework/toolkit/FrameSnapshot.h"
#include "framework/toolkit/PaletteGeometry.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include <cmath>
#include <limits>

namespace {

constexpr double kScreenHeight = 1080;
const QRectF kScreen(0, 0, 1920, kScreenHeight);

// With y growing upward, the bar's y is the old top less 19: 100 + 160 − 19 = 241. A bar has lost
// its old height, which is why expandedFrame is handed the size. The second case is already 19
// high and must come back unchanged.
TEST(PaletteGeometry, CollapsedBarKeepsTheTopEdgeAndExpandingUndoesIt) {
  struct Case {
    QRectF expanded, bar;
  };
  const Case cases[] = {
      {{10, 100, 260, 160}, {10, 241, 260, 19}},
      {{0, 0, 100, 19}, {0, 0, 100, 19}},
      {{-50, 900.5, 300, 40}, {-50, 921.5, 300, 19}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PaletteGeometry::collapsedFrame(c.expanded), c.bar);
    EXPECT_EQ(PaletteGeometry::expandedFrame(c.bar, c.expanded.size()), c.expanded);
  }
}

TEST(PaletteGeometry, ConvertsBetweenBottomLeftAndQtCoordinates) {
  const QRectF bottomLeft(10, 100, 200, 50);
  // Qt measures down to the top edge, so the height is subtracted too: 1080 − 100 − 50 = 930.
  const QRectF qt = PaletteGeometry::toQt(bottomLeft, kScreenHeight);
  EXPECT_EQ(qt, QRectF(10, 930, 200, 50));
  EXPECT_EQ(PaletteGeometry::fromQt(qt, kScreenHeight), bottomLeft);
  EXPECT_EQ(PaletteGeometry::pointFromQt({5, 80}, kScreenHeight), QPointF(5, 1000));
  // The third form measures down to the bottom edge instead: 1080 − 100 = 980. Confusing it with
  // toQt shifts a frame by its own height.
  EXPECT_EQ(PaletteGeometry::convertBLScreenToTLScreen(bottomLeft, kScreenHeight),
            QRectF(10, 980, 200, 50));
}

TEST(PaletteGeometry, MoveStaysOnTheMainScreenBelowTheMenuBar) {
  struct Case {
    QPointF delta;
    QRectF expected;
  };
  const QRectF click(100, 100, 200, 150);
  // The right limit is 1920 − 200 = 1720, and the highest allowed y is 1080 − 22 − 150 = 908. Both
  // limits depend on the palette's size, which a move leaves alone.
  const Case cases[] = {
      {{50, -20}, {150, 80, 200, 150}},
      {{5000, 0}, {1720, 100, 200, 150}},             // flush with the right edge
      {{-500, -500}, {0, 0, 200, 150}},               // flush with the left and bottom
      {{0, 5000}, {100, 1080 - 22 - 150, 200, 150}},  // 22 points below the top
  };
  for (const Case& c : cases)
    EXPECT_EQ(PaletteGeometry::clampMove(click, c.delta, kScreen.size()), c.expected)
        << c.delta.x();
}

TEST(PaletteGeometry, ResizeKeepsTheTopEdgeAndTheMinimum) {
  struct Case {
    QPointF delta;
    QRectF expected;
  };
  const QRectF click(100, 500, 200, 150);  // top edge at 650
  const QSizeF minimum(120, 80);
  // Dragging down is a negative y, so {30, -40} gives a height of 150 + 40 = 190 and lowers y to
  // 460. Once the minimum applies, y follows from the top edge and not from the drag: 650 − 80 =
  // 570.
  const Case cases[] = {
      {{30, -40}, {100, 460, 230, 190}},
      {{-500, 400}, {100, 570, 120, 80}},  // below the minimum: top still at 650
      {{5000, 0}, {100, 500, 1820, 150}},  // right screen edge
      {{0, -900}, {100, 0, 200, 650}},     // bottom of the screen
  };
  for (const Case& c : cases)
    EXPECT_EQ(PaletteGeometry::clampResize(click, c.delta, kScreen.size(), minimum), c.expected)
        << c.delta.x() << "," << c.delta.y();
}

TEST(PaletteGeometry, BringingForwardShrinksCentresAndEnds) {
  struct Case {
    const char* what;
    QRectF frame;
    QSizeF minSize;
    QRectF expected;
  };
  // Centring uses the height left under the menu bar, 1080 − 22 = 1058, so a 200 × 100 frame lands
  // at ((1920 − 200) / 2, (1058 − 100) / 2) = (860, 479). A frame that is partly off is centred,
  // not pushed to the nearest edge. A zero size without a minimum becomes 19 × 19, and a negative
  // size is turned into the same area with positive sides.
  const Case cases[] = {
      // W − 2 by H − 46 (the menu bar's 22 and 24 more), then centred.
      {"too large", {-100, -100, 3000, 2000}, {}, {1, 12, 1918, 1034}},
      {"off the left", {-500, 100, 200, 100}, {}, {860, 479, 200, 100}},
      {"under the menu bar", {100, 1000, 200, 100}, {}, {860, 479, 200, 100}},
      {"on screen", {100, 100, 200, 100}, {}, {100, 100, 200, 100}},
      {"zero size takes the minimum", {5000, 5000, 0, 0}, {100, 50}, {910, 504, 100, 50}},
      {"zero size without a minimum", {5000, 5000, 0, 0}, {}, {950.5, 519.5, 19, 19}},
      {"negative size", {300, 300, -200, -100}, {}, {100, 200, 200, 100}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PaletteGeometry::bringForward(c.frame, kScreen, c.minSize), c.expected) << c.what;
  // A screen too small for anything still ends.
  const QRectF tiny = PaletteGeometry::bringForward({0, 0, 50, 50}, {0, 0, 1, 1}, {});
  // Here W − 2 is negative, and the result must still have a positive width and height.
  EXPECT_FALSE(tiny.isEmpty());
}

// Bottom-left frames: the main screen 1920 × 1080, a second one to its right.
TEST(PaletteGeometry, FramesOffTheScreensComeOntoTheNearest) {
  const QList<QRectF> screens{{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
  struct Case {
    const char* what;
    QRectF frame;
    QRectF expected;
  };
  // Unlike bringForward, a frame moves just far enough to fit: 1080 − 22 − 200 = 858 under the
  // menu bar, 3200 − 260 = 2940 at the second screen's right. The frame across both has 120 points
  // on the main screen and 140 on the second, yet belongs on the main one, at 1920 − 260 = 1660.
  // One that is too tall keeps its top at 1058 and hangs out below: 1058 − 1500 = −442.
  const Case cases[] = {
      {"on the main screen", {100, 100, 260, 600}, {100, 100, 260, 600}},
      {"on the second screen", {2000, 100, 260, 600}, {2000, 100, 260, 600}},
      {"below the bottom", {300, -400, 260, 600}, {300, 0, 260, 600}},
      {"wholly below", {300, -2000, 260, 200}, {300, 0, 260, 200}},
      {"under the menu bar", {300, 1000, 260, 200}, {300, 858, 260, 200}},
      {"off the left", {-500, 100, 260, 200}, {0, 100, 260, 200}},
      {"off the second's right", {3300, 100, 260, 200}, {2940, 100, 260, 200}},
      {"across both", {1800, 100, 260, 200}, {1660, 100, 260, 200}},
      {"taller than the screen keeps its title", {300, -500, 260, 1500}, {300, -442, 260, 1500}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PaletteGeometry::ontoNearestScreen(c.frame, screens), c.expected) << c.what;
  // With no screens there is nothing to fit into, so the frame comes back unchanged.
  EXPECT_EQ(PaletteGeometry::ontoNearestScreen({5, -900, 10, 10}, {}), QRectF(5, -900, 10, 10));
}

TEST(PaletteGeometry, AFrameBroughtForwardStepsOffTheSpotsTaken) {
  const QRectF screen(0, 0, 1920, 1080);
  const QRectF spot(830, 440, 260, 200);
  EXPECT_EQ(PaletteGeometry::besideOthers(spot, {}, screen), spot);
  EXPECT_EQ(PaletteGeometry::besideOthers(spot, {{100, 100, 260, 200}}, screen), spot)
      << "elsewhere";
  // Each answer keeps its title bar off the others and theirs uncovered.
  struct Case {
    const char* what;
    QRectF frame;
    QList<QRectF> taken;
  };
  // In "two taken" the second palette overlaps the first, 19 points right of it and 19 down. The
  // last frame already ends at 1660 + 260 = 1920, so a step to the right would leave the screen.
  const Case cases[] = {
      {"the same spot", spot, {spot}},
      {"a bar inside a taller palette", {830, 531, 260, 19}, {{830, 476, 260, 127}}},
      {"two taken", spot, {spot, {849, 421, 260, 200}}},
      {"at the screen's right edge", {1660, 440, 260, 200}, {{1660, 440, 260, 200}}},
  };
  for (const Case& c : cases) {
    const QRectF answer = PaletteGeometry::besideOthers(c.frame, c.taken, screen);
    EXPECT_TRUE(screen.contains(answer)) << c.what;
    // The rule is checked, not a position. Both directions are needed: an answer can have its own
    // bar in the clear and still cover another palette's title. QRectF::intersects is false for
    // frames that merely share an edge, so lying flush is allowed.
    for (const QRectF& other : c.taken) {
      EXPECT_FALSE(PaletteGeometry::collapsedFrame(answer).intersects(other)) << c.what;
      EXPECT_FALSE(PaletteGeometry::collapsedFrame(other).intersects(answer)) << c.what;
    }
  }
}

TEST(PaletteGeometry, DefaultFramesByExactTitle) {
  const auto clock = PaletteGeometry::defaultFrameSnapshot(QStringLiteral("Clock"));
  ASSERT_TRUE(clock);
  // The arguments are x, the bottom edge counted from the top, width, height and collapsed. The
  // height is the expanded one even though Clock starts as a bar.
  EXPECT_EQ(*clock, FrameSnapshot::make(0, 261, 260, 127, true));
  const auto inspector = PaletteGeometry::defaultFrameSnapshot(QStringLiteral("Media Inspector"));
  ASSERT_TRUE(inspector);
  EXPECT_EQ(inspector->value(FrameSnapshot::kHeight).toInt(), 600);
  EXPECT_FALSE(PaletteGeometry::defaultFrameSnapshot(QStringLiteral("clock")));
  EXPECT_FALSE(PaletteGeometry::defaultFrameSnapshot(QStringLiteral("Slider Inspector")));
  // Storing a frame and having a default are separate: this title has no default frame, yet its
  // frame is stored.
  EXPECT_TRUE(PaletteGeometry::storesFrameInDefaults(QStringLiteral("Slider Inspector")));
  EXPECT_FALSE(PaletteGeometry::storesFrameInDefaults(QStringLiteral("Sticky Note")));
  EXPECT_EQ(PaletteGeometry::storedFrameKey(QStringLiteral("Clock")),
            QStringLiteral("Clock_windAttribs"));
}

// At the first start every fixed palette shows as a bar in one column, 16
// points apart (each bar's top: the bottom of its default frame counted from
// the screen's top, less its height); two bars closer than that hide a
// title.
TEST(PaletteGeometry, DefaultBarsOfTheFixedPalettesNeverOverlap) {
  const char* titles[] = {"Slider/Button Inspector", "Behavior Chains", "Layer Manager",
                          "Video FX Palette",        "Plugin Manager",  "Clock",
                          "Preset Manager",          "Media Inspector", "Live Input Manager"};
  std::map<qint64, QString> bars;
  for (const char* title : titles) {
    const auto frame = PaletteGeometry::defaultFrameSnapshot(QLatin1String(title));
    ASSERT_TRUE(frame) << title;
    // For Clock this is 261 − 127 = 134, since a bar keeps the top edge of its expanded frame.
    const qint64 barTop = frame->value(FrameSnapshot::kOriginY).toLongLong() -
                          frame->value(FrameSnapshot::kHeight).toLongLong();
    // Comparing before inserting keeps a bar from meeting itself, and an equal top fails here at
    // distance 0 before emplace would silently drop it.
    for (const auto& [top, other] : bars)
      EXPECT_GE(std::abs(top - barTop), 16) << title << " covers " << other.toStdString();
    bars.emplace(barTop, QLatin1String(title));
  }
}

// --- Frame snapshots ---

TEST(FrameSnapshot, RoundTripsExpandedAndCollapsedFrames) {
  const QVariantMap expanded =
      FrameSnapshot::create({100, 500, 260, 160}, {260, 160}, false, kScreenHeight, std::nullopt);
  EXPECT_EQ(expanded, FrameSnapshot::make(100, 580, 260, 160, false));

  // A collapsed palette records its expanded frame, whose top is the bar's.
  const QRectF bar = PaletteGeometry::collapsedFrame({100, 500, 260, 160});
  // The bar is {100, 641, 260, 19} with its top at 660. Taking the expanded height from there
  // gives 660 − 160 = 500 again, stored as 1080 − 500 = 580.
  const QVariantMap collapsed = FrameSnapshot::create(bar, {260, 160}, true, kScreenHeight, true);
  QVariantMap expected = FrameSnapshot::make(100, 580, 260, 160, true);
  expected.insert(FrameSnapshot::kVisible, true);
  EXPECT_EQ(collapsed, expected);

  // The fallback differs from the snapshot in position, size and collapsed state, so a value
  // wrongly taken from it would show.
  const FrameSnapshot::State other{{0, 0, 10, 10}, false, {}};
  const FrameSnapshot::State read = FrameSnapshot::read(collapsed, other, kScreenHeight);
  EXPECT_EQ(read.expanded, QRectF(100, 500, 260, 160));
  EXPECT_TRUE(read.collapsed);
  EXPECT_EQ(read.visible, std::optional<bool>(true));
  // An unknown visibility must read back as unknown and not as hidden.
  EXPECT_EQ(FrameSnapshot::read(expanded, other, kScreenHeight).visible, std::nullopt);
}

TEST(FrameSnapshot, BadFieldsKeepTheCurrentValueAndAreLogged) {
  const FrameSnapshot::State current{{100, 500, 260, 160}, true, {}};
  const QVariantMap good = FrameSnapshot::make(10, 300, 200, 100, false);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    QString key;
    QVariant value;  // invalid: the key is removed
    bool kept;
  };
  // Text and booleans are refused as numbers although QVariant could convert them. The size limit
  // lies between 32767 and 32768, and zero is a valid position but not a valid width.
  const Case cases[] = {
      {FrameSnapshot::kOriginX, {}, true},
      {FrameSnapshot::kOriginX, QStringLiteral("12"), true},
      {FrameSnapshot::kOriginX, 40000, true},
      {FrameSnapshot::kOriginX, nan, true},
      {FrameSnapshot::kOriginX, 0, false},     // the left edge of the screen
      {FrameSnapshot::kOriginY, -200, false},  // above the screen: kept as given
      {FrameSnapshot::kOriginY, -40000, true},
      {FrameSnapshot::kWidth, 0, true},
      {FrameSnapshot::kWidth, -5, true},
      {FrameSnapshot::kWidth, 32768, true},
      {FrameSnapshot::kWidth, 32767, false},
      {FrameSnapshot::kHeight, true, true},
      {FrameSnapshot::kHeight, QVariantMap(), true},
      {FrameSnapshot::kCollapsed, QStringLiteral("yes"), true},
      {FrameSnapshot::kCollapsed, {}, true},
      {FrameSnapshot::kCollapsed, 0, false},
  };
  // The untouched snapshot read once, as the yardstick for fields a case does not change. Its
  // collapsed flag is the opposite of the current one, so the two sources can be told apart.
  const FrameSnapshot::State fromGood = FrameSnapshot::read(good, current, kScreenHeight);
  for (const Case& c : cases) {
    QVariantMap snapshot = good;
    if (c.value.isValid()) {
      snapshot.insert(c.key, c.value);
    } else {
      snapshot.remove(c.key);
    }
    // Created before the read, and anew for each case, so the message looked for below belongs to
    // this case.
    LogCapture log;
    const FrameSnapshot::State read = FrameSnapshot::read(snapshot, current, kScreenHeight);
    const QString what = c.key + QStringLiteral(" = ") + c.value.toString();
    EXPECT_EQ(log.contains(c.key), c.kept) << qPrintable(what);
    // read answers in bottom-left coordinates, but the cases are written as the snapshot counts
    // them. Converting back lets y be compared directly: −200 becomes 1280 and then −200 again.
    const QRectF counted = PaletteGeometry::convertBLScreenToTLScreen(read.expanded, kScreenHeight);
    const QRectF was = PaletteGeometry::convertBLScreenToTLScreen(current.expanded, kScreenHeight);
    const QRectF goodCounted =
        PaletteGeometry::convertBLScreenToTLScreen(fromGood.expanded, kScreenHeight);
    // The flag is no part of the frame, so it is checked here and the frame comparisons are
    // skipped.
    if (c.key == FrameSnapshot::kCollapsed) {
      EXPECT_EQ(read.collapsed, c.kept ? current.collapsed : c.value.toBool()) << qPrintable(what);
      continue;
    }
    const auto field = [&](const QRectF& r) {
      if (c.key == FrameSnapshot::kOriginX) return r.x();
      if (c.key == FrameSnapshot::kOriginY) return r.y();
      if (c.key == FrameSnapshot::kWidth) return r.width();
      return r.height();
    };
    if (c.kept) {
      EXPECT_EQ(field(counted), field(was)) << qPrintable(what);
    } else {
      EXPECT_EQ(field(counted), c.value.toDouble()) << qPrintable(what);
    }
    // The other fields come from the snapshot.
    EXPECT_EQ(read.collapsed, fromGood.collapsed);
    // The width is compared with the good snapshot unless it is the field the case changed.
    if (c.key != FrameSnapshot::kWidth) {
      EXPECT_EQ(counted.width(), goodCounted.width());
    }
  }
}

}  // namespace
