#include "framework/toolkit/PaletteArrangement.h"

#include "framework/toolkit/PaletteGeometry.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using P = PaletteArrangement::Palette;

const QRectF kScreen(0, 0, 1920, 1080);

// Every palette's bar stays in reach of the palettes stacked above it.
void expectReachable(const PaletteArrangement::Result& result, const std::string& what) {
  const QList<int>& order = result.stackingOrder;
  for (int below = 0; below < order.size(); ++below) {
    QList<QRectF> above;
    for (int i = below + 1; i < order.size(); ++i) above << result.frames[order[i]];
    EXPECT_TRUE(PaletteArrangement::barReachable(result.frames[order[below]], above))
        << what << ": the bar of palette " << order[below];
  }
}

bool isAbove(const PaletteArrangement::Result& result, int upper, int lower) {
  return result.stackingOrder.indexOf(upper) > result.stackingOrder.indexOf(lower);
}

TEST(PaletteArrangement, ABarIsInReachWhileAStretchOfItsMiddleIsFree) {
  const QRectF bar(100, 500, 260, 19);
  struct Case {
    const char* what;
    QList<QRectF> above;
    bool reachable;
  };
  const Case cases[] = {
      {"nothing above", {}, true},
      {"a snapped palette's edge over its top", {{100, 516, 260, 200}}, true},
      {"a body over it all", {{0, 300, 400, 600}}, false},
      {"a body leaving its left 19 points", {{119, 300, 400, 600}}, true},
      {"a body leaving its left 18 points", {{118, 300, 400, 600}}, false},
      {"two bodies leaving 19 points between them",
       {{0, 300, 200, 600}, {219, 300, 400, 600}},
       true},
      {"two bodies leaving 18 points between them",
       {{0, 300, 200, 600}, {218, 300, 400, 600}},
       false},
      {"a bar lying on its lower half", {{100, 491, 260, 19}}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PaletteArrangement::barReachable(bar, c.above), c.reachable) << c.what;
}

// Palettes lying where they were saved keep their frames: the stacking
// alone keeps their bars in reach.
TEST(PaletteArrangement, PalettesWhereSavedKeepTheirFramesAndAreStackedToShowTheirBars) {
  struct Case {
    const char* what;
    QList<P> palettes;
    QList<std::pair<int, int>> aboveBelow;  // pairs the stacking must order so
  };
  const Case cases[] = {
      {"apart", {{{0, 800, 260, 19}}, {{400, 500, 260, 300}}}, {}},
      // A column snapped together: each bar overlaps the palette above by 3.
      {"a snapped column",
       {{{0, 700, 260, 200}}, {{0, 684, 260, 19}}, {{0, 668, 260, 19}}, {{0, 400, 260, 271}}},
       {}},
      {"a bar on another's body", {{{0, 300, 400, 600}}, {{50, 500, 260, 19}}}, {{1, 0}}},
      {"the larger palette's bar on the smaller's body",
       {{{0, 100, 260, 349}}, {{0, 50, 260, 352}}},
       {{1, 0}}},
      // Three deep: each lies on the bar of the one before it.
      {"a chain",
       {{{0, 709, 260, 349}}, {{0, 658, 260, 352}}, {{0, 640, 260, 19}}},
       {{1, 0}, {2, 1}}},
      // Bars crossing each other, each keeping a stretch in reach whichever
      // lies above: as a performer may leave them.
      {"bars crossing", {{{168, 814, 260, 19}}, {{255, 805, 260, 19}}}, {}},
  };
  for (const Case& c : cases) {
    const auto result = PaletteArrangement::reachable(c.palettes, {kScreen});
    for (int i = 0; i < c.palettes.size(); ++i)
      EXPECT_EQ(result.frames[i], c.palettes[i].frame) << c.what << ": palette " << i;
    for (const auto& [upper, lower] : c.aboveBelow)
      EXPECT_TRUE(isAbove(result, upper, lower)) << c.what << ": " << upper << " over " << lower;
    expectReachable(result, c.what);
  }
}

TEST(PaletteArrangement, PalettesBroughtOnScreenOrHidingEachOtherMoveToTheNearestFreeSpot) {
  struct Case {
    const char* what;
    QList<P> palettes;
    QList<int> moved;  // the palettes that leave their frames
  };
  const QRectF bottomBar(0, 0, 260, 19);
  const Case cases[] = {
      // Three bars brought onto the screen's bottom edge on one spot, over
      // the lower end of a palette that lies where it was saved.
      {"three brought onto one spot",
       {{bottomBar, false}, {{0, 10, 260, 700}}, {bottomBar, false}, {bottomBar, false}},
       {0, 2, 3}},
      // Saved on one spot: no stacking shows both bars.
      {"two saved on one spot", {{{300, 500, 260, 150}}, {{300, 500, 260, 150}}}, {1}},
      // One that stays (no place was loaded for it) keeps its frame.
      {"one that stays", {{{0, 500, 260, 150}, true, true}, {{0, 500, 260, 150}}}, {1}},
      {"brought on screen over a saved bar",
       {{{0, 908, 260, 150}, false}, {{0, 917, 260, 141}}},
       {0}},
  };
  for (const Case& c : cases) {
    const auto result = PaletteArrangement::reachable(c.palettes, {kScreen});
    for (int i = 0; i < c.palettes.size(); ++i) {
      EXPECT_EQ(result.frames[i] != c.palettes[i].frame, c.moved.contains(i))
          << c.what << ": palette " << i;
      EXPECT_EQ(result.frames[i].size(), c.palettes[i].frame.size()) << c.what;
      const QRectF usable(0, 0, 1920, 1080 - PaletteGeometry::kMenuBarHeight);
      if (c.moved.contains(i)) {
        EXPECT_TRUE(usable.contains(result.frames[i])) << c.what;
      }
    }
    expectReachable(result, c.what);
  }
  // The nearest free spot of a bar brought onto another's: a bar's height up.
  const auto result = PaletteArrangement::reachable({{bottomBar}, {bottomBar, false}}, {kScreen});
  EXPECT_EQ(result.frames[1], bottomBar.translated(0, PaletteGeometry::kBarHeight));
}

// A column of palettes saved down the screen's left edge, the lowest
// pushed past its bottom edge and brought back over the column's foot:
// it covers no palette, back in its column where there is room, folded
// there where only its bar fits, beside the column where not even that
// does, folded there where the screen has room for its bar alone.
TEST(PaletteArrangement, APaletteBroughtOnScreenCoversNoOtherPalette) {
  const double top = 1080 - PaletteGeometry::kMenuBarHeight;  // 1058
  const QRectF brought(0, 100, 260, 141);                     // over the column's foot
  // The column from the top down to `foot`, in three palettes.
  const auto column = [top](double foot) {
    const double third = (top - foot) / 3;
    return QList<P>{{{0, top - third, 260, third}},
                    {{0, top - 2 * third, 260, third}},
                    {{0, foot, 260, third}}};
  };
  struct Case {
    const char* what;
    QList<P> others;
    QRectF expected;
    bool folded;
  };
  const Case cases[] = {
      // Two bars' height down, its lower edge on the snapped edge of the
      // column's foot.
      {"room in its column", column(200), {0, 62, 260, 141}, false},
      {"room for its bar in its column", column(40), {0, 21, 260, 19}, true},
      {"no room in its column", column(0), {260, 100, 260, 141}, false},
      {"room for its bar beside the column",
       column(0) + QList<P>{{{260, 0, 1660, 1000}, true, true}},
       {260, 1000, 260, 19},
       true},
  };
  // Saved against the bottom edge lying on the column's foot, where a
  // window system keeps a palette pushed past that edge: as if brought.
  {
    const QList<P> palettes{{{0, 362, 260, 696}}, {{0, 13, 260, 352}}, {{0, 0, 260, 150}}};
    const auto result = PaletteArrangement::reachable(palettes, {kScreen});
    EXPECT_EQ(result.frames[0], palettes[0].frame);
    EXPECT_EQ(result.frames[1], palettes[1].frame);
    EXPECT_EQ(result.frames[2], QRectF(260, 0, 260, 150));
    EXPECT_EQ(result.stackingOrder.last(), 2);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QList<P> palettes = c.others;
    palettes.append({brought, false});
    const auto result = PaletteArrangement::reachable(palettes, {kScreen});
    const int last = int(palettes.size()) - 1;
    EXPECT_EQ(result.frames[last], c.expected);
    EXPECT_EQ(result.folded[last], c.folded);
    for (int i = 0; i < last; ++i) {
      EXPECT_EQ(result.frames[i], c.others[i].frame) << "palette " << i;
      EXPECT_FALSE(result.folded[i]);
      EXPECT_FALSE(PaletteArrangement::liesOn(result.frames[last], result.frames[i]))
          << "lies on palette " << i;
    }
    expectReachable(result, c.what);
  }
}

TEST(PaletteArrangement, APaletteWithNoFreeSpotKeepsItsFrame) {
  // As large as the screen's usable area, it lies on every bar; folded, its
  // bar lies on the palette that fills the screen too.
  const QRectF whole(0, 0, 1920, 1080 - PaletteGeometry::kMenuBarHeight);
  const auto result = PaletteArrangement::reachable({{whole}, {whole, false}}, {kScreen});
  EXPECT_EQ(result.frames[1], whole);
  EXPECT_FALSE(result.folded[1]);
  EXPECT_EQ(result.stackingOrder, QList<int>({0, 1}));
}

// Generated sets of palettes, saved on screen or brought onto it, with a
// fixed seed: where the screen has room, every bar ends in reach, and those
// saved where their bars were in reach of each other keep their frames.
TEST(PaletteArrangement, GeneratedSetsEndWithEveryBarInReach) {
  std::mt19937 random(20261215);
  std::uniform_int_distribution<int> count(1, 9), x(0, 1660), height(19, 600), kind(0, 3);
  for (int set = 0; set < 300; ++set) {
    QList<P> palettes;
    const int n = count(random);
    for (int i = 0; i < n; ++i) {
      const int h = kind(random) == 0 ? 19 : height(random);
      const int y = std::uniform_int_distribution<int>(0, 1058 - h)(random);
      palettes.append({QRectF(x(random), y, 260, h), kind(random) != 0});
    }
    const auto result = PaletteArrangement::reachable(palettes, {kScreen});
    ASSERT_EQ(result.stackingOrder.size(), n);
    expectReachable(result, "set " + std::to_string(set));
    // A palette brought onto the screen lies on no other.
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n && !palettes[i].whereSaved; ++j)
        EXPECT_TRUE(i == j || !PaletteArrangement::liesOn(result.frames[i], result.frames[j]))
            << "set " << set << ": palette " << i << " brought onto " << j;
  }
}

}  // namespace
