// The Wii remote plug-in on the fake backend: connection states, the sets
// of sources, input mapping, mouse mode, options, the battery view and the
// snapshot.
#include "app/plugins/wiimote/ColorChangePanel.h"
#include "app/plugins/wiimote/WiiMote.h"
#include "app/plugins/wiimote/WiimoteOptionsController.h"
#include "framework/controls/QKButton.h"
#include "framework/controls/QKSliderCell.h"
#include "framework/controls/QKSliderControl.h"
#include "framework/datasource/DataSourceController.h"
#include "framework/toolkit/QKWindow.h"
#include "platform/display/PointerControl.h"
#include "platform/foundation/MainThread.h"
#include "tests/support/FakeWiiRemoteBackend.h"
#include "platform/wiiremote/WiiRemote.h"
#include "tests/support/ManualDelayedCalls.h"
#include "tests/support/PluginHost.h"
#include "tests/support/PlainCheckBox.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/WholeTitles.h"
#include "platform/wiiremote/LinuxWiiRemoteBackend.h"
#include "framework/controls/SliderManagerInterface.h"
#include "framework/datasource/DataSourceNotifications.h"
#include "platform/foundation/AppNotifications.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <cmath>

#include <linux/input-event-codes.h>

namespace {

// Sets the address and leaves the rest at the fake's defaults. The address is separate from the
// key, such as "r1", under which a test adds the remote and later refers to it.
FakeWiiRemoteBackend::Remote remoteAt(const QString& address) {
  FakeWiiRemoteBackend::Remote remote;
  remote.address = address;
  return remote;
}

// Records where the pointer was sent. The 1000 × 500 display keeps the sums simple: an IR point of
// (0.5, 0.5) is pixel (500, 250).
struct FakePointer : PointerControl {
  QSize mainDisplayPixels() const override { return {1000, 500}; }
  QPoint position() const override { return moves.empty() ? QPoint() : moves.back(); }
  bool canMove() const override { return movable; }
  void hide() override {}
  void show() override {}
  bool hidden() const override { return false; }
  // The move is recorded even when `movable` is false, so a test can tell a refused move from one
  // that was not tried.
  bool moveTo(QPoint pixel) override {
    moves.push_back(pixel);
    return movable;
  }
  std::vector<QPoint> moves;
  bool movable = true;
};

class WiiMoteTest : public PluginHost {
 protected:
  // Shortens the search so that one which finds nothing ends quickly. The setting is static, so
  // the destructor puts 30 seconds back for later tests.
  WiiMoteTest() { WiiRemote::setSearchSeconds(0.3); }
  ~WiiMoteTest() override {
    // Deletes the plug-ins while the members they were given still exist. This class's members go
    // before those of PluginHost, so without the reset a plug-in could outlive `delayed`, which it
    // knows by plain pointer.
    manager.reset();
    WiiRemote::setSearchSeconds(30.0);
  }

  // Gives the plug-in its fakes before anything can be detected. A second call makes another
  // plug-in on the same backend and the same delayed calls.
  WiiMote* makeWii() {
    auto* wii = make<WiiMote>();
    wii->setBackend(backend);
    wii->setDelayedCalls(&delayed);
    auto pointer = std::make_unique<FakePointer>();
    // The plug-in owns the fake pointer, and the member only looks at it. The member is valid
    // while that plug-in lives, and after another makeWii() it refers to the newer plug-in's
    // pointer.
    this->pointer = pointer.get();
    wii->setPointerControl(std::move(pointer));
    return wii;
  }
  // Detects, waits for the connection and runs the follow-up.
  void connect(WiiMote* wii) {
    // A failed ASSERT in this helper leaves the helper only, and the calling test goes on.
    wii->detectButtonUsed();
    ASSERT_TRUE(MainThread::processUntil(
        [wii] { return wii->statusText().startsWith("Connected to WiiRemote"); }, 5.0))
        << wii->statusText().toStdString();
    // Delayed calls run when the test moves their time on, so without this the follow-up would
    // stay pending. It is due at exactly 0.5.
    delayed.advance(0.5);
  }
  // The condition is never true, so the event loop runs for the whole time limit.
  void settle() {
    MainThread::processUntil([] { return false; }, 0.05);
  }
  std::shared_ptr<DataSource> at(const KeyPath& path) { return dsc.dataSourceForKeyArray(path); }
  // A missing source reads as −1, which is none of the values the tests expect, so a check on it
  // fails without a null access.
  float value(const KeyPath& path) {
    auto source = at(path);
    return source ? source->value() : -1.0f;
  }

  // Shared by all the plug-ins of one test, so opens() counts connections across them.
  std::shared_ptr<FakeWiiRemoteBackend> backend = std::make_shared<FakeWiiRemoteBackend>();
  ManualDelayedCalls delayed;
  FakePointer* pointer = nullptr;
};

// The base sources are there without any remote, so they can be bound beforehand. The nunchuk's
// set and the snapshot's "mote" entry must be absent at this point.
TEST_F(WiiMoteTest, ANewPluginHasItsRootAndTheBaseSet) {
  WiiMote* wii = makeWii();
  const QString t = wii->windowTitle();
  ASSERT_NE(at({t}), nullptr);
  for (const KeyPath& path :
       {KeyPath{t, "WiiMote", "Accel.", "Z"}, KeyPath{t, "WiiMote", "Orientation", "Yaw"},
        KeyPath{t, "WiiMote", "IR", "X"}, KeyPath{t, "WiiMote", "Hidden", "Home"},
        KeyPath{t, "WiiMote", "Hidden", "2"}})
    EXPECT_NE(at(path), nullptr) << path.join('/').toStdString();
  EXPECT_EQ(at({t, "NunChuk"}), nullptr);
  // isVisibleTo() asks whether the view would show if the window did. The window is not shown
  // here, so isVisible() would be false in any case.
  EXPECT_FALSE(wii->batteryIndicator()->isVisibleTo(wii->window()));
  EXPECT_FALSE(wii->createSnapshot().contains("mote"));
}

TEST_F(WiiMoteTest, DetectConnectsAndTheFollowUpSendsLEDsAndInstallsTheExpansion) {
  FakeWiiRemoteBackend::Remote remote = remoteAt(QStringLiteral("00:19:1D:AA:BB:CC"));
  remote.extension = 1;
  backend->addRemote("r1", remote);
  WiiMote* wii = makeWii();
  // Checked before there is a remote, so the state has to be kept and sent by the follow-up.
  wii->led(1)->setChecked(true);
  wii->detectButtonUsed();
  // Checked before the event loop runs, so the status must change within the button's action
  // itself.
  EXPECT_EQ(wii->statusText(), QStringLiteral("Searching for WiiMotes..."));
  ASSERT_TRUE(MainThread::processUntil(
      [wii] { return wii->statusText().startsWith("Connected to WiiRemote"); }, 5.0));
  EXPECT_EQ(wii->statusText(), QStringLiteral("Connected to WiiRemote 00:19:1D:AA:BB:CC"));
  EXPECT_TRUE(wii->batteryIndicator()->isVisibleTo(wii->window()));
  EXPECT_EQ(wii->currentExpPort(), 0);  // not before the follow-up
  // 0.49 and then 0.01 pin the delay from both sides: nothing is installed before 0.5, and the
  // expansion is there when it is reached.
  delayed.advance(0.49);
  EXPECT_EQ(wii->currentExpPort(), 0);
  delayed.advance(0.01);
  EXPECT_EQ(wii->currentExpPort(), 1);
  EXPECT_NE(at({wii->windowTitle(), "NunChuk", "JoyStick"}), nullptr);
  // The array counts from 0 as led() does, so led(1) is the second entry.
  EXPECT_EQ(backend->remote("r1").leds, (std::array<bool, 4>{false, true, false, false}));
  EXPECT_TRUE(
      MainThread::processUntil([wii] { return wii->batteryIndicator()->val() > 0.79; }, 5.0));
}

TEST_F(WiiMoteTest, DetectingTwiceDropsTheFirstRemoteBeforeTheNewSearch) {
  backend->addRemote("r1", remoteAt(QStringLiteral("a")));
  WiiMote* wii = makeWii();
  connect(wii);
  wii->detectButtonUsed();
  EXPECT_EQ(wii->statusText(), QStringLiteral("Searching for WiiMotes..."));
  // A second open shows that the new search really connects again and that the plug-in does not go
  // on with the remote it had.
  EXPECT_TRUE(MainThread::processUntil([this] { return backend->opens() == 2; }, 5.0));
}

TEST_F(WiiMoteTest, ARemoteWithoutAddressIsClosedAtOnce) {
  backend->addRemote("r1", remoteAt(QString()));
  WiiMote* wii = makeWii();
  wii->detectButtonUsed();
  // The plug-in gives the remote up by itself, and the status must then name the unstable
  // connection and not a lost one.
  ASSERT_TRUE(MainThread::processUntil([wii] { return wii->mote() == nullptr; }, 5.0));
  EXPECT_EQ(wii->statusText(), QStringLiteral("Connection unstable- try detecting again"));
}

TEST_F(WiiMoteTest, ExpansionsSwapTheirSetsAndALostConnectionKeepsTheSources) {
  backend->addRemote("r1", remoteAt(QStringLiteral("a")));
  WiiMote* wii = makeWii();
  connect(wii);
  const QString t = wii->windowTitle();
  // The expansion changes while connected and the change arrives through the event loop, hence the
  // wait.
  backend->setExtension("r1", 1);
  ASSERT_TRUE(MainThread::processUntil([wii] { return wii->currentExpPort() == 1; }, 5.0));
  EXPECT_NE(at({t, "NunChuk", "Hidden", "Z"}), nullptr);
  backend->setExtension("r1", 2);
  ASSERT_TRUE(MainThread::processUntil([wii] { return wii->currentExpPort() == 2; }, 5.0));
  // Going from expansion 1 to 2 must take the nunchuk's sources away, not merely add those of the
  // classic controller.
  EXPECT_EQ(at({t, "NunChuk"}), nullptr);
  ASSERT_NE(at({t, "Classic", "Hidden", "classicZL"}), nullptr);

  // A press from the kernel's event codes, sent through the backend, so the path from the input
  // event to the source is covered as well.
  backend->feed("r1", {{WiiInputEvent::Classic, EV_KEY, BTN_TL2, 1}});
  ASSERT_TRUE(MainThread::processUntil(
      [&] {
        return value({t, "Classic", "Hidden", "classicZL"}) == 1.0f;
      },
      5.0));
  // Pulled out while ZL is down. No release arrives, so the source stays at 1, and the expansion
  // number and its set stay too. What goes is the remote and the battery view.
  backend->unplug("r1");
  ASSERT_TRUE(MainThread::processUntil([wii] { return wii->mote() == nullptr; }, 5.0));
  EXPECT_EQ(wii->statusText(), QStringLiteral("Lost connection with WiiRemote"));
  EXPECT_FLOAT_EQ(value({t, "Classic", "Hidden", "classicZL"}), 1.0f);  // kept
  EXPECT_EQ(wii->currentExpPort(), 2);
  EXPECT_FALSE(wii->batteryIndicator()->isVisibleTo(wii->window()));
}

TEST_F(WiiMoteTest, DeletingRemovesEverySetAndTheRootAndDisconnects) {
  backend->addRemote("r1", remoteAt(QStringLiteral("a")));
  WiiMote* wii = makeWii();
  connect(wii);
  backend->setExtension("r1", 1);
  ASSERT_TRUE(MainThread::processUntil([wii] { return wii->currentExpPort() == 1; }, 5.0));
  const QString t = wii->windowTitle();
  // Each change notification adds a word for the trees that still exist at that moment. "-NT"
  // means that the base set has gone while the nunchuk's set and the root remain.
  QStringList removed;
  NotificationObservers watch;
  watch.observe(QString::fromLatin1(DataSourceNotifications::SourcesChanged), nullptr,
                [&](const Notification&) {
                  removed << QStringLiteral("%1%2%3")
                                 .arg(at({t, "WiiMote"}) ? "W" : "-")
                                 .arg(at({t, "NunChuk"}) ? "N" : "-")
                                 .arg(at({t}) ? "T" : "-");
                });
  manager->deleteAllPlugins();
  // The sets go first and the root last. Only the first three notifications are judged, so later
  // ones do not matter.
  EXPECT_EQ(removed.mid(0, 3), (QStringList{"-NT", "--T", "---"}));
  EXPECT_FALSE(backend->remote("r1").open);
}

TEST_F(WiiMoteTest, RenamingMovesTheTreeAndARootNameIsRefused) {
  WiiMote* wii = makeWii();
  ASSERT_TRUE(manager->renamePlugin(wii, QStringLiteral("Remote")));
  EXPECT_NE(at({"Remote", "WiiMote", "Accel.", "X"}), nullptr);
  // "MIDI" is a root that exists already. The refusal must leave both the title and the tree as
  // they were, and the MIDI root in place.
  EXPECT_FALSE(manager->renamePlugin(wii, QStringLiteral("MIDI")));
  EXPECT_EQ(wii->windowTitle(), QStringLiteral("Remote"));
  EXPECT_NE(at({"Remote", "WiiMote"}), nullptr);
  EXPECT_NE(at({"MIDI"}), nullptr);
  // The deletion has to find the tree under its new name.
  manager->deleteAllPlugins();
  EXPECT_EQ(at({"Remote"}), nullptr);
}

TEST_F(WiiMoteTest, ButtonsSetTheirSourcesAndCodesBeyondTheTableAreIgnored) {
  WiiMote* wii = makeWii();
  const QString t = wii->windowTitle();
  wii->buttonChanged(5, true, nullptr);
  EXPECT_FLOAT_EQ(value({t, "WiiMote", "Hidden", "Home"}), 1.0f);
  wii->buttonChanged(5, false, nullptr);
  EXPECT_FLOAT_EQ(value({t, "WiiMote", "Hidden", "Home"}), 0.0f);
  wii->buttonChanged(11, true, nullptr);  // no nunchuk set: nothing, no crash
  // 28 and −1 have no entry in the button table. Getting past these calls without a crash is the
  // whole check.
  wii->buttonChanged(28, true, nullptr);
  wii->buttonChanged(-1, true, nullptr);
}

TEST_F(WiiMoteTest, IRAndSticksReachThePointHoldersOnTheTick) {
  WiiMote* wii = makeWii();
  const QString t = wii->windowTitle();
  // A coordinate of 100 means that this axis has no new value. After (0.4, 0.6), the point (100,
  // 0.3) keeps x at 0.4 and changes y alone.
  wii->irPointMovedX(0.4f, 0.6f, nullptr);
  wii->irPointMovedX(100.0f, 0.3f, nullptr);
  EXPECT_EQ(wii->irPoint(), QPointF(0.4f, 0.3f));
  // x is beyond the edge and is held at 1.0, while y keeps its 0.3.
  wii->irPointMovedX(1.2f, 100.0f, nullptr);
  // The IR sources take their values on the tick, so it has to run before they are read.
  dsc.threadProc();
  EXPECT_FLOAT_EQ(value({t, "WiiMote", "IR", "X"}), 1.0f);
  EXPECT_FLOAT_EQ(value({t, "WiiMote", "IR", "Y"}), 0.3f);
}

TEST_F(WiiMoteTest, AccelerationsPublishRawAndShapedSmoothedOrientation) {
  WiiMote* wii = makeWii();
  const QString t = wii->windowTitle();
  // The first report fills the raw sources and the orientation at once, so no tick is needed here.
  wii->accelerationChanged(0, 0.5f, 0.5f, 1.0f, nullptr);
  EXPECT_FLOAT_EQ(value({t, "WiiMote", "Accel.", "Z"}), 1.0f);
  EXPECT_NEAR(value({t, "WiiMote", "Orientation", "Pitch"}), 0.249998f, 1e-6);
  EXPECT_FLOAT_EQ(value({t, "WiiMote", "Orientation", "Yaw"}), 0.5f);
  EXPECT_FLOAT_EQ(value({t, "WiiMote", "Orientation", "Roll"}), 0.0f);
  // The remote's yaw smooths: a turn to 0.25 (x left) moves a fifth a report.
  wii->setWiiOption(WiiOrientation::Yaw, {0.0f, 0.0f, 1.0f, false});
  // The level reports bring the yaw to rest at 0.5 under the option just set, so the turn starts
  // from a known value. One report towards 0.25 then gives 0.5 − 0.05 = 0.45.
  for (int i = 0; i < 4; ++i) wii->accelerationChanged(0, 0.5f, 0.5f, 1.0f, nullptr);
  wii->accelerationChanged(0, 1.0f, 0.5f, 1.0f, nullptr);  // yaw: 180 − 90 = 90 degrees
  EXPECT_NEAR(value({t, "WiiMote", "Orientation", "Yaw"}), 0.5f - 0.25f / 5, 1e-4);
}

// What subscribers received, by source name and value, in order.
using Deliveries = std::vector<std::pair<std::string, float>>;
// All the recorders write into one list that the test owns, which makes the order across different
// sources visible. The list must outlive the recorders.
struct DeliveryRecorder : DataSourceTarget {
  explicit DeliveryRecorder(Deliveries* deliveries) : deliveries(deliveries) {}
  void updated(DataSource* source) {
    deliveries->push_back({source->sourceName().toStdString(), source->value()});
  }
  Deliveries* deliveries;
};

TEST_F(WiiMoteTest, AReportPushesEachChangedSourceOnceToItsSubscribersInOrder) {
  WiiMote* wii = makeWii();
  const QString t = wii->windowTitle();
  Deliveries deliveries;
  std::vector<std::shared_ptr<DeliveryRecorder>> targets;
  // Keeps each target in `targets`, so that it stays alive until the test ends.
  const auto subscribe = [&](std::shared_ptr<DeliveryRecorder> target, const KeyPath& path) {
    ASSERT_TRUE(dsc.subscribeObject(target, &DeliveryRecorder::updated, path));
    targets.push_back(std::move(target));
  };
  // Reclaimed targets, as slider cells are, and a plain one after the
  // reclaimed one on pitch.
  for (const char* axis : {"X", "Y", "Z"})
    subscribe(DataSourceTarget::makeShared<DeliveryRecorder>(&deliveries),
              {t, "WiiMote", "Accel.", axis});
  for (const char* axis : {"Pitch", "Roll", "Yaw"})
    subscribe(DataSourceTarget::makeShared<DeliveryRecorder>(&deliveries),
              {t, "WiiMote", "Orientation", axis});
  // This makes two subscribers on pitch, so "Pitch" is expected twice below.
  subscribe(std::make_shared<DeliveryRecorder>(&deliveries),
            {t, "WiiMote", "Orientation", "Pitch"});

  deliveries.clear();  // each subscription's first value

  // Roll is 0, as the sources start; but it is the first value the remote
  // gives it, so it is pushed once too.
  wii->accelerationChanged(0, 0.5f, 0.5f, 1.0f, nullptr);
  // Read back from the source and not written out, as the shaped value is not a round number.
  const float pitch = value({t, "WiiMote", "Orientation", "Pitch"});
  // The raw axes come before the orientation, and both pitch subscribers are served before roll is
  // pushed.
  EXPECT_EQ(deliveries, (Deliveries{{"X", 0.5f},
                                    {"Y", 0.5f},
                                    {"Z", 1.0f},
                                    {"Pitch", pitch},
                                    {"Pitch", pitch},
                                    {"Roll", 0.0f},
                                    {"Yaw", 0.5f}}));
  // The same report again: equal raw values, and each mean of two equal
  // values is that value, so nothing is pushed.
  deliveries.clear();
  wii->accelerationChanged(0, 0.5f, 0.5f, 1.0f, nullptr);
  EXPECT_TRUE(deliveries.empty());
}

TEST_F(WiiMoteTest, MouseModeMovesThePointerFindsSlidersAndEditsThem) {
  backend->addRemote("r1", remoteAt(QStringLiteral("a")));
  WiiMote* wii = makeWii();
  connect(wii);
  auto slider = QKSliderCell::create();
  std::vector<QPointF> asked;
  // Logs the point asked about and returns the same slider wherever it lies, so no real slider
  // window is needed.
  wii->setSliderFinder([&](QPointF at) {
    asked.push_back(at);
    return slider;
  });
  // 1 then 2 with the toggle off: nothing.
  wii->buttonChanged(2, true, nullptr);
  wii->buttonChanged(3, true, nullptr);
  EXPECT_FALSE(wii->mouseMode());
  // Code 3 is released but code 2 is still down. Pressing 3 again therefore completes the pair,
  // this time with the toggle on.
  wii->buttonChanged(3, false, nullptr);
  wii->enableMouseModeToggle()->setChecked(true);
  wii->buttonChanged(3, true, nullptr);
  EXPECT_TRUE(wii->mouseMode());

  // x is held at 1.0 and gives pixel 1000; y gives 0.2 × 500 = 100 from the top. The finder counts
  // from the bottom, so it is asked about 500 − 100 = 400.
  wii->irPointMovedX(1.2f, 0.2f, nullptr);
  ASSERT_EQ(pointer->moves.size(), 1u);
  EXPECT_EQ(pointer->moves.back(), QPoint(1000, 100));  // the right edge
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_NEAR(asked.back().x(), 1000, 1e-3);  // from the bottom left
  EXPECT_NEAR(asked.back().y(), 400, 1e-3);
  EXPECT_EQ(wii->lastMouseoverSlider(), slider.get());
  EXPECT_TRUE(wii->forceFeedbackToggle());
  // One rumble per 0.07 s.
  auto other = QKSliderCell::create();
  // The pointer reaches another slider while the first rumble still runs. The new slider is taken
  // up, but the remote must see a single on and off for the two.
  wii->setSliderFinder([&](QPointF) { return other; });
  wii->irPointMovedX(0.5f, 0.5f, nullptr);
  EXPECT_EQ(wii->lastMouseoverSlider(), other.get());
  delayed.advance(0.07);
  EXPECT_FALSE(wii->forceFeedbackToggle());
  // The rumble reaches the fake remote through the event loop, so the list is read after a pause.
  settle();
  EXPECT_EQ(backend->remote("r1").rumble, (std::vector<bool>{true, false}));

  // A, then Minus held while the IR x moves: the lower envelope follows.
  wii->buttonChanged(0, true, nullptr);
  EXPECT_TRUE(wii->editSliderMode());
  wii->buttonChanged(0, false, nullptr);
  wii->buttonChanged(4, true, nullptr);
  // Counted before the edit, so the checks below can show that the pointer stood still during it
  // and moved once after it.
  const size_t moves = pointer->moves.size();
  for (float x : {0.2f, 0.4f, 0.6f}) {
    wii->irPointMovedX(x, 0.5f, nullptr);
    EXPECT_NEAR(other->minEnv(), x, 1e-6);
  }
  EXPECT_EQ(pointer->moves.size(), moves);  // frozen while editing
  wii->buttonChanged(4, false, nullptr);
  // With Minus up the IR point no longer writes the envelope, which stays at the last 0.6.
  wii->irPointMovedX(0.3f, 0.5f, nullptr);
  EXPECT_NEAR(other->minEnv(), 0.6f, 1e-6);
  wii->buttonChanged(1, true, nullptr);  // B: the pointer follows again
  EXPECT_FALSE(wii->editSliderMode());
  wii->irPointMovedX(0.1f, 0.5f, nullptr);
  EXPECT_EQ(pointer->moves.size(), moves + 1);

  // The hovered slider deleted: mouse mode ends.
  NotificationCenter::defaultCenter().post(
      QString::fromLatin1(SliderManagerInterface::kDeleteSliderNotification), other.get());
  // The plug-in remembers the hovered slider by plain pointer, so it has to forget it on this
  // notification or it would point at a deleted cell.
  EXPECT_FALSE(wii->mouseMode());
  EXPECT_EQ(wii->lastMouseoverSlider(), nullptr);
  slider->prepareToBeDeleted();
  other->prepareToBeDeleted();
}

TEST_F(WiiMoteTest, WherePointerCannotMoveMouseModeSaysSoOnce) {
  WiiMote* wii = makeWii();
  // Set after makeWii(), which creates the fake pointer.
  pointer->movable = false;
  wii->enableMouseModeToggle()->setChecked(true);
  wii->buttonChanged(2, true, nullptr);
  wii->buttonChanged(3, true, nullptr);
  wii->irPointMovedX(0.5f, 0.5f, nullptr);
  const QString status = wii->statusText();
  EXPECT_TRUE(status.contains("Wayland"));
  // A second refused move must leave the message as it is.
  wii->irPointMovedX(0.6f, 0.5f, nullptr);
  EXPECT_EQ(wii->statusText(), status);
}

TEST_F(WiiMoteTest, TheSnapshotKeepsOptionsAndLEDsAndNeverReconnects) {
  backend->addRemote("r1", remoteAt(QStringLiteral("00:11")));
  WiiMote* wii = makeWii();
  connect(wii);
  // The values are the offset, the low clip, the high clip and the invert flag, in that order.
  // They differ from the defaults, so a field lost on the way would show.
  wii->setWiiOption(WiiOrientation::Pitch, {0.5f, 0.1f, 0.9f, true});
  wii->setNunOption(WiiOrientation::Roll, {0.25f, 0.0f, 0.5f, false});
  wii->led(2)->setChecked(true);
  const QVariantMap snapshot = wii->createSnapshot();
  // The address is saved although loading does not connect to it, as the checks on the copy show.
  EXPECT_EQ(snapshot.value("mote").toMap().value("address"), QStringLiteral("00:11"));
  EXPECT_EQ(snapshot.value("wiiPitchInvert"), QVariant(true));

  WiiMote* copy = makeWii();
  copy->loadSnapshot(snapshot);
  EXPECT_EQ(copy->wiiOptions(), wii->wiiOptions());
  EXPECT_EQ(copy->nunOptions(), wii->nunOptions());
  EXPECT_TRUE(copy->led(2)->isChecked());
  EXPECT_EQ(copy->mote(), nullptr);
  // Gives a search started by the load time to show itself. The one open counted is that of the
  // first plug-in.
  settle();
  EXPECT_EQ(backend->opens(), 1);
  // The sheet shows the loaded options.
  copy->openOptionsPanel();
  // The first argument picks the remote (false) or the nunchuk (true). The cast is unchecked, so
  // the field asked for must be the kind of control named: Invert is a check box, the clips are
  // line edits.
  auto* invert = static_cast<QCheckBox*>(copy->optionsController()->control(
      false, WiiOrientation::Pitch, WiimoteOptionsController::Invert));
  EXPECT_TRUE(invert->isChecked());
  auto* high = static_cast<QLineEdit*>(copy->optionsController()->control(
      true, WiiOrientation::Roll, WiimoteOptionsController::ClipHigh));
  EXPECT_EQ(high->text(), QStringLiteral("0.5"));

  // Without "leds", or with one that is no dictionary, the boxes stay.
  copy->loadSnapshot({{"leds", QStringLiteral("on")}});
  EXPECT_TRUE(copy->led(2)->isChecked());
  // Each key is taken by itself: the offset that is no number keeps its 0.5, while the valid
  // nunchuk clip beside it is applied.
  copy->loadSnapshot({{"wiiPitchOffset", QStringLiteral("x")}, {"nunYawClipLow", 0.3}});
  EXPECT_FLOAT_EQ(copy->wiiOptions()[WiiOrientation::Pitch].offset, 0.5f);
  EXPECT_FLOAT_EQ(copy->nunOptions()[WiiOrientation::Yaw].clipLow, 0.3f);
}

TEST_F(WiiMoteTest, ANunchukControlWritesOnlyItsOption) {
  WiiMote* wii = makeWii();
  auto* box = static_cast<QCheckBox*>(wii->optionsController()->control(
      true, WiiOrientation::Roll, WiimoteOptionsController::Invert));
  box->setChecked(true);
  // The controller works out from the control it is passed which axis and which field to write.
  wii->optionsController()->nunElementUsed(box);
  EXPECT_TRUE(wii->nunOptions()[WiiOrientation::Roll].invert);
  EXPECT_EQ(wii->wiiOptions(), WiiOrientation::Options{});
  // Built from the defaults with one flag changed, so a write to any other nunchuk field fails the
  // comparison.
  WiiOrientation::Options expected{};
  expected[WiiOrientation::Roll].invert = true;
  EXPECT_EQ(wii->nunOptions(), expected);
  // A remote control sent to the nunchuk's action matches no outlet there.
  wii->optionsController()->nunElementUsed(wii->optionsController()->control(
      false, WiiOrientation::Roll, WiimoteOptionsController::Invert));
  EXPECT_EQ(wii->wiiOptions(), WiiOrientation::Options{});
  auto* low = static_cast<QLineEdit*>(wii->optionsController()->control(
      false, WiiOrientation::Yaw, WiimoteOptionsController::ClipLow));
  // QLineEdit does not emit editingFinished for setText(), so the action is called by hand.
  low->setText(QStringLiteral("0.2"));
  wii->optionsController()->wimElementUsed(low);
  EXPECT_FLOAT_EQ(wii->wiiOptions()[WiiOrientation::Yaw].clipLow, 0.2f);
}

TEST(ColorChangePanelTest, TheBatteryGoesFromRedThroughYellowToGreen) {
  if (!TestEnvironment::hasDisplay()) GTEST_SKIP() << "drawn by a widget";
  // Below a half, red stays full and green is 2 × level × 255, so 0.25 gives 128. Above it green
  // stays full and red falls: 2 × (1 − 0.999) × 255 is about 1. The text is cut and not rounded,
  // so 0.999 reads 99%.
  const struct {
    double level;
    QColor colour;
    const char* text;
  } cases[] = {{0.0, QColor(255, 0, 0), "0%"},
               {0.25, QColor(255, 128, 0), "25%"},
               {0.5, QColor(255, 255, 0), "50%"},
               {0.999, QColor(1, 255, 0), "99%"}};
  for (const auto& c : cases) {
    ColorChangePanel panel;
    panel.resize(50, 16);
    panel.setVal(c.level);
    const QImage image = panel.grab().toImage();
    const QColor drawn(image.pixel(45, 2));  // right of the text
    EXPECT_NEAR(drawn.red(), c.colour.red(), 2) << c.level;
    EXPECT_NEAR(drawn.green(), c.colour.green(), 2) << c.level;
    EXPECT_NEAR(drawn.blue(), c.colour.blue(), 2) << c.level;
    EXPECT_EQ(ColorChangePanel::text(c.level), QString::fromLatin1(c.text));
    if (c.level == 0.5) saveScreenshot(image, QStringLiteral("wii-battery-half"));
  }
}

// The LED and mouse-mode boxes look like ZAPH's other check boxes in the
// dark window, off and on.
TEST_F(WiiMoteTest, TheCheckBoxesLookLikeTheOthers) {
  if (!TestEnvironment::hasDisplay()) GTEST_SKIP() << "the window is real";
  WiiMote* wii = makeWii();
  QKWindow* window = wii->window();
  window->show();
  settle();
  const QList<QCheckBox*> boxes = window->findChildren<QCheckBox*>();
  // The four LED boxes and the mouse-mode box. Without this check, an empty list would let the
  // loop pass with nothing compared.
  ASSERT_GE(boxes.size(), 5);
  for (QCheckBox* box : boxes) {
    // findChildren() searches the whole tree and also returns boxes that are not on the screen.
    if (!box->isVisible()) continue;
    for (const bool on : {false, true}) {
      box->setChecked(on);
      EXPECT_EQ(pixelsUnlikeAPlainCheckBox(box), 0)
          << box->text().toStdString() << (on ? " on" : " off");
    }
    // Back to off, so the screenshot shows the boxes as a new plug-in has them.
    box->setChecked(false);
  }
  saveScreenshot(window->grab().toImage(), QStringLiteral("wiimote-check-boxes"));
}

TEST_F(WiiMoteTest, TheWindowShowsStatusBatteryLEDsAndTheOptionsSheet) {
  if (!TestEnvironment::hasDisplay()) GTEST_SKIP() << "the window is real";
  backend->addRemote("r1", remoteAt(QStringLiteral("00:19:1D:AA:BB:CC")));
  WiiMote* wii = makeWii();
  connect(wii);
  // Sets a level directly, so the picture does not have to wait for the remote's own report.
  wii->batteryLevelChanged(0.7f);
  QKWindow* window = wii->window();
  window->show();
  settle();
  saveScreenshot(window->grab().toImage(), QStringLiteral("wiimote-window"));
  wii->openOptionsPanel();
  settle();
  saveScreenshot(window->grab().toImage(), QStringLiteral("wiimote-options"));
  EXPECT_TRUE(wii->optionsPanelOpen());
  // The start of a restore must close an open options sheet.
  NotificationCenter::defaultCenter().post(QString::fromLatin1(AppNotifications::PMRestoreStart));
  EXPECT_FALSE(wii->optionsPanelOpen());
}

}  // namespace

namespace {

// Detect pressed where the kernel has no Wii remote driver: the palette
// shows the whole of the long message, every line of it, and every other
// title too.
TEST_F(WiiMoteTest, TheNoRemoteMessageShowsWholeWithEveryTitle) {
  // Nothing is put into this directory, so the paths below it offer the backend neither a driver
  // nor a device.
  const QString root = TestEnvironment::makeTempDir(QStringLiteral("no-wii-driver"));
  WiiMote* wii = makeWii();
  // Replaces the fake that makeWii() set, and must do so before Detect is pressed.
  wii->setBackend(std::make_shared<LinuxWiiRemoteBackend>(root + "/sys", root + "/dev"));
  QWidget* window = wii->window();
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  QKButton* detect = wii->detectButton();
  // A real click in the middle of the button, so it has to be within reach in the shown window.
  QTest::mouseClick(detect, Qt::LeftButton, {}, detect->rect().center());
  ASSERT_TRUE(MainThread::processUntil(
      [wii] { return wii->statusText().startsWith(WiiRemote::kNoRemoteFound); }, 5.0))
      << wii->statusText().toStdString();
  // The status starts with the general text; this part makes sure that the longer message about
  // the driver is the one being measured.
  ASSERT_TRUE(wii->statusText().contains(QStringLiteral("hid-wiimote, is not loaded")));
  MainThread::processUntil([] { return false; }, 0.1);

  const QStringList cuts = WholeTitles::cutIn(window);
  EXPECT_TRUE(cuts.isEmpty()) << cuts.join(QStringLiteral("\n")).toStdString();

  // The grab: the message's white text has as many lines as its font wraps
  // it into, from its first to its last.
  QLabel* status = nullptr;
  // The label is found by its text, so the test does not depend on where it sits in the window.
  for (QLabel* label : window->findChildren<QLabel*>())
    if (label->text() == wii->statusText()) status = label;
  ASSERT_NE(status, nullptr);
  // Converted to one fixed pixel format before the white ink is searched for.
  const QImage picture = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
  saveScreenshot(picture, QStringLiteral("wii-no-remote"));
  // The part of the label that the window really shows. The ink is looked for inside it, so a line
  // cut off by a parent is missing from the count.
  const QRect shown = WholeTitles::shownRect(status, window);
  const QRect ink = WholeTitles::inkIn(picture, shown, Qt::white);
  const QFontMetrics metrics(status->font());
  // The height of 10000 is just ample room, so the label's width alone decides how the text wraps.
  const QRect wrapped = metrics.boundingRect(QRect(0, 0, status->contentsRect().width(), 10000),
                                             Qt::TextWordWrap, status->text());
  // Rounded, because the height of the wrapped text need not be an exact multiple of the line
  // spacing.
  const int lines = int(std::lround(double(wrapped.height()) / metrics.lineSpacing()));
  ASSERT_GE(lines, 3) << "a long message";
  // From the top of the first line to the last line there are lines − 1 spacings, and half an
  // ascent allows for low letters. With 4 lines, a spacing of 17 and an ascent of 13, that is 51 +
  // 6 = 57 pixels, more than three lines could fill.
  EXPECT_GE(ink.height(), (lines - 1) * metrics.lineSpacing() + metrics.ascent() / 2)
      << "ink " << ink.height() << " px tall for " << lines << " lines";
  // Ink on the very edge of the shown part would mean letters sliced through, so there must be a
  // gap above and, on the next line, below.
  EXPECT_GT(ink.top(), shown.top()) << "the first line is whole";
  EXPECT_LT(ink.bottom(), shown.bottom()) << "the last line is whole";
}

}  // namespace
