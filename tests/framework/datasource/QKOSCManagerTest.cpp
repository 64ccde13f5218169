/*
 * Exercises QKOSCManager through its own calls: naming dedicated sources, saving and restoring
 * ports and dedicated sources, announcing port changes, and capping the new addresses a port may
 * bring in. The tests share a fixture that clears the UserDefaults first, because ports and the
 * address limit pass through that store from one manager to the next. Messages go either straight
 * to the manager or as serialised packets through an input port, and the resulting nodes are read
 * back from the DataSourceController tree. The tests that send messages set app.osc and then call
 * awakeFromNib before the first one goes in.
 */
#include "framework/datasource/DSFloatInfrequent.h"
#include "framework/datasource/DataSourceController.h"
#include "framework/datasource/DataSourceHolder.h"
#include "framework/datasource/InputNotifications.h"
#include "framework/datasource/QKOSCManager.h"
#include "framework/datasource/QKOSCOutPort.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/framework/datasource/InputTestSupport.h"
#include "tests/platform/osc/OSCTestSupport.h"
#include "tests/support/LogCapture.h"

#include <lo/lo.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <vector>

namespace {

class QKOSCManagerTest : public ::testing::Test {
 protected:
  // The members are already built when this body runs, but each test creates its manager later, so
  // the manager only sees cleared defaults. Without the reset, values stored by one test would
  // reach the next through the shared object.
  QKOSCManagerTest() : dsc(DataSourceController::TickThread::Manual) {
    UserDefaults::standard().resetForTesting();
    app.dsc = &dsc;
    dsc.setAppController(&app);
  }
  // Keeps the manager's own order, so comparing the result with a list checks the order of the
  // ports as well as their numbers.
  QList<int> inPortNumbers(QKOSCManager& manager) {
    QList<int> numbers;
    for (const auto& port : manager.inPorts()) numbers << port->port();
    return numbers;
  }

  // Declared before dsc, so the app is destroyed after the controller that was given a pointer to
  // it.
  FakeInputApp app;
  DataSourceController dsc;
  // Both counters run from the fixture's construction and are not reset between steps, so the
  // tests compare running totals.
  NotificationCounter portsChanged{InputNotifications::OSCOutPortsChanged};
  NotificationCounter deletion{InputNotifications::OSCOutPortDeletion};
};

TEST_F(QKOSCManagerTest, UniqueDedicatedNamesStartAtTwo) {
  QKOSCManager manager(&app);
  EXPECT_EQ(manager.getUniqueDedicatedName(), QStringLiteral("Ded. OSC 2"));
  dsc.setDataSource(DataSourceHolder::createWithName(QStringLiteral("Dedicated OSC")),
                    {QStringLiteral("Dedicated OSC")});
  // Takes the first free name under the "Dedicated OSC" holder, which moves the next suggestion
  // from 2 to 3.
  dsc.setDataSource(DSFloatInfrequent::createWithName(QStringLiteral("Ded. OSC 2")),
                    {QStringLiteral("Dedicated OSC"), QStringLiteral("Ded. OSC 2")});
  EXPECT_EQ(manager.getUniqueDedicatedName(), QStringLiteral("Ded. OSC 3"));
}

TEST_F(QKOSCManagerTest, PortsRoundTripThroughTheDefaults) {
  const int first = UdpSocket::freePort(), second = UdpSocket::freePort();
  {
    // The inner scope ends this manager before the restored one asks for the same port numbers, so
    // the two do not hold them at the same time.
    QKOSCManager manager(&app);
    manager.createNewInputForPort(first);
    manager.createNewInputForPort(second);
    manager.createNewOutputToAddress(QStringLiteral("10.0.0.9"), 7000, QStringLiteral("Lights"));
    manager.savePortsToDefaults();
    EXPECT_EQ(inPortNumbers(manager), (QList<int>{first, second}));
  }
  UserDefaults& defaults = UserDefaults::standard();
  // Saving writes the input ports under two keys: a snapshot per port, and the plain numbers.
  EXPECT_EQ(defaults.arrayValue(QStringLiteral("OSCInPortSnapshotArray")).size(), 2);
  EXPECT_EQ(defaults.arrayValue(QStringLiteral("OSCInPortArray")), (QVariantList{first, second}));

  // The snapshot list wins over the older list of numbers.
  defaults.setValue(QStringLiteral("OSCInPortArray"), QVariantList{UdpSocket::freePort()});
  // The number list now has one entry, so restoring from it would give one port instead of {first,
  // second}.
  QKOSCManager restored(&app);
  restored.loadPortsFromDefaults();
  EXPECT_EQ(inPortNumbers(restored), (QList<int>{first, second}));
  EXPECT_EQ(restored.inPorts()[1]->portLabel(), QStringLiteral("ZAPH 2"));
  const auto lights = restored.findOutputWithLabel(QStringLiteral("Lights"));
  ASSERT_TRUE(lights);
  // The lookup does not return the concrete type, so the cast checks that a QKOSCOutPort was
  // rebuilt.
  EXPECT_TRUE(std::dynamic_pointer_cast<QKOSCOutPort>(lights));
  EXPECT_EQ(lights->addressString(), QStringLiteral("10.0.0.9"));
  EXPECT_EQ(lights->port(), 7000);
}

TEST_F(QKOSCManagerTest, OlderDefaultsHoldOnlyPortNumbersAndBadEntriesAreSkipped) {
  const int a = UdpSocket::freePort(), b = UdpSocket::freePort();
  // Two entries are unusable: a string that is no number, and 70000, which is above 65535, the
  // largest UDP port. The valid port after them must still load, so a bad entry does not end the
  // loop.
  UserDefaults::standard().setValue(QStringLiteral("OSCInPortArray"),
                                    QVariantList{a, QStringLiteral("nonsense"), 70000, b});
  QKOSCManager manager(&app);
  manager.loadPortsFromDefaults();
  EXPECT_EQ(inPortNumbers(manager), (QList<int>{a, b}));
  EXPECT_TRUE(manager.inPorts()[0]->isOpen());
  EXPECT_EQ(manager.outPorts().size(), 0u);  // no stored outputs: left alone
}

TEST_F(QKOSCManagerTest, PortChangesAreAnnounced) {
  QKOSCManager manager(&app);
  auto input = manager.createNewInputForPort(UdpSocket::freePort());
  auto output = manager.createNewOutput();
  // Creating an input and an output posts one notification in total, whereas removing the input
  // below posts one of its own.
  EXPECT_EQ(portsChanged.count(), 1);
  manager.removeInput(input);
  EXPECT_EQ(portsChanged.count(), 2);
  output->setPortLabel(QStringLiteral("Renamed"));
  EXPECT_EQ(portsChanged.count(), 3);
  EXPECT_EQ(output->description(), QStringLiteral("<QKOSCOutPort Renamed, 127.0.0.1:9000>"));
  manager.removeOutput(output);
  EXPECT_EQ(portsChanged.count(), 4);
  ASSERT_EQ(deletion.count(), 1);
  // The notification carries the port's raw address. The local shared pointer still owns the port
  // after removeOutput, so the comparison and the call below act on a live object.
  EXPECT_EQ(deletion.notes().front().object, output.get());
  output->prepareToBeDeleted();  // announced once
  EXPECT_EQ(deletion.count(), 1);

  // Holds only the address, for a comparison after the port is gone; it is not dereferenced.
  void* forgotten = nullptr;
  {
    QKOSCOutPort port(QStringLiteral("127.0.0.1"), 9001, QStringLiteral("forgotten"));
    forgotten = &port;
  }
  ASSERT_EQ(deletion.count(), 2);  // a port nobody deleted announces its end when it goes
  EXPECT_EQ(deletion.notes().back().object, forgotten);
}

TEST_F(QKOSCManagerTest, DedicatedSourcesRoundTripThroughTheDefaults) {
  QKOSCManager manager(&app);
  app.osc = &manager;
  dsc.awakeFromNib();
  OSCMessage message(QStringLiteral("/xy/1"));
  message.addFloat(0.5f);
  manager.receivedOSCMessage(message);
  manager.setDedicatedSourcesDict({{QStringLiteral("/xy/1"), QStringLiteral("Ded. OSC 2")}});
  manager.saveDedicatedToDefaults();
  // No message arrives after this point, so the 0.5 read below has to be the value received under
  // /xy/1 before the move.
  manager.loadDedicatedFromDefaults();
  const auto dedicated =
      dsc.dataSourceForKeyArray({QStringLiteral("Dedicated OSC"), QStringLiteral("Ded. OSC 2")});
  ASSERT_TRUE(dedicated);
  EXPECT_FLOAT_EQ(dedicated->value(), 0.5f);  // the same node, moved
  EXPECT_FALSE(dsc.dataSourceForKeyArray({QStringLiteral("OSC"), QStringLiteral("/xy/1")}));
}

// A float message as a peer sends it, handed to the port as if it had
// arrived on its socket.
bool arrives(OSCInPort& port, const char* address, float value) {
  lo_message message = lo_message_new();
  lo_message_add_float(message, value);
  std::size_t size = 0;
  // With a null destination liblo allocates the buffer itself, which is why it is released with
  // free, separately from the message. The result of dispatchPacket says the packet was handled,
  // not that a node was made: it is also true for messages dropped at the limit.
  void* packet = lo_message_serialise(message, address, nullptr, &size);
  const bool handled = port.dispatchPacket(packet, size);
  std::free(packet);
  lo_message_free(message);
  return handled;
}

TEST_F(QKOSCManagerTest, AnInputPortBringsInNewAddressesUpToItsLimitAndKnownOnesStillArrive) {
  LogCapture log;
  // Stored before the manager is built, so the manager starts with 3.
  UserDefaults::standard().setValue(QStringLiteral("OSCInPortNewAddressLimit"), 3);
  QKOSCManager manager(&app);
  app.osc = &manager;
  dsc.awakeFromNib();
  EXPECT_EQ(manager.newAddressLimit(), 3);
  const auto first = manager.createNewInputForPort(UdpSocket::freePort());
  const auto second = manager.createNewInputForPort(UdpSocket::freePort());
  ASSERT_TRUE(first && first->isOpen() && second && second->isOpen());
  const auto node = [&](const char* address) {
    return dsc.dataSourceForKeyArray({QStringLiteral("OSC"), QString::fromLatin1(address)});
  };

  // The first three addresses use up the allowance and the other three are dropped, yet
  // dispatching succeeds for all six.
  for (const char* address : {"/a", "/b", "/c", "/d", "/e", "/f"})
    ASSERT_TRUE(arrives(*first, address, 0.25f));
  EXPECT_TRUE(node("/a") && node("/b") && node("/c"));
  EXPECT_FALSE(node("/d") || node("/e") || node("/f")) << "past the limit";
  EXPECT_EQ(first->newAddressCount(), 3);
  // Three messages were dropped but one line is expected, and it names /d, the first of them.
  const QStringList refusals = log.lines().filter(QStringLiteral("new addresses"));
  ASSERT_EQ(refusals.size(), 1) << "rate-limited: " << log.lines().join('\n').toStdString();
  EXPECT_EQ(refusals.front(),
            QStringLiteral("\t\terr: OSC input port %1 has brought in 3 new addresses, as many as "
                           "one port may (OSC preferences): dropped a message to the new address "
                           "/d")
                .arg(first->port()));

  ASSERT_TRUE(arrives(*first, "/a", 0.75f));  // known addresses keep working
  EXPECT_FLOAT_EQ(node("/a")->value(), 0.75f);
  // The first port brought in /b, so the second only updates it and its count stays 0: what is
  // charged is creating a node, not receiving a message.
  ASSERT_TRUE(arrives(*second, "/b", 0.5f));  // known to the tree, from any port
  EXPECT_FLOAT_EQ(node("/b")->value(), 0.5f);
  EXPECT_EQ(second->newAddressCount(), 0);
  ASSERT_TRUE(arrives(*second, "/d", 0.5f));  // each port has its own allowance
  EXPECT_TRUE(node("/d"));

  // The count of an open port is kept when the limit changes. The first port stands at 3 of 4, so
  // /e fits and /f is dropped again.
  manager.setNewAddressLimit(4);  // raised in the preferences
  EXPECT_EQ(UserDefaults::standard().value(QStringLiteral("OSCInPortNewAddressLimit")),
            QVariant::fromValue<qint64>(4));
  ASSERT_TRUE(arrives(*first, "/e", 0.5f));
  ASSERT_TRUE(arrives(*first, "/f", 0.5f));
  EXPECT_TRUE(node("/e"));
  EXPECT_FALSE(node("/f"));

  // A message handed over by the program itself is not bound by a port.
  OSCMessage own(QStringLiteral("/own"));
  own.addFloat(0.5f);
  manager.receivedOSCMessage(own);
  EXPECT_TRUE(node("/own"));
}

TEST_F(QKOSCManagerTest, TheNewAddressLimitHasAGenerousDefaultAndStaysInItsRange) {
  struct Case {
    const char* name;
    QVariant stored;
    int limit;
  };
  // An invalid QVariant means the key is left unset. Numbers outside the range are moved to its
  // nearest end, -5 to 0 and 1e12 to 1000000, while values that are no usable number, NaN
  // included, give the default of 10000.
  for (const Case& c : std::vector<Case>{
           {"nothing stored", QVariant(), 10000},
           {"stored", 250, 250},
           {"negative", -5, 0},
           {"beyond the largest", 1e12, 1000000},
           {"not a number", QStringLiteral("many"), 10000},
           {"NaN", std::numeric_limits<double>::quiet_NaN(), 10000},
       }) {
    SCOPED_TRACE(c.name);
    UserDefaults::standard().resetForTesting();
    if (c.stored.isValid())
      UserDefaults::standard().setValue(QStringLiteral("OSCInPortNewAddressLimit"), c.stored);
    QKOSCManager manager(&app);
    EXPECT_EQ(manager.newAddressLimit(), c.limit);
  }
}

}  // namespace
