/*
 * Exercises the compositor's edits of its layer tree: creating, naming, grouping, moving and
 * deleting. Each test builds a small tree in a LayerWorld, runs some edits and reads the result
 * back, mostly as top-level names or as the member array of a group. New layers go in at index 0,
 * so five of them read from Layer 5 down to Layer 1, and the indices used here count from the top.
 * Two tests also follow the render lock through an observer, to tell what happens while it is
 * held.
 */
#include "LayerFixture.h"

#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationObservers.h"
#include "tests/support/LogCapture.h"
#include "tests/support/NotificationCounter.h"
#include "framework/taps/TapsNotifications.h"
#include "app/compositor/CompositorNotifications.h"

#include <gtest/gtest.h>

namespace {

class LayerSetEditingTest : public ::testing::Test {
 protected:
  // Five top-level layers: Layer 5 on top … Layer 1 at the bottom.
  void makeFive() {
    for (int i = 0; i < 5; ++i) world.compositor->createNewLayer();
  }
  LayerWorld world;
};

TEST_F(LayerSetEditingTest, FreeNamesSkipEveryNameInTheTree) {
  auto one = world.compositor->createNewLayer();
  auto two = world.compositor->createNewLayer();
  auto three = world.compositor->createNewLayer();
  // Layer 2 now sits one level down but its name is still taken. A search of the top level alone
  // would hand out Layer 2 again; the next new layer must become Layer 4.
  world.compositor->groupLayers({two.get()});
  EXPECT_FALSE(one->setLayerName("Layer 1"));  // its own name: refused
  auto four = world.compositor->createNewLayer();
  EXPECT_EQ(four->layerName(), "Layer 4");
  EXPECT_EQ(world.top(0), four.get());

  auto grouped = world.compositor->createNewLayer();
  // Layers and groups share one set of names: a plain layer renamed Group 2 makes the next group
  // skip to Group 3.
  ASSERT_TRUE(grouped->setLayerName("Group 2"));
  auto next = world.compositor->groupLayers({four.get()});
  EXPECT_EQ(next->layerName(), "Group 3");  // Group 1 and Group 2 are taken
}

TEST_F(LayerSetEditingTest, TheFirstLayerMakesAWindowAndLaterOnesJoinTheLastActivated) {
  world.useFakeWindows();
  // A reference, not a copy, so the size checks below see each window as it is made.
  const std::vector<FakeLayerWindow*>& made = world.madeWindows;
  auto first = world.compositor->createNewLayer();
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(first->parentWindow(), made[0]);
  EXPECT_EQ(made[0]->layerArray(), std::vector<Layer*>{first.get()});
  auto second = world.compositor->createNewLayer();
  EXPECT_EQ(made.size(), 1u);
  EXPECT_EQ(second->parentWindow(), made[0]);
  made[0]->visible = false;  // hidden windows still take layers when none is visible
  EXPECT_EQ(world.compositor->createNewLayer()->parentWindow(), made[0]);
}

TEST_F(LayerSetEditingTest, GroupingTakesThePlaceOfTheUpperLayerAcrossParents) {
  makeFive();
  auto g1 = world.compositor->groupLayers({world.top(0), world.top(1)});  // Layer 5, Layer 4
  auto g2 = world.compositor->groupLayers({world.top(1), world.top(2)});  // Layer 3, Layer 2
  ASSERT_EQ(world.topNames(), QStringList({"Group 1", "Group 2", "Layer 1"}));
  // Layer 4 is the second member of Group 1 and Layer 3 the first of Group 2, so the next grouping
  // has to draw from two parents.
  Layer* four = g1->layerArray()[1].get();
  Layer* three = g2->layerArray()[0].get();
  bool locked = false;
  // The observer mirrors the lock state in a local, which the notification handler below reads to
  // tell whether a post came while the lock was held.
  world.compositor->setRenderLockObserver([&](bool nowLocked) { locked = nowLocked; });
  int postedUnderTheLock = 0, posted = 0;
  NotificationObservers taps;
  taps.observe(TapsNotifications::TapReloadSTapList, nullptr, [&](const Notification&) {
    ++posted;
    if (locked) ++postedUnderTheLock;
  });
  // Layer 3 is given first, but Layer 4 stands higher in the tree. The new group therefore takes
  // index 1 of Group 1, its members come out in tree order, and Group 2 is left with Layer 2
  // alone.
  auto g3 = world.compositor->groupLayers({three, four});
  ASSERT_EQ(g1->layerArray().size(), 2u);
  EXPECT_EQ(g1->layerArray()[1], g3);
  ASSERT_EQ(g3->layerArray().size(), 2u);
  EXPECT_EQ(g3->layerArray()[0]->layerName(), "Layer 4");
  EXPECT_EQ(g3->layerArray()[1]->layerName(), "Layer 3");
  EXPECT_EQ(g2->layerArray().size(), 1u);
  EXPECT_EQ(g3->depth(), 1);
  EXPECT_EQ(four->depth(), 2);
  EXPECT_TRUE(g3->groupFlag());
  // At least one post is required, since the zero count below would also hold if nothing had been
  // posted.
  EXPECT_GE(posted, 1);
  EXPECT_EQ(postedUnderTheLock, 0);

  // One member of a group grouped alone: a group in its place.
  Layer* two = g2->layerArray()[0].get();
  auto alone = world.compositor->groupLayers({two});
  EXPECT_EQ(g2->layerArray().size(), 1u);
  EXPECT_EQ(g2->layerArray()[0], alone);
  EXPECT_EQ(alone->layerArray()[0].get(), two);
  // An empty list makes no group, so a caller has to expect a null result.
  EXPECT_EQ(world.compositor->groupLayers({}), nullptr);
}

TEST(LayerMoves, MovesAdjustTheIndexAndKeepTheGivenOrder) {
  struct Case {
    const char* name;
    std::vector<int> moved;  // top-level indices, in the order given
    // Counted in the list as it stands before the move, so entries taken from above it shift the
    // landing place. Moving indices 0 and 1 to index 4 removes two entries above the target, and
    // the pair lands at 2, between Layer 2 and Layer 1.
    int index;
    QStringList expected;
  };
  const Case cases[] = {
      {"first two to index 4", {0, 1}, 4, {"Layer 3", "Layer 2", "Layer 5", "Layer 4", "Layer 1"}},
      {"two to the end", {1, 0}, 5, {"Layer 3", "Layer 2", "Layer 1", "Layer 4", "Layer 5"}},
      {"two past the end", {0, 1}, 99, {"Layer 3", "Layer 2", "Layer 1", "Layer 5", "Layer 4"}},
      {"to a negative index", {4}, -3, {"Layer 1", "Layer 5", "Layer 4", "Layer 3", "Layer 2"}},
  };
  for (const Case& c : cases) {
    LayerWorld w;
    for (int i = 0; i < 5; ++i) w.compositor->createNewLayer();
    std::vector<Layer*> moved;
    // Indices become pointers before the move, because the move itself changes which layer an
    // index names.
    for (int index : c.moved) moved.push_back(w.top(index));
    // A null parent stands for the top level.
    EXPECT_TRUE(w.compositor->moveTheseLayers(moved, c.index, nullptr)) << c.name;
    EXPECT_EQ(w.topNames(), c.expected) << c.name;
    // The index each layer reports must agree with its place in the list, for the layers that were
    // pushed along as well as for those moved.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(w.top(i)->orderedLayerIndex(), i) << c.name;
  }
}

QStringList namesOf(const std::vector<std::shared_ptr<Layer>>& layers) {
  QStringList names;
  for (const auto& layer : layers) names << layer->layerName();
  return names;
}

// An index before the start or past the end lands at the start or the end
// of a group, as at the top level.
TEST(LayerMoves, AnIndexOutOfRangeIsClampedIntoAGroup) {
  struct Case {
    // Needs no shift here, because the layer moved comes from outside the group: with two members,
    // 2 is already the end and 99 comes to the same.
    int index;
    QStringList expected;
  };
  const Case cases[] = {
      {-1, {"Layer 5", "Layer 2", "Layer 1"}},
      {0, {"Layer 5", "Layer 2", "Layer 1"}},
      {2, {"Layer 2", "Layer 1", "Layer 5"}},
      {99, {"Layer 2", "Layer 1", "Layer 5"}},
  };
  for (const Case& c : cases) {
    LayerWorld w;
    for (int i = 0; i < 5; ++i) w.compositor->createNewLayer();
    auto group = w.compositor->groupLayers({w.top(3), w.top(4)});  // Layer 2, Layer 1
    EXPECT_TRUE(w.compositor->moveTheseLayers({w.top(0)}, c.index, group.get())) << c.index;
    EXPECT_EQ(namesOf(group->layerArray()), c.expected) << c.index;
    EXPECT_EQ(w.topNames(), QStringList({"Layer 4", "Layer 3", "Group 1"})) << c.index;
  }
}

// A group takes the place of the upper of the layers grouped, whatever the
// order they are given in, at the top, at the bottom or inside a group.
TEST(LayerGrouping, TheGroupTakesTheUpperLayersPlaceAtEitherEnd) {
  struct Case {
    const char* name;
    // Order and repeats must not matter: {4, 0} gives a group at the top with Layer 5 before Layer
    // 1, and {2, 2} gives a group that holds Layer 3 once.
    std::vector<int> grouped;  // top-level indices, in the order given
    QStringList expectedTop;
    QStringList expectedMembers;
  };
  const Case cases[] = {
      {"the top layer", {0}, {"Group 1", "Layer 4", "Layer 3", "Layer 2", "Layer 1"}, {"Layer 5"}},
      {"the bottom layer",
       {4},
       {"Layer 5", "Layer 4", "Layer 3", "Layer 2", "Group 1"},
       {"Layer 1"}},
      {"bottom and top, bottom first",
       {4, 0},
       {"Group 1", "Layer 4", "Layer 3", "Layer 2"},
       {"Layer 5", "Layer 1"}},
      {"one layer twice",
       {2, 2},
       {"Layer 5", "Layer 4", "Group 1", "Layer 2", "Layer 1"},
       {"Layer 3"}},
  };
  for (const Case& c : cases) {
    LayerWorld w;
    for (int i = 0; i < 5; ++i) w.compositor->createNewLayer();
    std::vector<Layer*> grouped;
    for (int index : c.grouped) grouped.push_back(w.top(index));
    auto group = w.compositor->groupLayers(grouped);
    // Stops the test here on null, since the group is dereferenced below.
    ASSERT_TRUE(group) << c.name;
    EXPECT_EQ(w.topNames(), c.expectedTop) << c.name;
    EXPECT_EQ(namesOf(group->layerArray()), c.expectedMembers) << c.name;
  }
  // The last member of a group grouped: the new group ends the outer one.
  LayerWorld w;
  for (int i = 0; i < 3; ++i) w.compositor->createNewLayer();
  auto outer = w.compositor->groupLayers({w.top(0), w.top(1), w.top(2)});
  Layer* last = outer->layerArray().back().get();
  auto inner = w.compositor->groupLayers({last});
  EXPECT_EQ(namesOf(outer->layerArray()), QStringList({"Layer 3", "Layer 2", "Group 2"}));
  EXPECT_EQ(inner->layerArray().front().get(), last);
}

TEST_F(LayerSetEditingTest, MovesIntoGroupsAndOutAndNeverIntoTheirOwnSubtree) {
  makeFive();
  auto group = world.compositor->groupLayers({world.top(3), world.top(4)});  // Layer 2, Layer 1
  Layer* five = world.top(0);
  ASSERT_TRUE(world.compositor->moveTheseLayers({five}, 0, group.get()));
  EXPECT_EQ(group->layerArray()[0].get(), five);
  EXPECT_EQ(five->parentLayer(), group.get());
  EXPECT_EQ(five->depth(), 1);
  LogCapture log;
  // A group put inside itself would turn the tree into a loop, so the move is refused with false
  // and nothing changes.
  EXPECT_FALSE(world.compositor->moveTheseLayers({group.get()}, 0, group.get()));
  // Wraps the layer where it stands, so the group now holds inner and inner holds Layer 5. The
  // next move aims at a target deeper in the group's own subtree, which must be refused just as
  // the direct case is.
  auto inner = world.compositor->groupLayers({five});
  EXPECT_FALSE(world.compositor->moveTheseLayers({group.get()}, 0, inner.get()));
  EXPECT_EQ(group->layerArray()[0], inner);
  // Takes the layer out from two levels down in one move.
  ASSERT_TRUE(world.compositor->moveTheseLayers({five}, 0, nullptr));
  EXPECT_TRUE(five->isTopLevel());
  EXPECT_EQ(world.top(0), five);
}

TEST_F(LayerSetEditingTest, DeleteAllEndsWithLayersThatHaveNoWindow) {
  world.useFakeWindows();
  auto windowed = world.compositor->createNewLayer();
  auto group = world.compositor->groupLayers({windowed.get()});
  auto loose = world.compositor->createNewLayer();
  // The layer stays in the compositor but in no window, so a deletion that went window by window
  // would miss it.
  loose->removeFromParentWindow();
  ASSERT_EQ(loose->parentWindow(), nullptr);
  world.compositor->deleteAllLayers();
  EXPECT_TRUE(world.compositor->topLevelLayers().empty());
  EXPECT_TRUE(windowed->deleted());
  EXPECT_TRUE(loose->deleted());
  // The emptied window goes on a later pass of the event loop.
  EXPECT_EQ(world.compositor->layerWindowArray().size(), 1u);
  ASSERT_TRUE(
      MainThread::processUntil([&] { return world.compositor->layerWindowArray().empty(); }, 5));
}

TEST_F(LayerSetEditingTest, DeletingTheSelectionPostsForEachAndKeepsMembersOfDeletedGroups) {
  makeFive();
  auto group = world.compositor->groupLayers({world.top(1), world.top(2)});
  // The tree reads Layer 5, Group 1 with Layer 4 and Layer 3, Layer 2, Layer 1. Deleting the group
  // and Layer 5 posts twice; Layer 4 and Layer 3 take the group's place and post no deletion of
  // their own.
  world.list.selection = {group.get(), world.top(0)};
  NotificationCounter deletes(QString::fromLatin1(CompositorNotifications::LayerDelete));
  world.compositor->deleteSelectedLayers();
  EXPECT_EQ(deletes.count(), 2);
  EXPECT_TRUE(world.list.selection.empty());
  EXPECT_EQ(world.topNames(), QStringList({"Layer 4", "Layer 3", "Layer 2", "Layer 1"}));
  world.compositor->deleteThisLayer(group.get());  // no longer in the tree: nothing
  EXPECT_EQ(world.topNames().size(), 4);
}

// The layer-set edits make and tear down layers outside the render lock,
// which they hold only for the change of the tree.
TEST_F(LayerSetEditingTest, TheRenderLockCoversOnlyTheTreeChange) {
  bool locked = false;
  QStringList events;
  world.compositor->setRenderLockObserver([&](bool nowLocked) {
    locked = nowLocked;
    events << (nowLocked ? "lock" : "unlock");
  });
  // The factory runs when a layer's source object is made, which lets the test place that step
  // among the lock events.
  world.compositor->registerSourceFactory(VidSourceObject::kQCSource,
                                          [&](const QString& name, Layer& layer) {
                                            events << (locked ? "made under the lock" : "made");
                                            return std::make_shared<VidSourceObject>(name, &layer);
                                          });
  NotificationCounter created(QString::fromLatin1(CompositorNotifications::LayerCreate));
  auto a = world.compositor->createNewLayer();
  auto b = world.compositor->createNewLayer();
  auto group = world.compositor->groupLayers({a.get(), b.get()});
  // Deleting the group leaves its two members in the tree, so the next deletion still finds its
  // layer and takes the lock again.
  world.compositor->deleteThisLayer(group.get());
  world.compositor->deleteThisLayer(a.get());
  // The two layers and the group each give made, lock, unlock, and each of the two deletions gives
  // lock, unlock: nine events and four, thirteen in all.
  EXPECT_EQ(events, QStringList({"made", "lock", "unlock", "made", "lock", "unlock", "made", "lock",
                                 "unlock", "lock", "unlock", "lock", "unlock"}));
  EXPECT_EQ(created.count(), 3);
}

}  // namespace
