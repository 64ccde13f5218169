// Values over real transports into data-source subscribers: OSC over
// loopback, MIDI through a JACK server with the dummy driver.
#include "framework/datasource/DataSourceController.h"
#include "framework/datasource/InputNotifications.h"
#include "framework/datasource/MIDIManager.h"
#include "framework/datasource/QKOSCManager.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/midi/SafeMidiOut.h"
#include "tests/framework/datasource/DataSourceFakes.h"
#include "tests/framework/datasource/InputTestSupport.h"
#include "tests/platform/osc/OSCTestSupport.h"
#include "tests/support/JackMidiListener.h"
#include "tests/support/JackServer.h"
#include "tests/support/LogCapture.h"

#include <jack/jack.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <thread>

namespace {

// The fixture wires a controller to a fake app and a fake clock. Its tick thread is manual and no
// test here runs a tick, so the values that subscribers record are pushed by the inputs
// themselves.
class ControlInput : public ::testing::Test {
 protected:
  // The defaults are cleared first because two of the tests save MIDI enable states there, and a
  // state left by an earlier test would change what a new source starts with.
  ControlInput() : dsc(DataSourceController::TickThread::Manual) {
    UserDefaults::standard().resetForTesting();
    app.dsc = &dsc;
    app.clock = &clock;
    dsc.setAppController(&app);
  }
  // MIDI over the test's JACK server, without the polling thread.
  std::unique_ptr<MIDIManager> startMIDI() {
    // The app must know the manager before awakeFromNib runs, as the OSC tests also do with
    // theirs. The app gets a plain pointer; the caller owns the manager and has to keep it while
    // the test runs.
    MIDIManager::Options options;
    options.api = RtMidi::UNIX_JACK;
    // With no polling thread, ports are looked at when a test calls pollPortsNow, so a setup
    // change happens at a known point and its notifications can be counted.
    options.pollIntervalSeconds = 0;
    auto midi = std::make_unique<MIDIManager>(&app, options);
    app.midi = midi.get();
    dsc.awakeFromNib();
    return midi;
  }
  // A path can be subscribed to before anything has arrived on it. The target records one value at
  // the subscription, so the first value from an input is its second. The check is an EXPECT
  // because ASSERT cannot be used in a function that returns a value.
  std::shared_ptr<RecordingTarget> subscribe(const KeyPath& path) {
    auto target = std::make_shared<RecordingTarget>();
    EXPECT_TRUE(dsc.subscribeObject(target, &RecordingTarget::received, path));
    return target;
  }

  // Members are destroyed in reverse order: the controller goes first, while the app and the clock
  // it was given still exist.
  FakeInputApp app;
  FakeClock clock;
  DataSourceController dsc;
};

TEST_F(ControlInput, OSCOverLoopbackReachesASubscriberOnTheInputThread) {
  QKOSCManager osc(&app);
  app.osc = &osc;
  dsc.awakeFromNib();
  auto in = osc.createNewInputForPort(UdpSocket::freePort());
  ASSERT_TRUE(in && in->isOpen());
  auto fader = subscribe({QStringLiteral("OSC"), QStringLiteral("/fader/1")});
  auto button = subscribe({QStringLiteral("OSC"), QStringLiteral("/button")});
  auto wide = subscribe({QStringLiteral("OSC"), QStringLiteral("/double")});
  auto count = subscribe({QStringLiteral("OSC"), QStringLiteral("/int64")});

  OSCOutPort out(QStringLiteral("127.0.0.1"), in->port(), QStringLiteral("sender"));
  auto bundle = OSCBundle::create();
  auto f = OSCMessage::createWithAddress(QStringLiteral("/fader/1"));
  f->addFloat(0.25f);
  auto b = OSCMessage::createWithAddress(QStringLiteral("/button"));
  b->addBool(true);
  // Clients that send doubles and 64-bit integers are heard like floats and ints.
  auto d = OSCMessage::createWithAddress(QStringLiteral("/double"));
  d->addValue(OSCValue::fromDouble(0.75));
  auto h = OSCMessage::createWithAddress(QStringLiteral("/int64"));
  // 2^40 does not fit in 32 bits, and its lower 32 bits are all zero. Cut to an int it would
  // arrive as 0; the 1.0 expected below shows that it ends at the top of the range instead.
  h->addValue(OSCValue::fromInt64(std::int64_t{1} << 40));
  bundle->addElementArray({f, b, d, h});
  ASSERT_TRUE(out.sendThisBundle(*bundle));
  // Delivery happens on another thread, so the test waits until all four targets hold two values,
  // the one from the subscription and the one from the bundle, before it reads the last.
  ASSERT_TRUE(waitFor([&] {
    return fader->values().size() == 2 && button->values().size() == 2 &&
           wide->values().size() == 2 && count->values().size() == 2;
  }));
  EXPECT_FLOAT_EQ(fader->values().back(), 0.25f);
  EXPECT_FLOAT_EQ(button->values().back(), 1.0f);
  EXPECT_FLOAT_EQ(wide->values().back(), 0.75f);
  EXPECT_FLOAT_EQ(count->values().back(), 1.0f);
  EXPECT_NE(fader->threads().back(), std::this_thread::get_id());
}

TEST_F(ControlInput, AForgedAddressStaysOneLogLine) {
  QKOSCManager osc(&app);
  app.osc = &osc;
  dsc.awakeFromNib();
  auto in = osc.createNewInputForPort(UdpSocket::freePort());
  ASSERT_TRUE(in && in->isOpen());
  Log::resetLimits();
  LogCapture log;
  OSCOutPort out(QStringLiteral("127.0.0.1"), in->port(), QStringLiteral("sender"));
  // The text after the line break has the form of a log entry, two tabs and "err: ", as in the
  // line expected below. Written out raw, the address would look like two entries.
  auto forged = OSCMessage::createWithAddress(QStringLiteral("/x\n\t\terr: forged"));
  // The NaN is what gets the message dropped and its address logged.
  forged->addFloat(std::numeric_limits<float>::quiet_NaN());
  ASSERT_TRUE(out.sendThisMessage(*forged));
  ASSERT_TRUE(waitFor([&] { return log.contains(QStringLiteral("dropped a NaN")); }));
  const QStringList lines = log.lines();
  ASSERT_EQ(lines.size(), 1) << lines.join(QLatin1Char('|')).toStdString();
  // The address's line break and tabs are written out, with a digest of
  // the address as sent.
  EXPECT_EQ(lines.front(), QStringLiteral("\t\terr: dropped a NaN sent to OSC address "
                                          "/x\\x0a\\x09\\x09err: forged~d3fa19"));
}

TEST_F(ControlInput, MIDIThroughJackReachesTheTreeTheClockAndOtherPrograms) {
  // The server is declared before the manager and the MIDI clients, so that it is destroyed after
  // them.
  JackServer jack;
  ASSERT_TRUE(jack.ready()) << jack.error().toStdString();
  const auto started = startMIDI();
  MIDIManager& midi = *started;
  ASSERT_TRUE(midi.endpointsOpen());
  auto note = subscribe({QStringLiteral("MIDI"), QStringLiteral("note [60] ch. 10")});

  SafeMidiOut keyboard(RtMidi::UNIX_JACK, "keyboard");
  const int toZaph = JackServer::portIndex(keyboard, ":To ZAPH");
  // A negative index has to end the test here: the cast to unsigned below would make it a huge
  // port number.
  ASSERT_GE(toZaph, 0);
  keyboard.openPort(static_cast<unsigned>(toZaph), "out");
  // Controller 0 on channel 16 (0xB0 + 15) is sent again and again until its source appears in the
  // tree, which proves the connection works. It is neither the note nor the clock, so the repeats
  // do not disturb the counts below.
  const std::vector<unsigned char> ping = {0xBF, 0, 1};
  ASSERT_TRUE(sendUntil([&] { keyboard.sendMessage(&ping); },
                        [&] {
                          return dsc.dataSourceForKeyArray(
                                     {QStringLiteral("MIDI"), QStringLiteral("ctrl [0] ch. 16")}) !=
                                 nullptr;
                        }));
  // 0x99 is a note-on for channel 10 (0x90 + 9), and velocity 127 becomes 1.0. 0xF8 is the MIDI
  // timing clock. Each is sent once, so exact counts can be expected.
  const std::vector<unsigned char> noteOn = {0x99, 60, 127}, tick = {0xF8};
  keyboard.sendMessage(&noteOn);
  keyboard.sendMessage(&tick);
  ASSERT_TRUE(waitFor([&] { return note->values().size() == 2 && clock.received().size() == 1; }));
  EXPECT_FLOAT_EQ(note->values().back(), 1.0f);
  EXPECT_EQ(clock.received().front().type(), 0xF8);

  JackMidiListener synth("synth");
  ASSERT_TRUE(synth.connectTo(":From ZAPH"));
  // Channels count from 1 in createFromVals, so channel 2 goes out as status byte 0xB1.
  const std::vector<unsigned char> volume = {0xB1, 7, 100};
  EXPECT_TRUE(sendUntil(
      [&] { midi.virtualDest()->sendMsgs({*QKMIDIMessage::createFromVals(0xB0, 2, 7, 100)}); },
      [&] {
        // Other messages may be heard too, so the three bytes are searched for among all that was
        // taken.
        const auto heard = synth.take();
        return std::find(heard.begin(), heard.end(), volume) != heard.end();
      }));
}

TEST_F(ControlInput, APluggedControllerKeepsItsEnableStateAcrossSetupChanges) {
  JackServer jack;
  ASSERT_TRUE(jack.ready()) << jack.error().toStdString();
  const auto started = startMIDI();
  MIDIManager& midi = *started;
  // The counters are made after the manager has started, so they count what the first poll below
  // causes and nothing from the start itself.
  NotificationCounter aboutToChange(InputNotifications::MIDISetupAboutToChange);
  NotificationCounter changed(InputNotifications::MIDISetupChanged);
  // A source is named after its JACK client and its port, joined by a colon. Enable states are
  // kept under this name, so the controller must come back with the same two names to be
  // recognised.
  const QString name = QStringLiteral("pads:Pads");

  auto pads = std::make_unique<SafeMidiOut>(RtMidi::UNIX_JACK, "pads");
  pads->openVirtualPort("Pads");
  ASSERT_TRUE(midi.pollPortsNow());
  EXPECT_EQ(aboutToChange.count(), 1);
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed.notes().front().object, static_cast<void*>(&midi));
  ASSERT_TRUE(midi.findSourceNodeNamed(name));
  midi.setSourceEnabled(name, false);
  midi.saveSourceEnableStatesToDefaults();

  pads.reset();  // unplugged
  // A server slow to answer finishes closing the controller's client later:
  // its port stays listed until then.
  ASSERT_TRUE(waitFor(
      [&] {
        // The result is ignored, because any of these polls may be the one that sees the port go.
        midi.pollPortsNow();
        return !midi.findSourceNodeNamed(name);
      },
      20.0));
  pads = std::make_unique<SafeMidiOut>(RtMidi::UNIX_JACK, "pads");
  pads->openVirtualPort("Pads");  // and plugged in again
  ASSERT_TRUE(midi.pollPortsNow());
  ASSERT_TRUE(midi.findSourceNodeNamed(name));
  // This is a new node for a new port, yet it starts disabled: the state was found again by name.
  EXPECT_FALSE(midi.findSourceNodeNamed(name)->enabled());
  EXPECT_EQ(UserDefaults::standard()
                .dictionaryValue(QStringLiteral("midiSourcesEnabledDict"))
                .value(name),
            QVariant(false));
}

// Counts the characters below space, DEL, and the range up to 0x9F. A line break (0x0a) and an
// escape (0x1b) are found; a space (0x20) is not.
bool hasControlCharacters(const QString& text) {
  return std::any_of(text.cbegin(), text.cend(), [](QChar c) {
    return c.unicode() < 0x20 || (c.unicode() >= 0x7F && c.unicode() <= 0x9F);
  });
}

TEST_F(ControlInput, SourcesNamedWithControlCharactersGetCleanDistinctNamesAndTheirStatesAreSaved) {
  JackServer jack;
  ASSERT_TRUE(jack.ready()) << jack.error().toStdString();
  const auto started = startMIDI();
  MIDIManager& midi = *started;
  // A forged log line and a terminal colour, and a plain name that reads as
  // the first one escaped.
  const std::string forged = "evil\n\t\terr! FORGED\x1b[31m";
  // The doubled backslashes make this plain text, the very text that escaping the first name
  // gives. Escaping alone would leave two sources with one name, and so with one shared enable
  // state.
  const std::string lookalike = "evil\\x0a\\x09\\x09err! FORGED\\x1b[31m";
  auto evil = std::make_unique<SafeMidiOut>(RtMidi::UNIX_JACK, forged);
  evil->openVirtualPort("pads");
  auto plain = std::make_unique<SafeMidiOut>(RtMidi::UNIX_JACK, lookalike);
  plain->openVirtualPort("pads");
  ASSERT_TRUE(midi.pollPortsNow());

  QStringList names;
  for (const auto& node : midi.sources())
    if (node->name().startsWith(QStringLiteral("evil"))) names << node->name();
  ASSERT_EQ(names.size(), 2) << names.join('|').toStdString();
  EXPECT_NE(names[0], names[1]);
  const QString plainName = QString::fromStdString(lookalike) + QStringLiteral(":pads");
  EXPECT_TRUE(names.contains(plainName)) << "a name without control characters is kept as it is";
  for (const QString& name : names) {
    SCOPED_TRACE(name.toStdString());
    EXPECT_FALSE(hasControlCharacters(name));
    const auto node = midi.findSourceNodeNamed(name);
    ASSERT_TRUE(node);
    // The node must open although the name it shows differs from the one its port was made with.
    EXPECT_TRUE(node->isOpen()) << node->lastError().toStdString();
    EXPECT_FALSE(hasControlCharacters(node->clientName()));
  }
  // The clients made to listen to them carry no control character either.
  jack_client_t* lister = jack_client_open("lister", JackNoStartServer, nullptr);
  ASSERT_TRUE(lister);
  // The result is null when no port matches, else an array that ends with a null and is released
  // with jack_free.
  const char** ports = jack_get_ports(lister, "^ZAPH", nullptr, 0);
  int ours = 0;
  for (int i = 0; ports && ports[i]; ++i) {
    const QString port = QString::fromUtf8(ports[i]);
    if (!port.startsWith(QStringLiteral("ZAPH < evil"))) continue;
    ++ours;
    EXPECT_FALSE(hasControlCharacters(port)) << port.toStdString();
  }
  if (ports) jack_free(ports);
  jack_client_close(lister);
  // Without this count the loop would also pass if it had found no ports at all.
  EXPECT_EQ(ours, 2);

  // The order of the sources is not relied on: the escaped name is the one that is not the plain
  // name.
  const QString evilName = names[0] == plainName ? names[1] : names[0];
  midi.setSourceEnabled(evilName, false);
  midi.saveSourceEnableStatesToDefaults();
  const QVariantMap saved =
      UserDefaults::standard().dictionaryValue(QStringLiteral("midiSourcesEnabledDict"));
  EXPECT_EQ(saved.value(evilName), QVariant(false));
  EXPECT_EQ(saved.value(plainName), QVariant(true));

  evil.reset();  // unplugged and plugged in again
  ASSERT_TRUE(midi.pollPortsNow());
  evil = std::make_unique<SafeMidiOut>(RtMidi::UNIX_JACK, forged);
  evil->openVirtualPort("pads");
  ASSERT_TRUE(midi.pollPortsNow());
  // The cleaned name has to come out the same each time the source appears, or its saved state
  // would not be found.
  ASSERT_TRUE(midi.findSourceNodeNamed(evilName));
  EXPECT_FALSE(midi.findSourceNodeNamed(evilName)->enabled());
}

}  // namespace
