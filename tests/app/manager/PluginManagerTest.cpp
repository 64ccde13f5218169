/*
 * Checks the rules that the manager keeps for names, order, deletion, gathering and snapshots,
 * mostly by calling it directly. Results are read in three places that must agree: the plug-in
 * array, the data-source tree and the posted notifications. The deletion test loads the palette as
 * well, because the selection lives in its view.
 */
#include "framework/toolkit/ActiveDeleteTableView.h"
#include "tests/app/manager/ManagerFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/NotificationCounter.h"
#include "platform/foundation/AppNotifications.h"
#include "framework/toolkit/PaletteNotifications.h"

#include <QItemSelectionModel>

namespace {

TEST_F(ManagerTest, DefaultNamesReuseTheLowestFreeNumberAndIDsComeFromTheCounter) {
  // Made before the first plug-in, so that the count covers all four.
  NotificationCounter added(QString::fromLatin1(PaletteNotifications::PluginAdded));
  FakePlugin* first = make(QStringLiteral("Buttons"));
  make(QStringLiteral("Buttons"));
  make(QStringLiteral("Buttons"));
  // Frees the number 2 between 1 and 3. The next plug-in takes that name again, but its ID is the
  // counter's next value, 104, and not the freed 102.
  manager->deletePlugins({named(QStringLiteral("Buttons 2"))});
  FakePlugin* again = make(QStringLiteral("Buttons"));
  EXPECT_EQ(again->windowTitle(), QStringLiteral("Buttons 2"));
  EXPECT_EQ(first->uniqueID(), 101);
  EXPECT_EQ(again->uniqueID(), 104);
  EXPECT_EQ(added.count(), 4);
  // The note for an added plug-in carries the plug-in itself, while the one for a deletion carries
  // the manager.
  EXPECT_EQ(added.notes().back().object, again);
  // Its window opened at once, and the plug-in has the application controller.
  ASSERT_NE(again->window(), nullptr);
  EXPECT_TRUE(again->window()->isVisible());
  EXPECT_EQ(again->appController(), &app);
  // An unknown type gives null, so callers have to check the result.
  EXPECT_EQ(manager->instantiatePluginType(QStringLiteral("NoSuchType")), nullptr);
}

TEST_F(ManagerTest, PluginsStaySortedByTypeThenName) {
  make(QStringLiteral("Sliders"));
  make(QStringLiteral("Buttons"));
  make(QStringLiteral("AuxDisplay"));
  make(QStringLiteral("Buttons"));
  EXPECT_EQ(names(), (QStringList{"AuxDisplay 1", "Buttons 1", "Buttons 2", "Sliders 1"}));
  // The type outranks the name: "Z" stays among the Buttons, after "Buttons 2" and before "Sliders
  // 1".
  ASSERT_TRUE(manager->renamePlugin(named(QStringLiteral("Buttons 1")), QStringLiteral("Z")));
  EXPECT_EQ(names(), (QStringList{"AuxDisplay 1", "Buttons 2", "Z", "Sliders 1"}));
}

struct RenameCase {
  // Becomes part of the test's name, so it must be unique in the suite and hold only letters,
  // digits and underscores.
  const char* label;
  QString name;
  bool accepted;
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// RenameCase. Without it a failure would print the raw bytes of the struct.
void PrintTo(const RenameCase& c, std::ostream* os) { *os << c.label; }

class RenameTest : public ManagerTest, public testing::WithParamInterface<RenameCase> {};

TEST_P(RenameTest, NamesARootMayBear) {
  FakePlugin* plugin = make(QStringLiteral("Buttons"));
  make(QStringLiteral("Sliders"));
  // A root that belongs to no plug-in, for the SharedGroup case: a name can be taken in the tree
  // even when no plug-in bears it.
  dsc.setDataSource(DataSourceHolder::createWithName(QStringLiteral("Oscillators")),
                    {QStringLiteral("Oscillators")});
  const bool accepted = manager->renamePlugin(plugin, GetParam().name);
  EXPECT_EQ(accepted, GetParam().accepted);
  // A refused rename must leave the old title in place, so the lookup below goes through whichever
  // title holds now.
  EXPECT_EQ(plugin->windowTitle(), accepted ? GetParam().name : QStringLiteral("Buttons 1"));
  // The sources moved with an accepted name and stayed with a refused one.
  EXPECT_NE(dsc.dataSourceForKeyArray({plugin->windowTitle(), QStringLiteral("1")}), nullptr);
}

// Renaming to the name it already has counts as refused, not as a success without effect. A space
// is refused at the start of a name but accepted inside it.
INSTANTIATE_TEST_SUITE_P(
    Names, RenameTest,
    testing::Values(RenameCase{"Empty", QString(), false},
                    RenameCase{"ItsOwn", QStringLiteral("Buttons 1"), false},
                    RenameCase{"AnotherPlugins", QStringLiteral("Sliders 1"), false},
                    RenameCase{"Slash", QStringLiteral("A/B"), false},
                    RenameCase{"Tab", QStringLiteral("A\tB"), false},
                    RenameCase{"LeadingSpace", QStringLiteral(" lead"), false},
                    RenameCase{"MIDIRoot", QStringLiteral("MIDI"), false},
                    RenameCase{"DedicatedRoot", QStringLiteral("Dedicated OSC"), false},
                    RenameCase{"SharedGroup", QStringLiteral("Oscillators"), false},
                    RenameCase{"SpaceInside", QStringLiteral("A B"), true},
                    RenameCase{"Plain", QStringLiteral("Pads"), true}),
    [](const testing::TestParamInfo<RenameCase>& info) { return std::string(info.param.label); });

TEST_F(ManagerTest, DeletingPostsOnlyWhenSomethingGoesAndTakesTheSources) {
  NotificationCounter deleted(QString::fromLatin1(PaletteNotifications::PluginDeleted));
  // Loads the palette first, because the selection calls below need its view.
  manager->awakeFromNib();
  make(QStringLiteral("Buttons"));
  make(QStringLiteral("Sliders"));
  // With nothing selected, deleteSelectedPlugin must change nothing and post nothing.
  manager->existingPluginsView()->clearSelection();
  manager->deleteSelectedPlugin();
  EXPECT_EQ(deleted.count(), 0);
  EXPECT_EQ(manager->pluginArray().size(), 2);

  // Row 1 is Sliders 1, since Buttons sorts first.
  manager->existingPluginsView()->selectRow(1);
  manager->deleteSelectedPlugin();
  EXPECT_EQ(names(), QStringList{"Buttons 1"});
  EXPECT_EQ(dsc.dataSourceForKeyArray({QStringLiteral("Sliders 1")}), nullptr);
  ASSERT_EQ(deleted.count(), 1);
  EXPECT_EQ(deleted.notes().front().object, manager.get());

  manager->deleteAllPlugins();
  EXPECT_TRUE(manager->pluginArray().isEmpty());
  EXPECT_EQ(dsc.dataSourceForKeyArray({QStringLiteral("Buttons 1")}), nullptr);
  EXPECT_EQ(deleted.count(), 2);
}

TEST_F(ManagerTest, QuittingDeletesThePluginsWhileTheTreeStillStands) {
  make(QStringLiteral("Buttons"));
  // The manager has already acted when post returns, as the checks follow without running events.
  // The tree must still exist at this point, because FakePlugin removes its root from it on
  // deletion.
  NotificationCenter::defaultCenter().post(QString::fromLatin1(AppNotifications::AppAboutToQuit));
  EXPECT_TRUE(manager->pluginArray().isEmpty());
  EXPECT_EQ(dsc.dataSourceForKeyArray({QStringLiteral("Buttons 1")}), nullptr);
}

TEST_F(ManagerTest, GatherPlacesEveryAuxDisplayOnTheDiagonal) {
  make(QStringLiteral("AuxDisplay"));
  make(QStringLiteral("Buttons"));
  make(QStringLiteral("AuxDisplay"));
  make(QStringLiteral("AuxDisplay"));
  manager->windowMenuGatherOutputs();
  // Each display gets a frame of 112 by 84, moved 20 right and 20 down from the one before: the
  // third, k = 2, lands at (460, 380). The Buttons plug-in made in between uses up no step.
  for (int k = 0; k < 3; ++k)
    EXPECT_EQ(named(QStringLiteral("AuxDisplay %1").arg(k + 1))->gatheredTo,
              QRectF(420 + 20 * k, 340 + 20 * k, 112, 84));
  EXPECT_TRUE(named(QStringLiteral("Buttons 1"))->gatheredTo.isNull());
}

TEST_F(ManagerTest, ASnapshotMarksEveryComponentForRestore) {
  make(QStringLiteral("Buttons"))->state = 5;
  const QVariantList snapshot = manager->createSnapshot();
  ASSERT_EQ(snapshot.size(), 1);
  const QVariantMap element = snapshot.front().toMap();
  EXPECT_EQ(element.value(QStringLiteral("state")), 5);
  const QVariantMap component =
      element.value(QStringLiteral("componentArray")).toList().front().toMap();
  // FakePlugin writes no "restore" key, so the 1 was put there by the manager.
  EXPECT_EQ(component.value(QStringLiteral("restore")), 1);
  // A layout is the list of type names, and the saved and the live plug-ins must give the same
  // one.
  EXPECT_EQ(QKPluginManager::generateLayoutFromSnapshotArray(snapshot), QStringList{"Buttons"});
  EXPECT_EQ(manager->generateLayoutFromRealArray(), QStringList{"Buttons"});
}

}  // namespace
