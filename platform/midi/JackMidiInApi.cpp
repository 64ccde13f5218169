/*
 * Takes MIDI events from JACK's process thread to the receiver by way of a ring and a worker
 * thread. Each cycle writes its events to the ring and posts a semaphore; the worker wakes, reads
 * whole events, joins the parts of system-exclusive messages, stamps them and passes them to the
 * user callback or the message queue. Opening sets up everything the two threads read before it
 * starts them, worker first, then client, and connects last. Closing stops the worker, then the
 * client, and only then clears the port and the ring.
 */
#include "platform/midi/JackMidiInApi.h"

#include "platform/foundation/HappensBefore.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/ThreadName.h"
#include "platform/midi/JackFrameClock.h"

#include <QString>

#include <cerrno>
#include <ctime>
#include <exception>

namespace {

// Each event sits in the ring as this header, then its bytes.
struct EventHeader {
  jack_nframes_t frame;  // the frame the event came in at
  std::uint32_t size;
};

// Least time between two log lines about dropped messages, and so the longest the worker sleeps
// while some are unreported.
constexpr auto kDropReportInterval = std::chrono::seconds(1);

// sem_timedwait takes an absolute time on the realtime clock, so a steady-clock wait is added to
// that clock's present time. The nanoseconds must stay below one second: 0.4 s added at 700000000
// ns gives 1100000000, which becomes one more second and 100000000. Both parts are below a second,
// so one carry is enough.
timespec realtimeIn(std::chrono::steady_clock::duration wait) {
  timespec deadline{};
  clock_gettime(CLOCK_REALTIME, &deadline);
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
  deadline.tv_sec += static_cast<time_t>(nanoseconds / 1000000000);
  deadline.tv_nsec += static_cast<long>(nanoseconds % 1000000000);
  if (deadline.tv_nsec >= 1000000000) {
    ++deadline.tv_sec;
    deadline.tv_nsec -= 1000000000;
  }
  return deadline;
}

}  // namespace

JackMidiInApi::JackMidiInApi(const std::string& clientName, unsigned int queueSizeLimit,
                             std::size_t ringBytes)
    : JackMidiPort("JackMidiInApi", JackPortIsInput, queueSizeLimit), ring_(ringBytes) {
  sem_init(&wake_, 0, 0);
  ring_.lockInMemory();
  initialize(clientName);
}

JackMidiInApi::~JackMidiInApi() {
  // The worker waits on the semaphore and the process callback posts it, so both must have ended
  // before it is destroyed.
  closeClient();
  sem_destroy(&wake_);
}

// Delivery ends first: closing the JACK client waits for the server, which a
// loaded machine can keep for a good part of a second.
void JackMidiInApi::closeClient() {
  stopWorker();
  client_.close();
  port_ = nullptr;
  source_ = nullptr;
  connected_ = false;
  // Cycles that ran between the worker's end and the client's close have posted too; their posts
  // are taken back so that the next worker does not start on them. The ring is reset last, when
  // neither thread uses it.
  while (sem_trywait(&wake_) == 0) {
  }
  ring_.reset();
}

bool JackMidiInApi::registerAndActivate(const std::string& portName) {
  if (port_) {
    error(RtMidiError::WARNING, "JackMidiInApi: a port is already open");
    return false;
  }
  if (!ring_.valid()) {
    error(RtMidiError::MEMORY_ERROR, "JackMidiInApi: no memory for the input queue");
    return false;
  }
  if (!client_.ensure()) return false;
  jack_port_t* port = client_.registerPort(portName);
  if (!port) return false;
  // The process callback reads port_ and the worker reads sampleRate_ and firstMessage, so they
  // are set before either thread starts.
  port_ = port;
  sampleRate_ = static_cast<double>(jack_get_sample_rate(client_.get()));
  inputData_.firstMessage = true;
  startWorker();
  if (!client_.activate(&JackMidiInApi::process, this)) {
    closeClient();
    error(RtMidiError::DRIVER_ERROR, "JackMidiInApi: could not start the JACK client");
    return false;
  }
  return true;
}

void JackMidiInApi::openPort(unsigned int portNumber, const std::string& portName) {
  if (!client_.ensure()) return;
  const std::string source = client_.peer(portNumber);
  if (source.empty()) {
    error(RtMidiError::INVALID_PARAMETER,
          "JackMidiInApi: no MIDI source numbered " + std::to_string(portNumber));
    return;
  }
  // From here on the name counts, not the number, so a change in the list can no longer pick
  // another source.
  openPortNamed(source, portName);
}

void JackMidiInApi::openPortNamed(const std::string& source, const std::string& portName) {
  if (!client_.ensure()) return;
  // Known before the connection, so that the first cycle it carries already
  // yields.
  source_ = jack_port_by_name(client_.get(), source.c_str());
  if (!registerAndActivate(portName)) return;
  connected_ = client_.connect(source, jack_port_name(port_), source);
}

std::string JackMidiInApi::fullPortName() const {
  const char* name = port_ ? jack_port_name(port_) : nullptr;
  return name ? std::string(name) : std::string();
}

// --- The process thread: copy, count, wake; nothing else. ---

int JackMidiInApi::process(jack_nframes_t frames, void* self) {
  auto* api = static_cast<JackMidiInApi*>(self);
  void* buffer = jack_port_get_buffer(api->port_, frames);
  // An event's own time counts from the start of its cycle; this is that start on the server's
  // running frame counter.
  const jack_nframes_t cycleStart = jack_last_frame_time(api->client_.get());
  const std::uint32_t count = jack_midi_get_event_count(buffer);
  if (count == 0) return 0;
  // Read from the graph of this very cycle, without waiting, on the
  // process thread.
  if (api->source_ && !api->yieldTo_.empty() &&
      jack_port_connected_to(api->source_, api->yieldTo_.c_str()) > 0)
    return 0;
  // Written by the sender's process in this cycle, as JACK's graph orders
  // it where ThreadSanitizer cannot see it.
  HappensBefore::observe(buffer);
  for (std::uint32_t i = 0; i < count; ++i) {
    jack_midi_event_t event;
    // Empty events are left out: deliver reads the first and last byte without a test.
    if (jack_midi_event_get(&event, buffer, i) == 0 && event.size > 0)
      api->queueEvent(event, cycleStart);
  }
  HappensBefore::publish(buffer);
  // One post for the cycle, however many events it brought, because the worker empties the ring
  // each time it wakes.
  sem_post(&api->wake_);
  return 0;
}

void JackMidiInApi::queueEvent(const jack_midi_event_t& event, jack_nframes_t cycleStart) {
  // With a cycle start of 96000, an event at offset 37 is stored as frame 96037.
  const EventHeader header{cycleStart + event.time, static_cast<std::uint32_t>(event.size)};
  if (!ring_.write(&header, sizeof(header), event.buffer, event.size)) {
    dropped_.fetch_add(1, std::memory_order_relaxed);
    droppedTotal_.fetch_add(1, std::memory_order_relaxed);
  }
}

// --- The worker ---

void JackMidiInApi::startWorker() {
  stopping_.store(false);
  worker_ = std::thread([this] { deliverLoop(); });
}

void JackMidiInApi::stopWorker() {
  if (!worker_.joinable()) return;
  // The flag is set before the post, so the worker, woken from its wait, finds it and leaves its
  // loop.
  stopping_.store(true);
  sem_post(&wake_);
  worker_.join();
  while (sem_trywait(&wake_) == 0) {
  }
}

void JackMidiInApi::deliverLoop() {
  ThreadName::setForThisThread(QStringLiteral("MIDI input"));
  // An exception leaving a thread's function would end the program, so whatever gets this far is
  // logged and ends only this input's delivery.
  try {
    while (!stopping_.load()) {
      waitForWork();
      deliverQueued();
      reportDrops(false);
    }
    // On the way out the drops are logged without regard to the interval, and an overlong message
    // still under way is logged as cut off.
    reportDrops(true);
    endOverlongSysex(false);
    inSysex_ = false;
  } catch (const std::exception& e) {
    Log::line(QStringLiteral("\t\terr: MIDI input \"%1\" stopped: %2")
                  .arg(QString::fromStdString(client_.name()), QString::fromUtf8(e.what())));
  } catch (...) {
    Log::line(QStringLiteral("\t\terr: MIDI input \"%1\" stopped on an unknown exception")
                  .arg(QString::fromStdString(client_.name())));
  }
}

// Waits for the process thread; while dropped messages wait to be reported,
// no longer than until they may be.
void JackMidiInApi::waitForWork() {
  if (unreported_ == 0) {
    while (sem_wait(&wake_) != 0 && errno == EINTR) {
    }
    return;
  }
  // If the last report was 0.3 s ago, this waits up to 0.7 s. A time already past is raised to
  // zero, and the wait then returns at once if nothing was posted.
  const auto wait = lastReport_ + kDropReportInterval - std::chrono::steady_clock::now();
  const timespec deadline = realtimeIn(std::max(wait, std::chrono::steady_clock::duration::zero()));
  while (sem_timedwait(&wake_, &deadline) != 0 && errno == EINTR) {
  }
}

void JackMidiInApi::deliverQueued() {
  jack_nframes_t frame = 0;
  // The stop flag is tested before each event, so closing waits for one delivery and not for the
  // whole backlog. The try is inside the loop so that a receiver's exception costs only its own
  // message.
  while (!stopping_.load() && readEvent(frame)) {
    try {
      deliver(frame);
    } catch (const std::exception& e) {
      Log::limited(QStringLiteral("midi-input-delivery"),
                   QStringLiteral("\t\terr: caught exception delivering MIDI input from \"%1\": %2")
                       .arg(QString::fromStdString(client_.name()), QString::fromUtf8(e.what())));
    } catch (...) {
      Log::limited(
          QStringLiteral("midi-input-delivery"),
          QStringLiteral("\t\terr: caught unknown exception delivering MIDI input from \"%1\"")
              .arg(QString::fromStdString(client_.name())));
    }
  }
}

// The next whole event (the process thread may be writing a later one).
bool JackMidiInApi::readEvent(jack_nframes_t& frame) {
  EventHeader header{};
  // An event not yet there in full stays in the ring. For a 3-byte message the header's 8 bytes
  // and the body make 11 that must be present.
  if (!ring_.peekHead(&header, sizeof(header)) || !ring_.holds(sizeof(header) + header.size))
    return false;
  event_.resize(header.size);
  ring_.readBody(sizeof(header), event_.data(), header.size);
  frame = header.frame;
  return true;
}

// A system exclusive message split over several events is handed over
// whole, once its last part is in.
void JackMidiInApi::deliver(jack_nframes_t frame) {
  MidiMessage& message = inputData_.message;
  const unsigned char status = event_.front();
  // F0 7E 7F followed by 06 01 F7 is one message: the first part leaves inSysex_ set, the second
  // begins below 0x80 and so continues it, and its F7 ends it.
  const bool continuing = inSysex_ && status < 0x80;
  if (status < 0x80 && !continuing) {
    // JACK carries each message whole, status byte first: data bytes
    // outside a system-exclusive message (whose start a late cycle lost, or
    // a sender's error) are no message.
    Log::limited(QStringLiteral("midi-input-stray-%1").arg(QString::fromStdString(client_.name())),
                 QStringLiteral("\t\terr: MIDI input \"%1\" dropped %2 data bytes without a "
                                "status byte")
                     .arg(QString::fromStdString(client_.name()), QString::number(event_.size())),
                 10.0);
    return;
  }
  const bool sysex = status == 0xF0 || continuing;
  if (!continuing) {
    endOverlongSysex(false);  // cut short by this event
    message.bytes.clear();
  }
  // Updated before the returns below, so that later parts of an ignored or overlong message are
  // still known as its continuation and not taken for stray bytes.
  inSysex_ = sysex && event_.back() != 0xF7;
  if (ignored(sysex, status)) return;
  if (sysex && !sysexFits(message)) {
    if (!inSysex_) endOverlongSysex(true);
    return;
  }
  message.bytes.insert(message.bytes.end(), event_.begin(), event_.end());
  if (inSysex_) return;
  // Seconds since the last message handed over. The unsigned difference holds across the counter's
  // wrap: from frame 4294967290 to 10 is 16 frames. A message in several parts carries the frame
  // of its last one.
  message.timeStamp =
      inputData_.firstMessage ? 0.0 : static_cast<double>(frame - lastFrame_) / sampleRate_;
  inputData_.firstMessage = false;
  lastFrame_ = frame;
  // Set before the hand-over, since the callback reads it through deliveryTime.
  deliveryTime_ = JackFrameClock::shared().seconds(frame, sampleRate_);
  handOver(message);
}

bool JackMidiInApi::sysexFits(MidiMessage& message) {
  // A count other than zero marks a message already past the limit of 65538 bytes. With 65000
  // bytes held and 600 coming in, the bytes are freed and the count becomes 65600; later parts
  // only add to it.
  if (overlongSysexBytes_ == 0) {
    if (message.bytes.size() + event_.size() <= kMaxSysexBytes) return true;
    overlongSysexBytes_ = message.bytes.size();
    std::vector<unsigned char>().swap(message.bytes);  // its memory goes back at once
  }
  overlongSysexBytes_ += event_.size();
  return false;
}

void JackMidiInApi::endOverlongSysex(bool terminated) {
  if (overlongSysexBytes_ == 0) return;
  Log::line(QStringLiteral("\t\terr: MIDI input \"%1\" dropped a system-exclusive message %2 %3 "
                           "bytes: longer than the %4 bytes one may have")
                .arg(QString::fromStdString(client_.name()),
                     terminated ? QStringLiteral("of") : QStringLiteral("cut off after"),
                     QString::number(overlongSysexBytes_), QString::number(kMaxSysexBytes)));
  overlongSysexBytes_ = 0;
}

bool JackMidiInApi::ignored(bool sysex, unsigned char status) const {
  const unsigned char flags = inputData_.ignoreFlags;
  // Tested first because a continuing part begins with a data byte, which says nothing of the
  // message's kind. The bits are those of RtMidi's ignoreTypes: 1 for system exclusive, 2 for time
  // code and clock, 4 for active sensing.
  if (sysex) return flags & 0x01;
  if (status == 0xF1 || status == 0xF8) return flags & 0x02;
  if (status == 0xFE) return flags & 0x04;
  return false;
}

void JackMidiInApi::handOver(MidiMessage& message) {
  if (inputData_.usingCallback) {
    inputData_.userCallback(message.timeStamp, &message.bytes, inputData_.userData);
  } else if (!inputData_.queue.push(message)) {
    // This runs on the worker, which owns unreported_, so the drop is added there directly and not
    // through dropped_.
    ++unreported_;
    ++droppedTotal_;
  }
}

void JackMidiInApi::reportDrops(bool now) {
  // Taken and zeroed in one step, so a drop the process thread counts meanwhile is kept for the
  // next round.
  unreported_ += dropped_.exchange(0, std::memory_order_relaxed);
  if (unreported_ == 0) return;
  const auto time = std::chrono::steady_clock::now();
  // Too soon after the last report the count is kept, and being above zero it makes waitForWork
  // use its timed wait.
  if (!now && time - lastReport_ < kDropReportInterval) return;
  Log::line(QStringLiteral("\t\terr: MIDI input \"%1\" dropped %2 messages: they came in faster "
                           "than they could be handled (%3 dropped in all)")
                .arg(QString::fromStdString(client_.name()), QString::number(unreported_),
                     QString::number(droppedTotal_.load())));
  unreported_ = 0;
  lastReport_ = time;
}
