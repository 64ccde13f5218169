/*
 * Checks how a row of listeners, each bound to a key, note or other input, picks a file from the
 * bin's current page and hands it to the layer queue. A listener's position plus the transpose
 * gives the cell, and for a note a value of 0 is a release. Later tests move this bank over the
 * pages, save and load it, and learn listeners from detected input. A detection reaches the list
 * only when the main thread runs its queued work, so those tests settle the fixture before they
 * count. Table tests build a new fixture for each case.
 */
#include "app/mediabin/MBTriggerListener.h"
#include "framework/datasource/DSFloatInfrequent.h"
#include "framework/datasource/DSInputNaming.h"
#include "framework/datasource/DataSourceType.h"
#include "framework/datasource/InputNotifications.h"
#include "platform/foundation/Lifetime.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/midi/QKMIDIMessage.h"
#include "tests/app/mediabin/ListenerFixture.h"
#include "tests/support/DetectPosts.h"
#include "tests/support/Eventually.h"
#include "tests/support/NotificationCounter.h"
#include "app/mediabin/MediaBinNotifications.h"

#include <QKeyEvent>

#include <gtest/gtest.h>

#include <atomic>
#include <shared_mutex>
#include <thread>

namespace {

// --- Triggering ---------------------------------------------------------------------------

TEST(MBTriggerListeners, ACellMapsToItsFileOrToNone) {
  // The page has a(0), b(1), a blank(2), c(3) and x(4), whose file is missing. Without filesOnly
  // the cell is the listener's index plus the transpose, so listener 1 with transpose 2 gives cell
  // 3. With filesOnly blanks are not counted: the list is a, b, c, x, so listener 2 gives c at
  // cell 3, and listener 3 gives x, which triggers nothing.
  struct Case {
    const char* name;
    int listener;
    int transpose;
    bool filesOnly;
    int expectedCell;  // on "ab_cx"; -1: nothing
  };
  const Case cases[] = {
      {"first cell", 0, 0, false, 0},
      {"a blank", 2, 0, false, -1},
      {"files only skips the blank", 2, 0, true, 3},
      {"transposed", 1, 2, false, 3},
      {"a missing file", 4, 0, false, -1},
      {"past the page", 5, 0, false, -1},
      {"files only, a missing file", 3, 0, true, -1},
      {"files only, past the files", 4, 0, true, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListenerFixture f;
    f.addListeners(6);
    f.controller->setFilesOnly(c.filesOnly);
    f.controller->justSetTranspose(c.transpose);
    auto listener = f.controller->listenerAt(c.listener);
    // triggerCell tells a press from a release by the listener's value, so the value has to be set
    // before the call.
    listener->setIntValue(1, false);
    f.controller->triggerCell(*listener);
    const std::vector<long> expected =
        c.expectedCell < 0 ? std::vector<long>{} : std::vector<long>{f.fileId(0, c.expectedCell)};
    EXPECT_EQ(f.queue.triggered, expected);
    EXPECT_EQ(listener->lastTriggeredUniqueId(), expected.empty() ? -1 : expected[0]);
  }
}

TEST(MBTriggerListeners, NoCurrentPageOrDetectionTriggersNothing) {
  ListenerFixture f;
  f.addListeners(1);
  auto listener = f.controller->listenerAt(0);
  listener->setIntValue(1, false);
  f.bin.current = 999;  // a page that is gone: kept, addresses nothing
  f.controller->triggerCell(*listener);
  // The page is valid again from here, so the running detection is the only thing left to hold the
  // trigger back.
  f.bin.current = f.pageId(0);
  f.controller->doContinuousDetect(true);
  f.controller->triggerCell(*listener);
  EXPECT_TRUE(f.queue.triggered.empty());
}

// What a value of 0 does depends on the eject setting and on the source's type. With 1 it ejects
// the file the listener last triggered, or asks for -1 if there was none; with 0 or -1 nothing is
// ejected. For a Plain source the 0 is a bang, not a release, so with eject off it triggers the
// cell a second time.
TEST(MBTriggerListeners, AReleaseEjectsOrForgetsItsFile) {
  struct Case {
    const char* name;
    int eject;
    bool typeZeroSource;
    bool pressedBefore;
    std::vector<long> ejected;  // cell indexes; -1 as itself
    int triggersAfterRelease;
  };
  const Case cases[] = {
      {"eject on: the pressed file goes", 1, false, true, {0}, 0},
      {"eject on, no press: asks to eject -1", 1, false, false, {-1}, 0},
      {"eject off: nothing", 0, false, true, {}, 0},
      {"mixed: forgotten, not ejected", -1, false, true, {}, 0},
      {"type-0 source, eject off: a bang triggers", 0, true, true, {}, 1},
      {"type-0 source, eject on: the bang ejects", 1, true, true, {0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListenerFixture f;
    if (c.typeZeroSource)
      f.dsc.setDataSource(DSFloatInfrequent::createWithName("pad", DSType::Plain), {"ZAPH", "pad"});
    f.controller->addListenerWithSyncArray(c.typeZeroSource ? KeyPath{"ZAPH", "pad"}
                                                            : KeyPath{"MIDI", "note [60] ch. 1"});
    f.controller->setEjectOnNoteOff(c.eject);
    auto listener = f.controller->listenerAt(0);
    if (c.pressedBefore) {
      listener->setIntValue(1, false);
      f.controller->triggerCell(*listener);
    }
    // Taken after the press, so that only triggers caused by the 0 count: in the bang case the
    // list grows from 1 to 2.
    const size_t before = f.queue.triggered.size();
    listener->setIntValue(0, false);
    f.controller->triggerCell(*listener);
    std::vector<long> ejected;
    for (long cell : c.ejected) ejected.push_back(cell < 0 ? -1 : f.fileId(0, int(cell)));
    EXPECT_EQ(f.queue.ejected, ejected);
    EXPECT_EQ(int(f.queue.triggered.size() - before), c.triggersAfterRelease);
  }
}

// --- The bank over the pages ----------------------------------------------------------------

QString cells(int n) { return QString(n, QLatin1Char('f')); }

// The bank moves by the number of listeners, here 8, while cells remain beyond it: 0, 8, 16. From
// 16 the next start would be 24, past the 20 cells, so the step opens the following page at 0
// instead.
TEST(MBTriggerListeners, RowDownStepsThroughThePageThenToTheNext) {
  ListenerFixture f({cells(20), cells(20)});
  f.addListeners(8);
  f.controller->rowDownButtonUsed();
  EXPECT_EQ(f.controller->transpose(), 8);
  f.controller->rowDownButtonUsed();
  EXPECT_EQ(f.controller->transpose(), 16);
  NotificationCounter posts(MediaBinNotifications::MBVisiblePagesChanged);
  f.controller->rowDownButtonUsed();
  EXPECT_EQ(f.bin.currentPageId(), f.pageId(1));
  EXPECT_EQ(f.controller->transpose(), 0);
  EXPECT_EQ(posts.count(), 1);
  f.controller->rowDownButtonUsed();
  f.controller->rowDownButtonUsed();
  EXPECT_EQ(f.controller->transpose(), 16);
  f.controller->rowDownButtonUsed();  // the last page: stays
  EXPECT_EQ(f.bin.currentPageId(), f.pageId(1));
  EXPECT_EQ(f.controller->transpose(), 16);
}

// A step up from the top of a page puts the bank's end at the page's end. Page 0 has 20 cells, so
// 8 listeners start at 20 - 8 = 12; with files only, the 11 files give 11 - 8 = 3. A bank starting
// at 3 goes back to 0, not to -5. On the first page the page stays, but the bank still goes to 12.
// With zero columns the start is 0.
TEST(MBTriggerListeners, RowUpEndsTheBankAtTheEndOfThePreviousPage) {
  struct Case {
    const char* name;
    int startPage;
    int transpose;
    int columns;
    bool filesOnly;
    int page;
    int expected;
  };
  const Case cases[] = {
      {"previous page, last row", 1, 0, 5, false, 0, 12},
      {"first page stays", 0, 0, 5, false, 0, 12},
      {"part of a bank back", 0, 3, 5, false, 0, 0},
      {"files only: the file count", 1, 0, 5, true, 0, 3},
      {"no columns", 1, 0, 0, false, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Page 0: 20 cells, 11 files.
    ListenerFixture f({cells(10) + QString(9, QLatin1Char('_')) + QStringLiteral("f"), cells(20)});
    f.addListeners(8);
    f.bin.current = f.pageId(c.startPage);
    f.controller->setGridColumns(c.columns);
    f.controller->setFilesOnly(c.filesOnly);
    f.controller->justSetTranspose(c.transpose);
    f.controller->rowUpButtonUsed();
    EXPECT_EQ(f.bin.currentPageId(), f.pageId(c.page));
    EXPECT_EQ(f.controller->transpose(), c.expected);
  }
}

TEST(MBTriggerListeners, PageStepsFollowTheVisiblePages) {
  ListenerFixture f({cells(3), cells(3), cells(3)});
  f.bin.current = 999;
  f.controller->nextPageButtonUsed();  // not found: the first
  EXPECT_EQ(f.bin.currentPageId(), f.pageId(0));
  f.controller->nextPageButtonUsed();
  EXPECT_EQ(f.bin.currentPageId(), f.pageId(1));
  // A step expands the page as well as making it current.
  EXPECT_TRUE(f.bin.pageExpanded(f.pageId(1)));
  f.controller->prevPageButtonUsed();
  f.controller->prevPageButtonUsed();  // the first stays
  EXPECT_EQ(f.bin.currentPageId(), f.pageId(0));
}

// --- Play previous, next, random --------------------------------------------------------------

TEST(MBTriggerListeners, PlayNextAndPreviousTakeTheFirstFreeFile) {
  // The search starts beside the file playing on the on-deck layer or, when none plays there, at
  // the first file for next and the last for previous. Files that play or wait on a layer are
  // passed over, and blanks are not in the list. With c playing and d waiting, next tries d, wraps
  // round to a and triggers cell 0.
  struct Case {
    const char* name;
    bool next;
    int playingOnDeck;  // cell index playing on the on-deck layer, -1 none
    std::vector<int> busy;
    int expected;  // cell, -1 nothing
  };
  // Page "a_bcd": files a(0) b(2) c(3) d(4).
  const Case cases[] = {
      {"next from nothing: the first", true, -1, {}, 0},
      {"previous from nothing: the last", false, -1, {}, 4},
      {"next from the playing file: itself is busy", true, 2, {}, 3},
      {"previous wraps", false, 0, {}, 4},
      {"next wraps past busy files", true, 3, {4}, 0},
      {"all busy: nothing", true, -1, {0, 2, 3, 4}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListenerFixture f({QStringLiteral("a_bcd")});
    if (c.playingOnDeck >= 0) f.queue.playing.insert(f.fileId(0, c.playingOnDeck), "L");
    // Waiting on another layer makes a file busy without moving the point where the search starts.
    for (int cell : c.busy) f.queue.waiting.insert(f.fileId(0, cell), "M");
    if (c.next)
      f.controller->playNextButtonUsed();
    else
      f.controller->playPrevButtonUsed();
    const std::vector<long> expected =
        c.expected < 0 ? std::vector<long>{} : std::vector<long>{f.fileId(0, c.expected)};
    EXPECT_EQ(f.queue.triggered, expected);
  }
}

// The expected cells fit a draw scaled from 2^31 to the number of free files. With 3 free, 2^30
// gives 1.5, cut to index 1, which is c at cell 2; 2^31 - 1 gives just under 3, cut to 2, which is
// d. The highest draw must not reach index 3, past the end of the list.
TEST(MBTriggerListeners, PlayRandomDrawsAmongTheFreeFiles) {
  struct Case {
    long draw;
    int expected;
  };
  // Free files of "abcd" with b busy: a, c, d.
  const Case cases[] = {{0, 0}, {1L << 30, 2}, {(1L << 31) - 1, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.draw);
    ListenerFixture f({QStringLiteral("abcd")});
    f.queue.playing.insert(f.fileId(0, 1), "M");
    f.controller->setRandomGenerator([&] { return c.draw; });
    f.controller->playRandButtonUsed();
    EXPECT_EQ(f.queue.triggered, std::vector<long>{f.fileId(0, c.expected)});
  }
  ListenerFixture none({QStringLiteral("a")});
  none.queue.waiting.insert(none.fileId(0, 0), "M");
  none.controller->playRandButtonUsed();
  EXPECT_TRUE(none.queue.triggered.empty());
}

// --- Names and snapshots --------------------------------------------------------------------

TEST(MBTriggerListeners, NamesAndTableTexts) {
  // A listener has a short name and a text for the table's second column. They agree for MIDI
  // sources, while OSC and key sources show their group in the table. An OSC address brings its
  // own slash, so the text is OSC/pad/3 with no second slash after the group.
  struct Case {
    const char* name;
    KeyPath path;
    int naturalNames;  // -1: default absent
    QString listenerName;
    QString tableText;
  };
  const Case cases[] = {
      {"note, natural names", {"MIDI", "note [60] ch. 1"}, -1, "C3", "C3"},
      {"note, numbers", {"MIDI", "note [60] ch. 1"}, 0, "n60", "n60"},
      {"controller", {"MIDI", "ctrl [7] ch. 1"}, -1, "CC7", "CC7"},
      {"pitch wheel", {"MIDI", "ptch.whl. ch. 2"}, -1, "PB", "PB"},
      {"OSC address", {"OSC", "/pad/3"}, -1, "3", "OSC/pad/3"},
      {"key", {"Key", "q"}, -1, "q", "Key/q"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListenerFixture f;
    if (c.naturalNames >= 0)
      UserDefaults::standard().setValue("QKMIDIUseNaturalNoteNamesFlag", c.naturalNames);
    f.controller->addListenerWithSyncArray(c.path);
    EXPECT_EQ(f.controller->listenerAt(0)->humanReadableName(), c.listenerName);
    EXPECT_EQ(f.controller->data(f.controller->index(0, 1)).toString(), c.tableText);
    EXPECT_EQ(f.controller->data(f.controller->index(0, 0)).toInt(), 1);
  }
  ListenerFixture f;
  f.addListeners(1);
  EXPECT_EQ(f.controller->data(f.controller->index(0, 1)).toString(), "None");
}

TEST(MBTriggerListeners, SnapshotRoundTripAndBadEntries) {
  ListenerFixture f;
  f.controller->addListenerWithSyncArray(KeyPath{"MIDI", "note [60] ch. 1"});
  f.controller->addListenerWithSyncArray(KeyPath{"Key", "q"});
  f.addListeners(1);
  f.controller->setEjectOnNoteOff(1);
  f.controller->justSetTranspose(4);
  const QVariantMap snap = f.controller->createSnapshot();
  // The entry of a listener without a source may hold a syncArray or a set syncFlag, but not both,
  // as together they would bind it on loading.
  EXPECT_FALSE(snap.value("itemArray").toList()[2].toMap().contains("syncArray") &&
               snap.value("itemArray").toList()[2].toMap().value("syncFlag").toBool());

  ListenerFixture g;
  QVariantMap loaded = snap;
  QVariantList items = loaded.value("itemArray").toList();
  // The first entry has a number where a string belongs; the second has the two keys of the older
  // layout in place of syncArray, and no syncFlag.
  items << QVariantMap{{"syncArray", QVariantList{"MIDI", 7}}, {"syncFlag", true}}
        << QVariantMap{{"QKMBTriggerCell-syncGen", "MIDI"},
                       {"QKMBTriggerCell-syncSpec", "note [61] ch. 1"}};
  loaded.insert("itemArray", items);
  g.controller->loadSnapshot(loaded);
  // A malformed entry still makes a listener, 3 + 2 = 5, so the ones after it keep their positions
  // and with them their cells.
  ASSERT_EQ(g.controller->count(), 5);
  EXPECT_EQ(g.controller->listenerAt(0)->syncArray(), (KeyPath{"MIDI", "note [60] ch. 1"}));
  EXPECT_TRUE(g.controller->listenerAt(1)->syncFlag());
  EXPECT_FALSE(g.controller->listenerAt(3)->syncFlag());  // not strings: unbound
  EXPECT_EQ(g.controller->listenerAt(4)->syncArray(), (KeyPath{"MIDI", "note [61] ch. 1"}));
  EXPECT_TRUE(g.controller->listenerAt(4)->syncFlag());
  EXPECT_EQ(g.controller->ejectOnNoteOff(), 1);
  EXPECT_EQ(g.controller->transpose(), 4);

  g.controller->loadSnapshot({});  // no "itemArray": no listeners
  EXPECT_EQ(g.controller->count(), 0);
}

// --- Learning -------------------------------------------------------------------------------

TEST(MBTriggerListeners, ContinuousDetectionAddsEachNewSourceOnce) {
  // Both sources live for the whole table, and their values carry over between cases, so a case
  // that posts one sets its value first.
  auto oscNode = DSFloatInfrequent::createWithName("/fader");
  auto button = DSFloatInfrequent::createWithName("pad", DSType::Plain);
  struct Case {
    const char* name;
    std::function<void(DataSource*, DataSource*)> post;
    int listeners;
  };
  // Only a repeat straight after itself is dropped: A, A gives one listener, but A, B, A gives
  // three. For a button the value decides, as 0.5 adds nothing and 1 adds a listener.
  const Case cases[] = {
      {"A, A",
       [](auto*, auto*) {
         postKeyDetect("a");
         postKeyDetect("a");
       },
       1},
      {"A, B, A",
       [](auto*, auto*) {
         postKeyDetect("a");
         postMIDIDetect(0x90, 60, 100);
         postKeyDetect("a");
       },
       3},
      {"note-off", [](auto*, auto*) { postMIDIDetect(0x80, 60, 0); }, 0},
      {"note-on velocity 0", [](auto*, auto*) { postMIDIDetect(0x90, 60, 0); }, 0},
      {"controller", [](auto*, auto*) { postMIDIDetect(0xB0, 7, 100); }, 0},
      {"auto-repeat", [](auto*, auto*) { postKeyDetect("a", true); }, 0},
      {"key release",
       [](auto*, auto*) { postKeyDetect("a", false, Qt::Key_A, QEvent::KeyRelease); }, 0},
      {"backspace", [](auto*, auto*) { postKeyDetect("\b", false, Qt::Key_Backspace); }, 0},
      {"button at 0.5",
       [](auto*, DataSource* b) {
         b->setValue(0.5f);
         NotificationCenter::defaultCenter().post(
             QString::fromLatin1(DataSourceNotifications::ButtonDetect), b);
       },
       0},
      {"button at 1",
       [](auto*, DataSource* b) {
         b->setValue(1.0f);
         NotificationCenter::defaultCenter().post(
             QString::fromLatin1(DataSourceNotifications::ButtonDetect), b);
       },
       1},
      {"OSC at 0",
       [](DataSource* o, auto*) {
         // The notification carries a shared pointer; its empty deleter keeps it from deleting the
         // source, which oscNode still owns.
         o->setValue(0.0f);
         NotificationCenter::defaultCenter().post(
             QString::fromLatin1(InputNotifications::OSCDetect), nullptr,
             {{QString::fromLatin1(InputNotifications::DataSourceKey),
               QVariant::fromValue(std::shared_ptr<DataSource>(o, [](DataSource*) {}))}});
       },
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListenerFixture f;
    f.controller->continuousDetectButtonUsed(1);
    EXPECT_EQ(f.controller->instructions(), "waiting for keys or notes");
    c.post(oscNode.get(), button.get());
    f.settle();
    EXPECT_EQ(f.controller->count(), c.listeners);
    f.controller->continuousDetectButtonUsed(0);
    EXPECT_FALSE(f.controller->continuousDetectSetup());
    EXPECT_EQ(f.controller->instructions(), " ");
  }
}

TEST(MBTriggerListeners, DetectionOnAMIDIThreadChangesTheListOnTheMainThread) {
  ListenerFixture f;
  f.controller->doContinuousDetect(true);
  std::thread midi([] { postMIDIDetect(0x90, 62, 90, 3); });
  // The join makes sure that the detection has been posted before the first count, so the 0 means
  // that the list was left alone, not that the thread was late.
  midi.join();
  EXPECT_EQ(f.controller->count(), 0);  // not yet: queued for the main thread
  f.settle();
  ASSERT_EQ(f.controller->count(), 1);
  EXPECT_EQ(f.controller->listenerAt(0)->syncArray(), (KeyPath{"MIDI", "note [62] ch. 3"}));
  EXPECT_EQ(f.controller->lastDetectedSource(), "MIDI/note [62] ch. 3");
}

// A note learnt on a MIDI thread waits for the main thread; the listeners
// deleted meanwhile (the bin closed) are gone when its turn comes, and it
// touches nothing.
TEST(MBTriggerListeners, ADetectionQueuedWhenTheListenersGoReachesNothing) {
  ListenerFixture f;
  f.controller->doContinuousDetect(true);
  std::thread([] { postMIDIDetect(0x90, 62, 90, 3); }).join();
  // The order matters: the detection is already queued when the controller is destroyed, and the
  // fixture gets a fresh one before the queue runs. The detection must not land in that one
  // either.
  std::unique_ptr<MBTriggerListenersController> going = std::move(f.controller);
  going->prepareToBeDeleted();
  going.reset();
  f.controller = std::make_unique<MBTriggerListenersController>(&f.bin, &f.queue);
  // One more late call shows that the queued detection did come and was dropped. An empty list
  // alone could also mean that nothing had been posted.
  const std::uint64_t lateBefore = Lifetime::lateCalls();
  f.settle();
  EXPECT_EQ(Lifetime::lateCalls(), lateBefore + 1) << "the detection never came, or ran";
  EXPECT_EQ(f.controller->count(), 0);
}

// Starting clears the list and gives stage 1, the first note gives stage 2, and the second
// completes the range and returns to 0. Listeners follow the order played, so 64 then 60 gives 64
// down to 60, and the same note twice gives one listener.
TEST(MBTriggerListeners, RangeSetupMakesOneListenerPerNote) {
  struct Case {
    const char* name;
    int first, last;
    std::vector<int> notes;
  };
  const Case cases[] = {
      {"up", 60, 64, {60, 61, 62, 63, 64}},
      {"down", 64, 60, {64, 63, 62, 61, 60}},
      {"one note", 60, 60, {60}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ListenerFixture f;
    f.addListeners(3);
    f.controller->autoMidiRangeSetupButtonUsed();
    EXPECT_EQ(f.controller->count(), 0);  // starting clears the list
    EXPECT_TRUE(f.controller->rangeFieldsShown());
    postMIDIDetect(0x90, c.first, 100);
    f.settle();
    postMIDIDetect(0x90, c.last, 0);  // a release of the first key (velocity 0): no last note
    postMIDIDetect(0x80, c.last, 0);
    f.settle();
    // Neither form of release, a note-on with velocity 0 or status 0x80, may close the range, or
    // letting go of the first key would end it.
    EXPECT_EQ(f.controller->autoMidiSetupStage(), 2);
    postMIDIDetect(0x90, c.last, 100);
    f.settle();
    ASSERT_EQ(f.controller->count(), int(c.notes.size()));
    for (size_t i = 0; i < c.notes.size(); ++i)
      EXPECT_EQ(f.controller->listenerAt(int(i))->syncArray(),
                (KeyPath{"MIDI", QStringLiteral("note [%1] ch. 1").arg(c.notes[i])}));
    EXPECT_EQ(f.controller->autoMidiSetupStage(), 0);
    EXPECT_FALSE(f.controller->rangeFieldsShown());
  }
}

// The two texts are a note and a channel. 200 is above 127, the highest MIDI note, channels count
// from 1, so 0 is refused, and x is no number. A valid first pair adds its listener and moves to
// stage 2; a refused pair after that keeps both.
TEST(MBTriggerListeners, ATypedRangeIsCheckedBeforeUse) {
  ListenerFixture f;
  f.controller->autoMidiRangeSetupButtonUsed();
  EXPECT_FALSE(f.controller->midiRangeTextFieldUsed("200", "1"));
  EXPECT_FALSE(f.controller->midiRangeTextFieldUsed("36", "0"));
  EXPECT_FALSE(f.controller->midiRangeTextFieldUsed("36", "x"));
  EXPECT_EQ(f.controller->count(), 0);
  EXPECT_TRUE(f.controller->midiRangeTextFieldUsed("36", "2"));
  EXPECT_EQ(f.controller->listenerAt(0)->syncArray(), (KeyPath{"MIDI", "note [36] ch. 2"}));
  EXPECT_FALSE(f.controller->midiRangeTextFieldUsed("100000", "2"));
  EXPECT_EQ(f.controller->count(), 1);
  EXPECT_EQ(f.controller->autoMidiSetupStage(), 2);
}

TEST(MBTriggerListeners, LearningModesEndEachOther) {
  ListenerFixture f;
  f.controller->continuousDetectButtonUsed(1);
  f.controller->autoMidiRangeSetupButtonUsed();
  EXPECT_FALSE(f.controller->continuousDetectSetup());
  EXPECT_EQ(f.controller->autoMidiSetupStage(), 1);
  f.controller->continuousDetectButtonUsed(1);
  EXPECT_EQ(f.controller->autoMidiSetupStage(), 0);
  EXPECT_TRUE(f.controller->continuousDetectSetup());
  // The range setup emptied the list when it started, so these two are the only listeners.
  f.addListeners(2);
  f.controller->removeItemsAtIndexes({0});
  EXPECT_EQ(f.controller->count(), 1);
  f.controller->clearAllShortcuts();  // detection goes on
  EXPECT_EQ(f.controller->count(), 0);
  EXPECT_TRUE(f.controller->continuousDetectSetup());
}

// Detection needs two things, learn mode on and the controller selected. Each is tried alone
// first, then both together; after that, losing either the selection or the mode ends detection.
TEST(MBTriggerListeners, HardwareLearnSelectsAndDeselects) {
  ListenerFixture f;
  f.controller->select();  // not in learn mode: nothing starts
  EXPECT_FALSE(f.controller->continuousDetectSetup());
  f.controller->deselect();
  f.controller->hardwareLearnModeUpdated(true);
  EXPECT_FALSE(f.controller->continuousDetectSetup());
  f.selection.selectThisAltUIItem(f.controller.get());
  EXPECT_TRUE(f.controller->selected());
  EXPECT_TRUE(f.controller->continuousDetectSetup());
  f.selection.deselectAllAltUIItems();
  EXPECT_FALSE(f.controller->continuousDetectSetup());
  f.selection.selectThisAltUIItem(f.controller.get());
  f.controller->hardwareLearnModeUpdated(false);
  EXPECT_FALSE(f.controller->continuousDetectSetup());
}

// --- Threads --------------------------------------------------------------------------------

// A note on a MIDI thread while the main thread holds the pages' lock
// returns at once; the main thread triggers the cell's file once the lock is
// free.
TEST(MBTriggerListeners, ATriggerOffTheMainThreadNeverWaitsForThePagesLock) {
  ListenerFixture f;
  f.addListeners(1);
  auto listener = f.controller->listenerAt(0);
  listener->setIntValue(1, false);
  // Held exclusively here, so an attempt by the MIDI thread to read the pages under this lock
  // would block.
  std::shared_mutex& pages = f.bin.pageController()->pagesLock();
  pages.lock();
  std::atomic<bool> returned{false};
  std::thread midi([&] {
    f.controller->triggerCell(*listener);
    returned = true;
  });
  // Expected, not asserted: if the thread is stuck, the test must still reach the unlock and then
  // the join, in that order. Leaving with a joinable std::thread would end the process.
  EXPECT_TRUE(waitFor([&] { return returned.load(); }, 1.0));
  pages.unlock();
  midi.join();
  MainThread::processUntil([&] { return !f.queue.triggeredSoFar().empty(); }, 3.0);
  EXPECT_EQ(f.queue.triggeredSoFar(), std::vector<long>{f.fileId(0, 0)});
  EXPECT_EQ(listener->lastTriggeredUniqueId(), f.fileId(0, 0));
}

// Notes on a MIDI thread trigger cells while the main thread moves files,
// removes listeners and switches pages (run under ThreadSanitizer too).
TEST(MBTriggerListeners, TriggersOnAMIDIThreadMeetMainThreadEdits) {
  // Files go back and forth between the two pages, 16 and 16, then 15 and 17, then 16 and 16
  // again, so the page a round takes from has a first file.
  ListenerFixture f({cells(16), cells(16)});
  for (int n = 0; n < 8; ++n)
    f.controller->addListenerWithSyncArray(
        KeyPath{"MIDI", QStringLiteral("note [%1] ch. 1").arg(60 + n)});
  std::atomic<bool> stop{false};
  std::thread midi([&] {
    int n = 0;
    while (!stop.load()) {
      const int note = 60 + (n++ % 8);
      // Sent in as a MIDI message, so each note takes the way through the input naming to its
      // listener instead of a direct triggerCell.
      f.dsc.inputNaming().midiMsgReceived(QKMIDIMessage(0x90, 1, std::uint8_t(note), 100));
      f.dsc.inputNaming().midiMsgReceived(QKMIDIMessage(0x80, 1, std::uint8_t(note), 0));
    }
  });
  QKPageController* pages = f.bin.pageController();
  for (int round = 0; round < 40; ++round) {
    const auto from = pages->pages()[size_t(round % 2)];
    const auto to = pages->pages()[1 - size_t(round % 2)];
    pages->moveFilesWithIds({from->filesOnlyContents().front()->uniqueFileId()}, to, 3, true);
    f.bin.setCurrentPageId(f.pageId(round % 2));
    // Rounds 9, 19, 29 and 39 remove one listener each, so 8 - 4 = 4 are left at the end.
    if (round % 10 == 9) f.controller->removeItemsAtIndexes({0});
    // The condition is never met, so the main thread runs its events for the full 2 ms, in which
    // it can carry out triggers handed over from the MIDI thread.
    MainThread::processUntil([] { return false; }, 0.002);
  }
  stop = true;
  midi.join();
  EXPECT_FALSE(f.queue.triggeredSoFar().empty());
  EXPECT_EQ(f.controller->count(), 4);
}

}  // namespace
