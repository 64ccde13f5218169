/*
 * Exercises effect chains from editing and passing through snapshots, drag data, panel layout and
 * presets to edits made while another thread runs passes. Most chain tests fill a chain by name,
 * act on it, then compare the names in order with a comma-separated string. Element identity and
 * the deleted flag show whether an element was kept, moved out or destroyed. Bad input is expected
 * to leave a log entry, a null or false result, or an unchanged chain rather than a crash.
 */
#include "tests/framework/fx/FXChainFixture.h"

#include "framework/controls/QKButtonCell.h"
#include "framework/controls/QKButtonCellPainter.h"
#include "framework/fx/FXChainLayout.h"
#include "platform/foundation/PropertyList.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

QVariantMap entry(const QString& name, int value) {
  return {{FXChain::kNameKey, name}, {QStringLiteral("value"), value}};
}

// Skipping empty parts turns "" into an empty list; otherwise it would be a list with one empty
// name, and the restore cases with an empty chain or snapshot would fail.
QStringList chainNames(const char* names) {
  return QString::fromLatin1(names).split(QLatin1Char(','), Qt::SkipEmptyParts);
}

class FXChainTest : public ::testing::Test {
 protected:
  void fill(const QStringList& names) {
    for (const QString& name : names) chain.loadEffectNamed(name);
  }
  // Declared before the chain, which is given its address, so the manager is built first and
  // destroyed last.
  RecordingManager manager;
  FXChain chain{&manager};
};

TEST_F(FXChainTest, EditsFindAndPassInOrder) {
  fill(chainNames("A,B,A"));
  ASSERT_EQ(namesOf(chain), chainNames("A,B,A"));
  const auto firstA = chain.fxArray()[0];
  const auto lastA = chain.fxArray()[2];
  EXPECT_EQ(chain.findEffectNamed(QStringLiteral("A")), firstA);
  EXPECT_EQ(chain.fromEndFindEffectNamed(QStringLiteral("A")), lastA);
  EXPECT_EQ(firstA->myChain(), &chain);
  EXPECT_EQ(firstA->myChainManager(), &manager);

  // Starting from A,B,A, index 3 equals the count and appends Glow, 99 lies past the end and also
  // appends, 0 puts Glow in front, and a null element is ignored.
  chain.insertEffectObject(chain.returnNewEffectNamed(QStringLiteral("Glow")), 3);
  chain.insertEffectObject(chain.returnNewEffectNamed(QStringLiteral("Blur")), 99);
  chain.insertEffectObject(chain.returnNewEffectNamed(QStringLiteral("Glow")), 0);
  chain.insertEffectObject(nullptr, 0);
  EXPECT_EQ(namesOf(chain), chainNames("Glow,A,B,A,Glow,Blur"));

  // Deletion by name takes the first match, so the later A stays; a name that isn't in the chain
  // changes nothing.
  chain.deleteEffectNamed(QStringLiteral("A"));
  EXPECT_TRUE(firstA->deleted());
  EXPECT_EQ(firstA->myChain(), nullptr);
  EXPECT_FALSE(lastA->deleted());
  chain.deleteEffectNamed(QStringLiteral("Nothing"));
  EXPECT_EQ(namesOf(chain), chainNames("Glow,B,A,Glow,Blur"));

  chain.fxArray()[1]->bypassButton()->setIntValue(0);  // B off
  // A bypassed B stays in the chain but adds nothing to the list, so the passed names differ from
  // the chain's names by just that entry.
  QStringList passed;
  chain.passPtrThruChain(&passed);
  EXPECT_EQ(passed, chainNames("Glow,A,Glow,Blur"));

  // Removal, unlike deletion, hands the element back without marking it deleted, which is what
  // lets it join another chain.
  const auto moved = chain.removeEffectFromChain(lastA.get());
  EXPECT_EQ(moved, lastA);
  EXPECT_FALSE(moved->deleted());
  FXChain other(&manager);
  other.insertEffectObject(moved, 0);
  EXPECT_EQ(moved->myChain(), &other);

  chain.loadEffectNamed(QStringLiteral("Unknown"));
  EXPECT_EQ(namesOf(chain), chainNames("Glow,B,Glow,Blur"));
  // This copy holds shared pointers, so the elements outlive the chain's own list and their
  // deleted flags can still be read.
  const auto all = chain.fxArray();
  chain.deleteAllEffects();
  EXPECT_EQ(chain.count(), 0);
  for (const auto& element : all) EXPECT_TRUE(element->deleted());
}

// The button reads "On" while the element is active and "Off" while bypassed.
TEST_F(FXChainTest, FreshElementIsActiveAndFollowsItsButton) {
  // Built directly through its constructor, an element counts as bypassed; the one the manager
  // returns below starts active.
  RecordingElement unset(QStringLiteral("A"));
  EXPECT_TRUE(unset.bypass());
  const auto element = chain.returnNewEffectNamed(QStringLiteral("A"));
  EXPECT_FALSE(element->bypass());
  EXPECT_EQ(QKButtonCellPainter::text(*element->bypassButton(), 36), "On");
  element->bypassButton()->setIntValue(0);
  EXPECT_TRUE(element->bypass());
  EXPECT_EQ(QKButtonCellPainter::text(*element->bypassButton(), 36), "Off");
  element->bypassButton()->toggle();
  EXPECT_FALSE(element->bypass());
}

// The three name lists are comma-separated. Created counts elements of the restored chain that
// weren't there before, and deleted counts earlier elements that ended up marked deleted.
struct RestoreCase {
  const char* name;
  const char* present;
  const char* snapshot;
  const char* expected;
  int created;
  int deleted;
};

class FXChainRestoreTest : public FXChainTest, public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(FXChainRestoreTest, KeepsWhatStaysAndPairsByName) {
  const RestoreCase& c = GetParam();
  LogCapture log;  // entries without a button snapshot
  fill(chainNames(c.present));
  const auto before = chain.fxArray();
  QVariantList snapshot;
  int value = 1;
  // Values number the entries from 1, so A,B,A carries 1, 2 and 3 and two entries with the same
  // name can be told apart.
  for (const QString& name : chainNames(c.snapshot)) snapshot.append(entry(name, value++));

  chain.loadSnapshot(snapshot);

  EXPECT_EQ(namesOf(chain), chainNames(c.expected));
  const auto after = chain.fxArray();
  // Elements are compared by pointer, so one that was rebuilt under the same name counts as
  // created, not kept. For B,A restored to A,B,A, two are kept and 3 - 2 = 1 is created.
  int kept = 0;
  int deleted = 0;
  for (const auto& element : before) {
    if (std::find(after.begin(), after.end(), element) != after.end()) ++kept;
    if (element->deleted()) ++deleted;
  }
  EXPECT_EQ(static_cast<int>(after.size()) - kept, c.created);
  EXPECT_EQ(deleted, c.deleted);
  // The k-th entry of a name went into the k-th element of that name: each
  // name's values, in chain order, run in snapshot order.
  QMap<QString, QList<int>> expectedValues;
  value = 1;
  // An unknown name makes no element but still uses up a number, just as when the snapshot was
  // built: Unknown,A,B expects 2 for A and 3 for B.
  for (const QString& name : chainNames(c.snapshot))
    if (manager.findClassForKey(name))
      expectedValues[name].append(value++);
    else
      ++value;
  QMap<QString, QList<int>> actualValues;
  // Grouping by name keeps chain order within each name, so A,B,A should give 1,3 for A and 2 for
  // B.
  for (const auto& element : after)
    actualValues[element->myName()].append(recording(element)->value);
  EXPECT_EQ(actualValues, expectedValues);
}

const RestoreCase kRestoreCases[] = {
    {"DuplicateNameAdded", "B,A", "A,B,A", "A,B,A", 1, 0},
    {"ReorderOnly", "Blur,Glow", "Glow,Blur", "Glow,Blur", 0, 0},
    {"Equal", "A,B", "A,B", "A,B", 0, 0},
    {"SurplusDuplicateDeleted", "A,A,B", "B,A", "B,A", 0, 1},
    {"IntoEmpty", "", "A,B,A", "A,B,A", 3, 0},
    {"ToEmpty", "A,B", "", "", 0, 2},
    {"UnknownNameShiftsNothing", "B", "Unknown,A,B", "A,B", 1, 0},
};

// The case name becomes part of the test name, so it must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, FXChainRestoreTest, ::testing::ValuesIn(kRestoreCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FXChainTest, SnapshotRoundTripAndBadSnapshots) {
  fill(chainNames("A,B"));
  recording(chain.fxArray()[0])->value = 7;
  chain.fxArray()[1]->bypassButton()->setIntValue(0);
  // The height travels in the snapshot along with the button state and the value.
  chain.fxArray()[1]->fxResizingHeight(44);
  const QVariantList snapshot = chain.createSnapshot();
  ASSERT_EQ(snapshot.size(), 2);
  EXPECT_EQ(snapshot[1].toMap().value(FXChain::kFrameHeightKey).toLongLong(), 44);

  // A second chain starts empty, so what it shows after loading can have come only from the
  // snapshot.
  FXChain fresh(&manager);
  fresh.loadSnapshot(snapshot);
  ASSERT_EQ(namesOf(fresh), chainNames("A,B"));
  EXPECT_EQ(recording(fresh.fxArray()[0])->value, 7);
  EXPECT_FALSE(fresh.fxArray()[0]->bypass());
  EXPECT_TRUE(fresh.fxArray()[1]->bypass());

  LogCapture log;
  const auto elements = fresh.fxArray();
  fresh.loadSnapshot(QVariant());                          // none: nothing changes
  fresh.loadSnapshot(QVariant(QStringLiteral("broken")));  // not an array
  EXPECT_EQ(fresh.fxArray(), elements);
  // Unlike the two inputs above, this is a list, so it is applied: the entries with no name, with
  // a number as name and with no map are skipped. Only B is left, which also drops A from the
  // chain.
  fresh.loadSnapshot(QVariantList{QVariantMap{{QStringLiteral("value"), 3}},
                                  QVariantMap{{FXChain::kNameKey, 5}}, QStringLiteral("x"),
                                  entry(QStringLiteral("B"), 9)});
  EXPECT_EQ(namesOf(fresh), chainNames("B"));
  EXPECT_EQ(recording(fresh.fxArray()[0])->value, 9);

  // B is the sole element here, and its failure to give a snapshot leaves the chain's snapshot
  // empty.
  recording(fresh.fxArray()[0])->snapshotFails = true;
  EXPECT_TRUE(fresh.createSnapshot().isEmpty());
}

TEST_F(FXChainTest, DragDataMakesTheArchivedElement) {
  LogCapture log;
  const auto source = chain.returnNewEffectNamed(QStringLiteral("Glow"));
  // The element goes through XML and back, as in a drag, and the source itself is never put into
  // the chain.
  const QByteArray data = PropertyList::toXml(source->encode());
  EXPECT_TRUE(chain.insertEffectData(data, 0));
  EXPECT_EQ(namesOf(chain), chainNames("Glow"));
  // Four kinds of bad data are refused in turn: no bytes, text that isn't a property list, a name
  // that isn't a string, and a name the manager doesn't know. The count below confirms that none
  // of them added an element.
  EXPECT_FALSE(chain.insertEffectData(QByteArray(), 0));
  EXPECT_TRUE(log.contains(QStringLiteral("the passed drag data is nil")));
  EXPECT_FALSE(chain.insertEffectData("not a list", 0));
  EXPECT_FALSE(chain.insertEffectData(PropertyList::toXml(QVariantMap{{"myName", 3}}), 0));
  EXPECT_FALSE(chain.insertEffectData(PropertyList::toXml(QVariantMap{{"myName", "Nope"}}), 0));
  EXPECT_EQ(chain.count(), 1);
}

TEST(FXChainLayoutTest, StacksFromTheTop) {
  // Neighbouring panels are one unit apart: 40 + 60 + 30 plus two gaps gives 132.
  EXPECT_EQ(FXChainLayout::stackHeight({40, 60, 30}), 132);
  const auto frames = std::vector<QRectF>{{0, 0, 10, 40}, {0, 0, 10, 60}, {0, 0, 10, 30}};

  // Taller than the visible height: the box is the stack, the last panel at 0.
  auto tall = FXChainLayout::layout({200, 100}, {150, 80}, frames);
  EXPECT_EQ(tall.boxFrame, QRectF(0, 0, 200, 132));
  EXPECT_EQ(tall.viewFrame, QRectF(0, 0, 200, 132));
  // Positions are worked out from the bottom up, with y growing upwards: the last panel covers 0
  // to 30, the middle one starts at 31 and ends at 91, and the first starts at 92 and ends at 132.
  // Each panel is widened from 10 to 200.
  EXPECT_EQ(tall.panelFrames[2], QRectF(0, 0, 200, 30));
  EXPECT_EQ(tall.panelFrames[1], QRectF(0, 31, 200, 60));
  EXPECT_EQ(tall.panelFrames[0], QRectF(0, 92, 200, 40));

  // Shorter: the stack hangs from the top of the visible height.
  auto shortStack = FXChainLayout::layout({200, 300}, {200, 300}, frames);
  EXPECT_EQ(shortStack.boxFrame.height(), 300);
  EXPECT_EQ(shortStack.viewFrame.height(), 300);
  // With y growing upwards, top() is the panel's lower edge, so adding its height of 40 has to
  // reach the upper end at 300.
  EXPECT_EQ(shortStack.panelFrames[0].top() + 40, 300);

  // Without panels, both frames take the first size given, 200 by 250, and the second plays no
  // part.
  auto empty = FXChainLayout::layout({200, 250}, {120, 10}, {});
  EXPECT_TRUE(empty.panelFrames.empty());
  EXPECT_EQ(empty.viewFrame, QRectF(0, 0, 200, 250));
  EXPECT_EQ(empty.boxFrame, empty.viewFrame);
}

TEST_F(FXChainTest, ElementHeightsCollapseAndMinimum) {
  fill(chainNames("A"));
  const auto element = chain.fxArray()[0];
  // Heights below 30 are raised to 30, so 12 becomes 30. Collapsing goes under that minimum to 15
  // but remembers the 80 for expanding again.
  element->fxResizingHeight(12);
  EXPECT_EQ(element->localFrame().height(), 30);
  element->fxResizingHeight(80);
  element->collapse();
  EXPECT_TRUE(element->collapsed());
  EXPECT_EQ(element->localFrame().height(), 15);
  EXPECT_EQ(element->expandedFrame().height(), 80);
  element->expand();
  EXPECT_EQ(element->localFrame().height(), 80);
}

TEST(FXChainManagerTest, NamesPresetsAndUnknownElements) {
  RecordingManager manager;
  // Each pasteboard string is the folder name testFX, set by the RecordingManager constructor,
  // followed by its own ending. The MIME type in turn is a fixed prefix plus the type string.
  EXPECT_EQ(manager.chainFXPboardType(), QStringLiteral("testFXChainFXPboardTypeString"));
  EXPECT_EQ(manager.chainFXPboardName(), QStringLiteral("testFXchainFXPboardNameString"));
  EXPECT_EQ(manager.chainPboardType(), QStringLiteral("testFXChainPboardTypeString"));
  EXPECT_EQ(manager.chainPboardName(), QStringLiteral("testFXChainPboardNameString"));
  EXPECT_EQ(FXChainManager::mimeTypeFor(manager.chainFXPboardType()),
            QStringLiteral("application/x-zaph-testFXChainFXPboardTypeString"));
  EXPECT_EQ(manager.fxFolderPathArray().last(), QStringLiteral("testFX"));
  EXPECT_EQ(manager.pluginResourceDict().size(), 6);

  LogCapture log;
  EXPECT_EQ(manager.returnNewEffectNamed(QStringLiteral("Missing")), nullptr);
  EXPECT_TRUE(log.contains(QStringLiteral("couldn't find the bundle named")));
  EXPECT_TRUE(log.contains(QStringLiteral("testFX/Missing.bundle")));
  // A factory that returns null is a separate failure from a name with no factory: both give null,
  // but each logs its own message.
  manager.addClass([](const QString&) { return nullptr; }, QStringLiteral("Broken"));
  EXPECT_EQ(manager.returnNewEffectNamed(QStringLiteral("Broken")), nullptr);
  EXPECT_TRUE(log.contains(QStringLiteral("couldn't create an instance of the bundle class")));

  // Clearing first means the lists compared below hold just the presets loaded here.
  EXPECT_TRUE(manager.deleteAllPresets());
  auto preset = [](const char* name, int marker) {
    return QVariantMap{{FXChainManager::kPresetNameKey, QString::fromLatin1(name)},
                       {QStringLiteral("marker"), marker}};
  };
  manager.loadSnapshot({preset("one", 1), preset("two", 2), preset("three", 3)});
  // Loading merges by name: the new "one" replaces the old and goes to the end, giving
  // two,three,one with marker 4. For the same reason, reloading the manager's own snapshot leaves
  // three presets, not six.
  manager.loadSnapshot({preset("one", 4)});
  QStringList names;
  for (const QVariantMap& p : manager.fxChainPresetArray())
    names.append(p.value(FXChainManager::kPresetNameKey).toString());
  EXPECT_EQ(names, chainNames("two,three,one"));
  EXPECT_EQ(manager.findPresetNamed(QStringLiteral("one")).value(QStringLiteral("marker")), 4);
  manager.loadSnapshot(manager.createSnapshot());
  EXPECT_EQ(manager.fxChainPresetArray().size(), 3);
  EXPECT_TRUE(manager.deletePresetNamed(QStringLiteral("two")));
  EXPECT_FALSE(manager.deletePresetNamed(QStringLiteral("two")));
  EXPECT_TRUE(manager.deleteAllPresets());
}

// A pass on another thread never sees an element the main thread removed.
TEST_F(FXChainTest, EditsWhilePassesRun) {
  // The counter is static, so hits from an earlier test would otherwise show up here.
  RecordingElement::deletedPassCount = 0;
  std::atomic<bool> stop{false};
  std::thread passer([&] {
    while (!stop.load()) {
      QStringList passed;
      chain.passPtrThruChain(&passed);
    }
  });
  // Each round goes through loading, moving, deleting, restoring and clearing, and ends with an
  // empty chain so that the next one starts alike.
  for (int round = 0; round < 300; ++round) {
    fill(chainNames("A,B"));
    chain.moveEffect(chain.fxArray()[0].get(), 5);
    chain.deleteEffectNamed(QStringLiteral("B"));
    chain.loadSnapshot(
        QVariantList{entry(QStringLiteral("Glow"), 1), entry(QStringLiteral("A"), 2)});
    chain.deleteAllEffects();
  }
  // The flag must be set before the join, or the passing thread would loop forever. Joining also
  // has to come before the chain it uses is destroyed.
  stop = true;
  passer.join();
  EXPECT_EQ(RecordingElement::deletedPassCount.load(), 0);
}

}  // namespace
