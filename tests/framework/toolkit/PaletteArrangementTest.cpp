#include "framework/toolkit/PaletteArrangement.h"

#include "framework/toolkit/PaletteGeometry.h"

#include <gtest/gtest.h>

namespace {

using P = PaletteArrangement::Palette;

const QRectF kScreen(0, 0, 1920, 1080);

// Every answer: each frame on the screen below its menu bar, and no palette's
// title bar hidden by one stacked above it.
void expectReachable(const PaletteArrangement::Result& result, const char* what) {
  const QRectF usable(0, 0, 1920, 1080 - PaletteGeometry::kMenuBarHeight);
  for (const QRectF& frame : result.frames)
    EXPECT_TRUE(usable.contains(frame)) << what << ": " << frame.x() << "," << frame.y();
  for (int below = 0; below < result.stackingOrder.size(); ++below)
    for (int above = below + 1; above < result.stackingOrder.size(); ++above)
      EXPECT_FALSE(PaletteArrangement::coversBar(result.frames[result.stackingOrder[above]],
                                                 result.frames[result.stackingOrder[below]]))
          << what << ": palette " << result.stackingOrder[above] << " hides the bar of "
          << result.stackingOrder[below];
}

TEST(PaletteArrangement, PalettesThatDoNotHideEachOtherStayPut) {
  struct Case {
    const char* what;
    QList<P> palettes;
  };
  const Case cases[] = {
      {"apart", {{{0, 800, 260, 19}}, {{400, 500, 260, 300}}}},
      // A column snapped together: each bar overlaps the palette above by 3.
      {"a snapped column",
       {{{0, 700, 260, 200}}, {{0, 684, 260, 19}}, {{0, 668, 260, 19}}, {{0, 400, 260, 271}}}},
      {"snapped side by side", {{{0, 500, 260, 300}}, {{257, 500, 260, 300}}}},
      // Stacked above the big palette, the small one lies on its body,
      // whichever comes first.
      {"a bar on another's body", {{{0, 300, 400, 600}}, {{50, 500, 260, 19}}}},
      {"a bar listed before the palette it lies on",
       {{{50, 500, 260, 19}}, {{0, 300, 400, 600}}}},
  };
  for (const Case& c : cases) {
    const PaletteArrangement::Result result = PaletteArrangement::reachable(c.palettes, {kScreen});
    for (int i = 0; i < c.palettes.size(); ++i)
      EXPECT_EQ(result.frames[i], c.palettes[i].frame) << c.what << ": palette " << i;
    expectReachable(result, c.what);
  }
}

TEST(PaletteArrangement, PalettesHidingOthersMoveToTheNearestFreeSpot) {
  struct Case {
    const char* what;
    QList<P> palettes;
    QList<int> moved;  // the palettes that leave their frames
  };
  const QRectF bottomBar(0, 0, 260, 19);
  const Case cases[] = {
      // Three bars brought onto the screen's bottom edge on one spot, over
      // the lower end of a palette that stayed where it was saved.
      {"three brought onto one spot",
       {{bottomBar, false}, {{0, 10, 260, 700}}, {bottomBar, false}, {bottomBar, false}},
       {2, 3}},
      // Saved where it hides another's bar: the later one moves.
      {"saved over another's bar", {{{0, 500, 260, 150}}, {{0, 510, 260, 141}}}, {1}},
      // One that stays (no place was loaded for it) keeps its frame, over
      // the bar of the one placed after.
      {"one that stays", {{{0, 500, 260, 150}}, {{0, 510, 260, 141}, true, true}}, {0}},
      // Brought on screen first in the list, still placed after those saved.
      {"brought on screen, listed first",
       {{{0, 908, 260, 150}, false}, {{0, 917, 260, 141}}},
       {0}},
  };
  for (const Case& c : cases) {
    const PaletteArrangement::Result result = PaletteArrangement::reachable(c.palettes, {kScreen});
    for (int i = 0; i < c.palettes.size(); ++i) {
      EXPECT_EQ(result.frames[i] != c.palettes[i].frame, c.moved.contains(i))
          << c.what << ": palette " << i;
      EXPECT_EQ(result.frames[i].size(), c.palettes[i].frame.size()) << c.what;
    }
    expectReachable(result, c.what);
  }
  // The nearest free spot: one bar's height up.
  const auto result = PaletteArrangement::reachable({{bottomBar}, {bottomBar, false}}, {kScreen});
  EXPECT_EQ(result.frames[1], bottomBar.translated(0, PaletteGeometry::kBarHeight));
}

TEST(PaletteArrangement, APaletteWithNoFreeSpotKeepsItsFrame) {
  // A palette as large as the screen's usable area hides every bar under it.
  const QRectF whole(0, 0, 1920, 1080 - PaletteGeometry::kMenuBarHeight);
  const auto result =
      PaletteArrangement::reachable({{{100, 500, 260, 19}}, {whole, false}}, {kScreen});
  EXPECT_EQ(result.frames[1], whole);
  EXPECT_EQ(result.stackingOrder, QList<int>({0, 1}));
}

}  // namespace
