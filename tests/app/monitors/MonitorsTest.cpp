/*
 * Follows MIDI and OSC input from a posted notification to the text a monitor shows, then checks
 * the windows, switching, snapshots and deletion. Posting and showing are separate steps: a test
 * posts, often from another thread, lets the main thread run for a moment and only then reads the
 * monitor. The notification centre and the user defaults are shared by the whole process, so an
 * observer or a setting left behind by one test can reach the next.
 */
#include "app/plugins/monitors/MIDIDisplay.h"
#include "app/plugins/monitors/MIDIMonitorText.h"
#include "app/plugins/monitors/OSCDisplay.h"
#include "framework/controls/QKButton.h"
#include "framework/datasource/DSFloatInfrequent.h"
#include "framework/datasource/InputNotifications.h"
#include "framework/datasource/MIDIManager.h"
#include "framework/toolkit/QKWindow.h"
#include "framework/toolkit/QKWindowContentView.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/PlainCheckBox.h"
#include "tests/support/PluginHost.h"
#include "tests/support/Screenshot.h"

#include <QCheckBox>
#include <QTest>

#include <thread>

namespace {

// An absent value counts as on, so removing this key and setting it to 1 have the same effect.
const QString kNames = QStringLiteral("QKMIDIUseNaturalNoteNamesFlag");

// A message is given as status, channel and two data bytes. The pitch wheel joins its two 7-bit
// halves with the second as the high one: 64 * 128 + 0 = 8192 is the centre and 127 * 128 + 127 =
// 16383 the top. Notes use the first byte as the key and the second as the velocity.
TEST(MIDIMonitorTextTest, ShowsControllersPitchAndNotesAndNothingElse) {
  const struct {
    const char* name;
    QKMIDIMessage message;
    bool names;
    const char *type, *value, *channel;
  } cases[] = {
      {"controller", {0xB0, 1, 7, 100}, true, "CTL: 7", "Value: 100", "Channel: 1"},
      {"pitch centre", {0xE0, 3, 0, 64}, true, "Pitch Wheel", "Value: 8192", "Channel: 3"},
      {"pitch top", {0xE0, 16, 127, 127}, true, "Pitch Wheel", "Value: 16383", "Channel: 16"},
      {"note named", {0x90, 2, 60, 99}, true, "Note: C3", "Velocity: 99", "Channel: 2"},
      {"note numbered", {0x90, 2, 60, 99}, false, "Note: 60", "Velocity: 99", "Channel: 2"},
  };
  for (const auto& c : cases) {
    const auto fields = MIDIMonitorText::forMessage(c.message, c.names);
    // The result can be empty, so this has to stop the test before the fields are read through it.
    ASSERT_TRUE(fields) << c.name;
    EXPECT_EQ(fields->type, QString::fromLatin1(c.type)) << c.name;
    EXPECT_EQ(fields->value, QString::fromLatin1(c.value)) << c.name;
    EXPECT_EQ(fields->channel, QString::fromLatin1(c.channel)) << c.name;
  }
  EXPECT_EQ(MIDIManager::naturalNameForMIDINoteValue(60), QStringLiteral("C3"));
  // A note off, a program change and a key pressure message give no text at all, not even an empty
  // one, which is what lets a monitor keep showing the message before.
  for (const QKMIDIMessage& other :
       {QKMIDIMessage(0x80, 1, 60, 0), QKMIDIMessage(0xC0, 1, 5, 0), QKMIDIMessage(0xA0, 1, 60, 3)})
    EXPECT_FALSE(MIDIMonitorText::forMessage(other, true));
}

TEST(MIDIMonitorTextTest, NoteNamesAreOnUnlessTheDefaultSaysOtherwise) {
  // Starting from cleared defaults is what makes the first check one of an absent value and not of
  // something stored earlier.
  UserDefaults::standard().resetForTesting();
  EXPECT_TRUE(MIDIMonitorText::naturalNamesWanted());  // absent
  UserDefaults::standard().setValue(kNames, 0);
  EXPECT_FALSE(MIDIMonitorText::naturalNamesWanted());
  UserDefaults::standard().setValue(kNames, 1);
  EXPECT_TRUE(MIDIMonitorText::naturalNamesWanted());
}

class MonitorsTest : public PluginHost {
 protected:
  // Runs the observers' side of the post on whichever thread calls it. The sender is null, so the
  // message under its key is all that an observer gets.
  static void postMIDI(const QKMIDIMessage& message) {
    NotificationCenter::defaultCenter().post(
        QString::fromLatin1(InputNotifications::MIDIDetect), nullptr,
        {{QString::fromLatin1(InputNotifications::MessageKey), QVariant::fromValue(message)}});
  }
  static void postOSC(const std::shared_ptr<DataSource>& source) {
    NotificationCenter::defaultCenter().post(
        QString::fromLatin1(InputNotifications::OSCDetect), nullptr,
        {{QString::fromLatin1(InputNotifications::DataSourceKey), QVariant::fromValue(source)}});
  }
  // Posted from another thread, as the input threads do.
  static void postMIDIFromThread(const QKMIDIMessage& message) {
    // Joining means the post is over when this returns. The caller is the blocked main thread, so
    // anything the monitor queued for it is still waiting until settle() runs.
    std::thread([message] { postMIDI(message); }).join();
  }
  // The full 0.05 seconds always pass because the condition never holds. Checks that nothing
  // changed need this as much as the others, since they would otherwise pass before the message
  // had been handled.
  static void settle() {
    MainThread::processUntil([] { return false; }, 0.05);
  }
};

TEST_F(MonitorsTest, TheMIDIMonitorShowsWhatArrivesWhileOn) {
  auto* monitor = make<MIDIDisplay>();
  ASSERT_NE(monitor, nullptr);
  postMIDIFromThread({0xB0, 1, 7, 100});
  settle();
  EXPECT_EQ(monitor->typeText(), QStringLiteral(" "));  // off at creation

  monitor->onOffButton()->setIntValue(1, true);
  settle();
  EXPECT_EQ(monitor->detectState(), 1);
  postMIDIFromThread({0xB0, 1, 7, 100});
  settle();
  EXPECT_EQ(monitor->typeText(), QStringLiteral("CTL: 7"));
  EXPECT_EQ(monitor->valueText(), QStringLiteral("Value: 100"));
  EXPECT_EQ(monitor->channelText(), QStringLiteral("Channel: 1"));

  // A note off and a program change leave the fields.
  postMIDIFromThread({0x80, 4, 60, 0});
  // Neither message has a text, so the fields stay as a set: the channel still reads 1, although
  // these two came on channel 4.
  postMIDIFromThread({0xC0, 4, 9, 0});
  settle();
  EXPECT_EQ(monitor->typeText(), QStringLiteral("CTL: 7"));
  EXPECT_EQ(monitor->channelText(), QStringLiteral("Channel: 1"));

  // The setting is looked up for each message and not kept from the moment of switching on, so the
  // same note reads 60 now and C3 once the key is removed, with the monitor left on throughout.
  UserDefaults::standard().setValue(kNames, 0);
  postMIDIFromThread({0x90, 2, 60, 90});
  settle();
  EXPECT_EQ(monitor->typeText(), QStringLiteral("Note: 60"));
  UserDefaults::standard().remove(kNames);
  postMIDIFromThread({0x90, 2, 60, 90});
  settle();
  EXPECT_EQ(monitor->typeText(), QStringLiteral("Note: C3"));

  monitor->toggleOnState(0);
  postMIDIFromThread({0xB0, 1, 8, 1});
  settle();
  EXPECT_EQ(monitor->typeText(), QStringLiteral("Note: C3"));

  if (QKWindow* window = monitor->window()) {
    window->show();
    settle();
    saveScreenshot(window->grab().toImage(), QStringLiteral("midi-monitor"));
  }
}

// The MIDI monitor's "on" button lies clear of the window's resize corner,
// so both show and each takes its own presses.
TEST_F(MonitorsTest, TheMIDIMonitorsButtonLiesClearOfTheResizeCorner) {
  if (!TestEnvironment::hasDisplay()) GTEST_SKIP() << "the window is real";
  auto* monitor = make<MIDIDisplay>();
  QKWindow* window = monitor->window();
  ASSERT_NE(window, nullptr);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  QKWindowContentView* content = window->contentView();
  ASSERT_TRUE(content->allowResize());
  // The corner in the view's own coordinates, which grow upwards.
  const QRectF handle = content->paths().resizeHandleRect;
  // The handle's rectangle is measured from the bottom, the button's from the top. Its upper edge
  // in the view is therefore the height minus the handle's far side: in a view 100 high, a handle
  // reaching from 0 to 16 would start at 84.
  const QRectF corner(handle.x(), content->height() - handle.bottom(), handle.width(),
                      handle.height());
  QKButton* button = monitor->onOffButton();
  const QRectF shown(QPointF(button->mapTo(content, QPoint(0, 0))), QSizeF(button->size()));
  EXPECT_FALSE(shown.intersects(corner)) << "button " << shown.right() << "," << shown.bottom()
                                         << " corner " << corner.left() << "," << corner.top();
  // A button squeezed to almost nothing would also stay clear of the corner, so its width is
  // checked too.
  EXPECT_GT(button->width(), 40);
  saveScreenshot(window->grab().toImage(), QStringLiteral("midi-display-window"));
}

// The OSC monitor's "on" box looks like ZAPH's other check boxes in its
// dark window, off and on.
TEST_F(MonitorsTest, TheOSCMonitorsCheckBoxLooksLikeTheOthers) {
  if (!TestEnvironment::hasDisplay()) GTEST_SKIP() << "the window is real";
  auto* monitor = make<OSCDisplay>();
  QKWindow* window = monitor->window();
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  for (const bool on : {false, true}) {
    monitor->checkBox()->setChecked(on);
    // Not one pixel may differ from a plain check box, and both states are compared because the
    // tick is drawn only in one of them.
    EXPECT_EQ(pixelsUnlikeAPlainCheckBox(monitor->checkBox()), 0) << (on ? "on" : "off");
  }
  saveScreenshot(window->grab().toImage(), QStringLiteral("osc-display-window"));
}

TEST_F(MonitorsTest, SwitchingOnTwiceObservesOnce) {
  auto* monitor = make<MIDIDisplay>();
  monitor->toggleOnState(1);
  monitor->toggleOnState(1);
  EXPECT_EQ(NotificationCenter::defaultCenter().hasObservers(
                QString::fromLatin1(InputNotifications::MIDIDetect)),
            true);
  // One switch-off has to undo both switch-ons. A second registration left over from the repeated
  // call would still be found below.
  monitor->toggleOnState(0);
  EXPECT_FALSE(NotificationCenter::defaultCenter().hasObservers(
      QString::fromLatin1(InputNotifications::MIDIDetect)));
}

TEST_F(MonitorsTest, ARestoredMIDIMonitorIsOnAgain) {
  auto* monitor = make<MIDIDisplay>();
  monitor->toggleOnState(1);
  const QVariantMap snapshot = monitor->createSnapshot();
  // The first monitor goes before the second is made, so what is read below can't depend on it.
  manager->deletePlugins({monitor});
  auto* restored = make<MIDIDisplay>();
  restored->loadSnapshot(snapshot);
  EXPECT_EQ(restored->detectState(), 1);
  EXPECT_EQ(restored->onOffButton()->intValue(), 1);
  postMIDIFromThread({0xE0, 5, 0, 64});
  settle();
  EXPECT_EQ(restored->valueText(), QStringLiteral("Value: 8192"));
  // Entries of the wrong type keep the state.
  restored->loadSnapshot(
      {{QStringLiteral("componentArray"), QVariantList{5, QStringLiteral("x")}}});
  // A list with entries that are no maps and a value that is no list are both passed over without
  // switching the monitor off.
  restored->loadSnapshot({{QStringLiteral("componentArray"), QStringLiteral("settings")}});
  EXPECT_EQ(restored->detectState(), 1);
}

std::shared_ptr<DataSource> oscSource(const QString& name, float value) {
  auto source = DSFloatInfrequent::createWithName(name);
  source->setValue(value);
  return source;
}

TEST_F(MonitorsTest, TheOSCMonitorKeepsTheSixteenNewestLinesNewestFirst) {
  auto* monitor = make<OSCDisplay>();
  ASSERT_NE(monitor, nullptr);
  EXPECT_FALSE(monitor->checkBox()->isChecked());  // starts off
  monitor->checkBox()->setChecked(true);
  for (int i = 1; i <= 17; ++i) postOSC(oscSource(QStringLiteral("/fader/%1").arg(i), 0.5f));
  // The null source must neither crash the monitor nor use up a line: of 17 sources the 16 newest
  // stay, so /fader/1 drops out and /fader/17 remains in front.
  postOSC(nullptr);  // a detection without a node
  settle();
  const QStringList shown = monitor->text().split(QLatin1Char('\n'));
  ASSERT_EQ(shown.size(), 16);
  EXPECT_EQ(shown.front(), QStringLiteral("/fader/17 - 0.500000"));
  EXPECT_EQ(shown.back(), QStringLiteral("/fader/2 - 0.500000"));
  monitor->checkBox()->setChecked(false);
  postOSC(oscSource(QStringLiteral("/late"), 1.0f));
  settle();
  EXPECT_EQ(monitor->text().split(QLatin1Char('\n')).front(),
            QStringLiteral("/fader/17 - 0.500000"));
  // The shown lines and the box get no key of their own in the snapshot.
  EXPECT_EQ(monitor->createSnapshot().keys(), QStringList{QStringLiteral("superSnap")});

  monitor->checkBox()->setChecked(true);
  if (QKWindow* window = monitor->window()) {
    window->show();
    settle();
    saveScreenshot(window->grab().toImage(), QStringLiteral("osc-monitor"));
  }
}

// The burst ends before the main thread can refresh once, so the 1000 detections must share a few
// refreshes instead of queueing one each. The settle() before the count keeps the refreshes caused
// by switching on out of it. No line may be lost by this: the 16 newest run from 999 down to 999 -
// 15 = 984.
TEST_F(MonitorsTest, ABurstWhileTheMainThreadIsBusyCostsAFewRefreshes) {
  auto* monitor = make<OSCDisplay>();
  monitor->checkBox()->setChecked(true);
  settle();
  const int before = monitor->refreshCount();
  std::thread burst([] {
    for (int i = 0; i < 1000; ++i) postOSC(oscSource(QStringLiteral("/b/%1").arg(i), 0.25f));
  });
  burst.join();  // the main thread is blocked until the burst is over
  settle();
  EXPECT_GE(monitor->refreshCount() - before, 1);
  EXPECT_LE(monitor->refreshCount() - before, 3);
  const QStringList shown = monitor->text().split(QLatin1Char('\n'));
  ASSERT_EQ(shown.size(), 16);
  EXPECT_EQ(shown.front(), QStringLiteral("/b/999 - 0.250000"));
  EXPECT_EQ(shown.back(), QStringLiteral("/b/984 - 0.250000"));
}

TEST_F(MonitorsTest, AMonitorDeletedWithARefreshPendingIsLeftAlone) {
  auto* monitor = make<OSCDisplay>();
  monitor->checkBox()->setChecked(true);
  // The main thread does not run between this post and the deletion, so the refresh it asked for
  // is still queued when the monitor goes. That refresh must not reach the deleted object, and the
  // later post must find no observer.
  std::thread([] { postOSC(oscSource(QStringLiteral("/x"), 1.0f)); }).join();
  manager->deletePlugins({monitor});
  settle();  // the pending refresh finds the monitor gone
  std::thread([] { postOSC(oscSource(QStringLiteral("/y"), 1.0f)); }).join();
  EXPECT_FALSE(NotificationCenter::defaultCenter().hasObservers(
      QString::fromLatin1(InputNotifications::OSCDetect)));
}

}  // namespace
