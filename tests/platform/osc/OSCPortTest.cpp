/*
 * Exercises OSC values and ports over loopback: conversions between argument types, messages and
 * bundles on the wire, ports that fail to open, labels, snapshots and host name lookup. Messages
 * leave through an OSCOutPort and come back through an input port whose thread hands them to
 * RecordingOSCManager, or they land on a plain UDP socket where the raw bytes can be read. Because
 * arrival is asynchronous, the tests wait for a message count before they look at what was
 * received.
 */
#include "platform/foundation/Alert.h"
#include "platform/foundation/MainThread.h"
#include "platform/osc/OSCManager.h"
#include "platform/osc/OSCValue.h"
#include "tests/platform/osc/OSCTestSupport.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <vector>

namespace {

// Collects what the input ports hand over.
class RecordingOSCManager : public OSCManager {
 public:
  // Inputs go first, while the mutex and the list that their callbacks use still exist.
  ~RecordingOSCManager() override { deleteAllInputs(); }
  // Runs on an input's thread, so the list is shared with the test thread under the mutex.
  void receivedOSCMessage(const OSCMessage& message) override {
    std::lock_guard<std::mutex> lock(mutex_);
    received_.push_back(message);
  }
  QString inPortLabelBase() const override { return QStringLiteral("Test"); }
  // Returns a copy made under the lock, so the caller can index it while further messages arrive.
  std::vector<OSCMessage> received() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
  }
  // Lets the waits poll without copying the messages each time.
  std::size_t count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_.size();
  }

 private:
  std::mutex mutex_;
  std::vector<OSCMessage> received_;
};

}  // namespace

TEST(OSCValue, NumericReadingsConvertAndClampSafely) {
  struct Case {
    const char* what;
    OSCValue value;
    int asInt;
    float asFloat;
    bool asBool;
  };
  // The readings are independent of each other: -0.3 truncates to the integer 0 but is still true,
  // as it is not zero. 1e300 clamps to the largest int, NaN reads as 0 yet true, and the text "12"
  // is not parsed as a number.
  const std::vector<Case> cases = {
      {"int", OSCValue::fromInt(5), 5, 5.0f, true},
      {"float", OSCValue::fromFloat(-0.3f), 0, -0.3f, true},
      {"true", OSCValue::fromBool(true), 1, 1.0f, true},
      {"false", OSCValue::fromBool(false), 0, 0.0f, false},
      {"huge double", OSCValue::fromDouble(1e300), 2147483647, static_cast<float>(1e300), true},
      {"NaN float", OSCValue::fromFloat(std::numeric_limits<float>::quiet_NaN()), 0,
       std::numeric_limits<float>::quiet_NaN(), true},
      {"string", OSCValue::fromString(QStringLiteral("12")), 0, 0.0f, false},
      {"nil", OSCValue(), 0, 0.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.value.intValue(), c.asInt);
    // NaN differs from itself, so this test picks out the NaN case; EXPECT_FLOAT_EQ would fail
    // there even on the right answer.
    if (c.asFloat == c.asFloat)
      EXPECT_FLOAT_EQ(c.value.floatValue(), c.asFloat);
    else
      EXPECT_NE(c.value.floatValue(), c.value.floatValue());
    EXPECT_EQ(c.value.boolValue(), c.asBool);
  }
}

TEST(OSCPorts, EveryArgumentTypeSurvivesTheWire) {
  RecordingOSCManager manager;
  auto in = manager.createNewInputForPort(UdpSocket::freePort());
  ASSERT_TRUE(in && in->isOpen()) << (in ? in->lastError().toStdString() : "no port");
  OSCOutPort out(QStringLiteral("127.0.0.1"), in->port(), QStringLiteral("loop"));

  OSCMessage sent(QStringLiteral("/all/types"));
  // The values are chosen to show damage: a blob with a leading null, text beyond ASCII, an
  // integer too wide for 32 bits and a time tag whose halves differ. Booleans, nil and infinity
  // travel as a type tag without argument bytes.
  for (const OSCValue& v :
       {OSCValue::fromInt(-7), OSCValue::fromFloat(0.25f), OSCValue::fromBool(true),
        OSCValue::fromBool(false), OSCValue::fromString(QStringLiteral("héllo")),
        OSCValue::fromSymbol(QStringLiteral("sym")), OSCValue::fromBlob(QByteArray("\0\1\2", 3)),
        OSCValue::fromInt64(1LL << 40), OSCValue::fromDouble(2.5), OSCValue::fromChar('x'),
        OSCValue::fromFourBytes(OSCValue::MIDI, 0x00904064u),
        OSCValue::fromTimeTag(0x0000000100000002ull), OSCValue::fromType(OSCValue::Nil),
        OSCValue::fromType(OSCValue::Infinity)})
    sent.addValue(v);
  ASSERT_TRUE(out.sendThisMessage(sent));
  ASSERT_TRUE(waitFor([&] { return manager.count() == 1; }));
  EXPECT_EQ(manager.received().front(), sent);
}

// Looks at the raw datagram on a plain socket first, then sends the same bundle to a real input
// and compares the messages it unpacks.
TEST(OSCPorts, BundleGoesOutAsOnePacketInOrder) {
  UdpSocket listener;
  const int port = listener.bind();
  ASSERT_GT(port, 0);
  OSCOutPort out(QStringLiteral("127.0.0.1"), port, QStringLiteral("raw"));
  auto bundle = OSCBundle::create();
  std::vector<std::shared_ptr<OSCMessage>> rows;
  for (int i = 1; i <= 3; ++i) {
    rows.push_back(OSCMessage::createWithAddress(QStringLiteral("/ZAPH/%1").arg(i)));
    rows.back()->addFloat(i / 10.0f);
  }
  bundle->addElementArray(rows);
  ASSERT_TRUE(out.sendThisBundle(*bundle));
  const QByteArray packet = listener.receive();
  ASSERT_TRUE(packet.startsWith(QByteArray("#bundle\0", 8)));
  // The order is read from the byte offsets of the addresses; the first must lie beyond 0 because
  // the bundle header comes before it.
  const int first = packet.indexOf("/ZAPH/1"), second = packet.indexOf("/ZAPH/2"),
            third = packet.indexOf("/ZAPH/3");
  EXPECT_TRUE(first > 0 && first < second && second < third);
  EXPECT_TRUE(listener.receive(50).isEmpty());  // nothing more: one packet

  RecordingOSCManager manager;
  auto in = manager.createNewInputForPort(UdpSocket::freePort());
  ASSERT_TRUE(in && in->isOpen());
  // The same output is pointed at the new input, so both halves of the test send through one port
  // object.
  out.setPort(in->port());
  ASSERT_TRUE(out.sendThisBundle(*bundle));
  ASSERT_TRUE(waitFor([&] { return manager.count() == 3; }));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(manager.received()[i], *rows[i]);
}

TEST(OSCPorts, PortsThatCannotOpenAreClearErrorsAndOthersKeepWorking) {
  Alert::clearRecorded();
  RecordingOSCManager manager;
  // The values lie on both sides of the valid range: 65536 is one more than the largest port
  // number.
  for (int bad : {0, -1, 65536, 70000}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(manager.createNewInputForPort(bad));
    EXPECT_FALSE(manager.createNewInputFromSnapshot({{QStringLiteral("port"), bad}}));
  }
  // A port stored as text is refused even though its digits would make a valid number.
  EXPECT_FALSE(
      manager.createNewInputFromSnapshot({{QStringLiteral("port"), QStringLiteral("8000")}}));
  // Numbers that no int can hold, NaN and a fraction are refused rather than clamped or rounded to
  // some port.
  for (double bad : {1e300, -1e300, std::nan(""), 8000.5}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(manager.createNewInputFromSnapshot({{QStringLiteral("port"), bad}}));
  }
  // None of the refused attempts may leave an input behind in the manager.
  EXPECT_EQ(manager.inPorts().size(), 0u);

  UdpSocket otherProgram;
  // This socket keeps the number occupied to the end of the test, so the input created next cannot
  // bind to it.
  const int taken = otherProgram.bind();
  auto blocked = manager.createNewInputForPort(taken);
  ASSERT_TRUE(blocked);  // kept, so the user's setting survives
  EXPECT_FALSE(blocked->isOpen());
  EXPECT_TRUE(blocked->lastError().contains(QString::number(taken)))
      << blocked->lastError().toStdString();
  // The alert shows up only once the main thread has processed its pending work, so the test has
  // to run that loop instead of merely sleeping.
  ASSERT_TRUE(MainThread::processUntil([] { return !Alert::recorded().empty(); }, 2.0));
  EXPECT_TRUE(Alert::recorded().back().message.contains(QString::number(taken)));
  EXPECT_FALSE(manager.createNewInputForPort(taken));  // one input per number

  auto working = manager.createNewInputForPort(UdpSocket::freePort());
  ASSERT_TRUE(working && working->isOpen());
  // Sends to the second input while the blocked one is still in the list, to show that one failure
  // does not hold up the others.
  OSCOutPort out(QStringLiteral("127.0.0.1"), working->port(), QStringLiteral("x"));
  OSCMessage m(QStringLiteral("/still/here"));
  m.addInt(1);
  out.sendThisMessage(m);
  EXPECT_TRUE(waitFor([&] { return manager.count() == 1; }));

  const int freed = UdpSocket::freePort();
  EXPECT_TRUE(blocked->setPort(freed));  // moved to a free number, it opens
  EXPECT_EQ(blocked->createSnapshot().value(QStringLiteral("port")).toInt(), freed);
}

TEST(OSCPorts, InputAsksForALargerReceiveBufferAndLogsWhatItGot) {
  // Must exist before the input is created, as the line looked for is logged when the port opens.
  LogCapture log;
  RecordingOSCManager manager;
  auto in = manager.createNewInputForPort(UdpSocket::freePort());
  ASSERT_TRUE(in && in->isOpen());
  UdpSocket plain;
  // A socket with untouched options gives the system's default size, so the comparison needs no
  // fixed number.
  EXPECT_GT(in->receiveBufferBytes(), plain.receiveBufferBytes());
  EXPECT_TRUE(log.contains(QStringLiteral("OSC input port %1: a receive buffer of %2 KB")
                               .arg(in->port())
                               .arg(in->receiveBufferBytes() / 1024)));
  in->close();
  EXPECT_EQ(in->receiveBufferBytes(), 0);
}

TEST(OSCPorts, LabelsDefaultsAndLookups) {
  RecordingOSCManager manager;
  auto a = manager.createNewInputForPort(UdpSocket::freePort());
  auto b = manager.createNewInputForPort(UdpSocket::freePort());
  ASSERT_TRUE(a && b);
  // The first input takes the label base alone and the second adds its number, whereas outputs are
  // numbered from 1 on.
  EXPECT_EQ(a->portLabel(), QStringLiteral("Test"));
  EXPECT_EQ(b->portLabel(), QStringLiteral("Test 2"));
  EXPECT_EQ(manager.findInputWithPort(b->port()), b);
  manager.removeInput(a);
  EXPECT_TRUE(a->deleted());
  EXPECT_FALSE(a->isOpen());
  EXPECT_EQ(manager.inPorts(), (std::vector<std::shared_ptr<OSCInPort>>{b}));

  auto o1 = manager.createNewOutput();
  auto o2 = manager.createNewOutput();
  EXPECT_EQ(o1->portLabel(), QStringLiteral("Output 1"));
  EXPECT_EQ(o2->portLabel(), QStringLiteral("Output 2"));
  EXPECT_EQ(manager.findOutputWithLabel(QStringLiteral("Output 2")), o2);
  EXPECT_FALSE(manager.findOutputWithLabel(QStringLiteral("nope")));

  // The port comes in as a 64-bit integer and goes out as an int, and the unknown "junk" key is
  // not carried into the new snapshot.
  auto copy = manager.createNewOutputFromSnapshot(
      {{QStringLiteral("addressString"), QStringLiteral("10.0.0.5")},
       {QStringLiteral("port"), 7000LL},
       {QStringLiteral("portLabel"), QStringLiteral("Lights")},
       {QStringLiteral("junk"), 1}});
  EXPECT_EQ(copy->createSnapshot(),
            (QVariantMap{{QStringLiteral("addressString"), QStringLiteral("10.0.0.5")},
                         {QStringLiteral("port"), 7000},
                         {QStringLiteral("portLabel"), QStringLiteral("Lights")}}));
  // Text in place of the number leaves the old port as it was. A number out of range, as in the
  // next load, does replace it, but with an invalid port on which sending fails.
  copy->loadSnapshot({{QStringLiteral("port"), QStringLiteral("not a number")}});
  EXPECT_EQ(copy->port(), 7000);
  copy->loadSnapshot({{QStringLiteral("port"), 1e300}});
  EXPECT_FALSE(OSCInPort::isValidPortNumber(copy->port()));
  EXPECT_FALSE(copy->sendThisMessage(OSCMessage(QStringLiteral("/x"))));
  manager.removeOutput(copy);
  // The test's own shared pointer keeps the removed output alive, so its deleted flag can still be
  // read.
  EXPECT_TRUE(copy->deleted());
  EXPECT_FALSE(copy->sendThisMessage(OSCMessage(QStringLiteral("/x"))));
}

TEST(OSCPorts, HostNamesAreLookedUpAwayFromTheSender) {
  RecordingOSCManager manager;
  auto in = manager.createNewInputForPort(UdpSocket::freePort());
  ASSERT_TRUE(in && in->isOpen());
  OSCOutPort byName(QStringLiteral("localhost"), in->port(), QStringLiteral("named"));
  // The lookup runs in the background; sending before it is done would have no destination, so the
  // test waits for the address first.
  ASSERT_TRUE(waitFor([&] { return byName.destinationResolved(); }));
  OSCMessage m(QStringLiteral("/named"));
  m.addFloat(0.5f);
  EXPECT_TRUE(byName.sendThisMessage(m));
  EXPECT_TRUE(waitFor([&] { return manager.count() == 1; }));

  // The .invalid domain is reserved and never resolves. The failure arrives later through
  // lastError, and the longer wait leaves room for a slow resolver.
  OSCOutPort nowhere(QStringLiteral("no-such-host.invalid"), 9000, QStringLiteral("bad"));
  ASSERT_TRUE(waitFor([&] { return !nowhere.lastError().isEmpty(); }, 10.0));
  EXPECT_FALSE(nowhere.sendThisMessage(m));
  // An empty host needs no lookup, so its error is there without waiting.
  OSCOutPort empty(QString(), 9000, QStringLiteral("empty"));
  EXPECT_FALSE(empty.sendThisMessage(m));
  EXPECT_FALSE(empty.lastError().isEmpty());
}
