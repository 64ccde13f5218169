// The Wii remote layer: the driver's reports translated from recorded
// tables, a remote read through the fake backend on its own thread, and the
// kernel backend on a machine without remotes and on a fake sysfs tree.
#include "platform/foundation/MainThread.h"
#include "tests/support/FakeWiiRemoteBackend.h"
#include "platform/wiiremote/LinuxWiiRemoteBackend.h"
#include "platform/wiiremote/WiiEventTranslator.h"
#include "platform/wiiremote/WiiRemote.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

namespace {

using D = WiiInputEvent::Device;

// As the kernel sends them, value 1 is a press, 0 a release and 2 an autorepeat.
WiiInputEvent key(D device, std::uint16_t code, int value) { return {device, EV_KEY, code, value}; }
WiiInputEvent abs(D device, std::uint16_t code, int value) { return {device, EV_ABS, code, value}; }
// Ends a group of axis changes: axis events alone give no report until this arrives for their
// device.
WiiInputEvent sync(D device) { return {device, EV_SYN, SYN_REPORT, 0}; }

std::vector<WiiReport> translate(const std::vector<WiiInputEvent>& events) {
  // Each call makes a new translator, so no axis value carries over from one list of events to the
  // next. The ranges differ between the classic controller and the rest so that a stick scaled by
  // the wrong device's range shows.
  WiiEventTranslator translator([](D device, std::uint16_t) {
    return device == D::Classic ? WiiAxisRange{-30, 30} : WiiAxisRange{-100, 100};
  });
  std::vector<WiiReport> out;
  for (const WiiInputEvent& event : events) translator.translate(event, out);
  return out;
}

// The other fields keep their defaults, since the tests compare whole reports for equality.
WiiReport button(int code, bool pressed) {
  WiiReport report{WiiReport::Button, code};
  report.pressed = pressed;
  return report;
}

// The device is part of the lookup: BTN_A is 0 on the core and 15 on the classic controller,
// KEY_UP is 7 and 21. Keys are reported at once, without a synchronisation.
TEST(WiiEventTranslatorTest, KeysOfEachDeviceBecomeTheirCodes) {
  const struct {
    D device;
    std::uint16_t key;
    int code;
  } table[] = {{D::Core, BTN_A, 0},         {D::Core, BTN_B, 1},
               {D::Core, BTN_1, 2},         {D::Core, BTN_2, 3},
               {D::Core, KEY_PREVIOUS, 4},  {D::Core, BTN_MODE, 5},
               {D::Core, KEY_NEXT, 6},      {D::Core, KEY_UP, 7},
               {D::Core, KEY_DOWN, 8},      {D::Core, KEY_LEFT, 9},
               {D::Core, KEY_RIGHT, 10},    {D::Nunchuk, BTN_Z, 11},
               {D::Nunchuk, BTN_C, 12},     {D::Classic, BTN_X, 13},
               {D::Classic, BTN_Y, 14},     {D::Classic, BTN_A, 15},
               {D::Classic, BTN_B, 16},     {D::Classic, BTN_TL, 17},
               {D::Classic, BTN_TR, 18},    {D::Classic, BTN_TL2, 19},
               {D::Classic, BTN_TR2, 20},   {D::Classic, KEY_UP, 21},
               {D::Classic, KEY_DOWN, 22},  {D::Classic, KEY_LEFT, 23},
               {D::Classic, KEY_RIGHT, 24}, {D::Classic, KEY_PREVIOUS, 25},
               {D::Classic, BTN_MODE, 26},  {D::Classic, KEY_NEXT, 27}};
  for (const auto& row : table) {
    EXPECT_EQ(translate({key(row.device, row.key, 1), key(row.device, row.key, 0)}),
              (std::vector<WiiReport>{button(row.code, true), button(row.code, false)}))
        << row.code;
  }
  // Unknown keys, autorepeat and other event types say nothing.
  EXPECT_TRUE(translate({key(D::Core, KEY_A, 1),
                         key(D::Core, BTN_A, 2),
                         {D::Core, EV_MSC, 4, 1},
                         key(D::IR, BTN_A, 1)})
                  .empty());
}

// Accelerations map -500 to 500 onto 0 to 1, whatever the axis range callback says: 250 gives (250
// + 500) / 1000 = 0.75. An axis that has not reported yet counts as 0 and so reads 0.5, as the
// nunchuk's y does.
TEST(WiiEventTranslatorTest, AccelerationsBecomeZeroToOneWithHalfAtRest) {
  const auto reports =
      translate({abs(D::Accel, ABS_RX, 0), abs(D::Accel, ABS_RY, -500), abs(D::Accel, ABS_RZ, 500),
                 sync(D::Accel), abs(D::Nunchuk, ABS_RX, 250), sync(D::Nunchuk)});
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].kind, WiiReport::Acceleration);
  EXPECT_EQ(reports[0].code, 0);
  EXPECT_FLOAT_EQ(reports[0].x, 0.5f);
  EXPECT_FLOAT_EQ(reports[0].y, 0.0f);
  EXPECT_FLOAT_EQ(reports[0].z, 1.0f);
  EXPECT_EQ(reports[1].code, 1);  // the nunchuk's
  EXPECT_FLOAT_EQ(reports[1].x, 0.75f);
  EXPECT_FLOAT_EQ(reports[1].y, 0.5f);
}

// A second synchronisation with nothing new and a synchronisation of
// another kind report nothing; one changed axis reports all three, the
// others as they were.
TEST(WiiEventTranslatorTest, AnAccelerationIsReportedOnceAfterAnAxisChanged) {
  // The first synchronisation reports x = (100 + 500) / 1000 = 0.6. The repeated one and the
  // SYN_DROPPED add nothing, and the last reports z = 0.25 with x still at 0.6, so two reports
  // remain of four synchronisations.
  const auto reports = translate({abs(D::Accel, ABS_RX, 100),
                                  sync(D::Accel),
                                  sync(D::Accel),
                                  {D::Accel, EV_SYN, SYN_DROPPED, 0},
                                  abs(D::Accel, ABS_RZ, -250),
                                  sync(D::Accel)});
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_FLOAT_EQ(reports[0].x, 0.6f);
  EXPECT_FLOAT_EQ(reports[0].z, 0.5f);
  EXPECT_FLOAT_EQ(reports[1].x, 0.6f);
  EXPECT_FLOAT_EQ(reports[1].y, 0.5f);
  EXPECT_FLOAT_EQ(reports[1].z, 0.25f);
}

// The dots seen are averaged, then x becomes 1 - mean / 1023 and y mean / 767. Dots at (400, 300)
// and (600, 400) have the midpoint (500, 350). With no dot seen both are 100, far outside 0 to 1,
// so it can't be taken for a position. The last case proves that a dot in the fourth place counts
// and that 1022 is still a real coordinate.
TEST(WiiEventTranslatorTest, IRDotsBecomeTheirMidpointOrNoneSeen) {
  const struct {
    std::vector<std::pair<int, int>> dots;  // four dots; 1023 is none
    float x, y;
  } cases[] = {
      {{{1023, 1023}, {1023, 1023}, {1023, 1023}, {1023, 1023}}, 100.0f, 100.0f},
      {{{0, 0}, {1023, 1023}, {1023, 1023}, {1023, 1023}}, 1.0f, 0.0f},  // x mirrored
      {{{400, 300}, {600, 400}, {1023, 1023}, {1023, 1023}}, 1.0f - 500.0f / 1023, 350.0f / 767},
      {{{1023, 1023}, {1023, 1023}, {1023, 1023}, {1022, 767}}, 1.0f - 1022.0f / 1023, 1.0f},
  };
  for (const auto& c : cases) {
    std::vector<WiiInputEvent> events;
    for (int i = 0; i < 4; ++i) {
      // The X and Y codes of the dots alternate, so each dot lies two codes after the one before:
      // dot 3 uses ABS_HAT3X and ABS_HAT3Y.
      events.push_back(abs(D::IR, std::uint16_t(ABS_HAT0X + 2 * i), c.dots[i].first));
      events.push_back(abs(D::IR, std::uint16_t(ABS_HAT0Y + 2 * i), c.dots[i].second));
    }
    events.push_back(sync(D::IR));
    const auto reports = translate(events);
    // However many dots are seen, one synchronisation gives one report.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NEAR(reports[0].x, c.x, 1e-5);
    EXPECT_NEAR(reports[0].y, c.y, 1e-5);
  }
}

// A stick value becomes (value - min) / (max - min): the nunchuk's -50 in -100 to 100 is 50 / 200
// = 0.25, the classic's 15 in -30 to 30 is 45 / 60 = 0.75. The two classic sticks are tracked
// apart, so moving one does not report the other, and the last synchronisation, with nothing new,
// adds no fourth report.
TEST(WiiEventTranslatorTest, SticksScaleByTheirAxisRange) {
  const auto reports =
      translate({abs(D::Nunchuk, ABS_HAT0X, 100), abs(D::Nunchuk, ABS_HAT0Y, -50), sync(D::Nunchuk),
                 abs(D::Classic, ABS_HAT1X, -30), sync(D::Classic), abs(D::Classic, ABS_HAT2Y, 15),
                 sync(D::Classic), sync(D::Classic)});
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(reports[0].code, 0);
  EXPECT_FLOAT_EQ(reports[0].x, 1.0f);
  EXPECT_FLOAT_EQ(reports[0].y, 0.25f);
  EXPECT_EQ(reports[1].code, 1);  // classic left
  EXPECT_FLOAT_EQ(reports[1].x, 0.0f);
  EXPECT_EQ(reports[2].code, 2);  // classic right
  EXPECT_FLOAT_EQ(reports[2].y, 0.75f);
}

// --- A remote on the fake backend --------------------------------------------------------------

struct Recorder : WiiRemoteDelegate {
  // Every call becomes one text in the log, in order of arrival, so that tests can wait for an
  // entry and compare positions. Changing a wording here breaks the entries the tests spell out.
  void wiiRemoteConnected() override { log << "connected"; }
  void wiiRemoteDiscoveryError(const QString& text) override { log << "discovery: " + text; }
  void wiiRemoteConnectionError(const QString& text) override { log << "connection: " + text; }
  void wiiRemoteDisconnected() override { log << "disconnected"; }
  void batteryLevelChanged(float level) override { log << QStringLiteral("battery %1").arg(level); }
  void buttonChanged(int code, bool pressed, WiiRemote*) override {
    // A bool is written as 1 or 0: pressing code 0 logs "button 0 1", releasing it "button 0 0".
    log << QStringLiteral("button %1 %2").arg(code).arg(pressed);
  }
  // Of the three axes x alone is logged, which is enough to recognise a report.
  void accelerationChanged(int code, float x, float, float, WiiRemote*) override {
    log << QStringLiteral("acc %1 %2").arg(code).arg(x);
  }
  QStringList log;
};

class WiiRemoteFake : public ::testing::Test {
 protected:
  // The search time is shared by all remotes in the process, so the destructor has to put the 30
  // seconds back for the tests that follow. The short time keeps a search that finds nothing from
  // holding up the test.
  WiiRemoteFake() { WiiRemote::setSearchSeconds(0.3); }
  ~WiiRemoteFake() override { WiiRemote::setSearchSeconds(30.0); }
  // Keeps the main thread's work going until the log has the entry, for five seconds at most. The
  // entry must match in full, and one logged before the call counts too.
  bool waitFor(const QString& entry) {
    return MainThread::processUntil([&] { return recorder.log.contains(entry); }, 5.0);
  }
  std::shared_ptr<FakeWiiRemoteBackend> backend = std::make_shared<FakeWiiRemoteBackend>();
  // Lives in the fixture and so outlasts the remotes made in a test body, which are given its
  // address.
  Recorder recorder;
};

TEST_F(WiiRemoteFake, ConnectsReadsInOrderAndReportsTheDeviceGone) {
  backend->addRemote("r1", {.address = QStringLiteral("00:19:1D:AA:BB:CC")});
  WiiRemote remote(backend);
  remote.setDelegate(&recorder);
  remote.startSearching();
  ASSERT_TRUE(waitFor("connected"));
  EXPECT_EQ(remote.address(), QStringLiteral("00:19:1D:AA:BB:CC"));
  // Comes before the feed, which carries accelerometer events as well as keys.
  remote.setMotionSensorEnabled(true);
  backend->feed("r1", {key(D::Core, BTN_A, 1), abs(D::Accel, ABS_RX, 100), sync(D::Accel),
                       key(D::Core, BTN_A, 0)});
  // The release is the last event fed, so once it is logged the press and the acceleration before
  // it must be there too.
  ASSERT_TRUE(waitFor("button 0 0"));
  const int pressed = int(recorder.log.indexOf("button 0 1"));
  EXPECT_GE(pressed, 0);
  // The acceleration has to be the very next entry after the press: reports of different devices
  // keep the order in which they were fed.
  EXPECT_EQ(recorder.log.indexOf("acc 0 0.6"), pressed + 1);
  EXPECT_TRUE(recorder.log.contains("battery 0.8"));
  remote.setLEDEnabled(true, false, true, false);
  EXPECT_EQ(backend->remote("r1").leds, (std::array<bool, 4>{true, false, true, false}));
  backend->setExtension("r1", 1);
  // The recorder logs nothing for an extension, so the remote itself is asked until it shows the
  // new one.
  ASSERT_TRUE(MainThread::processUntil([&] { return remote.expansionPortType() == 1; }, 5.0));
  backend->unplug("r1");
  ASSERT_TRUE(waitFor("disconnected"));
}

TEST_F(WiiRemoteFake, TwoRemotesTakeTwoDevicesAndNoneLeftIsADiscoveryError) {
  backend->addRemote("r1", {.address = QStringLiteral("a")});
  WiiRemote first(backend), second(backend);
  first.setDelegate(&recorder);
  first.startSearching();
  ASSERT_TRUE(waitFor("connected"));
  Recorder other;
  second.setDelegate(&other);
  second.startSearching();
  ASSERT_TRUE(MainThread::processUntil([&] { return !other.log.isEmpty(); }, 5.0));
  // Comparing the whole log also shows that there was no connection and no second error. The
  // device does exist, but a remote that another object holds does not count as found.
  EXPECT_EQ(other.log, QStringList{"discovery: " + WiiRemote::kNoRemoteFound});
  // Once the first lets go, the remote is free again.
  first.disconnect();
  second.startSearching();
  // The log already has the error from the first search, so waiting for it to be non-empty would
  // return at once; the new entry has to be looked for.
  ASSERT_TRUE(MainThread::processUntil([&] { return other.log.contains("connected"); }, 5.0));
}

TEST_F(WiiRemoteFake, ARemoteThatCannotOpenGivesAConnectionErrorAndNoCallAfterDisconnect) {
  FakeWiiRemoteBackend::Remote locked;
  // Makes opening fail with this text, which must reach the delegate unchanged behind "connection:
  // ".
  locked.openError = QStringLiteral("Cannot open /dev/input/event9: Permission denied");
  backend->addRemote("r1", locked);
  WiiRemote remote(backend);
  remote.setDelegate(&recorder);
  remote.startSearching();
  ASSERT_TRUE(waitFor("connection: Cannot open /dev/input/event9: Permission denied"));

  backend->addRemote("r2", {.address = QStringLiteral("b")});
  WiiRemote quiet(backend);
  Recorder never;
  quiet.setDelegate(&never);
  quiet.startSearching();
  quiet.disconnect();  // whatever it posted is not delivered
  // The condition never holds, so the main thread runs for the full 0.2 seconds and a call still
  // waiting would arrive. The result is false by design and is not checked.
  MainThread::processUntil([] { return false; }, 0.2);
  EXPECT_TRUE(never.log.isEmpty());
}

// --- The kernel backend ------------------------------------------------------------------------

TEST(LinuxWiiRemoteBackendTest, WithoutRemotesASearchEndsInTheDiscoveryError) {
  WiiRemote::setSearchSeconds(0.2);
  auto backend = std::make_shared<LinuxWiiRemoteBackend>();
  // With a real remote present the search would find it and the expected error would not come.
  if (!backend->listRemotes().empty()) GTEST_SKIP() << "a Wii remote is connected here";
  WiiRemote remote(backend);
  Recorder recorder;
  remote.setDelegate(&recorder);
  remote.startSearching();
  ASSERT_TRUE(MainThread::processUntil([&] { return !recorder.log.isEmpty(); }, 5.0));
  ASSERT_EQ(recorder.log.size(), 1);
  // Just the start is compared, which leaves room for a reason after the fixed text.
  EXPECT_TRUE(recorder.log.first().startsWith("discovery: " + WiiRemote::kNoRemoteFound));
  WiiRemote::setSearchSeconds(30.0);
}

// A sysfs tree of one remote whose keys device node cannot be opened.
TEST(LinuxWiiRemoteBackendTest, AnUnreadableDeviceNodeIsNamedInTheConnectionError) {
  const QString root = TestEnvironment::rootDir() + QStringLiteral("/fake-sys");
  const QString hid = root + QStringLiteral("/bus/hid/drivers/wiimote/0005:057E:0306.0001");
  const QString input = hid + QStringLiteral("/input/input7");
  // Makes the parent folders too, the device's own among them, which the files written below need.
  // The folder event42 gives the device node its name.
  ASSERT_TRUE(QDir().mkpath(input + QStringLiteral("/event42")));
  ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("/dev/input")));
  // A failed assertion leaves this lambda only, not the test around it.
  const auto write = [](const QString& path, const QByteArray& text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
  };
  write(hid + QStringLiteral("/uevent"), "DRIVER=wiimote\nHID_UNIQ=00:19:1d:11:22:33\n");
  write(hid + QStringLiteral("/extension"), "none\n");
  write(input + QStringLiteral("/name"), "Nintendo Wii Remote\n");
  // /dev/input/event42 does not exist.
  LinuxWiiRemoteBackend backend(root, root + QStringLiteral("/dev"));
  // Listing needs just the sysfs files, so the remote is found although its node is absent;
  // opening it is what fails.
  const auto remotes = backend.listRemotes();
  ASSERT_EQ(remotes.size(), 1u);
  QString error;
  EXPECT_EQ(backend.open(remotes.front(), &error), nullptr);
  // The node is looked for under the device folder handed to the constructor, not under the
  // system's own /dev.
  EXPECT_TRUE(error.contains(root + QStringLiteral("/dev/input/event42"))) << error.toStdString();
  // Without the driver's folder the reason says so.
  LinuxWiiRemoteBackend noDriver(root + QStringLiteral("/none"));
  EXPECT_TRUE(noDriver.whyNoRemote().contains(QStringLiteral("hid-wiimote")));
}

}  // namespace
