// The OSC preference pane over a real OSC manager (liblo ports on loopback)
// and a real data-source tree.
#include "app/prefs/DedicatedSourcesSection.h"
#include "app/prefs/OSCPrefsController.h"
#include "framework/datasource/DataSourceController.h"
#include "framework/datasource/InputNotifications.h"
#include "framework/datasource/QKOSCManager.h"
#include "framework/toolkit/ActiveDeleteTableView.h"
#include "framework/toolkit/QKNSTableView.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/framework/datasource/InputTestSupport.h"
#include "tests/platform/osc/OSCTestSupport.h"

#include <QSpinBox>

#include <lo/lo.h>

#include <gtest/gtest.h>

namespace {

// Works the pane's tables and checks the manager, the defaults and the tree behind them. start()
// has to run before the table helpers, and stop() followed by start() imitates a restart in which
// the defaults alone carry the state over. Input port edits show in their table at once, while
// added or deleted output ports show after events have run, so those tests settle first. Messages
// cross a real loopback socket, so their effects are waited for as well.
const QString kInPortsKey = QStringLiteral("OSCInPortSnapshotArray");
const QString kOutPortsKey = QStringLiteral("OSCOutPortArray");

// One float message from an outside program, through liblo.
void sendFloat(int port, const char* address, float value) {
  lo_address to = lo_address_new("127.0.0.1", QByteArray::number(port).constData());
  // A fatal assertion leaves just this function, not the calling test, and it needs the void
  // return type.
  ASSERT_TRUE(to);
  // lo_send() returns -1 when sending fails. Success means the datagram was sent, not that a port
  // received it.
  EXPECT_NE(lo_send(to, address, "f", value), -1);
  lo_address_free(to);
}

// The pane is declared last and so destroyed first, ahead of the manager and the tree it was
// given; the app outlives them all.
class OSCPrefsPane : public ::testing::Test {
 protected:
  OSCPrefsPane() : dsc(DataSourceController::TickThread::Manual) {
    UserDefaults::standard().resetForTesting();
    app.dsc = &dsc;
    dsc.setAppController(&app);
  }
  // What start-up does: a fresh manager, then the pane's waking.
  void start() {
    // The old pane goes before its manager is replaced, so it is never left with a pointer to a
    // destroyed one.
    pane.reset();
    osc = std::make_unique<QKOSCManager>(&app);
    app.osc = osc.get();
    dsc.awakeFromNib();
    pane = std::make_unique<OSCPrefsController>();
    pane->awakeFromNib(osc.get(), &dsc);
  }
  // Order matters: the pane goes first, then the tree wakes again with no OSC manager on the app,
  // and the manager itself is destroyed last. The defaults are left alone, so start() can restore
  // from them.
  void stop() {
    pane.reset();
    app.osc = nullptr;
    dsc.awakeFromNib();
    osc.reset();
  }
  QAbstractItemModel* inPorts() { return pane->inPortTableView()->model(); }
  QAbstractItemModel* outPorts() { return pane->outPortTableView()->model(); }
  QAbstractItemModel* dedicated() { return pane->dedicatedSection()->tableView()->model(); }
  // Reads the stored list back in its stored order, so tests can compare order as well as content.
  QList<int> storedInPorts() {
    QList<int> ports;
    for (const QVariant& entry : UserDefaults::standard().arrayValue(kInPortsKey))
      ports << entry.toMap().value(QStringLiteral("port")).toInt();
    return ports;
  }
  // An input port on a number free on this machine, made through the pane.
  int addOpenInPort() {
    pane->createNewInPortPressed();
    // A new port is appended, so the last row is the one just made. It starts on a default number
    // that may be in use on this machine, hence the move to a free one.
    const int row = inPorts()->rowCount() - 1;
    const int free = UdpSocket::freePort();
    EXPECT_TRUE(inPorts()->setData(inPorts()->index(row, 0), QString::number(free)));
    return free;
  }
  bool settle(const std::function<bool()>& done, double seconds = 3.0) {
    // Returns as soon as the condition holds; the seconds are an upper limit.
    return MainThread::processUntil(done, seconds);
  }

  FakeInputApp app;
  DataSourceController dsc;
  std::unique_ptr<QKOSCManager> osc;
  std::unique_ptr<OSCPrefsController> pane;
};

TEST_F(OSCPrefsPane, InputPortsAreAddedMovedAndRemovedAndStoredEachTime) {
  start();
  EXPECT_EQ(inPorts()->rowCount(), 0);
  pane->createNewInPortPressed();
  ASSERT_EQ(inPorts()->rowCount(), 1);
  // A new input port starts at 8000. Whether that number can be opened depends on the machine, so
  // the test checks for an open port after the move to a free number.
  EXPECT_EQ(inPorts()->index(0, 0).data().toInt(), 8000);
  EXPECT_EQ(storedInPorts(), (QList<int>{8000}));

  const int free = UdpSocket::freePort();
  ASSERT_TRUE(inPorts()->setData(inPorts()->index(0, 0), QString::number(free)));
  EXPECT_EQ(inPorts()->index(0, 0).data().toInt(), free);
  EXPECT_TRUE(osc->inPorts()[0]->isOpen());
  EXPECT_EQ(storedInPorts(), (QList<int>{free}));

  // The first port has moved away, so 8000 is available again for the new one.
  pane->createNewInPortPressed();
  ASSERT_EQ(inPorts()->rowCount(), 2);
  // The first row is selected, not the new one, so the 8000 left over shows that deletion follows
  // the selection.
  pane->inPortTableView()->selectRow(0);
  pane->deleteSelectedInPortPressed();
  ASSERT_EQ(inPorts()->rowCount(), 1);
  EXPECT_EQ(inPorts()->index(0, 0).data().toInt(), 8000);
  EXPECT_EQ(storedInPorts(), (QList<int>{8000}));
}

TEST_F(OSCPrefsPane, PortNumbersOutsideTheRangeAreRefusedAndTheOldOneKept) {
  start();
  const int free = addOpenInPort();
  pane->createNewOutPortPressed();
  ASSERT_TRUE(settle([&] { return outPorts()->rowCount() == 1; }));
  // A copy to compare with after the refusals: a refused edit must not change what is stored.
  const QVariantList storedOut = UserDefaults::standard().arrayValue(kOutPortsKey);
  // Both sides of the range are tried, 0 and 65536 being the nearest numbers outside it, then text
  // that is no whole number: letters, nothing at all, and a fraction.
  for (const char* typed : {"70000", "0", "-1", "65536", "abc", "", "80.5"}) {
    SCOPED_TRACE(typed);
    EXPECT_FALSE(inPorts()->setData(inPorts()->index(0, 0), QString::fromLatin1(typed)));
    EXPECT_EQ(inPorts()->index(0, 0).data().toInt(), free);
    // The refused edit must leave the old port listening, not close it first and then fail.
    EXPECT_TRUE(osc->inPorts()[0]->isOpen());
    EXPECT_TRUE(pane->portStatusText().contains(QStringLiteral("1 to 65535")))
        << pane->portStatusText().toStdString();
    // In the output table, column 0 is the address, column 1 the port and column 2 the label.
    EXPECT_FALSE(outPorts()->setData(outPorts()->index(0, 1), QString::fromLatin1(typed)));
    EXPECT_EQ(outPorts()->index(0, 1).data().toInt(), 9000);
  }
  EXPECT_EQ(storedInPorts(), (QList<int>{free}));
  EXPECT_EQ(UserDefaults::standard().arrayValue(kOutPortsKey), storedOut);
  // The ends of the range are ports.
  EXPECT_TRUE(outPorts()->setData(outPorts()->index(0, 1), QStringLiteral("65535")));
  // Spaces around a number are accepted: " 1 " is stored as port 1, the lowest allowed.
  EXPECT_TRUE(outPorts()->setData(outPorts()->index(0, 1), QStringLiteral(" 1 ")));
  EXPECT_EQ(outPorts()->index(0, 1).data().toInt(), 1);
}

TEST_F(OSCPrefsPane, TheNewAddressLimitIsShownSetAndStored) {
  UserDefaults::standard().setValue(QStringLiteral("OSCInPortNewAddressLimit"), 500);
  start();
  QSpinBox* field = pane->newAddressLimitField();
  ASSERT_TRUE(field);
  EXPECT_EQ(field->value(), 500) << "the stored limit, shown at waking";
  EXPECT_EQ(osc->newAddressLimit(), 500);
  // Changing the field reaches the manager and the defaults straight away; there is no separate
  // step to apply it.
  field->setValue(20);
  EXPECT_EQ(osc->newAddressLimit(), 20);
  EXPECT_EQ(UserDefaults::standard().value(QStringLiteral("OSCInPortNewAddressLimit")),
            QVariant::fromValue<qint64>(20));
  // Nothing but the defaults survives this, so the 20 seen afterwards was read back from them.
  stop();
  start();
  EXPECT_EQ(pane->newAddressLimitField()->value(), 20);
  EXPECT_EQ(osc->newAddressLimit(), 20);
}

TEST_F(OSCPrefsPane, AnotherInputPortsNumberIsRefused) {
  start();
  const int first = addOpenInPort();
  const int second = addOpenInPort();
  // The number is within the range but belongs to the other row. The second port keeps its own,
  // and the status text names the number that clashed.
  EXPECT_FALSE(inPorts()->setData(inPorts()->index(1, 0), QString::number(first)));
  EXPECT_EQ(inPorts()->index(1, 0).data().toInt(), second);
  EXPECT_TRUE(pane->portStatusText().contains(QString::number(first)));
}

TEST_F(OSCPrefsPane, OutputPortsAreEditedStoredAndAnnounced) {
  start();
  // Both counters are made before the press so that its announcement is caught.
  NotificationCounter changed(InputNotifications::OSCOutPortsChanged);
  NotificationCounter deleted(InputNotifications::OSCOutPortDeletion);
  pane->createNewOutPortPressed();
  // A lower bound: one change may be announced more than once.
  EXPECT_GE(changed.count(), 1);
  ASSERT_TRUE(settle([&] { return outPorts()->rowCount() == 1; }));
  EXPECT_EQ(outPorts()->index(0, 0).data().toString(), QStringLiteral("127.0.0.1"));
  EXPECT_EQ(outPorts()->index(0, 1).data().toInt(), 9000);
  EXPECT_EQ(outPorts()->index(0, 2).data().toString(), QStringLiteral("Output 1"));

  // Cleared so that the count below covers the edits alone, at least one announcement for each of
  // the three accepted.
  changed.clear();
  ASSERT_TRUE(outPorts()->setData(outPorts()->index(0, 2), QStringLiteral("Lights")));
  ASSERT_TRUE(outPorts()->setData(outPorts()->index(0, 0), QStringLiteral("10.0.0.9")));
  ASSERT_TRUE(outPorts()->setData(outPorts()->index(0, 1), QStringLiteral("7000")));
  EXPECT_FALSE(outPorts()->setData(outPorts()->index(0, 0), QStringLiteral("  ")));
  EXPECT_GE(changed.count(), 3);
  const QVariantList stored = UserDefaults::standard().arrayValue(kOutPortsKey);
  ASSERT_EQ(stored.size(), 1);
  // Whole maps are compared, so a missing or an extra key in the stored entry fails too.
  EXPECT_EQ(stored[0].toMap(),
            (QVariantMap{{QStringLiteral("addressString"), QStringLiteral("10.0.0.9")},
                         {QStringLiteral("port"), 7000},
                         {QStringLiteral("portLabel"), QStringLiteral("Lights")}}));

  pane->deleteSelectedOutPortPressed();  // nothing selected
  EXPECT_EQ(deleted.count(), 0);
  pane->outPortTableView()->selectRow(0);
  pane->deleteSelectedOutPortPressed();
  // The deletion is announced during the call itself; the table row goes later, which is why the
  // next line waits.
  EXPECT_EQ(deleted.count(), 1);
  ASSERT_TRUE(settle([&] { return outPorts()->rowCount() == 0; }));
  EXPECT_TRUE(UserDefaults::standard().arrayValue(kOutPortsKey).isEmpty());
}

TEST_F(OSCPrefsPane, ALoopbackMessageAfterCreateBecomesDedOSC2) {
  start();
  const int port = addOpenInPort();
  pane->createNewDedicatedPressed();
  pane->createNewDedicatedPressed();  // harmless
  sendFloat(port, "/fader/1", 0.5f);
  // The message has to come in through the socket and then be handled on the main thread before
  // the row appears.
  ASSERT_TRUE(settle([&] { return dedicated()->rowCount() == 1; }));
  EXPECT_EQ(dedicated()->index(0, 0).data().toString(), QStringLiteral("/fader/1"));
  // The first OSC dedication carries the number 2, where the MIDI pane's first carries 1.
  EXPECT_EQ(dedicated()->index(0, 1).data().toString(), QStringLiteral("Ded. OSC 2"));
  const auto node =
      dsc.dataSourceForKeyArray({QStringLiteral("Dedicated OSC"), QStringLiteral("Ded. OSC 2")});
  ASSERT_TRUE(node);
  EXPECT_FALSE(dsc.dataSourceForKeyArray({QStringLiteral("OSC"), QStringLiteral("/fader/1")}));
  EXPECT_EQ(UserDefaults::standard().dictionaryValue(QStringLiteral("OSCDedicatedDict")),
            (QVariantMap{{QStringLiteral("/fader/1"), QStringLiteral("Ded. OSC 2")}}));
  // The address now plays the dedicated node.
  sendFloat(port, "/fader/1", 0.75f);
  // The node was fetched before this message, so the check shows that the existing dedicated node
  // takes the new value.
  EXPECT_TRUE(waitFor([&] { return node->value() == 0.75f; }));
}

TEST_F(OSCPrefsPane, AnInputPortAddedInThePaneReceivesAfterARestart) {
  start();
  const int port = addOpenInPort();
  // The port was stored when it was edited, so no saving step is needed before stopping.
  stop();
  start();  // the stored ports are opened at waking
  ASSERT_EQ(inPorts()->rowCount(), 1);
  EXPECT_EQ(inPorts()->index(0, 0).data().toInt(), port);
  sendFloat(port, "/after/restart", 0.25f);
  EXPECT_TRUE(waitFor([&] {
    const auto node =
        dsc.dataSourceForKeyArray({QStringLiteral("OSC"), QStringLiteral("/after/restart")});
    // The node is missing until the message has been handled, so null has to be tested first.
    return node && node->value() == 0.25f;
  }));
}

TEST_F(OSCPrefsPane, DedicationsComeBackAtWaking) {
  UserDefaults::standard().setValue(QStringLiteral("OSCDedicatedDict"),
                                    QVariantMap{{QStringLiteral("/x"), QStringLiteral("Wash")}});
  start();
  ASSERT_EQ(dedicated()->rowCount(), 1);
  EXPECT_TRUE(dsc.dataSourceForKeyArray({QStringLiteral("Dedicated OSC"), QStringLiteral("Wash")}));
  // Deleting the last one removes the holder.
  pane->dedicatedSection()->tableView()->selectRow(0);
  // No message was ever sent to /x. The node seen under the OSC root afterwards is there because
  // deletion gives the input its raw address back.
  pane->deleteSelectedDedicatedPressed();
  EXPECT_FALSE(dsc.dataSourceForKeyArray({QStringLiteral("Dedicated OSC")}));
  EXPECT_TRUE(dsc.dataSourceForKeyArray({QStringLiteral("OSC"), QStringLiteral("/x")}));
}

}  // namespace
