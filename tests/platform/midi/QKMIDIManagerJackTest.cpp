// The MIDI layer over a real JACK server with the dummy driver.
#include "platform/foundation/JackClientClosing.h"
#include "platform/foundation/JackClientOpening.h"
#include "platform/foundation/PropertyList.h"
#include "platform/midi/QKAlsaConnections.h"
#include "platform/midi/QKMIDIManager.h"
#include "platform/midi/QKMIDINode.h"
#include "platform/midi/QKMIDIPortList.h"
#include "platform/midi/SafeMidiOut.h"
#include "tests/support/Eventually.h"
#include "tests/support/JackMidiListener.h"
#include "tests/support/JackServer.h"
#include "tests/support/LogCapture.h"

#include <QFileInfo>
#include <QScopeGuard>
#include <QSet>

#include <jack/jack.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace {

class RecordingManager : public QKMIDIManager {
 public:
  explicit RecordingManager(double pollIntervalSeconds = 0.0)
      : QKMIDIManager(Options{RtMidi::UNIX_JACK, pollIntervalSeconds}) {
    generalInit();
  }
  ~RecordingManager() override { closeAll(); }
  QString receivingNodeName() const override { return QStringLiteral("To Test"); }
  QString sendingNodeName() const override { return QStringLiteral("From Test"); }
  void receivedMIDI(const QKMIDIMessageArray& messages, double) override {
    std::lock_guard<std::mutex> lock(mutex);
    received.insert(received.end(), messages.begin(), messages.end());
  }
  QKMIDIMessageArray take() {
    std::lock_guard<std::mutex> lock(mutex);
    return std::exchange(received, {});
  }
  std::size_t count() {
    std::lock_guard<std::mutex> lock(mutex);
    return received.size();
  }
  std::size_t countOfType(std::uint8_t type) {
    std::lock_guard<std::mutex> lock(mutex);
    return static_cast<std::size_t>(
        std::count_if(received.begin(), received.end(),
                      [&](const QKMIDIMessage& m) { return m.type() == type; }));
  }
  std::mutex mutex;
  QKMIDIMessageArray received;
};

// The tests count what a listener of their own hears. On a loaded machine
// an asynchronous server starts a cycle before a late listener has read the
// last, and the sender's next cycle overwrites the events it had not read;
// a synchronous server waits for it.
class QKMIDIManagerJack : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(jack.ready()) << jack.error().toStdString(); }
  JackServer jack{{}, /*synchronous=*/true};
};

TEST_F(QKMIDIManagerJack, VirtualEndpointsCarryMessagesBothWays) {
  RecordingManager manager;
  ASSERT_TRUE(manager.virtualSource()->isOpen())
      << manager.virtualSource()->lastError().toStdString();

  SafeMidiOut sender(RtMidi::UNIX_JACK, "sender");
  const int toUs = JackServer::portIndex(sender, ":To Test");
  ASSERT_GE(toUs, 0);
  sender.openPort(static_cast<unsigned>(toUs), "out");
  const std::vector<unsigned char> ping = {0xB0, 127, 0};
  ASSERT_TRUE(sendUntil([&] { sender.sendMessage(&ping); }, [&] { return manager.count() > 0; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // late pings land
  manager.take();
  const std::vector<unsigned char> note = {0x93, 60, 127}, clock = {0xF8},
                                   sysex = {0xF0, 1, 2, 0xF7};
  sender.sendMessage(&note);
  sender.sendMessage(&clock);
  sender.sendMessage(&sysex);
  ASSERT_TRUE(waitFor([&] { return manager.count() >= 3; }));
  EXPECT_EQ(manager.take(),
            (QKMIDIMessageArray{QKMIDIMessage(0x90, 4, 60, 127), QKMIDIMessage(0xF8, 0, 0, 0),
                                QKMIDIMessage::createSysex(QByteArray("\x01\x02", 2))}));

  JackMidiListener listener("listener");
  ASSERT_TRUE(listener.connectTo(":From Test"));
  ASSERT_TRUE(sendUntil([&] { manager.virtualDest()->sendMsgs({QKMIDIMessage(0xB0, 1, 127, 0)}); },
                        [&] { return listener.count() > 0; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  listener.take();
  ASSERT_TRUE(manager.virtualDest()->sendMsgs(
      {QKMIDIMessage(0xB0, 16, 7, 64), QKMIDIMessage(0xC0, 2, 3, 0)}));
  ASSERT_TRUE(waitFor([&] { return listener.count() >= 2; }));
  const auto heard = listener.take();
  EXPECT_EQ(heard[0], (std::vector<unsigned char>{0xBF, 7, 64}));
  EXPECT_EQ(heard[1], (std::vector<unsigned char>{0xC1, 3}));
}

TEST_F(QKMIDIManagerJack, AProgramConnectedToOurEndpointIsHeardOnce) {
  RecordingManager manager(0.1);  // polls ten times a second
  SafeMidiOut sender(RtMidi::UNIX_JACK, "sequencer");
  const int toUs = JackServer::portIndex(sender, ":To Test");
  ASSERT_GE(toUs, 0);
  sender.openPort(static_cast<unsigned>(toUs), "out");
  const std::vector<unsigned char> ping = {0xB0, 127, 0};
  ASSERT_TRUE(sendUntil([&] { sender.sendMessage(&ping); }, [&] { return manager.count() > 0; }));
  // A poll lists the program's port as a source and listens to it too: our
  // port yields to the endpoint in every cycle, ready for the program
  // unpatching itself.
  ASSERT_TRUE(waitFor([&] {
    const auto node = manager.findSourceNodeNamed(QStringLiteral("sequencer:out"));
    return node && node->isOpen();
  }));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // late pings land
  manager.take();

  const std::vector<unsigned char> clock = {0xF8};
  for (int i = 0; i < 24; ++i) sender.sendMessage(&clock);
  for (int i = 0; i < 100; ++i) {
    const std::vector<unsigned char> knob = {0xB2, 7, static_cast<unsigned char>(i)};
    sender.sendMessage(&knob);
  }
  ASSERT_TRUE(waitFor([&] { return manager.count() >= 124; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // a second copy would be here
  EXPECT_EQ(manager.countOfType(0xF8), 24u);
  EXPECT_EQ(manager.countOfType(0xB0), 100u);
}

TEST_F(QKMIDIManagerJack, ASourceWeListenToThatThenConnectsItselfKeepsOurConnection) {
  RecordingManager manager;
  SafeMidiOut controller(RtMidi::UNIX_JACK, "fakectl");
  controller.openVirtualPort("Knobs");
  ASSERT_TRUE(manager.pollPortsNow());
  auto node = manager.findSourceNodeNamed(QStringLiteral("fakectl:Knobs"));
  ASSERT_TRUE(node && node->isOpen());
  EXPECT_FALSE(node->reachesUsOtherwise()) << "our own connection does not count";
  EXPECT_FALSE(manager.pollPortsNow());

  // The user also patches the controller into "To Test": ours stays, and
  // yields to it cycle by cycle, so that it is there the moment the user
  // unpatches the controller again.
  jack_status_t status;
  jack_client_t* patchbay = jack_client_open("patchbay", JackNoStartServer, &status);
  ASSERT_TRUE(patchbay);
  ASSERT_EQ(jack_connect(patchbay, "fakectl:Knobs", "ZAPH in:To Test"), 0);
  manager.pollPortsNow();
  EXPECT_FALSE(node->reachesUsOtherwise());
  EXPECT_TRUE(node->isOpen());

  ASSERT_EQ(jack_disconnect(patchbay, "fakectl:Knobs", "ZAPH in:To Test"), 0);
  manager.pollPortsNow();
  EXPECT_TRUE(node->isOpen());
  jack_client_close(patchbay);
}

// A program we listen to patches itself to "To Test" and plays at once,
// before a poll could notice: each message is heard once from the first
// on; unpatched again, it is heard through our connection, once.
TEST_F(QKMIDIManagerJack, AProgramThatPatchesItselfAfterWeConnectedItIsHeardOnce) {
  RecordingManager manager;
  SafeMidiOut peer(RtMidi::UNIX_JACK, "quickpeer");
  peer.openVirtualPort("Pads");
  ASSERT_TRUE(manager.pollPortsNow());
  auto node = manager.findSourceNodeNamed(QStringLiteral("quickpeer:Pads"));
  ASSERT_TRUE(node && node->isOpen());
  jack_status_t status;
  jack_client_t* patchbay = jack_client_open("patchbay", JackNoStartServer, &status);
  ASSERT_TRUE(patchbay);

  const auto play = [&](int notes) {
    for (int i = 0; i < notes; ++i) {
      const std::vector<unsigned char> note = {0x90, static_cast<unsigned char>(40 + i), 100};
      peer.sendMessage(&note);
    }
  };
  ASSERT_EQ(jack_connect(patchbay, "quickpeer:Pads", "ZAPH in:To Test"), 0);
  play(28);
  ASSERT_TRUE(waitFor([&] { return manager.count() >= 28; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(150));  // a second copy would be here
  EXPECT_EQ(manager.count(), 28u);
  EXPECT_TRUE(node->isOpen()) << "no poll has run: our connection is still there";

  manager.take();
  ASSERT_EQ(jack_disconnect(patchbay, "quickpeer:Pads", "ZAPH in:To Test"), 0);
  play(5);
  ASSERT_TRUE(waitFor([&] { return manager.count() >= 5; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  EXPECT_EQ(manager.count(), 5u);
  jack_client_close(patchbay);
}

TEST_F(QKMIDIManagerJack, OurPortsHaveTheSameFullNamesOnEveryRun) {
  auto fullNames = [] {
    RtMidiIn sources(RtMidi::UNIX_JACK, "lister");
    SafeMidiOut dests(RtMidi::UNIX_JACK, "lister");
    QStringList names;
    for (unsigned i = 0; i < sources.getPortCount(); ++i)
      names << QString::fromStdString(sources.getPortName(i));
    for (unsigned i = 0; i < dests.getPortCount(); ++i)
      names << QString::fromStdString(dests.getPortName(i));
    names.removeIf([](const QString& n) { return !n.startsWith(QStringLiteral("ZAPH")); });
    names.sort();
    return names;
  };
  SafeMidiOut controller(RtMidi::UNIX_JACK, "fakectl");
  controller.openVirtualPort("Knobs");
  const QStringList expected = {QStringLiteral("ZAPH < fakectl/Knobs:ZAPH in"),
                                QStringLiteral("ZAPH in:To Test"),
                                QStringLiteral("ZAPH out:From Test")};
  {
    RecordingManager first;
    EXPECT_EQ(fullNames(), expected);
  }
  // Another run, after other clients came and went and in another order of
  // start-up: the same names.
  RtMidiIn other(RtMidi::UNIX_JACK, "ZAPH");
  other.openVirtualPort("unrelated");
  RecordingManager second;
  QStringList names = fullNames();
  names.removeAll(QStringLiteral("ZAPH:unrelated"));
  EXPECT_EQ(names, expected);
}

TEST_F(QKMIDIManagerJack, OwnPortsAreNotListed) {
  RecordingManager manager;
  for (const auto& list : {manager.sources(), manager.destinations()})
    for (const auto& node : list) {
      EXPECT_FALSE(node->name().endsWith(QStringLiteral(":To Test"))) << node->name().toStdString();
      EXPECT_FALSE(node->name().endsWith(QStringLiteral(":From Test")))
          << node->name().toStdString();
    }
}

TEST_F(QKMIDIManagerJack, PluggedControllerIsFoundByNameAndKeepsItsEnableState) {
  RecordingManager manager;
  auto controller = std::make_unique<SafeMidiOut>(RtMidi::UNIX_JACK, "fakectl");
  controller->openVirtualPort("Knobs");
  ASSERT_TRUE(manager.pollPortsNow());
  EXPECT_FALSE(manager.pollPortsNow());  // nothing changed since
  const QString name = QStringLiteral("fakectl:Knobs");
  auto node = manager.findSourceNodeNamed(name);
  ASSERT_TRUE(node);
  ASSERT_TRUE(node->isOpen());
  const std::vector<unsigned char> knob = {0xB0, 1, 100};
  ASSERT_TRUE(
      sendUntil([&] { controller->sendMessage(&knob); }, [&] { return manager.count() > 0; }));
  EXPECT_EQ(manager.take().front(), QKMIDIMessage(0xB0, 1, 1, 100));

  manager.setSourceEnabled(name, false);
  EXPECT_FALSE(node->isOpen());
  manager.take();  // late copies of the knob
  controller->sendMessage(&knob);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(manager.count(), 0u);

  controller.reset();  // unplugged
  ASSERT_TRUE(manager.pollPortsNow());
  EXPECT_FALSE(manager.findSourceNodeNamed(name));
  EXPECT_EQ(manager.createSnapshot()[QStringLiteral("src")].toMap().value(name), QVariant(false));

  controller = std::make_unique<SafeMidiOut>(RtMidi::UNIX_JACK, "fakectl");
  controller->openVirtualPort("Knobs");  // plugged in again
  ASSERT_TRUE(manager.pollPortsNow());
  ASSERT_TRUE(manager.findSourceNodeNamed(name));
  EXPECT_FALSE(manager.findSourceNodeNamed(name)->enabled());

  manager.loadSnapshot(
      {{QStringLiteral("src"),
        QVariantMap{{name, true}, {QStringLiteral("x"), QStringLiteral("junk")}}}});
  EXPECT_TRUE(manager.findSourceNodeNamed(name)->isOpen());
  EXPECT_TRUE(manager.sourceEnabled(QStringLiteral("x")));  // mistyped entry ignored
}

// Sources named in bytes that are not UTF-8 ("bad\xff:out", "bad\xfe:out",
// a cut-off sequence) stay distinct: each is listed under a name of its own,
// the same whichever others are there, opened and heard; one unplugged
// leaves the others as they were.
TEST_F(QKMIDIManagerJack, SourcesNamedInInvalidUtf8StayDistinctAndEachIsHeard) {
  RecordingManager manager;
  LogCapture log;
  const std::vector<std::string> clients = {"bad\xff", "bad\xfe", "bad\xc3("};
  std::vector<std::unique_ptr<SafeMidiOut>> senders;
  for (const std::string& client : clients) {
    senders.push_back(std::make_unique<SafeMidiOut>(RtMidi::UNIX_JACK, client));
    senders.back()->openVirtualPort("out");
  }
  const auto badSources = [&] {
    std::map<QString, std::shared_ptr<QKMIDINode>> bad;
    for (const auto& node : manager.sources())
      if (node->name().startsWith(QStringLiteral("bad"))) bad[node->name()] = node;
    return bad;
  };
  // Each sender's knob arrives, and only its own.
  const auto eachIsHeard = [&](std::size_t from) {
    for (std::size_t i = from; i < senders.size(); ++i) {
      SCOPED_TRACE(clients[i]);
      manager.take();
      const std::vector<unsigned char> knob = {0xB0, static_cast<unsigned char>(20 + i), 64};
      EXPECT_TRUE(
          sendUntil([&] { senders[i]->sendMessage(&knob); }, [&] { return manager.count() > 0; }));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));  // late pings land
      for (const QKMIDIMessage& message : manager.take())
        EXPECT_EQ(message, QKMIDIMessage(0xB0, 1, static_cast<std::uint8_t>(20 + i), 64));
    }
  };
  ASSERT_TRUE(manager.pollPortsNow());
  const auto before = badSources();
  ASSERT_EQ(before.size(), clients.size());
  for (const auto& [name, node] : before) {
    SCOPED_TRACE(name.toStdString());
    EXPECT_FALSE(name.contains(QChar(0xFFFD)));
    EXPECT_EQ(Log::escaped(name), name);
    EXPECT_TRUE(node->isOpen()) << node->lastError().toStdString();
  }
  eachIsHeard(0);

  senders.front().reset();  // unplugged
  ASSERT_TRUE(manager.pollPortsNow());
  const auto after = badSources();
  ASSERT_EQ(after.size(), clients.size() - 1);
  for (const auto& [name, node] : after) {
    SCOPED_TRACE(name.toStdString());
    EXPECT_EQ(before.count(name), 1u) << "the others keep their names";
    EXPECT_TRUE(node->isOpen()) << node->lastError().toStdString();
  }
  eachIsHeard(1);
  EXPECT_FALSE(log.contains("went before it could be opened"))
      << log.lines().join(QLatin1Char('\n')).toStdString();
}

// Programs come and go while ZAPH lists its ports (the manager's poll, a
// source's opening): that is no fault, so no error is logged of it.
TEST_F(QKMIDIManagerJack, PortsThatGoWhileASourceListsThemAreNoError) {
  RecordingManager manager;
  jack_status_t status;
  jack_client_t* churner = jack_client_open("churner", JackNoStartServer, &status);
  ASSERT_TRUE(churner);
  LogCapture log;
  std::atomic<bool> churning{true};
  std::thread churn([&] {
    while (churning.load()) {
      jack_port_t* port =
          jack_port_register(churner, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
      if (port) jack_port_unregister(churner, port);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(4);
  while (std::chrono::steady_clock::now() < until) manager.pollPortsNow();
  churning.store(false);
  churn.join();
  jack_client_close(churner);
  // (libjack's own lines, "JACK: …", tell of its clients' comings and goings.)
  for (const QString& line : log.lines())
    EXPECT_FALSE(line.contains(QStringLiteral("err:")) && line.contains(QStringLiteral("MIDI")))
        << line.toStdString();
}

// A program's port before ours in the server's list comes and goes while a
// node opens: the node connects the port of its name, never the one that
// took its number, and finds it each time.
TEST(QKMIDINodeJack, APortGoingWhileANodeOpensNeitherConnectsAnotherNorFailsTheOpen) {
  JackServer jack;
  ASSERT_TRUE(jack.ready()) << jack.error().toStdString();
  const struct {
    QKMIDINode::Kind kind;
    unsigned long peerFlags;  // the kind of port the node connects to
  } cases[] = {{QKMIDINode::Kind::Source, JackPortIsOutput},
               {QKMIDINode::Kind::Destination, JackPortIsInput}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind == QKMIDINode::Kind::Source ? "source" : "destination");
    jack_status_t status;
    // Registered first, the churner's port comes before the others in the
    // server's list while it is there.
    jack_client_t* churner = jack_client_open("churner", JackNoStartServer, &status);
    jack_client_t* peers = jack_client_open("peers", JackNoStartServer, &status);
    ASSERT_TRUE(churner && peers);
    jack_port_t* first =
        jack_port_register(churner, "port", JACK_DEFAULT_MIDI_TYPE, c.peerFlags, 0);
    jack_port_t* target =
        jack_port_register(peers, "target", JACK_DEFAULT_MIDI_TYPE, c.peerFlags, 0);
    jack_port_t* other = jack_port_register(peers, "other", JACK_DEFAULT_MIDI_TYPE, c.peerFlags, 0);
    ASSERT_TRUE(first && target && other);
    ASSERT_EQ(jack_activate(churner), 0);
    ASSERT_EQ(jack_activate(peers), 0);
    const auto connectedToUs = [&](jack_port_t* port) {
      const char** names = jack_port_get_all_connections(peers, port);
      int ours = 0;
      for (int i = 0; names && names[i]; ++i)
        if (QString::fromUtf8(names[i]).startsWith(QStringLiteral("ZAPH"))) ++ours;
      if (names) jack_free(names);
      return ours;
    };

    std::atomic<bool> churning{true};
    std::thread churn([&] {
      while (churning.load()) {
        jack_port_unregister(churner, first);
        first = jack_port_register(churner, "port", JACK_DEFAULT_MIDI_TYPE, c.peerFlags, 0);
        // Faster, the server falls seconds behind its clients' closings.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
    LogCapture log;
    QKMIDINode node(c.kind, RtMidi::UNIX_JACK, QStringLiteral("peers:target"),
                    [](const QKMIDIMessageArray&, double) {});
    int attempts = 0, wrong = 0;
    QStringList errors;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < until) {
      ++attempts;
      if (node.open()) {
        // A connection shows in the graph from the server's next cycle.
        waitFor([&] { return connectedToUs(target) > 0 || connectedToUs(other) > 0; });
        if (connectedToUs(other) > 0 || connectedToUs(target) == 0) ++wrong;
      } else {
        errors << node.lastError();
      }
      node.close();
    }
    churning.store(false);
    churn.join();
    jack_client_close(churner);
    jack_client_close(peers);
    EXPECT_EQ(wrong, 0) << "of " << attempts << " opens connected another port";
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    // The node lists the ports at one moment, so it never meets a number
    // past the list.
    for (const QString& line : log.lines())
      EXPECT_FALSE(line.contains(QStringLiteral(" numbered "))) << line.toStdString();
  }
}

// A source that goes and comes back while the manager opens it is closed
// then, though the next poll lists the same ports: that poll opens it.
TEST_F(QKMIDIManagerJack, ASourceThatWentWhileItOpenedIsOpenedAtTheNextPoll) {
  RecordingManager manager;
  jack_status_t status;
  jack_client_t* churner = jack_client_open("churner", JackNoStartServer, &status);
  ASSERT_TRUE(churner);
  ASSERT_EQ(jack_activate(churner), 0);
  std::atomic<bool> churning{true};
  jack_port_t* port = nullptr;
  std::thread churn([&] {
    for (;;) {
      port = jack_port_register(churner, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
      if (!churning.load()) break;  // leaves the port there
      if (port) jack_port_unregister(churner, port);
    }
  });
  const auto failedOpen = [&] {
    const auto node = manager.findSourceNodeNamed(QStringLiteral("churner:out"));
    return node && !node->isOpen();
  };
  // Each open is a new JACK client, which a sanitizer on a loaded machine
  // makes in seconds: the churn may take many polls to meet.
  bool failed = false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (!failed && std::chrono::steady_clock::now() < until) {
    manager.pollPortsNow();
    failed = failedOpen();
  }
  churning.store(false);
  churn.join();
  ASSERT_TRUE(failed) << "no open met the port gone in 90 s";
  ASSERT_TRUE(port);

  manager.pollPortsNow();
  const auto node = manager.findSourceNodeNamed(QStringLiteral("churner:out"));
  ASSERT_TRUE(node);
  EXPECT_TRUE(node->isOpen()) << node->lastError().toStdString();
  jack_client_close(churner);
}

TEST_F(QKMIDIManagerJack, DestinationIsMatchedByNameAndOpenedOnFirstSend) {
  RecordingManager manager;
  JackMidiListener synth("synth");
  ASSERT_TRUE(synth.openVirtual("Keys"));
  ASSERT_TRUE(manager.pollPortsNow());
  auto dest = manager.findDestNodeNamed(QStringLiteral("synth:Keys"));
  ASSERT_TRUE(dest);
  EXPECT_FALSE(dest->isOpen());
  ASSERT_TRUE(dest->sendMsgs({QKMIDIMessage(0x90, 1, 60, 1)}));
  EXPECT_TRUE(waitFor([&] { return dest->isOpen(); }));
  EXPECT_TRUE(sendUntil([&] { dest->sendMsgs({QKMIDIMessage(0x90, 1, 60, 1)}); },
                        [&] { return synth.count() > 0; }));
  EXPECT_FALSE(manager.findDestNodeNamed(QStringLiteral("nothing:here")));
}

// Sent while the destination's port opens on a server that hangs: the
// latest kMostHeld messages go out, in order, once it answers; older ones
// are dropped and a line says how many.
TEST_F(QKMIDIManagerJack, WhatIsSentWhileADestinationOpensIsHeldUpToItsBound) {
  RecordingManager manager;
  JackMidiListener synth("synth");
  ASSERT_TRUE(synth.openVirtual("Keys"));
  ASSERT_TRUE(manager.pollPortsNow());
  auto dest = manager.findDestNodeNamed(QStringLiteral("synth:Keys"));
  ASSERT_TRUE(dest);
  LogCapture log;
  constexpr int kOver = 5;
  const int sent = int(QKMIDINode::kMostHeld) + kOver;
  ASSERT_EQ(::kill(jack.pid(), SIGSTOP), 0);
  for (int i = 0; i < sent; ++i)
    dest->sendMsgs({QKMIDIMessage(0xB0, 1 + ((i >> 7) & 15), i & 0x7F, 1 + (i >> 11))});
  ASSERT_EQ(::kill(jack.pid(), SIGCONT), 0);
  ASSERT_TRUE(waitFor([&] { return synth.count() >= QKMIDINode::kMostHeld; }, 30.0))
      << synth.count();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto heard = synth.take();
  ASSERT_EQ(heard.size(), QKMIDINode::kMostHeld);
  for (std::size_t k = 0; k < heard.size(); ++k) {
    const int i = int(k) + kOver;
    ASSERT_EQ(heard[k],
              (std::vector<unsigned char>{static_cast<unsigned char>(0xB0 + ((i >> 7) & 15)),
                                          static_cast<unsigned char>(i & 0x7F),
                                          static_cast<unsigned char>(1 + (i >> 11))}))
        << k;
  }
  EXPECT_TRUE(log.contains(QStringLiteral("5 messages sent while it opened were dropped")))
      << log.lines().join(QLatin1Char('\n')).toStdString();
}

// A destination closed while its port opens on a server that hangs (a
// set-up change): what was sent before the close is not sent after it, and
// what is sent after the close reaches the destination through an opening
// of its own.
TEST_F(QKMIDIManagerJack, ADestinationClosedWhileItOpensSendsOnlyWhatCameAfter) {
  RecordingManager manager;
  JackMidiListener synth("synth");
  ASSERT_TRUE(synth.openVirtual("Keys"));
  ASSERT_TRUE(manager.pollPortsNow());
  auto dest = manager.findDestNodeNamed(QStringLiteral("synth:Keys"));
  ASSERT_TRUE(dest);
  ASSERT_EQ(::kill(jack.pid(), SIGSTOP), 0);
  dest->sendMsgs({QKMIDIMessage(0xB0, 1, 1, 10)});
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the opening waits for the server
  dest->close();
  dest->sendMsgs({QKMIDIMessage(0xB0, 1, 2, 20)});
  ASSERT_EQ(::kill(jack.pid(), SIGCONT), 0);
  ASSERT_TRUE(waitFor([&] { return synth.count() > 0; }, 30.0)) << "nothing heard";
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(synth.take(), (std::vector<std::vector<unsigned char>>{{0xB0, 2, 20}}));
}

// A port that cannot be made (a name too long for JACK) fails its open
// once: an owner's open leaves the telling to the owner (the manager tells
// a program that went between its listing and the opening from an error,
// where the node logged an error for both), while the open a first send
// makes, with nobody above to tell, logs it.
TEST_F(QKMIDIManagerJack, AFailedOpenIsToldOnceByWhoeverOpened) {
  const struct {
    QKMIDINode::Kind kind;
    bool bySending;
    int lines;
  } cases[] = {{QKMIDINode::Kind::VirtualSource, false, 0},
               {QKMIDINode::Kind::VirtualDestination, false, 0},
               {QKMIDINode::Kind::VirtualDestination, true, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(&c - cases);
    LogCapture log;
    // A name of its own: the node's log lines are limited per name.
    const QString tooLong = QString(400, QLatin1Char('x')) + QString::number(&c - cases);
    auto node = std::make_shared<QKMIDINode>(c.kind, RtMidi::UNIX_JACK, tooLong,
                                             [](const QKMIDIMessageArray&, double) {});
    if (c.bySending) {
      node->sendMsgs({QKMIDIMessage(0x90, 1, 60, 100)});
      // Opened on a worker, whose job holds the node until it is done.
      EXPECT_TRUE(waitFor([&] { return node.use_count() == 1; }, 10.0));
    } else {
      EXPECT_FALSE(node->open());
    }
    EXPECT_FALSE(node->isOpen());
    EXPECT_FALSE(node->lastError().isEmpty());
    int lines = 0;
    for (const QString& line : log.lines())
      if (line.startsWith(QStringLiteral("\t\terr: MIDI "))) ++lines;
    EXPECT_EQ(lines, c.lines) << log.lines().join(QLatin1Char('\n')).toStdString();
  }
}

TEST(QKMIDIManagerJackServer, WaitsForTheServerAndFollowsItsRestarts) {
  const QString name = JackServer::uniqueName();
  ::setenv("JACK_DEFAULT_SERVER", name.toLocal8Bit().constData(), 1);
  ::setenv("JACK_NO_START_SERVER", "1", 1);
  RecordingManager manager;  // before any server
  EXPECT_FALSE(manager.endpointsOpen());
  EXPECT_EQ(manager.status(), QKMIDIManager::kWaitingForJack);
  EXPECT_FALSE(manager.virtualSource());
  EXPECT_FALSE(manager.pollPortsNow());

  auto jack = std::make_unique<JackServer>(name);
  ASSERT_TRUE(jack->ready()) << jack->error().toStdString();
  EXPECT_TRUE(manager.pollPortsNow());
  ASSERT_TRUE(manager.endpointsOpen());
  EXPECT_TRUE(manager.virtualSource()->isOpen());
  EXPECT_EQ(manager.status(), QString());

  jack.reset();  // the server goes away
  EXPECT_TRUE(waitFor([&] { return manager.pollPortsNow(); }));
  EXPECT_FALSE(manager.endpointsOpen());
  EXPECT_EQ(manager.status(), QKMIDIManager::kWaitingForJack);

  jack = std::make_unique<JackServer>(name);  // and comes back
  ASSERT_TRUE(jack->ready()) << jack->error().toStdString();
  EXPECT_TRUE(manager.pollPortsNow());
  ASSERT_TRUE(manager.endpointsOpen());
  SafeMidiOut sender(RtMidi::UNIX_JACK, "sender");
  const int toUs = JackServer::portIndex(sender, ":To Test");
  ASSERT_GE(toUs, 0);
  sender.openPort(static_cast<unsigned>(toUs), "out");
  const std::vector<unsigned char> note = {0x90, 1, 2};
  EXPECT_TRUE(sendUntil([&] { sender.sendMessage(&note); }, [&] { return manager.count() > 0; }));
}

// A manager with its polling thread makes every JACK call there: with the
// main thread declared JACK-free, the endpoints' opening, a source enabled
// and disabled from the main thread, the server's restart and the close at
// the end make none on the main thread (the test's own programs and servers
// is made on a thread of their own; the test server's own probe, which
// opens a client on the main thread, is counted apart). Before, the
// endpoints opened on the caller's thread and a source enabled there opened
// at once.
TEST(QKMIDIManagerJackServer, NoJackCallRunsOnTheMainThread) {
  const QString name = JackServer::uniqueName();
  std::unique_ptr<JackServer> jack;
  std::unique_ptr<SafeMidiOut> knobs;
  const auto aside = [](const std::function<void()>& work) { std::thread(work).join(); };
  jack = std::make_unique<JackServer>(name);
  ASSERT_TRUE(jack->ready()) << jack->error().toStdString();
  JackClientOpening::keepOffMainThread();
  int before = JackClientOpening::mainThreadCalls();
  {
    RecordingManager manager(0.05);
    ASSERT_TRUE(waitFor([&] { return manager.endpointsOpen(); }, 30.0))
        << manager.status().toStdString();
    aside([&] {
      knobs = std::make_unique<SafeMidiOut>(RtMidi::UNIX_JACK, "knobs");
      knobs->openVirtualPort("Knobs");
    });
    const QString source = QStringLiteral("knobs:Knobs");
    const auto sourceOpen = [&] {
      const auto node = manager.findSourceNodeNamed(source);
      return node && node->isOpen();
    };
    ASSERT_TRUE(waitFor(sourceOpen, 30.0));
    manager.setSourceEnabled(source, false);
    EXPECT_TRUE(waitFor([&] { return !sourceOpen(); }, 30.0));
    manager.setSourceEnabled(source, true);
    EXPECT_TRUE(waitFor(sourceOpen, 30.0));

    aside([&] { knobs.reset(); });
    jack.reset();
    EXPECT_TRUE(waitFor([&] { return !manager.endpointsOpen(); }, 30.0));
    const int beforeServer = JackClientOpening::mainThreadCalls();
    jack = std::make_unique<JackServer>(name);
    before += JackClientOpening::mainThreadCalls() - beforeServer;  // the server's probe
    ASSERT_TRUE(jack->ready()) << jack->error().toStdString();
    EXPECT_TRUE(waitFor([&] { return manager.endpointsOpen(); }, 30.0));
  }
  EXPECT_EQ(JackClientOpening::mainThreadCalls(), before);
}

// A server that takes connections but does not answer (stopped) holds the
// port-polling thread in an open: the watch's, for a manager made while the
// server is stopped, or a source's, enabled while it is. The manager goes
// within the bound all the same, naming the client it leaves, and the left
// thread, holding what it works on, closes every client once the server
// answers. Before, the closing joined the thread until the server answered
// (14.9 s for a manager made while the server was stopped).
TEST_F(QKMIDIManagerJack, AClosingLeavesThePollingThreadAServerHoldsAndItClosesItsClientsLater) {
  using Client = QKMIDIPortList::Client;
  for (const bool atStart : {true, false}) {
    SCOPED_TRACE(atStart ? "the watch's open at the start" : "a source's open");
    const QString source = QStringLiteral("knobs:Knobs");
    const QString held = atStart ? QKMIDIPortList::clientName(Client::Watch)
                                 : QKMIDIPortList::clientName(Client::Source, source);
    std::unique_ptr<SafeMidiOut> knobs;
    std::unique_ptr<RecordingManager> manager;
    if (!atStart) {
      knobs = std::make_unique<SafeMidiOut>(RtMidi::UNIX_JACK, "knobs");
      knobs->openVirtualPort("Knobs");
      manager = std::make_unique<RecordingManager>(0.05);
      ASSERT_TRUE(waitFor([&] { return manager->findSourceNodeNamed(source) != nullptr; }, 30.0));
      manager->setSourceEnabled(source, false);
      ASSERT_TRUE(waitFor([&] { return !manager->findSourceNodeNamed(source)->isOpen(); }, 30.0));
    }
    LogCapture log;
    // The server answers again after kHoldSeconds whatever happens: a
    // closing that waits for the thread ends only then.
    constexpr double kHoldSeconds = 12.0;
    std::mutex holdMutex;
    std::condition_variable holdEnded;
    bool released = false;
    const auto release = [&] {
      {
        const std::lock_guard<std::mutex> lock(holdMutex);
        released = true;
      }
      holdEnded.notify_all();
    };
    ASSERT_EQ(::kill(jack.pid(), SIGSTOP), 0);
    std::thread holder([&] {
      std::unique_lock<std::mutex> lock(holdMutex);
      holdEnded.wait_for(lock, std::chrono::duration<double>(kHoldSeconds),
                         [&] { return released; });
      ::kill(jack.pid(), SIGCONT);
    });
    const auto resume = qScopeGuard([&] {
      release();
      holder.join();
    });
    if (atStart)
      manager = std::make_unique<RecordingManager>(0.05);
    else
      manager->setSourceEnabled(source, true);
    const auto opening = [&] { return JackClientOpening::openingNow().contains(held); };
    ASSERT_TRUE(waitFor(opening, 10.0));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(opening()) << "the open was held";

    const auto closing = std::chrono::steady_clock::now();
    manager.reset();
    const double took =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - closing).count();
    EXPECT_LT(took, QKMIDIManager::kQuitWaitSeconds + 1.0);
    EXPECT_TRUE(log.contains(
        QStringLiteral("has not answered the MIDI port polling thread in %1 s (opening the client")
            .arg(QKMIDIManager::kQuitWaitSeconds)))
        << log.lines().join('\n').toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("\"%1\"").arg(held)))
        << log.lines().join('\n').toStdString();

    release();  // the server answers: the left thread closes what it opened
    EXPECT_TRUE(waitFor([&] { return !opening(); }, 30.0));
    EXPECT_TRUE(
        waitFor([&] { return log.contains(QStringLiteral("its clients are closed")); }, 30.0))
        << log.lines().join('\n').toStdString();
    EXPECT_TRUE(JackClientClosing::waitUntilNoneStuck(30.0));
    knobs.reset();
  }
}

}  // namespace

TEST(QKMIDIPortList, StableNamesDropWhatChangesBetweenPlugIns) {
  struct Case {
    const char* raw;
    const char* stable;
  };
  for (const Case& c : std::vector<Case>{
           {"nanoKONTROL2:nanoKONTROL2 MIDI 1 24:0", "nanoKONTROL2:nanoKONTROL2 MIDI 1"},
           {"Midi Through:Midi Through Port-0 14:0", "Midi Through:Midi Through Port-0"},
           {"a2j:Launchpad [20] (capture): Launchpad MIDI 1",
            "a2j:Launchpad [20] (capture): Launchpad MIDI 1"},
           {"system:midi_capture_1", "system:midi_capture_1"}}) {
    EXPECT_EQ(QKMIDIPortList::stableName(QString::fromUtf8(c.raw)), QString::fromUtf8(c.stable));
  }
  const QStringList own = {QStringLiteral("To ZAPH"), QStringLiteral("From ZAPH")};
  struct Own {
    const char* port;
    bool ours;
  };
  for (const Own& c : std::vector<Own>{{"ZAPH in:To ZAPH", true},
                                       {"ZAPH out:From ZAPH", true},
                                       {"ZAPH:To ZAPH", true},
                                       {"ZAPH in-01:To ZAPH", true},
                                       {"ZAPH-03:ZAPH in", true},
                                       {"ZAPH < fakectl/Knobs:ZAPH in", true},
                                       {"ZAPH > synth/Keys:ZAPH out", true},
                                       {"ZAPHOD:To ZAPH", false},
                                       {"ZAPH:Knobs", false},
                                       {"ZAPH in:Knobs", false}}) {
    SCOPED_TRACE(c.port);
    EXPECT_EQ(QKMIDIPortList::isOwnPort(QString::fromUtf8(c.port), own), c.ours);
  }
}

TEST(QKMIDIPortList, NamesFromOutsideAreCleanedAndStayDistinct) {
  struct Case {
    QString raw;
    QString cleanStart;  // before "~" and the digest; the name itself when it is clean
  };
  const std::vector<Case> cases = {
      {QStringLiteral("fakectl:Knobs"), QStringLiteral("fakectl:Knobs")},
      {QStringLiteral("Ünïcødé ✓ 𝄞:pads"), QStringLiteral("Ünïcødé ✓ 𝄞:pads")},
      {QStringLiteral("evil\n\t\terr: FORGED\x1b[31m:pads"),
       QStringLiteral("evil\\x0a\\x09\\x09err: FORGED\\x1b[31m:pads~")},
      {QStringLiteral("evil\r\t\terr: FORGED\x1b[31m:pads"),
       QStringLiteral("evil\\x0d\\x09\\x09err: FORGED\\x1b[31m:pads~")},
      {QStringLiteral("del\x7f c1\u0085 sep\u2028 nonchar\uFFFF"),
       QStringLiteral("del\\x7f c1\\x85 sep\\u2028 nonchar\\uffff~")},
      {QString(QChar(0xD800)) + QStringLiteral("lone"), QStringLiteral("\\ud800lone~")},
      {QStringLiteral("evil\\x0a\\x09\\x09err: FORGED\\x1b[31m:pads"),  // reads as the first
       QStringLiteral("evil\\x0a\\x09\\x09err: FORGED\\x1b[31m:pads")},
  };
  QSet<QString> cleaned;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.raw.toStdString());
    const QString name = QKMIDIPortList::stableName(c.raw);
    EXPECT_TRUE(name.startsWith(c.cleanStart)) << name.toStdString();
    EXPECT_EQ(name.size(), c.cleanStart.endsWith(QLatin1Char('~')) ? c.cleanStart.size() + 6
                                                                   : c.cleanStart.size());
    EXPECT_TRUE(PropertyList::isNormalized(QVariantMap{{name, true}})) << "storable as a key";
    EXPECT_EQ(QKMIDIPortList::cleanName(name), name) << "cleaning a clean name keeps it";
    EXPECT_EQ(QKMIDIPortList::stableName(c.raw), name) << "the same every time";
    const QString client = QKMIDIPortList::clientName(QKMIDIPortList::Client::Source, c.raw);
    EXPECT_EQ(Log::escaped(client), client) << client.toStdString();
    cleaned.insert(name);
  }
  EXPECT_EQ(cleaned.size(), static_cast<qsizetype>(cases.size()));
}

TEST(QKAlsaConnections, PortAddressesAreReadFromRtMidiNames) {
  using Address = std::optional<std::pair<int, int>>;
  struct Case {
    const char* name;
    Address address;
  };
  for (const Case& c :
       std::vector<Case>{{"nanoKONTROL2:nanoKONTROL2 MIDI 1 24:0", std::make_pair(24, 0)},
                         {"ZAPH in:To ZAPH 129:3", std::make_pair(129, 3)},
                         {"a2j:Launchpad [20] (capture): Launchpad MIDI 1", std::nullopt},
                         {"system:midi_capture_1", std::nullopt},
                         {"", std::nullopt}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(QKAlsaConnections::address(QString::fromUtf8(c.name)), c.address);
  }
}

TEST(QKMIDIPortList, ClientNamesAreStableDistinctAndFit) {
  using Client = QKMIDIPortList::Client;
  const QString longName = QStringLiteral(
      "a2j:Launchpad Mini MK3 [24] (capture): Launchpad Mini MK3 LPMiniMK3 MIDI Out");
  const QString otherLong = longName + QStringLiteral(" 2");
  const QStringList names = {
      QKMIDIPortList::clientName(Client::Receiving),
      QKMIDIPortList::clientName(Client::Sending),
      QKMIDIPortList::clientName(Client::ListSources),
      QKMIDIPortList::clientName(Client::ListDests),
      QKMIDIPortList::clientName(Client::Watch),
      QKMIDIPortList::clientName(Client::ListConnections),
      QKMIDIPortList::clientName(Client::Source, QStringLiteral("fakectl:Knobs")),
      QKMIDIPortList::clientName(Client::Destination, QStringLiteral("fakectl:Knobs")),
      QKMIDIPortList::clientName(Client::Source, longName),
      QKMIDIPortList::clientName(Client::Source, otherLong),
  };
  EXPECT_EQ(QSet<QString>(names.begin(), names.end()).size(), names.size())
      << names.join(QLatin1Char('|')).toStdString();
  for (const QString& name : names) {
    SCOPED_TRACE(name.toStdString());
    EXPECT_LE(name.toUtf8().size(), QKMIDIPortList::kMaxClientNameBytes);
    EXPECT_FALSE(name.contains(QLatin1Char(':')));
    EXPECT_TRUE(QKMIDIPortList::isOwnPort(name + QStringLiteral(":ZAPH in"), {}));
  }
  EXPECT_EQ(QKMIDIPortList::clientName(Client::Source, QStringLiteral("fakectl:Knobs")),
            QStringLiteral("ZAPH < fakectl/Knobs"));
  const QString cut = QKMIDIPortList::clientName(Client::Source, longName);
  EXPECT_TRUE(cut.startsWith(QStringLiteral("ZAPH < a2j/Launchpad Mini"))) << cut.toStdString();
  EXPECT_TRUE(names.contains(cut)) << "the same every time";

  EXPECT_TRUE(
      QKMIDIPortList::belongsTo(QStringLiteral("ZAPH in:To ZAPH"), QStringLiteral("ZAPH in")));
  EXPECT_TRUE(
      QKMIDIPortList::belongsTo(QStringLiteral("ZAPH in-02:To ZAPH"), QStringLiteral("ZAPH in")));
  EXPECT_FALSE(
      QKMIDIPortList::belongsTo(QStringLiteral("ZAPH in x:To ZAPH"), QStringLiteral("ZAPH in")));
  EXPECT_TRUE(QKMIDIPortList::belongsTo(QStringLiteral("ZAPH < x-01:ZAPH in"),
                                        QStringLiteral("ZAPH < x-01")));
}

TEST(QKMIDIManagerAlsa, WithoutASequencerDeviceTheEndpointsAreNotOpenAndTheStatusSaysWhy) {
  if (QFileInfo::exists(QStringLiteral("/dev/snd/seq")))
    GTEST_SKIP() << "this machine has an ALSA sequencer device";
  Log::resetLimits();  // the line is held back process-wide once it was written
  LogCapture log;
  QKMIDIManager manager(QKMIDIManager::Options{RtMidi::LINUX_ALSA, 0.0});
  manager.generalInit();
  EXPECT_FALSE(manager.endpointsOpen());
  EXPECT_FALSE(manager.virtualSource());
  EXPECT_TRUE(manager.status().startsWith(QStringLiteral("MIDI (ALSA) is not available: ")))
      << manager.status().toStdString();
  EXPECT_TRUE(log.contains(manager.status()));
  EXPECT_FALSE(manager.pollPortsNow());
  EXPECT_FALSE(manager.endpointsOpen());
  manager.closeAll();
}
