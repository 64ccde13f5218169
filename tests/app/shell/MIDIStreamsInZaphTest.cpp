// What a peer sends over JACK into "To ZAPH", generated from a fixed seed:
// running status, messages cut short, data bytes with no status, real-time
// bytes between data bytes, system exclusive whole, in pieces and
// unterminated, an end of exclusive whose start was lost, undefined
// statuses, song positions, clock bursts, pitch bend and controller
// extremes, notes on every channel, empty and over-long events and many
// events in one cycle. Through all of it ZAPH hears every message the peer
// sent as JACK carries them and invents none; sliders bound to a note, a
// controller or a pitch wheel stay within their bounds and move only for
// their own messages; the first well-formed message after each stream works;
// the master clock's tempo stays a finite, positive one and follows a clean
// clock afterwards; a Notes-to-Value plug-in plays only its notes' values;
// and a slider that learnt from the stream keeps its binding through File ▸
// Save and File ▸ Open, and answers the same message.
#include "app/plugins/clock/MasterClock.h"
#include "app/plugins/manager/QKPluginManager.h"
#include "app/plugins/notestovalue/NotesToValue.h"
#include "app/plugins/notestovalue/NotesToValueTableModel.h"
#include "app/plugins/sliders/Sliders.h"
#include "framework/controls/QKSliderCell.h"
#include "framework/controls/QKSliderControl.h"
#include "framework/datasource/InputNotifications.h"
#include "framework/datasource/MIDIManager.h"
#include "platform/foundation/HappensBefore.h"
#include "platform/foundation/NotificationObservers.h"
#include "platform/midi/QKMIDIMessage.h"
#include "tests/app/shell/ProjectOpening.h"
#include "tests/support/JackServer.h"
#include "tests/support/PropertyListMutator.h"
#include "tests/support/ScopedEnvironmentVariable.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// A message the peer wrote whole; `required` when JACK carries it as it
// should (an event that starts with its status), so ZAPH must hear it.
struct Meant {
  QKMIDIMessage message;
  bool required = true;
};

// One event of a stream, at its frame from the stream's start.
struct StreamEvent {
  long frame = 0;
  Bytes bytes;
  std::vector<Meant> meant;  // in the order the bytes tell them
};

struct Stream {
  std::vector<StreamEvent> events;
  std::string pieces;  // what was generated, for the failure's trace
};

QKMIDIMessage messageOf(const Bytes& bytes) {
  const unsigned char status = bytes.front();
  return QKMIDIMessage(status, (status & 0x0F) + 1, bytes.size() > 1 ? bytes[1] : 0,
                       bytes.size() > 2 ? bytes[2] : 0);
}

std::string hex(const Bytes& bytes, std::size_t most = 12) {
  std::ostringstream out;
  for (std::size_t i = 0; i < bytes.size() && i < most; ++i)
    out << (i ? " " : "") << std::hex << int(bytes[i]);
  if (bytes.size() > most) out << " …(" << std::dec << bytes.size() << ")";
  return out.str();
}

std::string describe(const QKMIDIMessage& message) { return message.description().toStdString(); }

// The peer's streams, drawn from one seed. Controller 119 on channel 16 is
// never drawn: it marks the end of a stream.
class StreamMaker {
 public:
  static constexpr unsigned char kMarkStatus = 0xBF;
  static constexpr unsigned char kMarkController = 119;

  StreamMaker(unsigned seed, std::size_t largestEvent) : random_(seed), largest_(largestEvent) {}

  Stream make(int pieces) {
    stream_ = {};
    frame_ = 0;
    for (int i = 0; i < pieces; ++i) piece();
    return std::move(stream_);
  }

 private:
  int below(int n) { return int(random_() % unsigned(n)); }
  unsigned char data() {
    static const unsigned char extremes[] = {0, 1, 63, 64, 126, 127};
    return below(3) ? extremes[below(6)] : static_cast<unsigned char>(below(128));
  }
  unsigned char realtime() {
    static const unsigned char bytes[] = {0xF8, 0xFA, 0xFB, 0xFC, 0xFE, 0xFF, 0xF9, 0xFD};
    return bytes[below(8)];
  }
  // A channel message whole: a third of them go to what the test binds.
  Bytes channelMessage() {
    if (below(3) == 0) {
      switch (below(6)) {
        case 0:
          return {0xB0, 7, data()};
        case 1:
          return {static_cast<unsigned char>(below(2) ? 0x99 : 0x89), 60, data()};
        case 2:
          return {0xEF, data(), data()};
        case 3:
          return {0xBF, 127, data()};
        default:
          return {static_cast<unsigned char>(below(2) ? 0x90 : 0x80),
                  static_cast<unsigned char>(60 + below(3)), data()};
      }
    }
    static const unsigned char types[] = {0x80, 0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0};
    const auto status = static_cast<unsigned char>(types[below(7)] | below(16));
    Bytes bytes{status, data()};
    if (QKMIDIMessage::dataLength(status) == 2) bytes.push_back(data());
    unmark(bytes);
    return bytes;
  }
  static void unmark(Bytes& bytes) {
    for (std::size_t i = 1; i + 1 < bytes.size(); i += 2)
      if (bytes[0] == kMarkStatus && bytes[i] == kMarkController) bytes[i] = kMarkController - 1;
  }
  Bytes sysexData(int most) {
    Bytes bytes(std::size_t(below(most) + 1));
    for (auto& byte : bytes) byte = static_cast<unsigned char>(below(128));
    return bytes;
  }
  static QKMIDIMessage sysexOf(const Bytes& data) {
    return QKMIDIMessage::createSysex(
        QByteArray(reinterpret_cast<const char*>(data.data()), qsizetype(data.size())));
  }

  // The next event's frame: most a little later, some in the same frame.
  void add(Bytes bytes, std::vector<Meant> meant, int gap = -1) {
    frame_ += gap >= 0 ? gap : (below(4) == 0 ? 0 : below(300));
    stream_.events.push_back({frame_, std::move(bytes), std::move(meant)});
  }
  void named(const char* name) {
    if (!stream_.pieces.empty()) stream_.pieces += ", ";
    stream_.pieces += name;
  }

  void piece() {
    switch (below(17)) {
      case 0:
      case 1:
        return whole();
      case 2:
        return running();
      case 3:
        return realtimeInside();
      case 4:
        return cutShort();
      case 5:
        return strayData();
      case 6:
        return realtimeAlone();
      case 7:
        return sysexWhole();
      case 8:
        return sysexInPieces();
      case 9:
        return sysexUnterminated();
      case 10:
        return endOfExclusiveAlone();
      case 11:
        return undefinedStatus();
      case 12:
        return songPosition();
      case 13:
        return clockBurst();
      case 14:
        return everyChannel();
      case 15:
        return manyInOneCycle();
      default:
        return oddSizes();
    }
  }

  void whole() {
    named("whole");
    Bytes bytes = channelMessage();
    const QKMIDIMessage message = messageOf(bytes);
    add(std::move(bytes), {{message}});
  }
  // One status, then more data for as many messages again, maybe a part
  // of one more, real-time bytes between.
  void running() {
    named("running status");
    Bytes first = channelMessage();
    const unsigned char status = first[0];
    const std::size_t length = first.size() - 1;
    Bytes bytes = first;
    std::vector<Meant> meant{{messageOf(first)}};
    for (int m = below(5) + 1; m > 0; --m) {
      if (below(4) == 0) {
        bytes.push_back(realtime());
        meant.push_back({messageOf({bytes.back()})});
      }
      Bytes next{status};
      for (std::size_t d = 0; d < length; ++d) next.push_back(data());
      unmark(next);
      bytes.insert(bytes.end(), next.begin() + 1, next.end());
      meant.push_back({messageOf(next)});
    }
    if (length == 2 && below(2)) bytes.push_back(data());  // cut short
    add(std::move(bytes), std::move(meant));
  }
  void realtimeInside() {
    named("real time inside");
    Bytes message = channelMessage();
    const unsigned char rt = realtime();
    Bytes bytes = message;
    bytes.insert(bytes.begin() + 1 + below(int(message.size()) - 1), rt);
    add(std::move(bytes), {{messageOf({rt})}, {messageOf(message)}});
  }
  // A message without its last data byte; the rest of the event, if any, a
  // whole one.
  void cutShort() {
    named("cut short");
    Bytes bytes = channelMessage();
    bytes.pop_back();
    std::vector<Meant> meant;
    if (below(2)) {
      const Bytes next = channelMessage();
      bytes.insert(bytes.end(), next.begin(), next.end());
      meant.push_back({messageOf(next)});
    }
    add(std::move(bytes), std::move(meant));
  }
  // Data bytes first (a start lost, a sender's error): the event is no
  // message, whatever follows in it.
  void strayData() {
    named("stray data");
    Bytes bytes;
    for (int n = below(4) + 1; n > 0; --n) bytes.push_back(data());
    std::vector<Meant> meant;
    if (below(2)) {
      const Bytes next = channelMessage();
      bytes.insert(bytes.end(), next.begin(), next.end());
      meant.push_back({messageOf(next), false});
    }
    add(std::move(bytes), std::move(meant));
  }
  void realtimeAlone() {
    named("real time");
    const unsigned char rt = realtime();
    add({rt}, {{messageOf({rt})}});
  }
  void sysexWhole() {
    named("exclusive");
    const Bytes payload = sysexData(200);
    Bytes bytes{0xF0};
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    bytes.push_back(0xF7);
    add(std::move(bytes), {{sysexOf(payload)}});
  }
  // Split over events as a bulk sender splits it, each piece carrying
  // data, or with a real-time event between two pieces (JACK's own rule
  // has real time only as events of its own).
  void sysexInPieces() {
    named("exclusive in pieces");
    const Bytes payload = sysexData(300);
    const int cuts = below(3) + 1;
    std::vector<std::size_t> at{0};
    for (int i = 0; i < cuts; ++i) at.push_back(std::size_t(below(int(payload.size()))) + 1);
    at.push_back(payload.size() + 1);
    std::sort(at.begin(), at.end());
    at.erase(std::unique(at.begin(), at.end()), at.end());
    Bytes whole{0xF0};
    whole.insert(whole.end(), payload.begin(), payload.end());
    whole.push_back(0xF7);
    const bool interrupted = below(3) == 0 && at.size() > 2;
    for (std::size_t i = 0; i + 1 < at.size(); ++i) {
      const bool last = i + 2 == at.size();
      Bytes part(whole.begin() + long(at[i]),
                 whole.begin() + long(last ? whole.size() : at[i + 1]));
      std::vector<Meant> meant;
      if (last) meant.push_back({sysexOf(payload), !interrupted});
      add(std::move(part), std::move(meant), below(40));
      if (interrupted && i == 0) {
        const unsigned char rt = realtime();
        add({rt}, {{messageOf({rt})}}, below(40));
      }
    }
  }
  // A start that never ends: the next status event cuts it off.
  void sysexUnterminated() {
    named("exclusive unterminated");
    Bytes bytes{0xF0};
    const Bytes payload = sysexData(100);
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    add(std::move(bytes), {});
    if (below(2)) add(sysexData(50), {}, below(40));
  }
  // The end of an exclusive whose start was lost, maybe with its last data
  // before it in the event, maybe with data after: no message.
  void endOfExclusiveAlone() {
    named("end of exclusive alone");
    Bytes bytes{0xF7};
    for (int n = below(4); n > 0; --n) bytes.push_back(data());
    add(std::move(bytes), {});
  }
  // Statuses MIDI leaves undefined, a tune request and the one-byte system
  // messages, each with data bytes after it that belong to nothing.
  void undefinedStatus() {
    named("undefined and system common");
    static const unsigned char statuses[] = {0xF4, 0xF5, 0xF6, 0xF1, 0xF3};
    const unsigned char status = statuses[below(5)];
    Bytes bytes{status};
    std::vector<Meant> meant;
    const int length = QKMIDIMessage::dataLength(status);
    for (int i = 0; i < length; ++i) bytes.push_back(data());
    if (status == 0xF6 || length > 0) meant.push_back({messageOf(bytes)});
    for (int n = below(3); n > 0; --n) bytes.push_back(data());
    add(std::move(bytes), std::move(meant));
  }
  void songPosition() {
    named("song position");
    const bool extreme = below(2);
    const unsigned char lsb = extreme ? (below(2) ? 0 : 127) : data();
    const unsigned char msb = extreme ? (below(2) ? 0 : 127) : data();
    const Bytes bytes{0xF2, lsb, msb};
    add(bytes, {{messageOf(bytes)}});
    if (below(2)) add({0xFB}, {{messageOf({0xFB})}});
  }
  // Timing clocks a frame apart or in one frame, with a start, a continue
  // or a stop among them.
  void clockBurst() {
    named("clock burst");
    const int gap = below(3);
    for (int n = below(40) + 20; n > 0; --n) {
      const unsigned char byte = below(12) ? 0xF8 : (below(3) ? 0xFA : (below(2) ? 0xFB : 0xFC));
      add({byte}, {{messageOf({byte})}}, gap);
    }
  }
  void everyChannel() {
    named("every channel");
    const auto note = static_cast<unsigned char>(below(128));
    const unsigned char type = below(2) ? 0x90 : 0x80;
    for (int channel = 0; channel < 16; ++channel) {
      const Bytes bytes{static_cast<unsigned char>(type | channel), note, data()};
      add(bytes, {{messageOf(bytes)}}, 0);
    }
  }
  void manyInOneCycle() {
    named("many in one cycle");
    for (int n = below(60) + 40; n > 0; --n) {
      Bytes bytes = channelMessage();
      const QKMIDIMessage message = messageOf(bytes);
      add(std::move(bytes), {{message}}, below(2));
    }
  }
  // An empty event, one as large as JACK takes (a run of one status) and
  // one larger.
  void oddSizes() {
    switch (below(3)) {
      case 0:
        named("empty");
        return add({}, {});
      case 1: {
        named("as large as JACK takes");
        Bytes first = channelMessage();
        while (QKMIDIMessage::dataLength(first[0]) != 2) first = channelMessage();
        Bytes bytes = first;
        std::vector<Meant> meant{{messageOf(first)}};
        while (bytes.size() + 2 <= std::min<std::size_t>(largest_, 2001)) {
          Bytes next{first[0], data(), data()};
          unmark(next);
          bytes.insert(bytes.end(), next.begin() + 1, next.end());
          meant.push_back({messageOf(next)});
        }
        return add(std::move(bytes), std::move(meant));
      }
      default: {
        named("larger than JACK takes");
        Bytes bytes(largest_ + 1, 0x40);
        bytes[0] = 0x90;
        return add(std::move(bytes), {});
      }
    }
  }

  std::mt19937 random_;
  const std::size_t largest_;
  Stream stream_;
  long frame_ = 0;
};

// The peer's own JACK client: plays a stream's events at their frames from
// the cycle after it is handed one. An event the cycle's buffer has no room
// left for goes in the next cycle's first frame; one larger than JACK takes
// is refused. What became of each event is kept for the test.
class StreamPeer {
 public:
  enum Outcome : int { Pending, Sent, Refused };

  StreamPeer() {
    client_ = jack_client_open("stream peer", JackNoStartServer, nullptr);
    if (!client_) return;
    out_ = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback(client_, &StreamPeer::process, this);
    if (!out_ || jack_activate(client_) != 0) out_ = nullptr;
  }
  ~StreamPeer() {
    if (client_) jack_client_close(client_);
  }
  StreamPeer(const StreamPeer&) = delete;
  StreamPeer& operator=(const StreamPeer&) = delete;

  bool ready() const { return out_ != nullptr; }
  bool connectTo(const char* port) {
    return jack_connect(client_, jack_port_name(out_), port) == 0;
  }
  // The largest event JACK takes, known once a cycle has run.
  std::size_t largestEvent() const { return largest_.load(); }

  // Hands the events over, to be played from the next cycle on.
  void play(const std::vector<StreamEvent>& events) {
    auto play = std::make_unique<Play>();
    play->events = events;
    play->outcomes = std::make_unique<std::atomic<int>[]>(events.size());
    next_.store(play.get());
    plays_.push_back(std::move(play));
  }
  std::vector<Outcome> outcomes() const {
    std::vector<Outcome> outcomes;
    const Play& play = *plays_.back();
    for (std::size_t i = 0; i < play.events.size(); ++i)
      outcomes.push_back(Outcome(play.outcomes[i].load()));
    return outcomes;
  }

 private:
  struct Play {
    std::vector<StreamEvent> events;
    std::unique_ptr<std::atomic<int>[]> outcomes;
  };

  static int process(jack_nframes_t frames, void* self) {
    static_cast<StreamPeer*>(self)->cycle(frames);
    return 0;
  }
  void cycle(jack_nframes_t frames) {
    void* buffer = jack_port_get_buffer(out_, frames);
    HappensBefore::observe(buffer);
    jack_midi_clear_buffer(buffer);
    largest_.store(jack_midi_max_event_size(buffer));
    if (Play* next = next_.exchange(nullptr)) {
      playing_ = next;
      index_ = 0;
      elapsed_ = 0;
    }
    if (playing_) write(buffer, frames);
    HappensBefore::publish(buffer);
  }
  void write(void* buffer, jack_nframes_t frames) {
    const std::size_t largest = jack_midi_max_event_size(buffer);
    jack_nframes_t at = 0;
    for (; index_ < playing_->events.size(); ++index_) {
      const StreamEvent& event = playing_->events[index_];
      if (event.frame >= elapsed_ + long(frames)) break;
      at = std::max(at, jack_nframes_t(std::max(0L, event.frame - elapsed_)));
      static const unsigned char none = 0;
      const unsigned char* bytes = event.bytes.empty() ? &none : event.bytes.data();
      const bool fits = event.bytes.size() <= largest;
      if (fits && jack_midi_event_write(buffer, at, bytes, event.bytes.size()) == 0) {
        playing_->outcomes[index_].store(Sent);
      } else if (event.bytes.empty() || event.bytes.size() > largest_.load()) {
        playing_->outcomes[index_].store(Refused);
      } else {
        break;  // the buffer is full: the next cycle
      }
    }
    elapsed_ += long(frames);
    if (index_ == playing_->events.size()) playing_ = nullptr;
  }

  jack_client_t* client_ = nullptr;
  jack_port_t* out_ = nullptr;
  std::vector<std::unique_ptr<Play>> plays_;  // kept while the client lives
  std::atomic<Play*> next_{nullptr};
  std::atomic<std::size_t> largest_{0};
  Play* playing_ = nullptr;  // the process thread's, as the two below
  std::size_t index_ = 0;
  long elapsed_ = 0;
};

// Every message ZAPH's input naming hears (all but the clock's), on the
// MIDI input thread.
class HeardMessages {
 public:
  HeardMessages() {
    observers_.observe(QString::fromLatin1(InputNotifications::MIDIDetect), nullptr,
                       [this](const Notification& n) {
                         const auto message =
                             n.userInfo.value(QString::fromLatin1(InputNotifications::MessageKey))
                                 .value<QKMIDIMessage>();
                         std::lock_guard<std::mutex> lock(mutex_);
                         heard_.push_back(message);
                       });
  }
  std::vector<QKMIDIMessage> take() {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::exchange(heard_, {});
  }
  bool heard(const QKMIDIMessage& message) {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::find(heard_.begin(), heard_.end(), message) != heard_.end();
  }

 private:
  std::mutex mutex_;
  std::vector<QKMIDIMessage> heard_;
  NotificationObservers observers_;
};

// Where a message goes in the tree and the value it sets there: notes,
// controllers and pitch wheels.
std::optional<std::pair<KeyPath, float>> sourceOf(const QKMIDIMessage& m) {
  const QString channel = QString::number(m.channel());
  switch (m.type()) {
    case 0x90:
    case 0x80:
      return std::pair{KeyPath{QStringLiteral("MIDI"),
                               QStringLiteral("note [%1] ch. %2").arg(m.data1()).arg(channel)},
                       m.type() == 0x90 ? float(m.data2()) / 127.0f : 0.0f};
    case 0xB0:
      return std::pair{KeyPath{QStringLiteral("MIDI"),
                               QStringLiteral("ctrl [%1] ch. %2").arg(m.data1()).arg(channel)},
                       float(m.data2()) / 127.0f};
    case 0xE0:
      return std::pair{KeyPath{QStringLiteral("MIDI"), QStringLiteral("ptch.whl. ch. ") + channel},
                       float(m.data1() + 128 * m.data2()) / 16383.0f};
    default:
      return std::nullopt;
  }
}

// A slider bound to one message, inside an envelope.
struct Binding {
  KeyPath path;
  float low = 0.0f, high = 1.0f;
  float value = 0.0f;  // what it should show
};

// What the peer sent as events that went out, without the clock's messages
// (the clock takes them, the naming does not hear them).
std::vector<Meant> meantOf(const Stream& stream, const std::vector<StreamPeer::Outcome>& outcomes) {
  std::vector<Meant> meant;
  for (std::size_t i = 0; i < stream.events.size(); ++i) {
    if (outcomes[i] != StreamPeer::Sent) continue;
    for (const Meant& m : stream.events[i].meant)
      if (!m.message.isClockMessage()) meant.push_back(m);
  }
  return meant;
}

// Every message heard was sent, in order; none that had to be heard was left
// out. A message that need not be heard may equal a later one that must, so
// every place in `meant` the messages heard so far can have reached is kept,
// not only the first.
::testing::AssertionResult heardAsSent(const std::vector<QKMIDIMessage>& heard,
                                       const std::vector<Meant>& meant) {
  const std::size_t size = meant.size();
  // The first message that must be heard at or after each place.
  std::vector<std::size_t> firstRequired(size + 1, size);
  for (std::size_t k = size; k-- > 0;)
    firstRequired[k] = meant[k].required ? k : firstRequired[k + 1];
  std::vector<bool> reached(size + 1, false);
  reached[0] = true;
  for (const QKMIDIMessage& message : heard) {
    std::vector<bool> next(size + 1, false);
    bool any = false;
    for (std::size_t k = 0; k < size; ++k) {
      if (!reached[k]) continue;
      for (std::size_t at = k; at < size && at <= firstRequired[k]; ++at)
        if (meant[at].message == message) any = next[at + 1] = true;
    }
    if (!any) {
      std::size_t furthest = size;
      while (!reached[furthest]) --furthest;
      const std::size_t lost = firstRequired[furthest];
      const bool later = std::any_of(meant.begin() + long(std::min(lost, size)), meant.end(),
                                     [&](const Meant& m) { return m.message == message; });
      if (lost < size && later)
        return ::testing::AssertionFailure()
               << "lost " << describe(meant[lost].message) << " before " << describe(message);
      return ::testing::AssertionFailure() << "heard what was never sent: " << describe(message);
    }
    reached = std::move(next);
  }
  for (std::size_t k = 0; k <= size; ++k)
    if (reached[k] && firstRequired[k] == size) return ::testing::AssertionSuccess();
  std::size_t furthest = size;
  while (!reached[furthest]) --furthest;
  return ::testing::AssertionFailure()
         << "lost " << describe(meant[firstRequired[furthest]].message);
}

// A message to the same note, controller or pitch wheel as `learnt`, that
// sets a value of 96 out of 127.
Bytes answering(const QKMIDIMessage& learnt) {
  const auto channel = static_cast<unsigned char>(learnt.channel() - 1);
  switch (learnt.type()) {
    case 0xE0:
      return {static_cast<unsigned char>(0xE0 | channel), 0, 96};
    case 0xB0:
      return {static_cast<unsigned char>(0xB0 | channel), learnt.data1(), 96};
    default:
      return {static_cast<unsigned char>(0x90 | channel), learnt.data1(), 96};
  }
}

class MIDIStreamsJack : public ProjectOpening {
 protected:
  static constexpr unsigned kSeed = 20261217;
  static constexpr int kStreamsInTheSuite = 24;

  void SetUp() override {
    ASSERT_TRUE(jack.ready()) << jack.error().toStdString();
    ProjectOpening::SetUp();
  }

  unsigned char nextMark() { return static_cast<unsigned char>(++marks_ % 128); }
  // Plays the events and then a mark, and waits for the mark: what the
  // events carried has then been handled.
  void play(const std::vector<StreamEvent>& events) {
    std::vector<StreamEvent> marked = events;
    const Bytes bytes{StreamMaker::kMarkStatus, StreamMaker::kMarkController, nextMark()};
    marked.push_back({(marked.empty() ? 0 : marked.back().frame) + 64, bytes, {}});
    peer->play(marked);
    ASSERT_TRUE(MainThread::processUntil([&] { return heard.heard(messageOf(bytes)); }, 10.0))
        << "the mark after the events was never heard";
  }

  // The peer patched into "To ZAPH"; a new connection carries data from a
  // later cycle on.
  void connectPeer() {
    ASSERT_TRUE(MainThread::processUntil(
        [&] { return controller->midiManagerObject()->endpointsOpen(); }, 10.0));
    peer = std::make_unique<StreamPeer>();
    ASSERT_TRUE(peer->ready());
    ASSERT_TRUE(peer->connectTo("ZAPH in:To ZAPH"));
    bool primed = false;
    for (int i = 0; i < 200 && !primed; ++i) {
      const Bytes bytes{StreamMaker::kMarkStatus, StreamMaker::kMarkController, nextMark()};
      peer->play({{0, bytes, {}}});
      primed = MainThread::processUntil([&] { return heard.heard(messageOf(bytes)); }, 0.05);
    }
    ASSERT_TRUE(primed);
  }

  // A bank whose first sliders are bound, each inside its envelope, and
  // whose last one learns from the streams.
  void bindSliders() {
    auto* bank = static_cast<Sliders*>(
        controller->pluginManager()->instantiatePluginType(Sliders::kTypeName));
    ASSERT_NE(bank, nullptr);
    bankName = bank->windowTitle();
    while (bank->sliderArray().size() < int(bindings.size()) + 1) bank->createSlider();
    controls = bank->sliderArray();
    for (std::size_t i = 0; i < bindings.size(); ++i) {
      QKSliderCell* cell = controls[int(i)]->cell();
      cell->setMaxEnv(bindings[i].high);
      cell->setMinEnv(bindings[i].low);
      cell->setValue(bindings[i].low);
      ASSERT_TRUE(cell->useThisSource(bindings[i].path));
      cell->setSyncFlag(true);
      bindings[i].value = cell->value();
    }
    learner = controls.back();
  }

  // Notes 60 to 62 on channel 1, set up as the performer plays the first
  // and the last, each pressed and let go: a note held on from here would
  // make the next press of it no press at all.
  void setUpNoteRange() {
    notes = static_cast<NotesToValue*>(
        controller->pluginManager()->instantiatePluginType(NotesToValue::kTypeName));
    ASSERT_NE(notes, nullptr);
    notes->window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(notes->window()));
    QTest::mouseClick(notes->midiRangeSetupButton(), Qt::LeftButton);
    ASSERT_TRUE(MainThread::processUntil([&] { return notes->autoMidiSetupStage() == 1; }, 5.0));
    for (const unsigned char note : {60, 62}) {
      const int stage = notes->autoMidiSetupStage();
      peer->play({{0, {0x90, note, 100}, {}}, {10, {0x80, note, 0}, {}}});
      ASSERT_TRUE(
          MainThread::processUntil([&] { return notes->autoMidiSetupStage() != stage; }, 5.0));
    }
    ASSERT_EQ(notes->shortcutCount(), 3);
    noteValues = {notes->lastVal()};
    for (int row = 0; row < 3; ++row)
      noteValues.push_back(notes->objectValue(row, NotesToValueTableModel::Value).toFloat());
  }

  // Plays one stream and checks what came of it.
  void playStream(const Stream& stream, int number) {
    heard.take();
    ASSERT_NO_FATAL_FAILURE(play(stream.events));
    std::vector<QKMIDIMessage> messages = heard.take();
    const QKMIDIMessage mark = messages.back();
    messages.pop_back();
    std::vector<StreamPeer::Outcome> outcomes = peer->outcomes();
    outcomes.pop_back();
    EXPECT_TRUE(heardAsSent(messages, meantOf(stream, outcomes)));
    messages.push_back(mark);  // a learner that heard nothing before learns the mark
    expectSlidersMovedBy(messages);
    // The first well-formed message after the stream works.
    const auto v = static_cast<unsigned char>((number * 37 + 11) % 128);
    ASSERT_NO_FATAL_FAILURE(play({{0, {0xB0, 7, v}, {}}}));
    bindings[0].value = std::clamp(float(v) / 127.0f, bindings[0].low, bindings[0].high);
    EXPECT_EQ(controls[0]->value(), bindings[0].value) << "controller 7 = " << int(v);
    EXPECT_NE(std::find(noteValues.begin(), noteValues.end(), notes->lastVal()), noteValues.end())
        << notes->lastVal();
    expectClockSound();
  }

  // Each bound slider shows the last message heard for it, within its
  // envelope, or what it showed before; the learner is bound to the first
  // note, controller or pitch wheel heard.
  void expectSlidersMovedBy(const std::vector<QKMIDIMessage>& messages) {
    for (const QKMIDIMessage& message : messages) {
      const auto source = sourceOf(message);
      if (!source) continue;
      if (!learnt) learnt = message;
      for (Binding& binding : bindings)
        if (binding.path == source->first)
          binding.value = std::clamp(source->second, binding.low, binding.high);
    }
    for (std::size_t i = 0; i < bindings.size(); ++i) {
      const float value = controls[int(i)]->value();
      EXPECT_EQ(value, bindings[i].value) << bindings[i].path.join(QLatin1Char('/')).toStdString();
      EXPECT_TRUE(value >= bindings[i].low && value <= bindings[i].high) << value;
    }
    if (learnt) {
      EXPECT_EQ(learner->syncArray(), sourceOf(*learnt)->first);
    }
    EXPECT_TRUE(learner->value() >= 0.0f && learner->value() <= 1.0f) << learner->value();
  }

  void expectClockSound() const {
    const MasterClock* clock = controller->masterClockObject();
    EXPECT_TRUE(std::isfinite(clock->measureDurationExact()) && clock->measureDurationExact() > 0)
        << clock->measureDurationExact();
    EXPECT_TRUE(std::isfinite(clock->calculatedBPM()) && clock->calculatedBPM() >= 0)
        << clock->calculatedBPM();
    EXPECT_TRUE(clock->measurePositionExact() >= 0 && clock->measurePositionExact() <= 1)
        << clock->measurePositionExact();
  }

  // A clean clock at 120 beats a minute: a start, then two beats of
  // clocks, 1000 frames apart.
  void expectACleanClockFollowed() {
    std::vector<StreamEvent> clean{{0, {0xFA}, {}}};
    for (int n = 1; n <= 49; ++n) clean.push_back({n * 1000L, {0xF8}, {}});
    ASSERT_NO_FATAL_FAILURE(play(clean));
    const MasterClock* clock = controller->masterClockObject();
    EXPECT_NEAR(clock->calculatedBPM(), 120.0, 1.0);
    EXPECT_NEAR(clock->measureDurationExact(), 2.0, 0.02);
  }

  void expectTheNotesPlayTheirValues() {
    // A stream may have left a note on, and a second note on is no press:
    // the notes are let go first. Each note after the first then changes
    // the value, so a lost press shows.
    ASSERT_NO_FATAL_FAILURE(
        play({{0, {0x80, 60, 0}, {}}, {1, {0x80, 61, 0}, {}}, {2, {0x80, 62, 0}, {}}}));
    for (const auto& [note, row] : {std::pair{60, 0}, {62, 2}, {60, 0}}) {
      const auto number = static_cast<unsigned char>(note);
      ASSERT_NO_FATAL_FAILURE(play({{0, {0x90, number, 90}, {}}, {10, {0x80, number, 0}, {}}}));
      EXPECT_TRUE(MainThread::processUntil(
          [&] { return notes->lastVal() == noteValues[std::size_t(row) + 1]; }, 5.0))
          << "note " << note << " gave " << notes->lastVal();
    }
  }

  // After File ▸ Save and File ▸ Open every slider is bound as it was, and
  // the learner answers its message.
  void expectBindingsReopened(const QString& project) {
    std::vector<KeyPath> paths;
    for (QKSliderControl* control : controls) paths.push_back(control->syncArray());
    ASSERT_NO_FATAL_FAILURE(saveThenOpenFromTheFileMenu(project));
    const auto reopened = [&] {
      return qobject_cast<Sliders*>(controller->pluginManager()->findPluginNamed(bankName));
    };
    ASSERT_TRUE(MainThread::processUntil(
        [&] { return reopened() && reopened()->sliderArray().size() == controls.size(); }, 10.0));
    const QList<QKSliderControl*> again = reopened()->sliderArray();
    for (int i = 0; i < again.size(); ++i) {
      SCOPED_TRACE(paths[std::size_t(i)].join(QLatin1Char('/')).toStdString());
      EXPECT_EQ(again[i]->syncArray(), paths[std::size_t(i)]);
      EXPECT_TRUE(again[i]->syncFlag());
    }
    const Bytes bytes = answering(*learnt);
    heard.take();
    ASSERT_NO_FATAL_FAILURE(play({{0, bytes, {}}}));
    // It shows the last message for its source: the answer, or the mark
    // after it when what it learnt was a mark.
    const std::vector<QKMIDIMessage> after = heard.take();
    const KeyPath path = sourceOf(*learnt)->first;
    const auto last = std::find_if(after.rbegin(), after.rend(), [&](const QKMIDIMessage& m) {
      const auto source = sourceOf(m);
      return source && source->first == path;
    });
    ASSERT_NE(last, after.rend()) << hex(bytes) << " was not heard";
    EXPECT_EQ(again.back()->value(), sourceOf(*last)->second) << hex(bytes);
  }

  JackServer jack{{}, true};
  ScopedEnvironmentVariable midiApi{"ZAPH_MIDI_API", "jack"};
  HeardMessages heard;
  int marks_ = 0;
  std::unique_ptr<StreamPeer> peer;
  std::vector<Binding> bindings{
      {{QStringLiteral("MIDI"), QStringLiteral("ctrl [7] ch. 1")}, 0.2f, 0.8f},
      {{QStringLiteral("MIDI"), QStringLiteral("note [60] ch. 10")}},
      {{QStringLiteral("MIDI"), QStringLiteral("ptch.whl. ch. 16")}, 0.25f, 1.0f},
      {{QStringLiteral("MIDI"), QStringLiteral("ctrl [127] ch. 16")}, 0.0f, 0.5f}};
  QString bankName;
  QList<QKSliderControl*> controls;
  QKSliderControl* learner = nullptr;
  std::optional<QKMIDIMessage> learnt;  // the message the learner learnt from
  NotesToValue* notes = nullptr;
  std::vector<float> noteValues;  // the plug-in's first value, then its notes'
};

TEST_F(MIDIStreamsJack, AnyStreamLeavesBoundControlsInBoundsAndTheNextMessageWorking) {
  const QString project = writeSet(QStringLiteral("Streams"), smallClipSet(1, 1));
  ASSERT_NO_FATAL_FAILURE(openFromTheFileMenu(project));
  ASSERT_NO_FATAL_FAILURE(settleLoads(4));
  ASSERT_NO_FATAL_FAILURE(connectPeer());
  ASSERT_NO_FATAL_FAILURE(bindSliders());
  ASSERT_NO_FATAL_FAILURE(setUpNoteRange());
  controller->masterClockObject()->setListenForMIDIClock(true);
  learner->startMIDIDetect();
  const int streams =
      PropertyListMutator::environmentNumber("ZAPH_MIDI_STREAMS", kStreamsInTheSuite);
  const auto seed =
      std::uint32_t(PropertyListMutator::environmentNumber("ZAPH_MIDI_STREAMS_SEED", kSeed));
  StreamMaker maker(seed, peer->largestEvent());
  for (int s = 0; s < streams; ++s) {
    const Stream stream = maker.make(12);
    SCOPED_TRACE(testing::Message()
                 << "seed " << seed << ", stream " << s << ": " << stream.pieces);
    ASSERT_NO_FATAL_FAILURE(playStream(stream, s));
  }
  ASSERT_TRUE(learnt.has_value());
  ASSERT_TRUE(learner->syncFlag());
  ASSERT_NO_FATAL_FAILURE(expectACleanClockFollowed());
  ASSERT_NO_FATAL_FAILURE(expectTheNotesPlayTheirValues());
  ASSERT_NO_FATAL_FAILURE(expectBindingsReopened(project));
  controller->pluginManager()->deleteAllPlugins();
}

}  // namespace
