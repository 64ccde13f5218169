// The multiplexer on a real data-source tree: its published source and
// shared group, switching (previous, next, random, the current column,
// shortcuts), deletion, source edits, shortcut texts, renaming and the
// snapshot with its bad input.
#include "tests/app/multiplexer/MultiplexerFixture.h"

#include "framework/datasource/DSInputNaming.h"
#include "framework/datasource/DataSource.h"
#include "framework/datasource/DataSourceHolder.h"
#include "framework/toolkit/SimpleLevelView.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/midi/QKMIDIMessage.h"

namespace {

using M = QKMultiplexerPlugin;

// The shared group appears with the first multiplexer, is reused by the second, and leaves the
// tree when the last one is deleted.
TEST_F(MultiplexerTest, ANewMultiplexerPublishesUnderTheSharedGroupWhichGoesWithTheLast) {
  M* first = make();
  EXPECT_EQ(inputNames(*first), QStringList({"Mouse/X", "Mouse/Y"}));
  EXPECT_EQ(first->inputIndex(), 0u);
  EXPECT_EQ(first->follower()->syncArray(), KeyPath({"Mouse", "X"}));
  EXPECT_TRUE(first->follower()->syncFlag());
  // Kept for the comparison below: the second multiplexer has to find this same holder, not
  // replace it.
  const auto holder = dsc.dataSourceForKeyArray({M::kGroupName});
  ASSERT_TRUE(holder);
  EXPECT_TRUE(dsc.dataSourceForKeyArray({M::kGroupName, first->windowTitle()}));

  M* second = make();
  EXPECT_EQ(dsc.dataSourceForKeyArray({M::kGroupName}), holder);
  // One published source for each of the two multiplexers.
  EXPECT_EQ(holder->asHolder()->elementDictCount(), 2);

  // The first source goes, but the second multiplexer still publishes in the group, so the group
  // has to stay.
  manager->deletePlugins({first});
  EXPECT_TRUE(dsc.dataSourceForKeyArray({M::kGroupName}));
  manager->deletePlugins({second});
  EXPECT_FALSE(dsc.dataSourceForKeyArray({M::kGroupName}));
}

TEST_F(MultiplexerTest, TheOutputFollowsTheCurrentInputOnTheNextTick) {
  addSource("a", 0.25f);
  auto b = addSource("b", 0.75f);
  M* m = makeWith({"a", "b"});
  auto out = record(m->windowTitle());
  // Input a is current, so this change to b must not show: the tick still gives 0.25.
  b->setValue(0.8f);
  EXPECT_FLOAT_EQ(tick(*out), 0.25f) << "b is not current";
  // The switch moves the follower to b, so the value set next is the one the tick publishes.
  m->switchToIndex(1);
  b->setValue(0.6f);
  EXPECT_FLOAT_EQ(tick(*out), 0.6f);
  settle();
  EXPECT_FLOAT_EQ(m->levelView()->val(), 0.6f);
  m->switchToIndex(7);  // outside: ignored
  EXPECT_EQ(m->inputIndex(), 1u);
}

TEST_F(MultiplexerTest, PreviousAndNextWrapOverTheInputs) {
  // With three inputs the indices run from 0 to 2: previous from 0 wraps to 2, and next from 2
  // wraps to 0. The other two cases are plain steps without a wrap.
  const struct {
    std::uint32_t from;
    bool next;
    std::uint32_t to;
  } cases[] = {{0, false, 2}, {1, false, 0}, {2, true, 0}, {0, true, 1}};
  M* m = makeWith({"p", "q", "r"});
  for (const auto& c : cases) {
    m->switchToIndex(c.from);
    c.next ? m->nextInputButtonUsed() : m->prevInputButtonUsed();
    EXPECT_EQ(m->inputIndex(), c.to) << c.from << (c.next ? " next" : " previous");
  }
  // With no inputs left there is no index to wrap to, and a remainder by the count would divide by
  // zero.
  m->deleteInputsAtIndicies({0, 1, 2});
  m->nextInputButtonUsed();
  m->prevInputButtonUsed();  // nothing to switch to
  EXPECT_TRUE(m->inputs().empty());
}

TEST_F(MultiplexerTest, RandomNeverStaysOnTheCurrentInput) {
  // Draws over the whole range of random().
  draws = {0, 1L << 29, 1L << 30, 3L << 29, 2147483647};
  // With two inputs the other one is the sole permitted choice, so the index alternates from its
  // start at 0, whatever is drawn: 1, 0, 1, 0, 1.
  M* two = makeWith({"p", "q"});
  for (std::uint32_t expected : {1u, 0u, 1u, 0u, 1u}) {
    two->randInputButtonUsed();
    EXPECT_EQ(two->inputIndex(), expected);
  }
  M* three = makeWith({"p", "q", "r"});
  // With three inputs two choices are permitted at each press, so the check is on the rule alone:
  // the index changes and stays below 3.
  for (int i = 0; i < 10; ++i) {
    const std::uint32_t before = three->inputIndex();
    three->randInputButtonUsed();
    EXPECT_NE(three->inputIndex(), before);
    EXPECT_LT(three->inputIndex(), 3u);
  }
  M* one = makeWith({"p"});
  // A lone input has no other to switch to, so the press must end with index 0 still current
  // rather than look for a different one forever.
  one->randInputButtonUsed();
  EXPECT_EQ(one->inputIndex(), 0u);
}

TEST_F(MultiplexerTest, DeletingKeepsTheCurrentInputWhereItCan) {
  // Each row gives the current index, the rows deleted, and then the inputs, index and followed
  // source expected. Take the second case: q is current at 1, row 0 goes, q slides to row 0, and
  // the index has to drop to 0 with it so that the follower stays on q. In the third, index 2
  // would lie past the two inputs left, so it becomes 1. With all inputs gone, the index 1 and the
  // source q are kept as they were.
  const struct {
    const char* name;
    std::uint32_t current;
    std::set<int> deleted;
    QStringList left;
    std::uint32_t index;
    QString followed;
  } cases[] = {
      {"the current one goes: the next takes its place", 1, {1}, {"Test/p", "Test/r"}, 1, "r"},
      {"one before goes: the current one moves up", 1, {0}, {"Test/q", "Test/r"}, 0, "q"},
      {"the last while current: the new last", 2, {2}, {"Test/p", "Test/q"}, 1, "q"},
      {"all: the follower keeps its source", 1, {0, 1, 2}, {}, 1, "q"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    M* m = makeWith({"p", "q", "r"});
    m->switchToIndex(c.current);
    m->deleteInputsAtIndicies(c.deleted);
    EXPECT_EQ(inputNames(*m), c.left);
    EXPECT_EQ(m->inputIndex(), c.index);
    EXPECT_EQ(m->follower()->syncArray(), test(c.followed));
    // The column must agree with the index: 1 in the current row, 0 in the others. When all inputs
    // are deleted there are no rows to check.
    for (int row = 0; row < m->numberOfRows(); ++row)
      EXPECT_EQ(m->objectValue(row, M::CurrentColumn).toInt(), row == int(c.index) ? 1 : 0);
  }
}

TEST_F(MultiplexerTest, EditingASourceMattersOnlyForTheCurrentInput) {
  addSource("a", 0.1f);
  addSource("b", 0.2f);
  auto c = addSource("c", 0.3f);
  M* m = makeWith({"a", "b"});
  // The source column works with positions in the menu, so the menu is brought up to date with the
  // sources just added before any position is looked up.
  m->dataSourcesChangedNotification();
  const auto& items = m->sourceMenuItems();
  // Finds the menu position of a path. Disabled entries are passed over because they are headings,
  // and -1 means that the path isn't listed.
  const auto indexOf = [&items](const KeyPath& path) {
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i].enabled && items[i].keyPath == path) return int(i);
    return -1;
  };
  auto out = record(m->windowTitle());
  // Row 1 is not current. Its own source becomes c, but the follower, and so the output, has to
  // stay on a.
  m->setObjectValue(1, M::SourceColumn, indexOf(test("c")));
  EXPECT_EQ(m->follower()->syncArray(), test("a"));
  EXPECT_EQ(m->objectValue(1, M::SourceColumn).toInt(), indexOf(test("c")));

  // Row 0 is current, so the same edit must also move the follower. The new value of c, 0.35,
  // coming out of the tick proves that the output is really bound to it.
  m->setObjectValue(0, M::SourceColumn, indexOf(test("c")));
  c->setValue(0.35f);
  EXPECT_FLOAT_EQ(tick(*out), 0.35f);
  // A heading (the group's title) and an index outside the menu change nothing.
  for (int bad : {-1, int(items.size()), M::kNotFound}) m->setObjectValue(0, M::SourceColumn, bad);
  for (size_t i = 0; i < items.size(); ++i)
    if (!items[i].enabled) m->outputItemToldToUseDSAtIndex(0, int(i));
  // Row 0 still has the last valid choice after all the refused ones.
  EXPECT_EQ(m->inputs()[0]->sliderSyncArray(), test("c"));
  // A source gone from the tree shows no choice.
  m->inputs()[1]->setSliderSyncArray(test("gone"));
  EXPECT_EQ(m->objectValue(1, M::SourceColumn).toInt(), M::kNotFound);
}

TEST_F(MultiplexerTest, AClickInTheCurrentColumnMakesTheRowCurrentCheckedOrNot) {
  M* m = makeWith({"p", "q", "r"});
  // The value carried by the click is irrelevant. Unchecked is 0 as an integer, so a view that
  // toggles the cell off still makes the row current. Index 0 is restored before each click, so
  // each one has a real change from 0 to 2 to show.
  for (const QVariant& value : {QVariant(0), QVariant(1), QVariant(int(Qt::Unchecked))}) {
    m->switchToIndex(0);
    m->setObjectValue(2, M::CurrentColumn, value);
    EXPECT_EQ(m->inputIndex(), 2u);
    EXPECT_EQ(m->follower()->syncArray(), test("r"));
  }
}

TEST_F(MultiplexerTest, TheShortcutColumnSaysWhatTheRowListensTo) {
  M* m = make();
  const auto input = m->inputs()[0];
  const KeyPath note60{"MIDI", "note [60] ch. 1"};
  // Asking for the source up front stops the test here if the tree can't provide it, before any
  // text is compared.
  ASSERT_TRUE(dsc.inputSourceForKeyArray(note60));
  EXPECT_EQ(m->objectValue(0, M::ShortcutColumn).toString(), M::kSetShortcutText);
  input->startAllDetect();
  EXPECT_EQ(m->objectValue(0, M::ShortcutColumn).toString(), M::kDetectingText);
  // Binding a source by hand does not end detection, so the cell goes on showing the detecting
  // text although the row now has an active shortcut.
  input->useThisSource(note60);
  input->setSyncFlag(true);
  EXPECT_EQ(m->objectValue(0, M::ShortcutColumn).toString(), M::kDetectingText);
  // Learning in hardware-learn mode shows the newest shortcut.
  m->hardwareLearnModeUpdated(true);
  // Here the row is still detecting, but with learn mode on and the multiplexer selected the cell
  // names the bound note instead of showing the detecting text.
  m->select();
  EXPECT_EQ(m->objectValue(0, M::ShortcutColumn).toString(), QStringLiteral("C3"));
  // Leaving learn mode also ends the row's detection, which the next check confirms.
  m->hardwareLearnModeUpdated(false);
  EXPECT_FALSE(input->detecting());

  // A missing flag acts like 1 and gives natural names. Note 60 is C3, so number 57, three
  // semitones lower, is A2, for a controller as well as for a note. With the flag at 0 the text is
  // "n" and the number, and the pitch wheel, whose path has no number, gives n0. Key sources show
  // their group and key.
  const struct {
    QVariant flag;  // invalid: the default absent
    KeyPath path;
    QString text;
  } cases[] = {
      {{}, note60, "C3"},
      {1, note60, "C3"},
      {0, note60, "n60"},
      {{}, {"MIDI", "ctrl [57] ch. 2"}, "A2"},
      {0, {"MIDI", "ptch.whl. ch. 1"}, "n0"},
      {{}, {"Key", "a"}, "Key: a"},
  };
  // The flag is set or removed for each case, so no case inherits the setting of the one before.
  for (const auto& c : cases) {
    if (c.flag.isValid())
      UserDefaults::standard().setValue(QStringLiteral("QKMIDIUseNaturalNoteNamesFlag"), c.flag);
    else
      UserDefaults::standard().remove(QStringLiteral("QKMIDIUseNaturalNoteNamesFlag"));
    ASSERT_TRUE(dsc.inputSourceForKeyArray(c.path)) << c.path.join("/").toStdString();
    input->useThisSource(c.path);
    input->setSyncFlag(true);
    EXPECT_EQ(m->objectValue(0, M::ShortcutColumn).toString(), c.text);
  }
  // The sync flag decides whether a shortcut counts: with it off, the cell invites setting one
  // again.
  input->setSyncFlag(false);
  EXPECT_EQ(m->objectValue(0, M::ShortcutColumn).toString(), M::kSetShortcutText);
}

TEST_F(MultiplexerTest, OneClickClearsAShortcutAndTheNextListensForANewOne) {
  M* m = make();
  const auto first = m->inputs()[0];
  const auto second = m->inputs()[1];
  // One row listens at a time: asking row 1 to detect has to stop row 0.
  m->detectShortcutForItemAtIndex(0);
  EXPECT_TRUE(first->detecting());
  m->detectShortcutForItemAtIndex(1);
  EXPECT_FALSE(first->detecting());
  EXPECT_TRUE(second->detecting());
  // A note-on for note 62 on channel 1. It is learnt by the listening row, which binds to it and
  // stops detecting.
  dsc.inputNaming().midiMsgReceived(QKMIDIMessage(0x90, 1, 62, 100));
  EXPECT_TRUE(second->shortcutActive());
  EXPECT_FALSE(second->detecting());
  EXPECT_EQ(second->syncArray(), KeyPath({"MIDI", "note [62] ch. 1"}));
  // The shortcut makes its input current, on the delivering thread.
  EXPECT_EQ(m->inputIndex(), 1u);
  // Row 0 is made current again so that the next press has something to change. The note is still
  // held from the learning, so it is released first, and the second note-on is a fresh press.
  m->switchToIndex(0);
  dsc.inputNaming().midiMsgReceived(QKMIDIMessage(0x80, 1, 62, 0));
  dsc.inputNaming().midiMsgReceived(QKMIDIMessage(0x90, 1, 62, 100));
  EXPECT_EQ(m->inputIndex(), 1u);

  // A row with an active shortcut is cleared by the first request and does not listen. The second
  // finds no shortcut and starts detecting.
  m->detectShortcutForItemAtIndex(1);
  EXPECT_FALSE(second->shortcutActive());
  EXPECT_FALSE(second->detecting());
  m->detectShortcutForItemAtIndex(1);
  EXPECT_TRUE(second->detecting());
  m->detectShortcutForItemAtIndex(5);  // no such row: nothing stops
  EXPECT_TRUE(second->detecting());
}

TEST_F(MultiplexerTest, ASourceNamedWithSlashesBindsAndComesBack) {
  auto slashed = addSource("/a/b", 0.4f);
  M* m = make();
  m->dataSourcesChangedNotification();
  int listed = -1;
  // The name itself holds slashes, so the path is compared as a list. Joined with "/" and split
  // again, "/a/b" would fall into several parts and name another source.
  for (size_t i = 0; i < m->sourceMenuItems().size(); ++i)
    if (m->sourceMenuItems()[i].keyPath == test("/a/b")) listed = int(i);
  ASSERT_GE(listed, 0);
  // Row 0 is current, so the chosen path has to arrive in the input, in the menu position read
  // back and in the follower alike.
  m->setObjectValue(0, M::SourceColumn, listed);
  EXPECT_EQ(m->inputs()[0]->sliderSyncArray(), test("/a/b"));
  EXPECT_EQ(m->objectValue(0, M::SourceColumn).toInt(), listed);
  EXPECT_EQ(m->follower()->syncArray(), test("/a/b"));
  auto out = record(m->windowTitle());
  slashed->setValue(0.45f);
  EXPECT_FLOAT_EQ(tick(*out), 0.45f);

  // An OSC address, which holds "/" too, through the snapshot.
  const KeyPath osc{"OSC", "/fader/1"};
  auto oscSource = dsc.inputSourceForKeyArray(osc);
  ASSERT_TRUE(oscSource);
  m->inputs()[1]->setSliderSyncArray(osc);
  M* copy = make();
  copy->loadSnapshot(m->createSnapshot());
  EXPECT_EQ(copy->inputs()[1]->sliderSyncArray(), osc);
  // The loaded path is on row 1, which has to become current before its value can reach the copy's
  // output.
  copy->switchToIndex(1);
  auto copyOut = record(copy->windowTitle());
  oscSource->setValue(0.9f);
  EXPECT_FLOAT_EQ(tick(*copyOut), 0.9f);
}

TEST_F(MultiplexerTest, RenamingMovesTheSourceAndItsSubscribers) {
  M* m = make();
  auto out = record(m->windowTitle());
  const auto source = dsc.dataSourceForKeyArray({M::kGroupName, m->windowTitle()});
  // The source object has to stay the same one under its new name, and the recorder's path has to
  // change with it, so subscribers need not subscribe again.
  m->setPluginName(QStringLiteral("Crowd"));
  EXPECT_EQ(dsc.dataSourceForKeyArray({M::kGroupName, "Crowd"}), source);
  EXPECT_EQ(out->path, KeyPath({M::kGroupName, "Crowd"}));
  // Earlier values are dropped, so whatever is found after the tick was published after the
  // renaming.
  out->values.clear();
  dsc.threadProc();
  EXPECT_FALSE(out->values.empty());
}

TEST_F(MultiplexerTest, TheSnapshotBringsBackInputsShortcutsAndTheCurrentOne) {
  addSource("a");
  addSource("b");
  M* m = makeWith({"a", "b"});
  ASSERT_TRUE(dsc.inputSourceForKeyArray({"MIDI", "note [64] ch. 1"}));
  m->inputs()[1]->useThisSource({"MIDI", "note [64] ch. 1"});
  m->inputs()[1]->setSyncFlag(true);
  m->switchToIndex(1);
  const QVariantMap saved = m->createSnapshot();
  // The index is stored as a number beside the inputs. The keys checked below cover the base
  // snapshot and the three switching buttons.
  EXPECT_EQ(saved.value("inputIndex").toInt(), 1);
  for (const char* key : {"superSnap", "prevInputButton", "nextInputButton", "randInputButton"})
    EXPECT_TRUE(saved.contains(key)) << key;

  // The copy begins with the two mouse inputs, so finding just Test/a and Test/b shows that
  // loading replaces the list and does not add to it.
  M* copy = make();
  copy->loadSnapshot(saved);
  EXPECT_EQ(inputNames(*copy), QStringList({"Test/a", "Test/b"}));
  EXPECT_EQ(copy->inputIndex(), 1u);
  EXPECT_EQ(copy->follower()->syncArray(), test("b"));
  EXPECT_TRUE(copy->inputs()[1]->shortcutActive());
  // The copy is already at index 1 after loading, so this press proves nothing yet. The copy is
  // moved to 0, the note is released, and the second press then has to bring the index back to 1
  // through the restored shortcut.
  dsc.inputNaming().midiMsgReceived(QKMIDIMessage(0x90, 1, 64, 100));
  copy->switchToIndex(0);
  dsc.inputNaming().midiMsgReceived(QKMIDIMessage(0x80, 1, 64, 0));
  dsc.inputNaming().midiMsgReceived(QKMIDIMessage(0x90, 1, 64, 100));
  EXPECT_EQ(copy->inputIndex(), 1u);
}

TEST_F(MultiplexerTest, AStoredIndexBeyondTheInputsMeansNoCurrentInput) {
  addSource("a");
  addSource("b");
  M* m = makeWith({"a", "b"});
  QVariantMap saved = m->createSnapshot();
  saved.insert("inputIndex", 5);
  M* copy = make();
  copy->loadSnapshot(saved);
  // With two inputs, 5 names none of them. It is kept as it stands, the follower stays on the
  // source it had, and neither row shows as current.
  EXPECT_EQ(copy->inputIndex(), 5u);
  EXPECT_EQ(copy->createSnapshot().value("inputIndex").toInt(), 5) << "kept and saved back";
  EXPECT_EQ(copy->follower()->syncArray(), KeyPath({"Mouse", "X"})) << "no switch";
  for (int row = 0; row < 2; ++row) EXPECT_EQ(copy->objectValue(row, M::CurrentColumn), 0);
  copy->prevInputButtonUsed();
  EXPECT_EQ(copy->inputIndex(), 1u) << "previous goes to the last input";
  // The button moved the index to 1, so the snapshot is loaded again to return to 5 before the
  // next button is tried, and once more before the deletion.
  copy->loadSnapshot(saved);
  copy->nextInputButtonUsed();
  EXPECT_EQ(copy->inputIndex(), 0u) << "next goes to the first";
  copy->loadSnapshot(saved);
  // One input is left, and the index drops from 5 to 0, the one place it can point to.
  copy->deleteInputsAtIndicies({0});
  EXPECT_EQ(copy->inputIndex(), 0u);
}

TEST_F(MultiplexerTest, BadSnapshotEntriesAreSkippedAndTheRestLoads) {
  addSource("a");
  // A well-formed entry, placed next to broken ones to show that they don't stop it from loading.
  const QVariantMap good{{"sliderSyncArray", QStringList({"Test", "a"})}};
  // Bad data costs no more than itself. Of the list 3, good, "x" just the good entry becomes an
  // input. A dictionary with an unusable path still counts as an input, so it keeps its place and
  // shows as "-". An index has to be a whole number of zero or more: 1.0 is taken as 1, while 1.5,
  // -1 and the text "1" leave the index at 0.
  const struct {
    const char* name;
    QVariantMap snapshot;
    QStringList inputs;
    std::uint32_t index;
  } cases[] = {
      {"inputs not a list: they stay", {{"inputsArray", "x"}}, {"Mouse/X", "Mouse/Y"}, 0},
      {"entries not dictionaries are skipped",
       {{"inputsArray", QVariantList{3, good, "x"}}},
       {"Test/a"},
       0},
      {"a path not of strings gives an input without a source",
       {{"inputsArray", QVariantList{QVariantMap{{"sliderSyncArray", QVariantList{1, 2}}}, good}}},
       {"-", "Test/a"},
       0},
      {"a negative index is ignored", {{"inputIndex", -1}}, {"Mouse/X", "Mouse/Y"}, 0},
      {"a fractional index is ignored", {{"inputIndex", 1.5}}, {"Mouse/X", "Mouse/Y"}, 0},
      {"a text index is ignored", {{"inputIndex", "1"}}, {"Mouse/X", "Mouse/Y"}, 0},
      {"a whole double is an index", {{"inputIndex", 1.0}}, {"Mouse/X", "Mouse/Y"}, 1},
      {"a superSnap that is no dictionary", {{"superSnap", 4}}, {"Mouse/X", "Mouse/Y"}, 0},
  };
  // A fresh multiplexer for each case, so the mouse inputs and index 0 mean that nothing was
  // changed by loading.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    M* m = make();
    m->loadSnapshot(c.snapshot);
    EXPECT_EQ(inputNames(*m), c.inputs);
    EXPECT_EQ(m->inputIndex(), c.index);
  }
}

// The tick hands the meter the value it publishes; the meter asks the main
// thread for a repaint only when the value changed.
TEST_F(MultiplexerTest, TheTickHandsTheLevelMeterItsValueAndASteadyValueAsksNoRepaint) {
  auto a = addSource("a", 0.0f);
  M* m = makeWith({"a"});
  // Building the window may itself ask for a repaint. That is worked off first, since the checks
  // below need to start with none pending.
  m->window();
  settle();
  SimpleLevelView* meter = m->levelView();
  ASSERT_FALSE(meter->repaintPending());
  a->setValue(0.7f);
  // The value arrives in the meter within the tick itself, before the main thread has had a turn,
  // while the repaint waits for that turn.
  dsc.threadProc();
  EXPECT_FLOAT_EQ(meter->val(), 0.7f);
  EXPECT_TRUE(meter->repaintPending());
  // The main thread's pass clears the pending repaint. The next tick carries 0.7 again and must
  // not ask for another.
  settle();
  EXPECT_FALSE(meter->repaintPending());
  dsc.threadProc();
  EXPECT_FALSE(meter->repaintPending()) << "a steady value asked for a repaint";
  // Changes within one repaint: the meter shows the last.
  a->setValue(0.2f);
  dsc.threadProc();
  a->setValue(0.4f);
  dsc.threadProc();
  settle();
  EXPECT_FLOAT_EQ(meter->val(), 0.4f);
  EXPECT_FALSE(meter->repaintPending());
}

}  // namespace
