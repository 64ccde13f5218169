// JACK MIDI input handed over on a worker of its own. When the receiver ran
// inside JACK's process callback, a receiver taking 50 us a message lost
// about one message in seven of a burst, and one taking 500 us most of them:
// JACK skips the cycles of a late client and what was sent in them is gone.
#include "platform/foundation/HappensBefore.h"
#include "platform/midi/JackMidiInApi.h"
#include "platform/midi/SafeMidiIn.h"
#include "platform/midi/SafeMidiOut.h"
#include "tests/support/Eventually.h"
#include "tests/support/JackServer.h"
#include "tests/support/JackXruns.h"
#include "tests/support/LogCapture.h"
#include "tests/support/UnderSanitizer.h"

#include <jack/midiport.h>

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// What a receiver was handed, with a delay per message or a gate that holds
// the first delivery until it opens.
struct Received {
  static void record(double timeStamp, Bytes* bytes, void* self) {
    auto* received = static_cast<Received*>(self);
    if (received->closing.load()) received->startedWhileClosing.fetch_add(1);
    received->waitAtGate();
    if (const int delay = received->delayMicroseconds.load())
      std::this_thread::sleep_for(std::chrono::microseconds(delay));
    std::lock_guard<std::mutex> lock(received->mutex);
    received->messages.push_back(*bytes);
    received->timeStamps.push_back(timeStamp);
  }
  void waitAtGate() {
    std::unique_lock<std::mutex> lock(mutex);
    waiting = gateClosed;
    changed.notify_all();
    changed.wait(lock, [&] { return !gateClosed; });
    waiting = false;
  }
  void closeGate() {
    std::lock_guard<std::mutex> lock(mutex);
    gateClosed = true;
  }
  bool waitUntilHeldAtGate() {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(5), [&] { return waiting; });
  }
  void openGate() {
    std::lock_guard<std::mutex> lock(mutex);
    gateClosed = false;
    changed.notify_all();
  }
  std::size_t count() {
    std::lock_guard<std::mutex> lock(mutex);
    return messages.size();
  }
  bool holds(const Bytes& message) {
    std::lock_guard<std::mutex> lock(mutex);
    return std::find(messages.begin(), messages.end(), message) != messages.end();
  }
  std::vector<Bytes> take() {
    std::lock_guard<std::mutex> lock(mutex);
    timeStamps.clear();
    return std::exchange(messages, {});
  }

  std::atomic<int> delayMicroseconds{0};
  // Set while the port closes: deliveries begun meanwhile are counted.
  std::atomic<bool> closing{false};
  std::atomic<int> startedWhileClosing{0};
  std::mutex mutex;
  std::condition_variable changed;
  bool gateClosed = false;
  bool waiting = false;
  std::vector<Bytes> messages;
  std::vector<double> timeStamps;
};

// Note-on/note-off pairs, each pair told apart by its note and velocity.
std::vector<Bytes> notePairs(int pairs) {
  std::vector<Bytes> messages;
  for (int i = 0; i < pairs; ++i) {
    const auto note = static_cast<unsigned char>(i % 128);
    messages.push_back({0x90, note, static_cast<unsigned char>(1 + i / 128)});
    messages.push_back({0x80, note, 0});
  }
  return messages;
}

bool isSubsequence(const std::vector<Bytes>& part, const std::vector<Bytes>& whole) {
  auto it = whole.begin();
  for (const Bytes& message : part) {
    it = std::find(it, whole.end(), message);
    if (it == whole.end()) return false;
    ++it;
  }
  return true;
}

// A JACK client that plays queued messages as fast as the server carries
// them: each cycle one event as large as the port buffer takes, so a long
// message goes out in many events, the first with its status byte and the
// rest data bytes only, as a sender of bulk dumps splits it.
class BulkSender {
 public:
  BulkSender() {
    client_ = jack_client_open("bulk", JackNoStartServer, nullptr);
    if (!client_) return;
    port_ = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback(client_, &BulkSender::process, this);
    jack_activate(client_);
  }
  ~BulkSender() {
    if (client_) jack_client_close(client_);
  }
  bool connectTo(const std::string& input) {
    return port_ && jack_connect(client_, jack_port_name(port_), input.c_str()) == 0;
  }
  void queue(Bytes message) {
    std::lock_guard<std::mutex> lock(mutex_);
    queued_.push_back(std::move(message));
  }
  bool idle() {
    std::lock_guard<std::mutex> lock(mutex_);
    return queued_.empty();
  }
  std::size_t events() const { return events_.load(); }

 private:
  static int process(jack_nframes_t frames, void* self) {
    auto* sender = static_cast<BulkSender*>(self);
    void* buffer = jack_port_get_buffer(sender->port_, frames);
    // JACK's graph runs the receiver after this cycle's write, as our own
    // outputs tell ThreadSanitizer, which cannot see it.
    HappensBefore::observe(buffer);
    jack_midi_clear_buffer(buffer);
    sender->fill(buffer);
    HappensBefore::publish(buffer);
    return 0;
  }

  void fill(void* buffer) {
    std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock() || queued_.empty()) return;
    const Bytes& message = queued_.front();
    const std::size_t size = std::min(jack_midi_max_event_size(buffer), message.size() - sent_);
    if (size == 0 || jack_midi_event_write(buffer, 0, message.data() + sent_, size) != 0) return;
    ++events_;
    sent_ += size;
    if (sent_ == message.size()) {
      sent_ = 0;
      finished_.push_back(std::move(queued_.front()));  // freed by the test
      queued_.pop_front();
    }
  }

  jack_client_t* client_ = nullptr;
  jack_port_t* port_ = nullptr;
  std::mutex mutex_;
  std::deque<Bytes> queued_;
  std::deque<Bytes> finished_;
  std::size_t sent_ = 0;
  std::atomic<std::size_t> events_{0};
};

// Bytes the process holds from the allocator, every arena and mapping.
std::size_t heapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

Bytes sysexOf(std::size_t dataBytes, bool terminated = true) {
  Bytes message(dataBytes + 1, 0x11);
  message.front() = 0xF0;
  if (terminated) message.push_back(0xF7);
  return message;
}

// Waits until `expected` messages arrived, ten seconds at most, or, once
// `lossExplained` answers true, until none arrived for a second (the rest
// is lost); answers whether all arrived.
bool waitForAll(Received& received, std::size_t expected,
                const std::function<bool()>& lossExplained) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  std::size_t seen = received.count();
  auto changed = Clock::now();
  while (seen < expected && Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::size_t now = received.count();
    if (now != seen) {
      seen = now;
      changed = Clock::now();
    } else if (lossExplained() && Clock::now() - changed > std::chrono::seconds(1)) {
      break;
    }
  }
  return received.count() >= expected;
}

class JackMidiIn : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(jack.ready()) << jack.error().toStdString(); }

  struct Ignored {
    bool sysex = false, time = false, sense = false;
  };

  // A listening port "<client>:in" and a sender connected to it, primed (a
  // new connection carries data only from a later cycle).
  template <class Input>
  void listen(Input& in, const std::string& client, Ignored ignored = {}) {
    in.setCallback(&Received::record, &received);
    in.ignoreTypes(ignored.sysex, ignored.time, ignored.sense);
    connect(in, client);
  }
  template <class Input>
  void connect(Input& in, const std::string& client) {
    in.openVirtualPort("in");
    sender = std::make_unique<SafeMidiOut>(RtMidi::UNIX_JACK, "sender");
    const int index = JackServer::portIndex(*sender, client + ":in");
    ASSERT_GE(index, 0);
    sender->openPort(static_cast<unsigned>(index), "out");
    ASSERT_TRUE(prime([&](const Bytes& ping) { send(ping); }));
  }
  // Pings until one arrives that was the last sent: the ones before it have
  // arrived or were lost, none is still on its way. Then forgets them all.
  bool prime(const std::function<void(const Bytes&)>& sendPing) {
    unsigned char last = 0;
    const bool primed = sendUntil(
        [&] {
          last = static_cast<unsigned char>((last + 1) % 128);
          sendPing({0xB0, 127, last});
        },
        [&] {
          return received.holds({0xB0, 127, last});
        });
    received.take();
    return primed;
  }
  void send(const Bytes& message) { sender->sendMessage(&message); }

  JackServer jack;
  Received received;
  std::unique_ptr<SafeMidiOut> sender;
};

TEST_F(JackMidiIn, ABurstOverManyCyclesArrivesWholeAndInOrderWhileTheReceiverIsSlow) {
  JackMidiInApi in("slow", 100);
  ASSERT_NO_FATAL_FAILURE(listen(in, "slow"));
  JackXruns xruns;
  ASSERT_TRUE(xruns.watching());
  received.delayMicroseconds = 100;
  // 2000 messages in chunks a millisecond apart: a 5 ms cycle carries a few
  // chunks, and the receiver needs 200 ms for them all.
  const std::vector<Bytes> sent = notePairs(1000);
  // A burst that met an xrun may have lost messages in JACK's graph, before
  // our input saw them: it is sent again. A receiver that made our own
  // client late would meet one on every attempt.
  std::chrono::steady_clock::time_point start;
  int xrunsBefore = 0;
  for (int attempt = 1;; ++attempt) {
    received.take();
    xrunsBefore = xruns.count();
    start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < sent.size(); ++i) {
      send(sent[i]);
      if (i % 20 == 19) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const bool whole =
        waitForAll(received, sent.size(), [&] { return xruns.count() > xrunsBefore; });
    if (whole || xruns.count() == xrunsBefore || attempt == 5) break;
  }
  // A loss the input did not count happened before it reached the input
  // (the sending client's queue or the server), not in our ring.
  ASSERT_GE(received.count(), sent.size())
      << in.droppedMessages() << " dropped by the input, " << xruns.count() - xrunsBefore
      << " xruns during the last burst";
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // nothing more, nothing twice
  std::lock_guard<std::mutex> lock(received.mutex);
  EXPECT_EQ(received.messages, sent);
  EXPECT_EQ(in.droppedMessages(), 0u);
  // Time stamps: the time since the message before, by JACK's frame clock
  // (the first one's is since a ping, or since the burst sent before).
  const double spread =
      std::accumulate(received.timeStamps.begin() + 1, received.timeStamps.end(), 0.0);
  EXPECT_TRUE(std::all_of(received.timeStamps.begin() + 1, received.timeStamps.end(),
                          [](double t) { return t >= 0.0 && t < 1.0; }));
  EXPECT_GT(spread, 0.0);
  EXPECT_LT(spread, seconds);
}

TEST_F(JackMidiIn, AFullQueueCountsAndLogsWhatItDropsAndThenCarriesOn) {
  LogCapture log;
  JackXruns xruns;
  ASSERT_TRUE(xruns.watching());
  const std::vector<Bytes> sent = notePairs(150);
  std::unique_ptr<JackMidiInApi> in;
  std::vector<Bytes> delivered;
  std::uint64_t dropped = 0;
  // The burst crosses the graph in a cycle or two: one that met an xrun may
  // have lost it, whole or in part, before our input saw it. Then the input
  // is opened again and the burst sent again; a loss without an xrun fails.
  for (int attempt = 1;; ++attempt) {
    SCOPED_TRACE(attempt);
    // Room for about ninety channel messages.
    in = std::make_unique<JackMidiInApi>("small", 100, 1024);
    ASSERT_NO_FATAL_FAILURE(listen(*in, "small"));
    const int xrunsBefore = xruns.count();
    received.closeGate();
    for (const Bytes& message : sent) send(message);
    const bool held =
        received.waitUntilHeldAtGate() && waitFor([&] { return in->droppedMessages() > 0; });
    received.openGate();
    const bool whole =
        held && waitFor([&] { return received.count() + in->droppedMessages() >= sent.size(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    delivered = received.take();
    dropped = in->droppedMessages();
    if (whole && delivered.size() + dropped == sent.size()) break;
    ASSERT_TRUE(xruns.count() > xrunsBefore && attempt < 5)
        << delivered.size() << " delivered, " << dropped << " dropped, of " << sent.size()
        << ", with no xrun to lose the rest";
    in.reset();
  }
  EXPECT_TRUE(isSubsequence(delivered, sent)) << "what is kept keeps its order";
  EXPECT_TRUE(waitFor([&] { return log.contains(QStringLiteral("MIDI input \"small\" dropped")); }))
      << log.lines().join('\n').toStdString();

  const Bytes after = {0xB1, 2, 3};
  send(after);
  ASSERT_TRUE(waitFor([&] { return received.count() > 0; }));
  EXPECT_EQ(received.take(), std::vector<Bytes>{after});
  in.reset();
  EXPECT_TRUE(log.contains(QStringLiteral("(%1 dropped in all)").arg(dropped)))
      << log.lines().join('\n').toStdString();
}

TEST_F(JackMidiIn, ClosingWhileTheWorkerDeliversEndsDeliveryAndCanListenAgain) {
  JackMidiInApi in("closing", 100);
  ASSERT_NO_FATAL_FAILURE(listen(in, "closing"));
  JackXruns xruns;
  ASSERT_TRUE(xruns.watching());
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    received.delayMicroseconds = 1000;
    // The burst crosses the graph in a few cycles: one lost whole in an
    // xrun, before our input saw it, is sent again.
    bool arrived = false;
    for (int attempt = 1; attempt <= 5 && !arrived; ++attempt) {
      const int xrunsBefore = xruns.count();
      for (const Bytes& message : notePairs(200)) send(message);
      arrived = waitFor([&] { return received.count() > 0; });
      if (xruns.count() == xrunsBefore) break;
    }
    ASSERT_TRUE(arrived) << xruns.count() << " xruns";
    received.startedWhileClosing = 0;
    received.closing = true;
    in.closePort();
    received.closing = false;
    // One delivery may begin between the mark and the close reaching the
    // worker; more go on while the JACK client closes.
    EXPECT_LE(received.startedWhileClosing.load(), 1)
        << "delivery goes on while the JACK client closes";
    const std::size_t delivered = received.count();
    EXPECT_LT(delivered, 400u) << "a close does not wait for the queue to drain";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(received.count(), delivered) << "nothing is delivered once closed";

    received.delayMicroseconds = 0;
    received.take();
    ASSERT_NO_FATAL_FAILURE(connect(in, "closing"));
  }
}

TEST_F(JackMidiIn, IgnoredTypesAreLeftOutAndTheRestPassInOrder) {
  const Bytes sysex = {0xF0, 1, 2, 0xF7}, clock = {0xF8}, timeCode = {0xF1, 5}, sense = {0xFE},
              note = {0x91, 60, 1};
  struct Case {
    Ignored ignored;
    std::vector<Bytes> heard;
  };
  for (const Case& c : std::vector<Case>{
           {{true, true, true}, {note}},
           {{false, true, true}, {sysex, note}},
           {{true, false, true}, {clock, timeCode, note}},
           {{true, true, false}, {sense, note}},
       }) {
    SCOPED_TRACE(testing::Message() << c.ignored.sysex << c.ignored.time << c.ignored.sense);
    SafeMidiIn in(RtMidi::UNIX_JACK, "filter");
    ASSERT_NO_FATAL_FAILURE(listen(in, "filter", c.ignored));
    for (const Bytes& message : {sysex, clock, timeCode, sense, note}) send(message);
    ASSERT_TRUE(waitFor([&] { return received.count() >= c.heard.size(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(received.take(), c.heard);
  }
}

// Data bytes with no status byte before them, outside a system-exclusive
// message (its start lost in a late cycle, or a sender's error), are no
// message: they are dropped with a log line, and what follows passes.
TEST_F(JackMidiIn, DataBytesWithoutAStatusByteAreDropped) {
  LogCapture log;
  JackMidiInApi in("stray", 100);
  ASSERT_NO_FATAL_FAILURE(listen(in, "stray"));
  const Bytes stray = {0x11, 0x22, 0x33}, note = {0x91, 60, 1};
  // Sent again should an xrun take them: the note comes after the stray
  // bytes, so they have been handled once it is in.
  ASSERT_TRUE(sendUntil(
      [&] {
        send(stray);
        send(note);
      },
      [&] { return received.holds(note); }));
  for (const Bytes& message : received.take()) EXPECT_EQ(message, note);
  EXPECT_TRUE(log.contains(
      QStringLiteral("MIDI input \"stray\" dropped 3 data bytes without a status byte")))
      << log.lines().join('\n').toStdString();
}

// A JACK input fed by the bulk sender, primed.
class JackMidiInBulk : public JackMidiIn {
 protected:
  // The sender fills every cycle; the input's worker empties the ring. Under
  // a sanitizer on a loaded machine that worker may wait a few hundred
  // milliseconds to run, and a burst overflows the usual ring (its drops
  // then cut the message short): there the ring holds a whole burst.
  static constexpr std::size_t kRingBytes =
      kUnderSanitizer ? std::size_t{4} << 20 : JackMidiInApi::kRingBytes;

  void listenToBulk(JackMidiInApi& in, const std::string& client) {
    in.setCallback(&Received::record, &received);
    in.ignoreTypes(false, false, false);
    in.openVirtualPort("in");
    ASSERT_TRUE(bulk.connectTo(client + ":in"));
    ASSERT_TRUE(prime([&](const Bytes& ping) { bulk.queue(ping); }));
  }
  BulkSender bulk;
};

TEST_F(JackMidiInBulk, SystemExclusiveBeyondTheLimitIsDroppedAndLoggedOnceWithItsSize) {
  JackXruns xruns;
  ASSERT_TRUE(xruns.watching());
  const Bytes note = {0x92, 64, 100};
  struct Case {
    std::size_t dataBytes;
    bool kept;
  };
  for (const Case& c :
       std::vector<Case>{{64 * 1024, true}, {64 * 1024 + 1, false}, {300000, false}}) {
    SCOPED_TRACE(c.dataBytes);
    const Bytes sysex = sysexOf(c.dataBytes);
    // What one pass saw. A pass that met an xrun is made again: the part of
    // the message in the lost cycle never reaches the input, and a message
    // one byte over the limit arrives under it.
    struct Pass {
      bool arrived = false;
      std::size_t events = 0;
      std::vector<Bytes> heard;
      QStringList lines;
    };
    Pass pass;
    int xrunsDuring = 0;
    for (int attempt = 0; attempt < 5; ++attempt) {
      const int xrunsBefore = xruns.count();
      pass = Pass{};
      LogCapture log;
      JackMidiInApi in("dumps", 100, kRingBytes);
      ASSERT_NO_FATAL_FAILURE(listenToBulk(in, "dumps"));
      const std::size_t eventsBefore = bulk.events();
      bulk.queue(sysex);
      bulk.queue(note);
      pass.arrived = waitFor([&] { return received.count() >= (c.kept ? 2u : 1u); }, 20.0);
      pass.events = bulk.events() - eventsBefore;
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      pass.heard = received.take();
      pass.lines = log.lines();
      xrunsDuring = xruns.count() - xrunsBefore;
      if (xrunsDuring == 0) break;
    }
    SCOPED_TRACE(testing::Message() << xrunsDuring << " xruns during the last pass");
    const std::string lines = pass.lines.join('\n').toStdString();
    ASSERT_TRUE(pass.arrived);
    EXPECT_GT(pass.events, 2u) << "the message went out in several events";
    const std::vector<Bytes> heard =
        c.kept ? std::vector<Bytes>{sysex, note} : std::vector<Bytes>{note};
    EXPECT_EQ(pass.heard, heard);
    const QString line =
        QStringLiteral("MIDI input \"dumps\" dropped a system-exclusive message of %1 bytes")
            .arg(sysex.size());
    EXPECT_EQ(pass.lines.filter(QStringLiteral("system-exclusive")).size(), c.kept ? 0 : 1)
        << lines;
    if (!c.kept) {
      EXPECT_FALSE(pass.lines.filter(line).isEmpty()) << lines;
    }
  }
}

// A cut-off line gives every byte of the message; where part of it was
// lost before the input delivered it, fewer, but still past the limit.
void expectCutOffAfter(const QString& line, std::size_t sent, bool partLost) {
  const QRegularExpressionMatch counted =
      QRegularExpression(QStringLiteral("cut off after (\\d+) bytes")).match(line);
  ASSERT_TRUE(counted.hasMatch()) << line.toStdString();
  const std::size_t bytes = counted.captured(1).toULongLong();
  if (!partLost) {
    EXPECT_EQ(bytes, sent);
  } else {
    EXPECT_GT(bytes, JackMidiInApi::kMaxSysexBytes);
    EXPECT_LE(bytes, sent);
  }
}

TEST_F(JackMidiInBulk, AnEndlessSystemExclusiveHoldsNoMemoryAndIsLoggedWhenCutOff) {
  JackXruns xruns;
  ASSERT_TRUE(xruns.watching());
  constexpr std::size_t kDataBytes = 1536 * 1024;  // and no F7
  constexpr std::size_t kSlack = 512 * 1024;
  const Bytes note = {0x92, 64, 100};
  // What one pass saw. A pass that lost part of the message is made again:
  // an xrun (a client the loaded machine made late: that cycle's part is gone
  // before the input sees it) or a full queue (a worker the loaded machine
  // kept waiting: the input drops the events it has no room for).
  struct Pass {
    std::size_t heapBefore = 0, heapWhileGoingOn = 0, heapCutOff = 0;
    QStringList linesWhileGoingOn, linesCutOff;
    bool noteArrived = false;
    std::vector<Bytes> heard;
    QStringList cutOffsAtClose;
    std::string log;
  };
  Pass pass;
  int xrunsDuring = 0;
  std::uint64_t droppedDuring = 0;
  for (int attempt = 0; attempt < 5; ++attempt) {
    const int xrunsBefore = xruns.count();
    pass = Pass{};
    LogCapture log;
    JackMidiInApi in("endless", 100, kRingBytes);
    ASSERT_NO_FATAL_FAILURE(listenToBulk(in, "endless"));
    bulk.queue(sysexOf(kDataBytes, false));
    pass.heapBefore = heapInUse();
    ASSERT_TRUE(waitFor([&] { return bulk.idle(); }, 30.0));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the worker takes the last part
    pass.heapWhileGoingOn = heapInUse();
    pass.linesWhileGoingOn = log.lines().filter(QStringLiteral("system-exclusive"));

    bulk.queue(note);  // a new message cuts it off
    pass.noteArrived = waitFor([&] { return received.count() > 0; });
    pass.heard = received.take();
    pass.heapCutOff = heapInUse();
    pass.linesCutOff = log.lines().filter(QStringLiteral("system-exclusive"));

    bulk.queue(sysexOf(kDataBytes / 8, false));  // still going when the port closes
    ASSERT_TRUE(waitFor([&] { return bulk.idle(); }, 10.0));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    in.closePort();
    pass.cutOffsAtClose = log.lines().filter(QStringLiteral("cut off after"));
    pass.log = log.lines().join('\n').toStdString();
    xrunsDuring = xruns.count() - xrunsBefore;
    droppedDuring = in.droppedMessages();
    if (xrunsDuring == 0 && droppedDuring == 0) break;
  }
  SCOPED_TRACE(testing::Message() << xrunsDuring << " xruns and " << droppedDuring
                                  << " events dropped during the last pass");
  EXPECT_LT(pass.heapWhileGoingOn, pass.heapBefore + kSlack) << "while the message goes on";
  EXPECT_TRUE(pass.linesWhileGoingOn.isEmpty()) << pass.log;
  ASSERT_TRUE(pass.noteArrived);
  EXPECT_EQ(pass.heard, std::vector<Bytes>{note});
  EXPECT_LT(pass.heapCutOff, pass.heapBefore + kSlack) << "once it is cut off";
  ASSERT_EQ(pass.linesCutOff.size(), 1) << pass.log;
  EXPECT_EQ(pass.linesCutOff.front().replace(QRegularExpression(QStringLiteral("after \\d+ bytes")),
                                             QStringLiteral("after N bytes")),
            QStringLiteral("\t\terr: MIDI input \"endless\" dropped a system-exclusive "
                           "message cut off after N bytes: longer than the %1 bytes one may have")
                .arg(JackMidiInApi::kMaxSysexBytes));
  ASSERT_EQ(pass.cutOffsAtClose.size(), 2) << pass.log;
  const bool partLost = xrunsDuring > 0 || droppedDuring > 0;
  expectCutOffAfter(pass.cutOffsAtClose.front(), kDataBytes + 1, partLost);
  expectCutOffAfter(pass.cutOffsAtClose.back(), kDataBytes / 8 + 1, partLost);
}

}  // namespace
