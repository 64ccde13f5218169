/*
 * Checks how SplitLayout::run rewrites a vector of panes in place and what it reports back. The
 * tests build panes and parameters with two small helpers, run the layout, and compare sizes,
 * origins, fractions and change marks with numbers that can be worked out by hand. No widget is
 * involved, so nothing here needs a window and the tests share no state.
 */
#include "framework/splitview/SplitLayout.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

SplitPane layoutPane(float size, float minDimension = 1.0f, bool canCollapse = false,
               double fraction = 0.0) {
  SplitPane p;
  p.size = size;
  p.minDimension = minDimension;
  p.canCollapse = canCollapse;
  p.fraction = fraction;
  return p;
}

// With no thickness the whole dimension goes to the panes, so expected sizes add up to it. The
// cross dimension only has to be positive for a layout to run.
SplitLayout::Params params(float dimension, float thickness = 0.0f) {
  SplitLayout::Params p;
  p.dimension = dimension;
  p.crossDimension = 100.0f;
  p.thickness = thickness;
  return p;
}

TEST(SplitLayout, SharesTheDimensionKeepingProportionsAndRemainders) {
  // For an open pane, size plus fraction is the exact share: 203 points over two equal panes is
  // 101.5 each, kept as 101 with 0.5 and 102 with -0.5. For a pane that collapses, fraction holds
  // its share of the whole instead, such as 100 / 150.
  struct Case {
    const char* name;
    std::vector<SplitPane> panes;
    float dimension;
    std::vector<float> sizes;
    std::vector<double> fractions;
  };
  const std::vector<Case> cases = {
      {"both at their minimum overflow: the first collapses",
       {layoutPane(100, 100, true), layoutPane(100, 100, true)},
       150,
       {0, 150},
       {100.0 / 150.0, 0}},
      {"grown by 30 keeps the proportions", {layoutPane(100), layoutPane(200)}, 330, {110, 220}, {0, 0}},
      {"the leftover point goes to the last layoutPane",
       {layoutPane(101), layoutPane(101)},
       203,
       {101, 102},
       {0.5, -0.5}},
      {"all collapsed: the first comes back and takes the room",
       {layoutPane(0, 50, true), layoutPane(0, 50, true)},
       300,
       {300, 0},
       {0, 0}},
      {"a layoutPane held at its maximum leaves the rest to the others",
       [] {
         // Equal panes would get 200 each out of 400; the cap holds the first at 120 and the
         // second takes the other 280.
         std::vector<SplitPane> v = {layoutPane(100), layoutPane(100)};
         v[0].maxDimension = 120;
         return v;
       }(),
       400,
       {120, 280},
       {0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The layout writes into the panes, so it gets a copy of the const case.
    std::vector<SplitPane> panes = c.panes;
    ASSERT_TRUE(SplitLayout::run(panes, params(c.dimension)).ran);
    for (size_t i = 0; i < panes.size(); ++i) {
      EXPECT_FLOAT_EQ(panes[i].size, c.sizes[i]) << i;
      EXPECT_NEAR(panes[i].fraction, c.fractions[i], 1e-9) << i;
    }
  }
}

TEST(SplitLayout, CollapsingInTheLayoutKeepsTheShareAndReportsIt) {
  std::vector<SplitPane> panes = {layoutPane(100, 100, true), layoutPane(100, 100, true)};
  SplitLayout::run(panes, params(150));
  EXPECT_EQ(panes[0].change, SplitPane::Change::Collapsed);
  EXPECT_DOUBLE_EQ(panes[0].fraction, 100.0 / 150.0);
  EXPECT_EQ(panes[1].change, SplitPane::Change::None);
}

TEST(SplitLayout, CollapsedPanesReopenAtTheirMinimumWhenRoomIsLeft) {
  std::vector<SplitPane> panes = {layoutPane(100), layoutPane(0, 80, true)};
  // The cap leaves 250 of the 400 points without a taker until the collapsed pane returns.
  panes[0].maxDimension = 150;
  SplitLayout::run(panes, params(400));
  EXPECT_FLOAT_EQ(panes[0].size, 150);
  EXPECT_FLOAT_EQ(panes[1].size, 250);  // back at 80, then scaled into the room
  EXPECT_EQ(panes[1].change, SplitPane::Change::Expanded);
}

TEST(SplitLayout, PlacesPanesAndDividersTopDownAndSkipsHiddenPanes) {
  std::vector<SplitPane> panes = {layoutPane(100), layoutPane(300), layoutPane(100)};
  panes[1].hidden = true;
  // The hidden pane brings no divider of its own: 408 less one divider of 8 leaves 400 for two
  // equal panes.
  const SplitLayout::Result r = SplitLayout::run(panes, params(408, 8));
  ASSERT_EQ(r.dividers.size(), 1u);
  EXPECT_FLOAT_EQ(r.dividers[0], 200);
  EXPECT_FLOAT_EQ(panes[0].origin, 0);
  EXPECT_FLOAT_EQ(panes[0].size, 200);
  EXPECT_FLOAT_EQ(panes[2].origin, 208);
  EXPECT_FLOAT_EQ(panes[2].size, 200);
  EXPECT_FLOAT_EQ(panes[1].size, 300);  // untouched
}

TEST(SplitLayout, TheExemptPaneKeepsItsDimension) {
  std::vector<SplitPane> panes = {layoutPane(100), layoutPane(100), layoutPane(100)};
  SplitLayout::Params p = params(600);
  // A pane index. Its 100 points come off the 600 first, and the other two share the remaining
  // 500.
  p.exempt = 1;
  SplitLayout::run(panes, p);
  EXPECT_FLOAT_EQ(panes[1].size, 100);
  EXPECT_FLOAT_EQ(panes[0].size, 250);
  EXPECT_FLOAT_EQ(panes[2].size, 250);
}

TEST(SplitLayout, InAScrollViewThePanesKeepTheirSizesAndTheViewFollows) {
  std::vector<SplitPane> panes = {layoutPane(100, 1, false, 0.5), layoutPane(250)};
  SplitLayout::Params p = params(1000, 10);
  p.inScrollView = true;
  const SplitLayout::Result r = SplitLayout::run(panes, p);
  EXPECT_FLOAT_EQ(r.dimension, 360);
  EXPECT_FLOAT_EQ(panes[0].size, 100);
  EXPECT_FLOAT_EQ(panes[1].size, 250);  // not shortened by the divider
  EXPECT_FLOAT_EQ(r.dividers[0], 100);
}

TEST(SplitLayout, NothingHappensWithoutVisiblePanesOrRoom) {
  std::vector<SplitPane> hidden = {layoutPane(100)};
  hidden[0].hidden = true;
  EXPECT_FALSE(SplitLayout::run(hidden, params(100)).ran);
  std::vector<SplitPane> panes = {layoutPane(100)};
  // Less than one whole point counts as no room.
  EXPECT_FALSE(SplitLayout::run(panes, params(0.5f)).ran);
  SplitLayout::Params flat = params(100);
  flat.crossDimension = 0;
  EXPECT_FALSE(SplitLayout::run(panes, flat).ran);
  EXPECT_FLOAT_EQ(panes[0].size, 100);
}

}  // namespace
