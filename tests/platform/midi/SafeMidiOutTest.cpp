// JACK outputs that go, or close, while their messages still flow. With a
// bare RtMidiOut the client's process thread read freed buffers in about two
// runs of three of the first test, and libjack's notification thread walked
// a port list being edited by the port's unregistering now and then.
#include "platform/midi/JackMidiOutApi.h"
#include "platform/midi/SafeMidiOut.h"
#include "tests/support/Eventually.h"
#include "tests/support/HangWatchdog.h"
#include "tests/support/JackServer.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// The tests count what a listener of their own hears. On a starved machine
// an asynchronous server would let that listener run late, after the cycle
// that carried the events, and lose them; a synchronous one waits for it.
// A test that stops getting on (a server that stopped answering took one to
// CI's time-out) ends with the server's state and every thread's stack.
class SafeMidiOutJack : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(jack.ready()) << jack.error().toStdString(); }
  JackServer jack{{}, true};
  HangWatchdog watchdog{::testing::UnitTest::GetInstance()->current_test_info()->name(), 150,
                        [this] { return jack.describe(); }};
};

struct Errors {
  static void record(RtMidiError::Type type, const std::string& text, void* self) {
    static_cast<Errors*>(self)->last = text;
    static_cast<Errors*>(self)->lastType = type;
  }
  std::string last;
  RtMidiError::Type lastType = RtMidiError::WARNING;
};

// A JACK MIDI input counting the bytes it receives.
class Listener {
 public:
  Listener() {
    client_ = jack_client_open("listener", JackNoStartServer, nullptr);
    if (!client_) return;
    port_ = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(client_, &Listener::process, this);
    jack_activate(client_);
  }
  ~Listener() {
    if (client_) jack_client_close(client_);
  }
  bool ready() const { return port_ != nullptr; }
  int events() const { return events_.load(); }
  int cycles() const { return cycles_.load(); }

 private:
  static int process(jack_nframes_t frames, void* self) {
    auto* listener = static_cast<Listener*>(self);
    void* buffer = jack_port_get_buffer(listener->port_, frames);
    listener->events_ += static_cast<int>(jack_midi_get_event_count(buffer));
    ++listener->cycles_;
    return 0;
  }
  jack_client_t* client_ = nullptr;
  jack_port_t* port_ = nullptr;
  std::atomic<int> events_{0};
  std::atomic<int> cycles_{0};
};

// Answers for JACK whether a port's connection has reached the cycle.
std::atomic<bool> connectionReached{false};
int answerConnection(const jack_port_t*) { return connectionReached.load() ? 1 : 0; }

TEST_F(SafeMidiOutJack, OutputsGoWhileTheirMessagesAreStillGoingOut) {
  const std::vector<unsigned char> knob = {0xB0, 21, 64};
  for (int i = 0; i < 50; ++i) {
    auto out = std::make_unique<SafeMidiOut>(RtMidi::UNIX_JACK, "settling");
    out->openVirtualPort("out");
    for (int k = 0; k < 50; ++k) out->sendMessage(&knob);
    out.reset();
  }
}

TEST_F(SafeMidiOutJack, AClosedPortOpensAgainAndSends) {
  Listener listener;
  ASSERT_TRUE(listener.ready());
  SafeMidiOut out(RtMidi::UNIX_JACK, "reopening");
  const std::vector<unsigned char> knob = {0xB0, 21, 64};
  for (int round = 0; round < 3; ++round) {
    const int index = JackServer::portIndex(out, "listener:in");
    ASSERT_GE(index, 0) << "round " << round;
    out.openPort(static_cast<unsigned>(index), "out");
    ASSERT_TRUE(out.isPortOpen());
    const int before = listener.events();
    ASSERT_TRUE(
        sendUntil([&] { out.sendMessage(&knob); }, [&] { return listener.events() > before; }))
        << "round " << round;
    for (int k = 0; k < 20; ++k) out.sendMessage(&knob);
    out.closePort();
    EXPECT_FALSE(out.isPortOpen());
  }
}

// A sender that connects, plays and closes at once is heard whole.
TEST_F(SafeMidiOutJack, WhatIsSentJustBeforeClosingGoesOut) {
  Listener listener;
  ASSERT_TRUE(listener.ready());
  for (int round = 0; round < 5; ++round) {
    SafeMidiOut out(RtMidi::UNIX_JACK, "brief");
    const int index = JackServer::portIndex(out, "listener:in");
    ASSERT_GE(index, 0);
    const int before = listener.events();
    out.openPort(static_cast<unsigned>(index), "out");
    for (unsigned char note = 60; note < 64; ++note) {
      const std::vector<unsigned char> on = {0x90, note, 100}, off = {0x80, note, 0};
      out.sendMessage(&on);
      out.sendMessage(&off);
    }
    out.closePort();
    waitFor([&] { return listener.events() - before >= 8; }, 1.0);
    EXPECT_EQ(listener.events() - before, 8) << "round " << round;
  }
}

// A connection reaches the process cycle some cycles after it is made (a
// cycle under way keeps the graph it began with): what is sent meanwhile
// waits in the queue, whole, rather than going out through a port that is
// connected to nothing yet.
TEST_F(SafeMidiOutJack, WhatIsSentBeforeTheConnectionReachesACycleWaitsForIt) {
  Listener listener;
  ASSERT_TRUE(listener.ready());
  SafeMidiOut out(RtMidi::UNIX_JACK, "early");
  const int index = JackServer::portIndex(out, "listener:in");
  ASSERT_GE(index, 0);
  connectionReached = false;
  JackMidiOutApi::setConnectionQuery(&answerConnection);
  out.openPort(static_cast<unsigned>(index), "out");
  for (unsigned char note = 60; note < 64; ++note) {
    const std::vector<unsigned char> on = {0x90, note, 100}, off = {0x80, note, 0};
    out.sendMessage(&on);
    out.sendMessage(&off);
  }
  const int cycles = listener.cycles();
  EXPECT_TRUE(waitFor([&] { return listener.cycles() >= cycles + 10; }));
  EXPECT_EQ(listener.events(), 0) << "sent before the connection reached a cycle";
  connectionReached = true;
  EXPECT_TRUE(waitFor([&] { return listener.events() >= 8; }));
  out.closePort();
  JackMidiOutApi::setConnectionQuery(nullptr);
  EXPECT_EQ(listener.events(), 8);
}

// A JACK cycle carries about 2700 short events; a queue holding more goes
// out over the next cycles, whole.
TEST_F(SafeMidiOutJack, MoreThanOneCycleCarriesGoesOutOverTheNextCycles) {
  Listener listener;
  ASSERT_TRUE(listener.ready());
  SafeMidiOut out(RtMidi::UNIX_JACK, "flooding");
  const int index = JackServer::portIndex(out, "listener:in");
  ASSERT_GE(index, 0);
  out.openPort(static_cast<unsigned>(index), "out");
  const std::vector<unsigned char> clock = {0xF8};
  ASSERT_TRUE(sendUntil([&] { out.sendMessage(&clock); }, [&] { return listener.events() > 0; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));  // late primers land
  const int before = listener.events();
  constexpr int kClocks = 3000;
  for (int i = 0; i < kClocks; ++i) out.sendMessage(&clock);
  EXPECT_TRUE(waitFor([&] { return listener.events() >= before + kClocks; }))
      << listener.events() - before;
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(listener.events() - before, kClocks);
}

TEST_F(SafeMidiOutJack, ADestinationNotListedIsReportedAndNothingOpens) {
  SafeMidiOut out(RtMidi::UNIX_JACK, "lost");
  Errors errors;
  out.setErrorCallback(&Errors::record, &errors);
  out.openPort(out.getPortCount() + 3, "out");
  EXPECT_FALSE(out.isPortOpen());
  EXPECT_EQ(errors.lastType, RtMidiError::INVALID_PARAMETER);
  EXPECT_NE(errors.last.find("no MIDI destination"), std::string::npos) << errors.last;
  const std::vector<unsigned char> knob = {0xB0, 21, 64};
  out.sendMessage(&knob);  // no port: nothing queued, nothing reported
  EXPECT_EQ(errors.lastType, RtMidiError::INVALID_PARAMETER);
}

}  // namespace
