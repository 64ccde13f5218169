/*
 * Checks how loading a snapshot brings the live plug-ins into line with the saved ones. A plug-in
 * whose type and name are both wanted is kept, a leftover of a wanted type is renamed, and the
 * rest are deleted or created. PluginRestorePlan works this out from lists of names and types
 * alone and has its own table of cases; the other tests run the whole restore through
 * loadSnapshot. Followers subscribed to a plug-in's source show whether it was moved along or
 * lost.
 */
#include "app/plugins/manager/PluginRestorePlan.h"
#include "framework/datasource/DataSourceTarget.h"
#include "tests/app/manager/ManagerFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/NotificationCounter.h"
#include "framework/toolkit/PaletteNotifications.h"

namespace {

// A subscriber of a plug-in's source: where it is, whether it was deleted.
struct Follower : DataSourceTarget {
  // Does nothing, but subscribing needs a method to call.
  void updated(DataSource*) {}
  void dataSourceNameChanged(DataSource* source) override { path = source->pathArray(); }
  void currentDataSourceDeletedUnderMe() override { deleted = true; }
  // Stays empty until the source is renamed; subscribing doesn't fill it.
  KeyPath path;
  bool deleted = false;
};

// Has the shape that FakePlugin::createSnapshot gives, but without a component array, so the
// restore has to accept elements that lack one.
QVariantMap element(const QString& type, const QString& name, int state = 0) {
  return {
      {QKPlugin::kSuperSnap, QVariantMap{{QKPlugin::kName, type}, {QKPlugin::kWindowTitle, name}}},
      {QStringLiteral("state"), state}};
}

class RestoreTest : public ManagerTest {
 protected:
  std::shared_ptr<Follower> follow(const QString& root) {
    auto follower = std::make_shared<Follower>();
    // Subscribes to the child and not the root, so a rename must reach sources below the renamed
    // one.
    EXPECT_TRUE(dsc.subscribeObject(follower, &Follower::updated, {root, QStringLiteral("1")}));
    return follower;
  }
};

TEST_F(RestoreTest, TheSameStateKeepsEveryObjectAndReloadsEach) {
  FakePlugin* buttons = make(QStringLiteral("Buttons"));
  FakePlugin* sliders = make(QStringLiteral("Sliders"));
  buttons->state = 3;
  const QVariantList snapshot = manager->createSnapshot();
  // Changed after the snapshot, so the 3 found later can only have come from loading it.
  buttons->state = 0;
  NotificationCounter added(QString::fromLatin1(PaletteNotifications::PluginAdded));
  NotificationCounter deleted(QString::fromLatin1(PaletteNotifications::PluginDeleted));
  manager->loadSnapshot(snapshot);
  // Compares pointers: equal names on newly made objects would fail here.
  EXPECT_EQ(manager->pluginArray(), (QList<QKPlugin*>{buttons, sliders}));
  EXPECT_EQ(buttons->state, 3);
  EXPECT_EQ(buttons->loads, 1);
  EXPECT_EQ(sliders->loads, 1);
  EXPECT_EQ(added.count() + deleted.count(), 0);
}

TEST_F(RestoreTest, ATypeMatchTakesTheWantedNameAndKeepsItsIdentity) {
  FakePlugin* buttons = make(QStringLiteral("Buttons"));
  const auto follower = follow(QStringLiteral("Buttons 1"));
  // No live plug-in is called "Pads", but one of the same type is left over. It is renamed, so its
  // ID stays 101 and the follower's path moves with it.
  manager->loadSnapshot({element(QStringLiteral("Buttons"), QStringLiteral("Pads"), 7)});
  ASSERT_EQ(manager->pluginArray(), QList<QKPlugin*>{buttons});
  EXPECT_EQ(buttons->windowTitle(), QStringLiteral("Pads"));
  EXPECT_EQ(buttons->uniqueID(), 101);
  EXPECT_EQ(buttons->state, 7);
  EXPECT_EQ(follower->path, (KeyPath{"Pads", "1"}));
  EXPECT_FALSE(follower->deleted);
}

TEST_F(RestoreTest, TheUnmatchedGoAndTheMissingComeSilentlyWithNewIDs) {
  make(QStringLiteral("AuxDisplay"));
  NotificationCounter added(QString::fromLatin1(PaletteNotifications::PluginAdded));
  NotificationCounter deleted(QString::fromLatin1(PaletteNotifications::PluginDeleted));
  manager->loadSnapshot({element(QStringLiteral("Sliders"), QStringLiteral("Faders"), 2),
                         element(QStringLiteral("Buttons"), QStringLiteral("Pads"), 4)});
  // Sorted by type, and so not in the order of the snapshot.
  EXPECT_EQ(names(), (QStringList{"Pads", "Faders"}));
  EXPECT_EQ(dsc.dataSourceForKeyArray({QStringLiteral("AuxDisplay 1")}), nullptr);
  EXPECT_EQ(named(QStringLiteral("Faders"))->state, 2);
  // AuxDisplay had 101. The missing ones are made in snapshot order, so Faders gets 102 and Pads
  // 103.
  EXPECT_EQ(named(QStringLiteral("Pads"))->uniqueID(), 103);
  EXPECT_EQ(added.count() + deleted.count(), 0);
}

TEST_F(RestoreTest, AnUnknownTypeIsLoggedAndTheRestRestore) {
  LogCapture log;
  manager->loadSnapshot({element(QStringLiteral("Gone.qtz"), QStringLiteral("Gone 1")),
                         element(QStringLiteral("Buttons"), QStringLiteral("Pads"), 1)});
  // Only the element of the unknown type is given up; the one after it is still restored.
  EXPECT_TRUE(log.lines().contains(QStringLiteral("\t\terror: pluginPtr is nil")));
  EXPECT_EQ(names(), QStringList{"Pads"});
}

// The rename of a pair may meet a name that a plug-in still holds: one that
// goes in this restore, or one that takes another name in it.
TEST_F(RestoreTest, RenamingOntoANameStillHeldKeepsEveryBinding) {
  make(QStringLiteral("Buttons"));
  make(QStringLiteral("Sliders"));
  const auto buttons = follow(QStringLiteral("Buttons 1"));
  // The wanted name belongs to the Sliders plug-in, which has to go. FakePlugin removes its
  // sources by title, so the outgoing one must not take the root that the renamed one now holds.
  manager->loadSnapshot({element(QStringLiteral("Buttons"), QStringLiteral("Sliders 1"))});
  EXPECT_EQ(names(), QStringList{"Sliders 1"});
  // name() is the type, which shows that the survivor is the Buttons plug-in under its new title.
  EXPECT_EQ(named(QStringLiteral("Sliders 1"))->name(), QStringLiteral("Buttons"));
  EXPECT_EQ(buttons->path, (KeyPath{"Sliders 1", "1"}));
  EXPECT_FALSE(buttons->deleted);
  EXPECT_NE(dsc.dataSourceForKeyArray({QStringLiteral("Sliders 1"), QStringLiteral("1")}), nullptr);
}

TEST_F(RestoreTest, ACrossTypeSwapOfNamesKeepsEveryBinding) {
  ASSERT_TRUE(manager->renamePlugin(make(QStringLiteral("Buttons")), QStringLiteral("A")));
  ASSERT_TRUE(manager->renamePlugin(make(QStringLiteral("Sliders")), QStringLiteral("B")));
  const auto a = follow(QStringLiteral("A"));
  const auto b = follow(QStringLiteral("B"));
  // Each plug-in wants the title that the other still holds, so neither rename can go straight to
  // its goal without meeting an occupied root.
  manager->loadSnapshot({element(QStringLiteral("Buttons"), QStringLiteral("B")),
                         element(QStringLiteral("Sliders"), QStringLiteral("A"))});
  EXPECT_EQ(names(), (QStringList{"B", "A"}));
  EXPECT_EQ(a->path, (KeyPath{"B", "1"}));
  EXPECT_EQ(b->path, (KeyPath{"A", "1"}));
  EXPECT_FALSE(a->deleted || b->deleted);
}

TEST_F(RestoreTest, NamesAreCheckedAndMadeUniqueOneLineEach) {
  LogCapture log;
  manager->loadSnapshot({element(QStringLiteral("Buttons"), QStringLiteral("Pads")),
                         element(QStringLiteral("Buttons"), QStringLiteral("Pads")),
                         element(QStringLiteral("Buttons"), QStringLiteral("A/B")),
                         element(QStringLiteral("Sliders"), QStringLiteral("MIDI")),
                         element(QStringLiteral("Sliders"), QString())});
  // The first "Pads" stays as it is and the second becomes "Pads 2". "A/B" and the empty name give
  // way to the default names "Buttons 1" and "Sliders 1", and "MIDI" becomes "MIDI 2". That is
  // four changed names, hence four lines in the log.
  EXPECT_EQ(names(), (QStringList{"Buttons 1", "Pads", "Pads 2", "MIDI 2", "Sliders 1"}));
  EXPECT_EQ(log.lines().filter(QStringLiteral("restored as")).size(), 4);
}

TEST_F(RestoreTest, ElementsWithoutTypeOrNameAreLoggedAndSkipped) {
  LogCapture log;
  // Three bad shapes: an element that is no map, a map without the nested base part, and a type
  // given as a number with no title.
  manager->loadSnapshot({QStringLiteral("junk"), QVariantMap{{"state", 1}},
                         QVariantMap{{QKPlugin::kSuperSnap, QVariantMap{{QKPlugin::kName, 3}}}},
                         element(QStringLiteral("Buttons"), QStringLiteral("Pads"))});
  EXPECT_EQ(names(), QStringList{"Pads"});
  EXPECT_EQ(log.lines().filter(QStringLiteral("has no type or name")).size(), 3);
}

TEST_F(RestoreTest, AFreshManagerRestoresWhatAnotherSaved) {
  make(QStringLiteral("Buttons"))->state = 9;
  make(QStringLiteral("Sliders"));
  const QVariantList snapshot = manager->createSnapshot();
  // The new manager is built before the assignment destroys the old one, so for a moment both work
  // on the same tree. The snapshot is a plain value and doesn't depend on either.
  manager = makeManager();
  manager->loadSnapshot(snapshot);
  EXPECT_EQ(names(), (QStringList{"Buttons 1", "Sliders 1"}));
  EXPECT_EQ(named(QStringLiteral("Buttons 1"))->state, 9);
}

struct PlanCase {
  const char* label;
  QStringList liveNames, liveTypes, wantedNames, wantedTypes;
  // Pairs of an index into the live lists and an index into the wanted lists.
  std::vector<std::pair<int, int>> renamed;
  // deleted holds indexes into the live lists, created holds indexes into the wanted ones.
  std::vector<int> deleted, created;
};

void PrintTo(const PlanCase& c, std::ostream* os) { *os << c.label; }

class RestorePlanTest : public testing::TestWithParam<PlanCase> {};

TEST_P(RestorePlanTest, MatchesAsTheRulesSay) {
  const PlanCase& c = GetParam();
  const PluginRestorePlan plan =
      PluginRestorePlan::make(c.liveNames, c.liveTypes, c.wantedNames, c.wantedTypes);
  // Copied into plain pairs, which can be compared with the expected ones directly.
  std::vector<std::pair<int, int>> renamed;
  for (const auto& pair : plan.renamed) renamed.emplace_back(pair.live, pair.wanted);
  EXPECT_EQ(renamed, c.renamed);
  EXPECT_EQ(plan.deleted, c.deleted);
  EXPECT_EQ(plan.created, c.created);
}

// An exact match appears in none of the three results, which is why "Same" expects them all empty.
// In "ByType" no name matches, so X takes live 0 and Y live 1, and live 2 has no wanted type and
// is deleted. In "MoreWanted" the first entry matches exactly, which leaves 1 and 2 to be created.
INSTANTIATE_TEST_SUITE_P(
    Cases, RestorePlanTest,
    testing::Values(
        PlanCase{"Same", {"B 1", "S 1"}, {"B", "S"}, {"B 1", "S 1"}, {"B", "S"}, {}, {}, {}},
        // Within a type the k-th left over pairs with the k-th left over.
        PlanCase{"ByType",
                 {"B 1", "B 2", "S 1"},
                 {"B", "B", "S"},
                 {"X", "Y"},
                 {"B", "B"},
                 {{0, 0}, {1, 1}},
                 {2},
                 {}},
        // A name wanted for another type is no match.
        PlanCase{"NameOfOtherType", {"B 1"}, {"B"}, {"B 1"}, {"S"}, {}, {0}, {0}},
        PlanCase{
            "MoreWanted", {"B 1"}, {"B"}, {"B 1", "B 2", "S 1"}, {"B", "B", "S"}, {}, {}, {1, 2}}),
    [](const testing::TestParamInfo<PlanCase>& info) { return std::string(info.param.label); });

}  // namespace
