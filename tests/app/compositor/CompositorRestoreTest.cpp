/*
 * Restores snapshots into a live compositor and checks which layer objects survive, where they end
 * up and which notices go out. Each test makes layers in a RestoreWorld, loads a snapshot map and
 * compares the resulting tree, windows and object addresses with those from before. Layers are
 * matched by name first, then surplus objects take over missing names, and only what is left over
 * is deleted or created. Part of the work waits for the event loop, so tests call settle() before
 * they look at the final windows.
 */
#include "RestoreFixture.h"

#include "platform/foundation/MainThread.h"
#include "tests/support/NotificationCounter.h"
#include "app/compositor/CompositorNotifications.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>

namespace {

// The tree as text: "A,G(B,C)".
QString treeText(const std::vector<std::shared_ptr<Layer>>& level) {
  QStringList parts;
  for (const auto& layer : level) {
    QString part = layer->layerName();
    // The brackets appear even for an empty group, so "G()" can't be mistaken for a plain layer
    // "G".
    if (layer->groupFlag()) part += "(" + treeText(layer->layerArray()) + ")";
    parts << part;
  }
  return parts.join(',');
}

void settle() {
  // Several passes are made because handling one event may queue another.
  for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
}

// What must hold after any restore: unique names, parents and children
// agreeing, every layer in one window when there are windows.
void expectConsistent(RestoreWorld& world) {
  // One set serves the whole walk, so a name may not recur even at another level or in another
  // group.
  std::set<QString> names;
  // Filled completely before the walk. A layer found in no window reads as 0 here, one listed
  // twice as 2, and both fail the test for 1.
  std::map<Layer*, int> inWindows;
  for (const auto& window : world.compositor->layerWindowArray())
    for (Layer* layer : window->layerArray()) {
      ++inWindows[layer];
      EXPECT_EQ(layer->parentWindow(), window.get());
    }
  std::function<void(const std::vector<std::shared_ptr<Layer>>&, Layer*, int)> walk =
      [&](const auto& level, Layer* parent, int depth) {
        // This ends only the current call of the lambda, which is enough to stop endless recursion
        // if a group were to contain itself.
        ASSERT_LE(depth, 40);
        for (const auto& layer : level) {
          EXPECT_TRUE(names.insert(layer->layerName()).second) << layer->layerName().toStdString();
          EXPECT_EQ(layer->parentLayer(), parent);
          EXPECT_FALSE(layer->deleted());
          // A compositor without windows is allowed; the membership test applies only once there
          // is at least one.
          if (!world.compositor->layerWindowArray().empty()) {
            EXPECT_EQ(inWindows[layer.get()], 1) << layer->layerName().toStdString();
          }
          if (!layer->groupFlag()) {
            EXPECT_TRUE(layer->layerArray().empty());
          }
          walk(layer->layerArray(), layer.get(), depth + 1);
        }
      };
  walk(world.compositor->topLevelLayers(), nullptr, 0);
}

// One row of the table: the live layers are made, arrange may rework them, the snapshot is
// restored, and the tree must then read as the given text. The check receives the layers by their
// names from before the restore and the number of deletion notices the restore sent.
struct RestoreCase {
  const char* name;
  QStringList live;  // top-level layers made first, in stack order
  std::function<void(RestoreWorld&)> arrange;
  QVariantMap snapshot;
  QString tree;
  std::function<void(RestoreWorld&, const std::map<QString, Layer*>&, int deletes)> check;
};

class CompositorRestoreTest : public ::testing::Test {
 protected:
  // googletest constructs a new fixture for each test, so no layers carry over from one to the
  // next.
  RestoreWorld world;
};

// One world at a time: each case makes its own.
TEST(CompositorRestoreTable, TheLayerSetFollowsTheSnapshotByName) {
  const RestoreCase cases[] = {
      {"an identical set changes nothing",
       {"Red", "Blue"},
       nullptr,
       setSnap({layerSnap("Red"), layerSnap("Blue")}, {windowSnap({"Red", "Blue"})}),
       "Red,Blue",
       [](RestoreWorld& w, const auto& before, int deletes) {
         EXPECT_EQ(w.find("Red"), before.at("Red"));
         EXPECT_EQ(w.find("Blue"), before.at("Blue"));
         EXPECT_EQ(deletes, 0);
       }},
      {"a surplus layer takes the missing name",
       {"Red", "Blue"},
       nullptr,
       setSnap({layerSnap("Red"), layerSnap("Green")}, {windowSnap({"Red", "Green"})}),
       "Red,Green",
       [](RestoreWorld& w, const auto& before, int deletes) {
         // Same address under a new name: Blue's object was renamed to Green rather than deleted
         // and replaced.
         EXPECT_EQ(w.find("Green"), before.at("Blue"));
         EXPECT_EQ(deletes, 0);
       }},
      {"surplus layers go, each announced",
       {"Red", "Blue", "Green"},
       nullptr,
       setSnap({layerSnap("Red")}, {windowSnap({"Red"})}),
       "Red",
       [](RestoreWorld& w, const auto& before, int deletes) {
         EXPECT_EQ(w.find("Red"), before.at("Red"));
         // Three live layers against one wanted name leave two with nothing to take over.
         EXPECT_EQ(deletes, 2);
       }},
      {"new layers and no window: one window",
       {},
       nullptr,
       setSnap({layerSnap("A"), layerSnap("B")}, {}),
       "A,B",
       [](RestoreWorld& w, const auto&, int) {
         // Asserted rather than expected, since the next line indexes the array.
         ASSERT_EQ(w.compositor->layerWindowArray().size(), 1u);
         EXPECT_EQ(w.compositor->layerWindowArray()[0]->layerArray().size(), 2u);
       }},
      {"a top-level layer joins its group after the member before it",
       {"Red", "Blue"},
       [](RestoreWorld& w) {
         // Starts from Red alone inside G with Blue outside, so the restore has to move Blue into
         // the group.
         ASSERT_TRUE(w.compositor->groupLayers({w.find("Red")})->setLayerName("G"));
       },
       setSnap({groupSnap("G", {layerSnap("Red"), layerSnap("Blue")})},
               {windowSnap({"G", "Red", "Blue"})}),
       "G(Red,Blue)",
       [](RestoreWorld& w, const auto& before, int) {
         // Blue is moved, not remade, so pointers to it stay valid across the change of parent.
         EXPECT_EQ(w.find("Blue"), before.at("Blue"));
         EXPECT_EQ(w.find("G"), before.at("G"));
       }},
      {"three window snapshots on two windows: one made",
       {"A", "B"},
       [](RestoreWorld& w) {
         // A first restore is used to spread the two layers over two windows.
         ASSERT_TRUE(w.compositor->loadSnapshot(
             setSnap({layerSnap("A"), layerSnap("B")}, {windowSnap({"A"}), windowSnap({"B"})})));
         ASSERT_EQ(w.compositor->layerWindowArray().size(), 2u);
       },
       setSnap({layerSnap("A"), layerSnap("B"), layerSnap("C")},
               {windowSnap({"A"}), windowSnap({"B"}), windowSnap({"C"})}),
       "A,B,C",
       [](RestoreWorld& w, const auto&, int) {
         ASSERT_EQ(w.compositor->layerWindowArray().size(), 3u);
         // The added window comes last, matching the position of its snapshot, and holds the new
         // layer.
         EXPECT_EQ(w.find("C")->parentWindow(), w.compositor->layerWindowArray()[2].get());
       }},
      {"no rendering mode keeps the compositor's",
       {"A"},
       [](RestoreWorld& w) { w.compositor->setContentsRenderingMode(1); },
       setSnap({QVariantMap{{"layerName", "A"}, {"contentsRenderingMode", 1}}},
               {windowSnap({"A"})}),
       "A",
       [](RestoreWorld& w, const auto&, int) {
         EXPECT_EQ(w.compositor->contentsRenderingMode(), 1);
       }},
      {"a rename whose old name has gone still creates",
       {"Red", "Blue"},
       nullptr,
       // The duplicate Blue becomes "Blue 2"; Red and Blue go, Green and
       // Blue 2 appear.
       setSnap({layerSnap("Green"), layerSnap("Blue"), layerSnap("Blue"), layerSnap("Yellow")},
               {windowSnap({"Green", "Blue", "Blue 2", "Yellow"})}),
       "Green,Blue,Blue 2,Yellow",
       [](RestoreWorld& w, const auto& before, int deletes) {
         // With two live layers and four wanted names nothing is surplus, so no deletion is
         // announced. The old Blue goes to the first entry of that name, not to the duplicate that
         // becomes "Blue 2".
         EXPECT_EQ(w.find("Blue"), before.at("Blue"));
         EXPECT_EQ(deletes, 0);
       }},
  };
  for (const RestoreCase& c : cases) {
    SCOPED_TRACE(c.name);
    RestoreWorld w;
    for (const QString& name : c.live) w.named(name);
    if (c.arrange) c.arrange(w);
    // Work queued while arranging is finished here, so that it can't be mistaken for an effect of
    // the restore.
    settle();
    std::map<QString, Layer*> before;
    // G is not among the live names because arrange makes it; cases without a G simply get no
    // entry.
    for (const QString& name : c.live + QStringList{"G"})
      if (Layer* layer = w.find(name)) before[name] = layer;
    // Created after the arrangement, so it counts only what the restore itself sends.
    NotificationCounter deletes(QString::fromLatin1(CompositorNotifications::LayerDelete));
    LogCapture log;
    EXPECT_TRUE(w.compositor->loadSnapshot(c.snapshot));
    settle();
    EXPECT_EQ(treeText(w.compositor->topLevelLayers()), c.tree);
    expectConsistent(w);
    c.check(w, before, deletes.count());
  }
}

TEST_F(CompositorRestoreTest, SurplusWindowsGoAfterTheRestoreWithTheirLayersInTheFirst) {
  auto a = world.named("A");
  auto b = world.named("B");
  auto c = world.named("C");
  ASSERT_EQ(world.compositor->layerWindowArray().size(), 1u);
  // Spread over three windows, then one window snapshot: two go after the
  // restore returns.
  ASSERT_TRUE(world.compositor->loadSnapshot(
      setSnap({layerSnap("A"), layerSnap("B"), layerSnap("C")},
              {windowSnap({"A"}), windowSnap({"B"}), windowSnap({"C"})})));
  ASSERT_EQ(world.compositor->layerWindowArray().size(), 3u);
  LayerWindowController* first = world.compositor->layerWindowArray()[0].get();
  ASSERT_TRUE(world.compositor->loadSnapshot(
      setSnap({layerSnap("A"), layerSnap("B"), layerSnap("C")}, {windowSnap({"A"})})));
  EXPECT_EQ(world.compositor->layerWindowArray().size(), 3u);  // still there on return
  // The layers have already moved while the surplus windows still exist, so none is left pointing
  // at a window that is about to go.
  for (Layer* layer : {a.get(), b.get(), c.get()}) EXPECT_EQ(layer->parentWindow(), first);
  settle();
  EXPECT_EQ(world.compositor->layerWindowArray().size(), 1u);
  expectConsistent(world);
}

TEST_F(CompositorRestoreTest, ASnapshotWithoutLayersIsRefusedAndChangesNothing) {
  auto a = world.named("A");
  LogCapture log;
  // One map lacks the layer array and the other has text in its place; both must be refused before
  // anything is touched.
  for (const QVariantMap& bad : {QVariantMap{}, QVariantMap{{"layerSnapArray", "text"}}}) {
    EXPECT_FALSE(world.compositor->loadSnapshot(bad));
    EXPECT_EQ(world.find("A"), a.get());
    EXPECT_FALSE(a->deleted());
  }
}

TEST_F(CompositorRestoreTest, NoticesGoOutAfterTheRenderLockIsLetGo) {
  world.named("Red");
  world.named("Blue");
  world.named("Green");
  // Follows the render lock through the observer, which is told of each change.
  bool locked = false;
  world.compositor->setRenderLockObserver([&](bool now) { locked = now; });
  int underTheLock = 0;
  NotificationObservers observers;
  for (const QString& name : {QString::fromLatin1(CompositorNotifications::LayerDelete),
                              QString::fromLatin1(CompositorNotifications::LayerNameChange)})
    observers.observe(name, nullptr, [&](const Notification&) { underTheLock += locked; });
  NotificationCounter deletes(QString::fromLatin1(CompositorNotifications::LayerDelete));
  NotificationCounter renames(QString::fromLatin1(CompositorNotifications::LayerNameChange));
  // Red stays, one of the other two becomes Yellow and the last is deleted: one rename and one
  // deletion.
  ASSERT_TRUE(world.compositor->loadSnapshot(
      setSnap({layerSnap("Red"), layerSnap("Yellow")}, {windowSnap({"Red", "Yellow"})})));
  // Counted without settle(), so the notices must have been sent by the time loadSnapshot returns.
  // The counts also show that the zero below isn't merely due to silence.
  EXPECT_EQ(deletes.count(), 1);
  EXPECT_EQ(renames.count(), 1);
  EXPECT_EQ(underTheLock, 0);
  // The observer refers to a local variable, while the world belongs to the fixture and outlives
  // this function, so it must be cleared here.
  world.compositor->setRenderLockObserver(nullptr);
}

// A set built in code, saved to a property-list file and restored in a
// fresh compositor, saves the same again; restored onto a live set, a
// changed snapshot keeps the object of every name that stays.
TEST(CompositorRestoreRoundTrip, ASavedSetComesBackEqual) {
  // Declared outside the block so that it outlives the first world, which is gone before the fresh
  // one is made.
  QVariantMap saved;
  {
    RestoreWorld world;
    auto a = world.named("A");
    auto b = world.named("B");
    auto c = world.named("C");
    auto group = world.compositor->groupLayers({b.get(), c.get()});
    ASSERT_TRUE(group->setLayerName("G"));
    ASSERT_TRUE(a->addCIFXNamed("Bright"));
    ASSERT_TRUE(b->addCIFXNamed("Contrast"));
    a->useSourceNamed(Layer::kMovie);
    RestoreWorld::snap(*a, VidSourceObject::kMovieSource).setting = 7;
    c->useSourceNamed(Layer::kQCPatch);
    a->fxShortcuts().loadSnapshot(
        QVariantMap{{"P", QVariantMap{{"presetName", "P"},
                                      {"syncArray", QStringList{"MIDI", "note [60] ch. 1"}},
                                      {"threshVal", 0.25}}}});
    a->setDFactor(Layer::kOverFactor);
    settle();
    // A restore of the set onto itself puts each window's tabs in depth-first
    // order, the order a restore leaves them in.
    ASSERT_TRUE(world.compositor->loadSnapshot(world.compositor->createSnapshot()));
    saved = world.compositor->createSnapshot();
  }

  QTemporaryDir folder;
  const QString path = folder.filePath("set.plist");
  // An empty result means success; otherwise it holds text.
  ASSERT_TRUE(PropertyList::write(saved, path).isEmpty());
  const PropertyList::Result read = PropertyList::read(path);
  ASSERT_TRUE(read.ok()) << read.error.toStdString();

  RestoreWorld fresh;
  ASSERT_TRUE(fresh.compositor->loadSnapshot(read.value.toMap()));
  settle();
  // Compared as XML, where QVariantMap's sorted keys give equal maps equal text and a failure
  // prints a readable difference.
  EXPECT_EQ(PropertyList::toXml(fresh.compositor->createSnapshot()).toStdString(),
            PropertyList::toXml(saved).toStdString());
  EXPECT_EQ(RestoreWorld::snap(*fresh.find("A"), VidSourceObject::kMovieSource).setting, 7);
  EXPECT_EQ(RestoreWorld::chainOf(fresh.find("B")), QStringList({"Contrast"}));
  expectConsistent(fresh);

  // Changed: C goes, D appears (C's object under the new name), A leaves
  // its chain.
  QVariantMap changed = saved;
  // toList() and toMap() return copies, so every nested edit below has to be put back into its
  // parent, from the inside out, to reach the changed snapshot.
  QVariantList layers = changed.value("layerSnapArray").toList();
  QVariantMap topA = layers[1].toMap();
  // The edits go by position, with the group at 0 and A at 1; the asserts stop the test if that
  // order ever changes.
  ASSERT_EQ(topA.value("layerName").toString(), "A");
  topA.insert("fxChainSnapshot", QVariantList());
  layers[1] = topA;
  QVariantMap g = layers[0].toMap();
  QVariantList members = g.value("layerArray").toList();
  ASSERT_EQ(members[0].toMap().value("layerName").toString(), "C");
  QVariantMap d = members[0].toMap();
  d.insert("layerName", "D");
  members[0] = d;
  g.insert("layerArray", members);
  layers[0] = g;
  changed.insert("layerSnapArray", layers);
  changed.insert("layerWindSnapArray", QVariantList{windowSnap({"G", "D", "B", "A"})});
  // Looked up before the restore, since afterwards the object no longer answers to "C".
  Layer* oldC = fresh.find("C");
  std::map<QString, Layer*> kept{
      {"A", fresh.find("A")}, {"B", fresh.find("B")}, {"G", fresh.find("G")}};
  ASSERT_TRUE(fresh.compositor->loadSnapshot(changed));
  for (const auto& [name, layer] : kept) EXPECT_EQ(fresh.find(name), layer) << name.toStdString();
  EXPECT_EQ(fresh.find("D"), oldC);
  // An empty chain in the snapshot clears the layer's existing effects rather than leaving them
  // alone.
  EXPECT_TRUE(RestoreWorld::chainOf(fresh.find("A")).isEmpty());
  expectConsistent(fresh);
}

// Thousands of mutations of a valid snapshot restored in turn: never a
// crash, and the tree stays consistent.
TEST_F(CompositorRestoreTest, MutatedSnapshotsLeaveAConsistentTree) {
  world.named("A");
  world.named("B");
  auto c = world.named("C");
  world.compositor->groupLayers({c.get()});
  const QVariantMap valid = world.compositor->createSnapshot();
  // A fixed seed repeats the same sequence, so a reported mutation number can be reproduced.
  std::mt19937 random(29);
  // Gives 0 to n - 1, and 0 for an empty range, where the remainder would otherwise divide by
  // zero. Callers still check for emptiness before indexing.
  auto pick = [&](int n) { return int(random() % unsigned(std::max(1, n))); };
  const QVariantList junk{QVariant(), 3,   "text", QVariantList{1}, QVariantMap{{"x", 1}},
                          true,       -1.5};
  const QStringList names{"A", "B", "C", "G", "Group 1", "Layer 1", ""};
  // Changes one spot of the value and returns a copy. Lists and maps are altered directly or, in
  // the default branches, by descending into one random child; anything else is replaced by junk.
  std::function<QVariant(const QVariant&, int)> mutate = [&](const QVariant& value, int depth) {
    if (value.typeId() == QMetaType::QVariantList) {
      QVariantList list = value.toList();
      switch (pick(5)) {
        case 0:
          if (!list.isEmpty()) list.removeAt(pick(list.size()));
          break;
        case 1:
          // Repeating an element yields layers with the same name, which the restore has to make
          // unique.
          if (!list.isEmpty()) list.append(list[pick(list.size())]);
          break;
        case 2:
          list.append(junk[pick(junk.size())]);
          break;
        default:
          if (!list.isEmpty()) {
            const int i = pick(list.size());
            list[i] = mutate(list[i], depth + 1);
          }
      }
      return QVariant(list);
    }
    if (value.typeId() == QMetaType::QVariantMap) {
      QVariantMap map = value.toMap();
      const QStringList keys = map.keys();
      switch (pick(6)) {
        case 0:
          if (!keys.isEmpty()) map.remove(keys[pick(keys.size())]);
          break;
        case 1:
          if (!keys.isEmpty()) map.insert(keys[pick(keys.size())], junk[pick(junk.size())]);
          break;
        case 2:
          map.insert("layerName", names[pick(names.size())]);
          break;
        case 3:
          map.insert("groupFlag", pick(2) == 1);
          // The map is copied into its own layer array, so each such step nests the tree one level
          // deeper and repeats the name of the holder. The limit keeps this from going on at great
          // recursion depth.
          if (depth < 60) map.insert("layerArray", QVariantList{QVariant(map)});
          break;
        default:
          if (!keys.isEmpty()) {
            const QString key = keys[pick(keys.size())];
            map.insert(key, mutate(map.value(key), depth + 1));
          }
      }
      return QVariant(map);
    }
    return junk[pick(junk.size())];
  };
  LogCapture quiet;
  QVariantMap current = valid;
  for (int i = 0; i < 2000; ++i) {
    // Every tenth round starts again from the valid snapshot, so at most nine mutations pile up
    // and the data doesn't decay into pure junk.
    current = (i % 10 == 0 ? valid : mutate(current, 0).toMap());
    if (current.isEmpty()) current = valid;
    // The result is ignored: a mutated snapshot may be refused or accepted, but the tree must be
    // consistent either way.
    world.compositor->loadSnapshot(current);
    if (i % 50 == 0) settle();
    expectConsistent(world);
    // Stops at the first inconsistent tree, because later failures would only follow from it.
    if (::testing::Test::HasFailure()) {
      ADD_FAILURE() << "after mutation " << i;
      break;
    }
  }
  settle();
}

}  // namespace
