// Presets: where a new one lands, its name, what an update touches, the
// recall of each kind between the restore notifications (also when a
// restorer throws), stepping, the buttons' thread, and the preset table.
#include "app/shell/PMTableDelegate.h"
#include "app/shell/PMTableView.h"
#include "app/shell/PresetManager.h"
#include "app/shell/PresetRecords.h"
#include "framework/controls/QKButton.h"
#include "framework/toolkit/QKPaletteWindow.h"
#include "framework/toolkit/QKWindowContentView.h"
#include "platform/foundation/Alert.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/app/shell/FakePresetManagerHost.h"
#include "tests/app/shell/FreshDefaultsTest.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ManualDelayedCalls.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestEnvironment.h"
#include "platform/foundation/AppNotifications.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <iostream>
#include <thread>

namespace {

using namespace PresetRecords;

// Builds a preset with no snapshot keys. Tests that want a restorer to run insert the snapshot
// themselves; recalled as it stands, such a record yields just the two notifications.
QVariantMap record(const QString& name, const QString& kind, qint64 index) {
  return {{kNameKey, name}, {kTypeKey, kind}, {kIndexKey, index}};
}

// Records named "r0" … with the given indices, all "Everything".
QVariantList recordsWithIndices(const QList<qint64>& indices) {
  // A record's index is independent of its place in the list, so the name tells where it is stored
  // and the index tells where the table shows it.
  QVariantList records;
  for (int i = 0; i < indices.size(); ++i)
    records << record(QStringLiteral("r%1").arg(i), kEverything, indices[i]);
  return records;
}

// Follows the order of the list it is given. Pass presetArray() for storage order and
// arrangedPresets() for what the table shows; the two differ once a preset has been inserted
// between others.
QStringList namesInOrder(const QVariantList& records) {
  QStringList names;
  for (const QVariant& r : records) names << nameOf(r);
  return names;
}

// Keeps the list's order too, so that a test can check which record got which index and not merely
// that the numbers run without gaps.
QList<qint64> indicesOf(const QVariantList& records) {
  QList<qint64> indices;
  for (const QVariant& r : records) indices << indexOf(r);
  return indices;
}

// Base of the tests that need a manager. Managers are local to the test bodies, so they are gone
// before TearDown() and before the host they point to is destroyed.
class PresetsTest : public FreshDefaultsTest {
 protected:
  void SetUp() override {
    FreshDefaultsTest::SetUp();
    // Both notifications land in the host's call list, in order.
    for (const char* name : {AppNotifications::PMRestoreStart, AppNotifications::PMRestoreEnd})
      NotificationCenter::defaultCenter().addObserver(
          this, QString::fromLatin1(name), nullptr, [this](const Notification& note) {
            // A missing kind reads as an empty string and adds nothing, not even the space. The
            // end is thus recorded as its bare name, and so is the start of a preset without a
            // kind.
            const QString kind = note.userInfo.value(kTypeKey).toString();
            host.calls << note.name + (kind.isEmpty() ? QString() : QStringLiteral(" ") + kind);
          });
  }
  void TearDown() override {
    // The observer is registered under this fixture's address and its callback captures it. Left
    // in place, it would write to a destroyed host when a later test recalls a preset.
    NotificationCenter::defaultCenter().removeObserver(this);
    FreshDefaultsTest::TearDown();
  }

  // Holds the state the snapshots are taken from and the list of calls. The list is not reset
  // between managers within one test, so tests that compare it clear it first.
  FakePresetManagerHost host;
};

// (selected row, indices before) → the new record's index and the others'.
TEST_F(PresetsTest, ANewPresetLandsJustBelowTheSelectedRow) {
  // In "row 2 of five" the new record takes index 3 and the old 3 and 4 become 4 and 5. It is
  // still stored last, hence 0, 1, 2, 4, 5, 3.
  struct Case {
    const char* name;
    int selectedRow;
    QList<qint64> before;
    QList<qint64> after;  // the old records, then the new one
  };
  const Case cases[] = {
      {"row 2 of five", 2, {0, 1, 2, 3, 4}, {0, 1, 2, 4, 5, 3}},
      {"first row", 0, {0, 1, 2}, {0, 2, 3, 1}},
      {"last row", 2, {0, 1, 2}, {0, 1, 2, 3}},
      {"no selection: the end", -1, {0, 1, 2}, {0, 1, 2, 3}},
      {"empty table", -1, {}, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PresetManager manager(&host);
    // The array is written directly through the returned reference, so rearrange() has to bring
    // the table's rows in line with it before a row is selected.
    manager.presetArray() = recordsWithIndices(c.before);
    manager.tableDelegate()->rearrange();
    manager.selectRow(c.selectedRow);
    // Taken as a kind the old records don't have, so the kind check below can tell the new record
    // from its neighbours.
    manager.takeSnapshot(kLayers);
    EXPECT_EQ(indicesOf(manager.presetArray()), c.after);
    // Indices run from 0 without gaps, so the new record's index is also its row in the table.
    const int newRow = int(c.after.last());
    EXPECT_EQ(manager.selectedRow(), newRow) << "the new preset is selected";
    EXPECT_EQ(kindOf(manager.arrangedPresets().value(newRow)), kLayers);
  }
}

// "untitled 1" comes back once the preset that had it is renamed.
TEST_F(PresetsTest, NamesReuseTheFirstFreeUntitled) {
  // The first take fills an empty table and leaves its preset selected, so the second lands below
  // it. Storage order and table order therefore agree here, and row 0 is "untitled 1".
  PresetManager manager(&host);
  manager.takeSnapshot(kEverything);
  manager.takeSnapshot(kPlugins);
  EXPECT_EQ(namesInOrder(manager.presetArray()),
            (QStringList{QStringLiteral("untitled 1"), QStringLiteral("untitled 2")}));
  // Renames through the model's edit role. The names are then "Intro" and "untitled 2", which
  // makes 1 the lowest free number although 2 is still in use.
  manager.tableDelegate()->setData(manager.tableDelegate()->index(0, PMTableDelegate::NameColumn),
                                   QStringLiteral("Intro"), Qt::EditRole);
  // Without a selection the next preset goes to the end instead of between the two.
  manager.selectRow(-1);
  manager.takeSnapshot(kEverything);
  EXPECT_EQ(nameOf(manager.presetArray().last()), QStringLiteral("untitled 1"));
  EXPECT_FALSE(nameExists(QStringLiteral("Untitled 2"), manager.presetArray()))
      << "names compare case-sensitively";
}

// Each kind holds its own snapshot keys; an update renews only those.
TEST_F(PresetsTest, TakingAndUpdatingTouchOnlyTheKindsKeys) {
  PresetManager manager(&host);
  for (const QString& kind : {kEverything, kPlugins, kLayers, kLayerFX}) {
    SCOPED_TRACE(kind.toStdString());
    // One manager serves all four kinds. Emptying the table first puts the new preset at index 0
    // and selects it, so value(0) and updatePreset() both mean that record.
    manager.presetArray().clear();
    manager.tableDelegate()->rearrange();
    manager.takeSnapshot(kind);
    QVariantMap taken = manager.presetArray().value(0).toMap();
    // The exact key set is compared, so a snapshot belonging to another kind fails the test as
    // much as a missing one. Sorting is needed because a QVariantMap returns its keys in ascending
    // order.
    QStringList keys = snapshotKeys(kind) << kNameKey << kTypeKey << kIndexKey;
    keys.sort();
    EXPECT_EQ(taken.keys(), keys);
    // A foreign key survives; the kind's keys take the new state.
    taken.insert(QStringLiteral("foreign"), 7);
    // Written back without rearrange(): the index is unchanged, so the row order and the selection
    // still hold.
    manager.presetArray()[0] = taken;
    // The host's state changes between take and update, so a snapshot the update failed to renew
    // would still show the old value.
    host.compositorState = {{QStringLiteral("layerSnapArray"), QVariantList{1}}};
    host.fxChain = QStringLiteral("chain B");
    manager.updatePreset();
    const QVariantMap updated = manager.presetArray().value(0).toMap();
    EXPECT_EQ(updated.value(QStringLiteral("foreign")), 7);
    EXPECT_EQ(updated.value(kNameKey), taken.value(kNameKey));
    for (const QString& key : snapshotKeys(kind)) {
      if (key == kCompositorSnapshotKey) {
        EXPECT_EQ(updated.value(key).toMap(), host.compositorState);
      }
      if (key == kLayerFXSnapshotKey) {
        EXPECT_EQ(updated.value(key).toMap().value(QStringLiteral("Layer 1")), host.fxChain);
      }
    }
    // Puts other values back, so the next kind is taken from a state that differs from the one its
    // update will see. Otherwise a skipped renewal would go unnoticed from the second kind on.
    host.compositorState = {{QStringLiteral("layerSnapArray"), QVariantList()}};
    host.fxChain = QStringLiteral("chain A");
  }
}

TEST_F(PresetsTest, UpdateWithoutSelectionOrWhileBusyDoesNothing) {
  PresetManager manager(&host);
  manager.takeSnapshot(kLayers);
  // A copy by value: later changes to the manager's array don't reach it. The changed host state
  // below makes sure that an update that did run would show up in the comparison.
  const QVariantList before = manager.presetArray();
  host.compositorState = {{QStringLiteral("layerSnapArray"), QVariantList{1}}};
  manager.selectRow(-1);
  manager.updatePreset();
  EXPECT_EQ(manager.presetArray(), before);
  // With the row selected again, the busy flag is the one thing left to stop the update.
  manager.selectRow(0);
  manager.setBusy(true);
  manager.updatePreset();
  EXPECT_EQ(manager.presetArray(), before);
}

// The kinds restore in their order, between the start (with the kind) and
// the end; an unknown kind restores nothing but still posts both.
TEST_F(PresetsTest, RecallRestoresEachKindInOrderBetweenTheNotifications) {
  QVariantMap everything = record(QStringLiteral("E"), kEverything, 0);
  // These two flags become the arguments of the call the host records: lock true and lockAll false
  // give "setLock 1 0".
  everything.insert(kWindowPositionSnapshotKey,
                    QVariantMap{{QStringLiteral("interfaceLockDict"),
                                 QVariantMap{{QStringLiteral("lock"), true},
                                             {QStringLiteral("lockAll"), false}}}});
  everything.insert(kCompositorSnapshotKey, host.compositorState);
  everything.insert(kPluginManagerSnapshotKey, QVariantList{QVariantMap()});
  QVariantMap plugins = record(QStringLiteral("P"), kPlugins, 1);
  // An empty list still counts as a snapshot: the expected calls include "plugins". What skips a
  // restorer is a missing key, as the older record without snapshots shows.
  plugins.insert(kPluginManagerSnapshotKey, QVariantList());
  QVariantMap layers = record(QStringLiteral("L"), kLayers, 2);
  layers.insert(kCompositorSnapshotKey, host.compositorState);
  QVariantMap fx = record(QStringLiteral("F"), kLayerFX, 3);
  fx.insert(kLayerFXSnapshotKey, QVariantMap{{QStringLiteral("Layer 1"), 1}});
  // The empty shortcut map is likewise passed on, so both Layer FX restorers appear in the calls.
  fx.insert(kLayerFXShortcutSnapshotKey, QVariantMap());
  const QString start = QString::fromLatin1(AppNotifications::PMRestoreStart);
  const QString end = QString::fromLatin1(AppNotifications::PMRestoreEnd);
  struct Case {
    const char* name;
    QVariantMap preset;
    QStringList calls;
  };
  // The whole call list is compared, so a restorer that runs out of order, twice or outside the
  // two notifications fails the case.
  const Case cases[] = {
      {"Everything: windows, layers, plug-ins",
       everything,
       {start + QStringLiteral(" Everything"), QStringLiteral("setLock 1 0"),
        QStringLiteral("compositor"), QStringLiteral("plugins"), end}},
      {"Plugins", plugins, {start + QStringLiteral(" Plugins"), QStringLiteral("plugins"), end}},
      {"Layers", layers, {start + QStringLiteral(" Layers"), QStringLiteral("compositor"), end}},
      {"Layer FX: chains, then shortcuts",
       fx,
       {start + QStringLiteral(" Layer FX"), QStringLiteral("layerFX"),
        QStringLiteral("layerFXShortcuts"), end}},
      {"unknown kind",
       record(QStringLiteral("U"), QStringLiteral("Odd"), 4),
       {start + QStringLiteral(" Odd"), end}},
      {"an older record without snapshots",
       record(QStringLiteral("O"), kEverything, 5),
       {start + QStringLiteral(" Everything"), end}},
      {"no kind at all", QVariantMap{{kNameKey, QStringLiteral("N")}}, {start, end}},
  };
  PresetManager manager(&host);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.calls.clear();
    // The record is passed in directly; the manager's own table stays empty and nothing is
    // selected.
    manager.triggerPreset(c.preset);
    EXPECT_EQ(host.calls, c.calls);
    EXPECT_FALSE(manager.busy());
  }
  host.calls.clear();
  // Set by hand to stand for a recall in progress. The same Layers record produced three calls in
  // the loop above, so the empty list is due to the flag.
  manager.setBusy(true);
  manager.triggerPreset(layers);
  EXPECT_TRUE(host.calls.isEmpty()) << "a recall while busy is dropped";
}

// A restorer that throws: the end is still posted, busy cleared, the error
// logged and shown once, and a Save right after writes the project.
TEST_F(PresetsTest, AThrowingRestorerStillEndsTheRecall) {
  PresetManager manager(&host);
  QVariantMap layers = record(QStringLiteral("L"), kLayers, 0);
  layers.insert(kCompositorSnapshotKey, host.compositorState);
  // triggerPresetClicked() recalls the selected row, so the preset has to be in the table and
  // selected, unlike with triggerPreset().
  manager.presetArray() << layers;
  manager.tableDelegate()->rearrange();
  manager.selectRow(0);
  host.throwingRestorer = QStringLiteral("compositor");
  LogCapture log;
  manager.triggerPresetClicked();
  // The second click gets through because the first one cleared the busy flag despite the
  // exception. That gives two end notifications and two log lines, but a single alert.
  manager.triggerPresetClicked();
  EXPECT_EQ(host.calls.filter(QString::fromLatin1(AppNotifications::PMRestoreEnd)).size(), 2);
  EXPECT_FALSE(manager.busy());
  EXPECT_EQ(log.lines()
                .filter(QStringLiteral("threw an exception while triggering preset: "
                                       "restorer failed"))
                .size(),
            2);
  EXPECT_EQ(Alert::recorded().size(), 1u) << "shown once";
  // Gives the save a destination. Reading the file back shows that it was written and parses as a
  // property list.
  manager.setSavePath(dir + QStringLiteral("/After.zaph"));
  manager.saveButtonUsed();
  EXPECT_TRUE(PropertyList::read(dir + QStringLiteral("/After.zaph")).ok());
}

// Stepping by kind over the table order: (kinds, selected, kind, forward) →
// the row selected after.
TEST_F(PresetsTest, SteppingByKindAndByRow) {
  const QString E = kEverything, P = kPlugins, L = kLayers;
  // Rows are numbered from 0 and −1 means no selection, both before and after the step.
  struct Case {
    const char* name;
    QStringList kinds;
    int selected;
    QString kind;  // empty: any
    bool forward;
    int expected;
  };
  // Worked through for P, E, L, P: going back from row 3 passes L and E and stops at row 0; going
  // back from row 0 wraps round to row 3.
  const Case cases[] = {
      {"next of kind", {E, P, E, L}, 0, E, true, 2},
      {"next of kind wraps", {E, P, E, L}, 2, E, true, 0},
      {"next of the only one stays", {E, P, L}, 0, E, true, 0},
      {"previous of kind", {E, P, E, L}, 2, E, false, 0},
      {"previous of kind skips others", {P, E, L, P}, 3, P, false, 0},
      {"previous wraps from the top", {P, E, L, P}, 0, P, false, 3},
      {"no selection: nothing", {E, P}, -1, P, true, -1},
      {"next any", {E, P, L}, 1, QString(), true, 2},
      {"next any wraps", {E, P, L}, 2, QString(), true, 0},
      {"previous any wraps", {E, P, L}, 0, QString(), false, 2},
      {"single row: nothing", {E}, 0, QString(), true, 0},
  };
  PresetManager manager(&host);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The table is rebuilt for each case with indices equal to positions, so a row number is also
    // a position in the list of kinds.
    manager.presetArray().clear();
    for (int i = 0; i < c.kinds.size(); ++i)
      manager.presetArray() << record(QStringLiteral("r%1").arg(i), c.kinds[i], i);
    manager.tableDelegate()->rearrange();
    manager.selectRow(c.selected);
    if (c.kind.isEmpty())
      c.forward ? manager.nextAnyUsed() : manager.prevAnyUsed();
    else
      c.forward ? manager.nextUsed(c.kind) : manager.prevUsed(c.kind);
    EXPECT_EQ(manager.selectedRow(), c.expected);
  }
}

// A take button played from an input thread (a learnt MIDI note) takes the
// preset later, on the main thread.
TEST_F(PresetsTest, ATakeButtonPlayedFromAnotherThreadActsOnTheMainThread) {
  // Notes where and how often the snapshot is taken. The result is and-ed with the earlier one, so
  // a single call off the main thread keeps onMain false.
  struct ThreadCheckingHost : FakePresetManagerHost {
    QVariantMap compositorSnapshot() override {
      onMain = onMain && MainThread::isMainThread();
      ++snapshots;
      return compositorState;
    }
    // Atomic because a take that wrongly ran on the input thread would write these from there
    // while the test reads them on the main thread.
    std::atomic<bool> onMain{true};
    std::atomic<int> snapshots{0};
  } threaded;
  PresetManager manager(&threaded);
  QKButton* take = nullptr;
  // The button is found by its title, so renaming it breaks this test. The assertion below stops
  // the test before a null pointer reaches the thread.
  for (QKButton* button : manager.contentView()->body()->findChildren<QKButton*>())
    if (button->title() == QStringLiteral("+ Layers")) take = button;
  ASSERT_NE(take, nullptr);
  std::thread input([take] { take->bang(); });
  // Joined before anything is checked. The main thread has processed no events yet at this point,
  // so an empty array means the press was handed over and not carried out.
  input.join();
  EXPECT_TRUE(manager.presetArray().isEmpty()) << "nothing happened on the input thread";
  // Lets the main thread work off what is waiting until the preset appears, for at most 3 seconds.
  EXPECT_TRUE(MainThread::processUntil([&] { return manager.presetArray().size() == 1; }, 3.0));
  EXPECT_TRUE(threaded.onMain);
  EXPECT_EQ(threaded.snapshots, 1);
}

// The name cell's trigger image recalls 0.01 s later.
TEST_F(PresetsTest, TheDelayedTriggerRecallsAHundredthOfASecondLater) {
  // Time moves only through advance(), so the test does not depend on real timing. Declared before
  // the manager so that it outlives it.
  ManualDelayedCalls clock;
  PresetManager manager(&host);
  manager.setDelayedCalls(&clock);
  QVariantMap layers = record(QStringLiteral("L"), kLayers, 0);
  layers.insert(kCompositorSnapshotKey, host.compositorState);
  manager.presetArray() << layers;
  manager.tableDelegate()->rearrange();
  manager.selectRow(0);
  manager.delayedTriggerPresetClicked();
  EXPECT_FALSE(host.calls.contains(QStringLiteral("compositor")));
  // The two steps total 0.009 and then 0.011 s. Staying a millisecond either side of 0.01 avoids
  // comparing floating-point sums at the limit itself.
  clock.advance(0.009);
  EXPECT_FALSE(host.calls.contains(QStringLiteral("compositor")));
  clock.advance(0.002);
  EXPECT_TRUE(host.calls.contains(QStringLiteral("compositor")));
}

// Recalls a kind that restores nothing, so the sheet is closed by the recall itself and not by one
// of the restorers.
TEST_F(PresetsTest, ARestoreClosesTheOptionsSheet) {
  PresetManager manager(&host);
  manager.openOptionsPanel();
  EXPECT_TRUE(manager.optionsPanelOpen());
  manager.triggerPreset(record(QStringLiteral("U"), QStringLiteral("Odd"), 0));
  EXPECT_FALSE(manager.optionsPanelOpen());
}

// --- The preset table -----------------------------------------------------------------------

class PresetTableTest : public PresetsTest {
 protected:
  // Five records "r0" … "r4", indices 0 … 4.
  void fill(PresetManager& manager, int count = 5) {
    // Indices equal positions, so "r3" starts in row 3 and a changed order can be read from the
    // names alone.
    QList<qint64> indices;
    for (int i = 0; i < count; ++i) indices << i;
    manager.presetArray() = recordsWithIndices(indices);
    manager.tableDelegate()->rearrange();
  }
  static QStringList rowNames(PresetManager& manager) {
    // Reads the arranged list, because a drag or a sort may change the table order without moving
    // records in the array.
    return namesInOrder(manager.arrangedPresets());
  }
};

TEST_F(PresetTableTest, DraggingARowReordersAndRenumbers) {
  struct Case {
    const char* name;
    int from;
    // A row number from before the drag, with 5 meaning below the last of five rows. Row 0 dropped
    // above row 3 ends in row 2, since taking it out moves the rows after it up by one.
    int dropAbove;
    bool accepted;
    QStringList order;
  };
  const Case cases[] = {
      {"row 0 above row 3", 0, 3, true, {"r1", "r2", "r0", "r3", "r4"}},
      {"row 4 above row 0", 4, 0, true, {"r4", "r0", "r1", "r2", "r3"}},
      {"row 1 to the end", 1, 5, true, {"r0", "r2", "r3", "r4", "r1"}},
      {"just below itself", 2, 3, true, {"r0", "r1", "r2", "r3", "r4"}},
      {"onto itself: refused", 2, 2, false, {"r0", "r1", "r2", "r3", "r4"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PresetManager manager(&host);
    fill(manager);
    PMTableDelegate* table = manager.tableDelegate();
    // The drop calls take only the target, so startDrag() has to come first to tell the table
    // which row is moving.
    ASSERT_TRUE(table->startDrag(c.from));
    EXPECT_EQ(table->validateDrop(c.dropAbove, true), c.accepted);
    EXPECT_FALSE(table->validateDrop(c.dropAbove, false)) << "a drop onto a row is refused";
    if (c.accepted) table->acceptDrop(c.dropAbove);
    EXPECT_EQ(rowNames(manager), c.order);
    // Holds for the refused drop as well: the indices match the rows whether or not anything
    // moved.
    EXPECT_EQ(indicesOf(manager.arrangedPresets()), (QList<qint64>{0, 1, 2, 3, 4}));
  }
}

TEST_F(PresetTableTest, ADragIsRefusedWhileSortedByAnotherColumn) {
  PresetManager manager(&host);
  fill(manager);
  // Set on the header, whose signal tells the table about the new sorting. Descending names put
  // "r4" on top, which confirms that the sort took effect.
  manager.tableView()->horizontalHeader()->setSortIndicator(PMTableDelegate::NameColumn,
                                                            Qt::DescendingOrder);
  EXPECT_FALSE(manager.tableDelegate()->startDrag(0));
  EXPECT_EQ(rowNames(manager).first(), QStringLiteral("r4"));
  // Going back to ascending index order makes rows draggable again, since only then does a drop
  // position correspond to an index.
  manager.tableView()->horizontalHeader()->setSortIndicator(PMTableDelegate::IndexColumn,
                                                            Qt::AscendingOrder);
  EXPECT_TRUE(manager.tableDelegate()->startDrag(0));
}

TEST_F(PresetTableTest, TheDeleteKeyRemovesTheSelectedRowsAndRenumbers) {
  PresetManager manager(&host);
  fill(manager);
  PMTableView* view = manager.tableView();
  // Selects two rows that are not adjacent. Removing r1 shifts r3 up to row 2, so deleting by row
  // number from the top would hit the wrong record; r0, r2 and r4 must remain.
  view->selectionModel()->select(manager.tableDelegate()->index(1, 0),
                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
  view->selectionModel()->select(manager.tableDelegate()->index(3, 0),
                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
  QTest::keyClick(view, Qt::Key_Delete);
  EXPECT_EQ(rowNames(manager), (QStringList{"r0", "r2", "r4"}));
  EXPECT_EQ(indicesOf(manager.arrangedPresets()), (QList<qint64>{0, 1, 2}));
  view->clearSelection();
  QTest::keyClick(view, Qt::Key_Delete);
  EXPECT_EQ(rowNames(manager).size(), 3) << "no selection removes nothing";
}

// A double click on the kind or index recalls; on the name it edits, and
// Return ends the edit; no other column ever edits.
TEST_F(PresetTableTest, DoubleClicksRecallOrEditTheName) {
  if (!TestEnvironment::hasDisplay()) GTEST_SKIP() << "needs a display (run under Xvfb)";
  PresetManager manager(&host);
  fill(manager, 3);
  manager.window()->show();
  PMTableView* view = manager.tableView();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(manager.window()));
  // visualRect() works in viewport coordinates, which is why the mouse events below are sent to
  // the viewport and not to the view.
  const auto cellCentre = [&](int row, int column) {
    return view->visualRect(manager.tableDelegate()->index(row, column)).center();
  };
  for (int column : {int(PMTableDelegate::TypeColumn), int(PMTableDelegate::IndexColumn)}) {
    SCOPED_TRACE(column);
    host.calls.clear();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cellCentre(1, column));
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, cellCentre(1, column));
    // The filled records are of kind Everything and carry no snapshots, so the start notification
    // is the sign that a recall took place.
    EXPECT_TRUE(host.calls.contains(QStringLiteral("QKPMRestoreStartNotification Everything")));
    EXPECT_FALSE(view->editing());
    // F2 is Qt's usual edit key and acts on the current cell, so one has to be set for the check
    // to mean anything.
    view->setCurrentIndex(manager.tableDelegate()->index(1, column));
    QTest::keyClick(view, Qt::Key_F2);
    EXPECT_FALSE(view->editing()) << "no editing from the keyboard";
  }
  host.calls.clear();
  QTest::mouseDClick(view->viewport(), Qt::LeftButton, {},
                     cellCentre(0, PMTableDelegate::NameColumn) + QPoint(20, 0));
  EXPECT_FALSE(host.calls.contains(QStringLiteral("QKPMRestoreStartNotification Everything")));
  auto* editor = view->findChild<QLineEdit*>();
  ASSERT_NE(editor, nullptr);
  // Selects the old name so that typing replaces "r0" instead of adding to it.
  editor->selectAll();
  QTest::keyClicks(editor, QStringLiteral("Opening"));
  const int rowBefore = view->currentIndex().row();
  QTest::keyClick(editor, Qt::Key_Return);
  // The editor may close only after further events have run, so the test waits up to 2 seconds
  // instead of checking at once.
  EXPECT_TRUE(MainThread::processUntil([&] { return !view->editing(); }, 2.0));
  EXPECT_EQ(rowNames(manager).first(), QStringLiteral("Opening"));
  EXPECT_EQ(view->currentIndex().row(), rowBefore) << "Return stays on the row";
  // Below the last row and right of the last column: nothing.
  QTest::mouseDClick(view->viewport(), Qt::LeftButton, {},
                     QPoint(view->viewport()->width() - 1, view->viewport()->height() - 1));
  // Saved for viewing; nothing is compared with it.
  saveScreenshot(manager.window()->grab().toImage(), QStringLiteral("preset-window"));
}

// The older layouts and wrong types: (elements) → (name, kind, index) rows.
TEST(PresetReading, OlderLayoutsAndWrongTypes) {
  const auto group = [](const QVariantList& array) {
    return QVariantMap{{QStringLiteral("type"), QStringLiteral("namedArray")},
                       {QStringLiteral("array"), array}};
  };
  // An older record has its name under another key and neither kind nor index. The cases expect it
  // to be read as Everything and to keep its place in the file.
  const auto older = [](const char* name) {
    return QVariantMap{{QStringLiteral("presetName"), QString::fromLatin1(name)},
                       {QStringLiteral("compositorSnapshot"), QVariantMap()}};
  };
  struct Case {
    const char* name;
    QVariantList elements;
    QStringList names;  // in table order
    QStringList kinds;
  };
  QVariantMap five = record(QStringLiteral("five"), kLayers, 5);
  QVariantMap two = record(QStringLiteral("two"), kPlugins, 2);
  QVariantMap none{{kNameKey, QStringLiteral("none")}, {kTypeKey, kLayers}};
  // Each of the usual keys holds an unusable type: a number as name, a list as kind, text as
  // index. The reader then falls back to "presetName", Everything and file order.
  QVariantMap mistyped{{kNameKey, 12},
                       {kTypeKey, QVariantList()},
                       {kIndexKey, QStringLiteral("x")},
                       {QStringLiteral("presetName"), QStringLiteral("old name")}};
  // The last index a table position holds, and the first beyond it.
  QVariantMap lastKept = record(QStringLiteral("last"), kLayers, 2147483646);
  // Treated as having no index, so it stays first, where the file has it, while five and two are
  // still sorted by theirs.
  QVariantMap firstBeyond = record(QStringLiteral("beyond"), kLayers, 2147483647);
  const Case cases[] = {
      {"presetName only",
       {older("a"), older("b"), older("c")},
       {"a", "b", "c"},
       {kEverything, kEverything, kEverything}},
      {"groups depth first",
       {group({older("a"), group({older("b"), older("c")}), older("d")}), older("e")},
       {"a", "b", "c", "d", "e"},
       {kEverything, kEverything, kEverything, kEverything, kEverything}},
      {"indices 5, 2, none",
       {five, two, none},
       {"two", "five", "none"},
       {kPlugins, kLayers, kLayers}},
      {"index 2^31-2 is kept",
       {lastKept, five, two},
       {"two", "five", "last"},
       {kPlugins, kLayers, kLayers}},
      {"index 2^31-1 is placed in file order",
       {firstBeyond, five, two},
       {"beyond", "two", "five"},
       {kLayers, kPlugins, kLayers}},
      {"wrong types count as missing",
       {mistyped, QStringLiteral("not a record"), 3},
       {"old name"},
       {kEverything}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QVariantList records = readPresets(c.elements);
    QVariantList arranged;
    // readPresets() keeps the file's order; arrangedOrder() returns positions in that list, sorted
    // as the table shows them.
    for (int position : arrangedOrder(records)) arranged << records[position];
    EXPECT_EQ(namesInOrder(arranged), c.names);
    QStringList kinds;
    for (const QVariant& r : arranged) kinds << kindOf(r);
    EXPECT_EQ(kinds, c.kinds);
    // Large or sparse indices decide the order and are then replaced: 2147483646 ends up as 2 in a
    // list of three.
    QList<qint64> expected;
    for (int i = 0; i < c.names.size(); ++i) expected << i;
    EXPECT_EQ(indicesOf(arranged), expected) << "renumbered 0 … n−1";
  }
  // Inside a group only name, index and kind are kept.
  const QVariantList grouped = readPresets({group({older("a")})});
  // The compositor snapshot of the grouped record is dropped, and its "presetName" comes back
  // under the current name key.
  EXPECT_EQ(grouped.value(0).toMap().keys(), (QStringList{kIndexKey, kNameKey, kTypeKey}));
}

TEST(PresetReading, DeepGroupsAreSkippedNotRecursedWithoutEnd) {
  // Wrapped in 40 groups, which is past the limit of 32 named in the log line. The deep preset is
  // lost, but the record next to the group is still read.
  QVariant nested = QVariantMap{{QStringLiteral("presetName"), QStringLiteral("deep")}};
  for (int i = 0; i < 40; ++i)
    nested = QVariantMap{{QStringLiteral("type"), QStringLiteral("namedArray")},
                         {QStringLiteral("array"), QVariantList{nested}}};
  LogCapture log;
  const QVariantList records = readPresets({nested, record(QStringLiteral("top"), kLayers, 0)});
  EXPECT_EQ(namesInOrder(records), QStringList{QStringLiteral("top")});
  EXPECT_FALSE(log.lines().filter(QStringLiteral("nested deeper than 32")).isEmpty());
}

}  // namespace
