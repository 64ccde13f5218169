#include "platform/audio/JackAudioBackend.h"

#include "platform/foundation/JackClientClosing.h"
#include "platform/foundation/JackClientOpening.h"
#include "platform/foundation/HappensBefore.h"
#include "platform/foundation/JackServerProbe.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/ThreadName.h"
#include "platform/threading/ReadGate.h"

#include <jack/jack.h>

#include <QByteArray>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

namespace {

constexpr int kJackWatchMilliseconds = 250;
constexpr int kProbeTicks = 4;  // a missing server is looked for once a second
constexpr const char* kStreamClientName = "ZAPH audio";
constexpr const char* kWatchClientName = "ZAPH audio watch";
constexpr int kChannelsWithoutPorts = 2;

// libjack prints on every failed connection attempt: one line a minute.
void jackMessage(const char* text) {
  Log::limited(QStringLiteral("jack-messages"),
               QStringLiteral("\t\terr: JACK: %1").arg(QString::fromLocal8Bit(text)), 60.0);
}

// Full port names as the server gives them: a program may name its ports in
// bytes that are no UTF-8, and only those bytes name the port back.
std::vector<QByteArray> portNames(jack_client_t* client, unsigned long flags) {
  std::vector<QByteArray> names;
  const char** ports = jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, flags);
  for (int i = 0; ports && ports[i]; ++i) names.emplace_back(ports[i]);
  if (ports) jack_free(ports);
  return names;
}

QString clientPart(const QByteArray& portName) {
  return QString::fromUtf8(portName).section(QLatin1Char(':'), 0, 0);
}

}  // namespace

struct JackAudioBackend::Stream {
  jack_client_t* client = nullptr;
  std::atomic<bool> shutDown{false};  // set by the shutdown notice (JackClientOpening)
  // Cycles count in here; once shut they only clear the outputs.
  ReadGate cycles;
  std::atomic<bool> shut{false};
  AudioBackend::IOFunction io = nullptr;
  void* ioClient = nullptr;
  double sampleRate = 48000;
  int capacity = 0;  // frames the interleaved buffers hold
  std::vector<jack_port_t*> inputPorts;
  std::vector<jack_port_t*> outputPorts;
  std::vector<const float*> inputData;  // this cycle's port buffers
  std::vector<float*> outputData;
  std::vector<float> interleavedIn;
  std::vector<float> interleavedOut;

  static int process(jack_nframes_t frames, void* self);
  void cycle(int frames);
  void silence(jack_nframes_t frames);
  void runChunk(int offset, int frames, double now);
};

int JackAudioBackend::Stream::process(jack_nframes_t frames, void* self) {
  auto* stream = static_cast<Stream*>(self);
  const ReadGate::Section inside(stream->cycles, ReadGate::OnLeaving::FreeNothing);
  try {
    if (stream->shut.load())
      stream->silence(frames);
    else
      stream->cycle(static_cast<int>(frames));
  } catch (...) {
    // Nothing may leave the process thread; the device layer notes its own errors.
  }
  return 0;
}

void JackAudioBackend::Stream::silence(jack_nframes_t frames) {
  for (jack_port_t* port : outputPorts)
    std::fill_n(static_cast<float*>(jack_port_get_buffer(port, frames)), frames, 0.0f);
}

void JackAudioBackend::Stream::cycle(int frames) {
  for (std::size_t c = 0; c < inputPorts.size(); ++c)
    inputData[c] = static_cast<const float*>(jack_port_get_buffer(inputPorts[c], frames));
  for (std::size_t c = 0; c < outputPorts.size(); ++c)
    outputData[c] = static_cast<float*>(jack_port_get_buffer(outputPorts[c], frames));
  // JACK hands port buffers between the clients' cycles through futexes in
  // shared memory, which ThreadSanitizer does not see.
  for (const float* data : inputData) HappensBefore::observe(data);
  for (const float* data : outputData) HappensBefore::observe(data);
  const double start = double(jack_last_frame_time(client)) / sampleRate;
  // A period longer than the buffers (the server's was changed) runs in parts.
  for (int offset = 0; offset < frames; offset += capacity)
    runChunk(offset, std::min(capacity, frames - offset), start + offset / sampleRate);
  for (const float* data : inputData) HappensBefore::publish(data);
  for (const float* data : outputData) HappensBefore::publish(data);
}

void JackAudioBackend::Stream::runChunk(int offset, int frames, double now) {
  const int inputs = static_cast<int>(inputPorts.size());
  const int outputs = static_cast<int>(outputPorts.size());
  for (int c = 0; c < inputs; ++c)
    for (int k = 0; k < frames; ++k)
      interleavedIn[std::size_t(k) * inputs + c] = inputData[c][offset + k];
  std::fill_n(interleavedOut.begin(), std::size_t(frames) * outputs, 0.0f);
  AudioStreamBuffer in{interleavedIn.data(), inputs, frames};
  AudioStreamBuffer out{interleavedOut.data(), outputs, frames};
  io(ioClient, &in, inputs > 0 ? 1 : 0, &out, outputs > 0 ? 1 : 0, now);
  for (int c = 0; c < outputs; ++c)
    for (int k = 0; k < frames; ++k)
      outputData[c][offset + k] = interleavedOut[std::size_t(k) * outputs + c];
}

// The JACK thread's state. What the main thread reads or hands over is
// under `mutex`; the clients, the ports and the probe are the thread's own.
struct JackAudioBackend::Worker {
  struct Job {
    bool open = false;  // else a close
    std::shared_ptr<Stream> stream;
  };

  std::mutex mutex;
  std::condition_variable wake;     // a job, the quit
  std::condition_variable changed;  // the first look done, the thread finished
  std::deque<Job> jobs;
  bool quitting = false;
  bool firstLookDone = false;
  bool finished = false;
  QString doing;  // the JACK call under way, for the log of a quit that leaves it
  bool listed = false;
  AudioDeviceFacts facts;
  Lifetime::Weak backendAlive;
  JackAudioBackend* backend = nullptr;  // reached only through `backendAlive`

  // The thread's own.
  jack_client_t* watchClient = nullptr;
  // Set by libjack's shutdown notice (any thread, signal-handler rules).
  // A watch client left open (JackClientClosing) holds it until it closes.
  std::shared_ptr<std::atomic<bool>> watchShutDown = std::make_shared<std::atomic<bool>>(false);
  std::vector<QByteArray> capturePorts;  // full names, as the server's bytes
  std::vector<QByteArray> playbackPorts;
  AudioDeviceFacts found;
  std::shared_ptr<Stream> stream;  // the one whose client is open
  int ticksSinceProbe = 0;
  int ticksUnlisted = 0;  // since the watch joined a server it has not listed
  JackServerProbe probe;

  static void main(const std::shared_ptr<Worker>& worker);
  void run();
  void setDoing(const QString& what);
  bool quittingNow();
  void tick();
  bool connectWatch();
  void readServerFacts();
  void listWhenReady();
  void serverWentAway();
  void publish(bool listedNow);
  void openStream(const std::shared_ptr<Stream>& stream);
  QString openStreamClient(Stream& stream);
  void closeStream();
  void closeAll();
};

void JackAudioBackend::Worker::main(const std::shared_ptr<Worker>& worker) {
  ThreadName::setForThisThread(QStringLiteral("JACK audio"));
  try {
    worker->run();
  } catch (const std::exception& e) {
    Log::line(QStringLiteral("\t\terr: the JACK audio thread stopped: %1")
                  .arg(QString::fromUtf8(e.what())));
  } catch (...) {
    Log::line(QStringLiteral("\t\terr: the JACK audio thread stopped"));
  }
  try {
    worker->closeAll();
  } catch (...) {
    Log::line(QStringLiteral("\t\terr: the JACK audio thread could not close its clients"));
  }
  {
    std::lock_guard lock(worker->mutex);
    worker->finished = true;
    worker->firstLookDone = true;
  }
  worker->changed.notify_all();
}

void JackAudioBackend::Worker::run() {
  jack_set_error_function(jackMessage);
  jack_set_info_function(jackMessage);
  if (connectWatch()) {
    readServerFacts();
    if (!capturePorts.empty() || !playbackPorts.empty()) publish(true);
  }
  setDoing({});
  {
    std::lock_guard lock(mutex);
    firstLookDone = true;
  }
  changed.notify_all();
  using Clock = std::chrono::steady_clock;
  const auto period = std::chrono::milliseconds(kJackWatchMilliseconds);
  auto nextTick = Clock::now() + period;
  for (;;) {
    std::optional<Job> job;
    {
      std::unique_lock lock(mutex);
      wake.wait_until(lock, nextTick, [&] { return quitting || !jobs.empty(); });
      if (quitting) return;
      if (!jobs.empty()) {
        job = std::move(jobs.front());
        jobs.pop_front();
      }
    }
    if (job) {
      if (job->open)
        openStream(job->stream);
      else if (job->stream == stream)
        closeStream();
    }
    if (quittingNow()) return;
    if (Clock::now() >= nextTick) {
      tick();
      nextTick = std::max(nextTick + period, Clock::now());
    }
    setDoing({});
  }
}

void JackAudioBackend::Worker::setDoing(const QString& what) {
  std::lock_guard lock(mutex);
  doing = what;
}

bool JackAudioBackend::Worker::quittingNow() {
  std::lock_guard lock(mutex);
  return quitting;
}

void JackAudioBackend::Worker::tick() {
  if (watchClient) {
    if (watchShutDown->load() || (stream && stream->shutDown.load()))
      serverWentAway();
    else if (!listed)
      listWhenReady();
    return;
  }
  if (++ticksSinceProbe < kProbeTicks) return;
  ticksSinceProbe = 0;
  if (!probe.worthOpening() || !connectWatch()) return;
  ticksUnlisted = 0;
  listWhenReady();
}

// A server that has just begun takes clients before its driver's ports are
// there: the device is listed once they are (its name and channels come
// from them), or after a second of ticks without any (a server with no
// physical ports).
void JackAudioBackend::Worker::listWhenReady() {
  readServerFacts();
  if (capturePorts.empty() && playbackPorts.empty() && ticksUnlisted++ < kProbeTicks) return;
  Log::line(
      QStringLiteral("a JACK server runs: its audio device \"%1\" is listed").arg(found.name));
  publish(true);
}

bool JackAudioBackend::Worker::connectWatch() {
  setDoing(QStringLiteral("the opening of the client \"%1\"").arg(kWatchClientName));
  jack_status_t status{};
  watchShutDown->store(false);
  watchClient = JackClientOpening::open(kWatchClientName, &status, watchShutDown);
  if (!watchClient) return false;
  if (jack_activate(watchClient) != 0) {
    JackClientClosing::close(watchClient, QString::fromLatin1(kWatchClientName), watchShutDown);
    watchClient = nullptr;
    return false;
  }
  return true;
}

void JackAudioBackend::Worker::readServerFacts() {
  capturePorts = portNames(watchClient, JackPortIsPhysical | JackPortIsOutput);
  playbackPorts = portNames(watchClient, JackPortIsPhysical | JackPortIsInput);
  found = {};
  found.id = kDeviceId;
  const std::vector<QByteArray>& named = capturePorts.empty() ? playbackPorts : capturePorts;
  found.name = named.empty() ? QStringLiteral("JACK") : clientPart(named.front());
  const auto channels = [](const std::vector<QByteArray>& ports) {
    return ports.empty() ? kChannelsWithoutPorts : static_cast<int>(ports.size());
  };
  found.inputStreams = {channels(capturePorts)};
  found.outputStreams = {channels(playbackPorts)};
  found.framesPerBuffer = static_cast<int>(jack_get_buffer_size(watchClient));
  found.sampleRate = jack_get_sample_rate(watchClient);
}

// The server is gone (or dropped our client): its clients are closed at
// once, before a new server of the same name can start, and the device
// leaves the list; a running stream stays known, closed, until stopped.
void JackAudioBackend::Worker::serverWentAway() {
  closeStream();
  setDoing(QStringLiteral("the close of the client \"%1\"").arg(kWatchClientName));
  JackClientClosing::close(watchClient, QString::fromLatin1(kWatchClientName), watchShutDown);
  watchClient = nullptr;
  ticksSinceProbe = 0;
  if (!listed) return;
  Log::line(QStringLiteral("\t\terr: the JACK server went away: its audio device \"%1\" is retired")
                .arg(found.name));
  publish(false);
}

// The device as found now, to the main thread, in the order found.
void JackAudioBackend::Worker::publish(bool listedNow) {
  const AudioDeviceFacts now = listedNow ? found : AudioDeviceFacts{};
  {
    std::lock_guard lock(mutex);
    listed = listedNow;
    facts = now;
  }
  JackAudioBackend* const owner = backend;
  MainThread::post(backendAlive, [owner, listedNow, now] { owner->apply(listedNow, now); });
}

void JackAudioBackend::Worker::openStream(const std::shared_ptr<Stream>& held) {
  // Stopped before its turn came, or the server went meanwhile.
  if (held->shut.load()) return;
  // A server that shut down is seen to first: until this thread has closed
  // its clients, every open waits for them (JackClientOpening).
  if (watchClient && (watchShutDown->load() || (stream && stream->shutDown.load())))
    serverWentAway();
  if (stream) closeStream();
  stream = held;
  setDoing(QStringLiteral("the opening of the client \"%1\"").arg(kStreamClientName));
  const QString error =
      watchClient ? openStreamClient(*held) : QStringLiteral("the JACK server is gone");
  if (error.isEmpty()) return;
  if (quittingNow()) {  // an open the quit left, done at last: closed at once
    closeStream();
    return;
  }
  Log::line(QStringLiteral("\t\terror: %1 at starting the audio device %2").arg(error, found.name));
  closeStream();
}

QString JackAudioBackend::Worker::openStreamClient(Stream& stream) {
  jack_status_t status{};
  stream.client =
      JackClientOpening::open(kStreamClientName, &status,
                              std::shared_ptr<std::atomic<bool>>(this->stream, &stream.shutDown));
  if (!stream.client) return QStringLiteral("the JACK server does not take a client");
  if (quittingNow()) return QStringLiteral("ZAPH quits");
  const int inputs = found.inputStreams.front();
  const int outputs = found.outputStreams.front();
  for (int c = 0; c < inputs; ++c)
    stream.inputPorts.push_back(jack_port_register(stream.client,
                                                   QStringLiteral("in_%1").arg(c + 1).toUtf8(),
                                                   JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0));
  for (int c = 0; c < outputs; ++c)
    stream.outputPorts.push_back(jack_port_register(stream.client,
                                                    QStringLiteral("out_%1").arg(c + 1).toUtf8(),
                                                    JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0));
  const auto missing = [](jack_port_t* port) { return port == nullptr; };
  if (std::any_of(stream.inputPorts.begin(), stream.inputPorts.end(), missing) ||
      std::any_of(stream.outputPorts.begin(), stream.outputPorts.end(), missing))
    return QStringLiteral("JACK refused the client's ports");
  stream.sampleRate = jack_get_sample_rate(stream.client);
  stream.capacity = std::max<int>(1, static_cast<int>(jack_get_buffer_size(stream.client)));
  stream.inputData.assign(inputs, nullptr);
  stream.outputData.assign(outputs, nullptr);
  stream.interleavedIn.assign(std::size_t(stream.capacity) * inputs, 0.0f);
  stream.interleavedOut.assign(std::size_t(stream.capacity) * outputs, 0.0f);
  if (jack_set_process_callback(stream.client, &Stream::process, &stream) != 0 ||
      jack_activate(stream.client) != 0)
    return QStringLiteral("the JACK client could not start");
  for (std::size_t c = 0; c < capturePorts.size() && c < stream.inputPorts.size(); ++c)
    jack_connect(stream.client, capturePorts[c].constData(), jack_port_name(stream.inputPorts[c]));
  for (std::size_t c = 0; c < playbackPorts.size() && c < stream.outputPorts.size(); ++c)
    jack_connect(stream.client, jack_port_name(stream.outputPorts[c]),
                 playbackPorts[c].constData());
  return {};
}

// No cycle reaches the IO function once this returns, also when the server
// does not answer and the client is left open (holding the stream). A
// client of a server that died takes the close and no other call.
void JackAudioBackend::Worker::closeStream() {
  if (!stream) return;
  const std::shared_ptr<Stream> closing = std::exchange(stream, nullptr);
  closing->shut.store(true);
  closing->cycles.waitOutReaders();
  if (!closing->client) return;
  setDoing(QStringLiteral("the close of the client \"%1\"").arg(kStreamClientName));
  JackClientClosing::close(std::exchange(closing->client, nullptr),
                           QString::fromLatin1(kStreamClientName), closing);
}

// The way out: the stream's client and the watch's, each close bounded.
void JackAudioBackend::Worker::closeAll() {
  closeStream();
  if (!watchClient) return;
  setDoing(QStringLiteral("the close of the client \"%1\"").arg(kWatchClientName));
  JackClientClosing::close(std::exchange(watchClient, nullptr),
                           QString::fromLatin1(kWatchClientName), watchShutDown);
}

JackAudioBackend::JackAudioBackend() : worker_(std::make_shared<Worker>()) {
  worker_->backendAlive = lifetime_.weak();
  worker_->backend = this;
  try {
    thread_ = std::thread(&Worker::main, worker_);
  } catch (const std::exception& e) {
    Log::line(QStringLiteral("\t\terr: no thread for the JACK audio device: %1")
                  .arg(QString::fromUtf8(e.what())));
    return;
  }
  std::unique_lock lock(worker_->mutex);
  worker_->changed.wait_for(lock, std::chrono::duration<double>(kFirstLookSeconds),
                            [&] { return worker_->firstLookDone; });
  listed_ = worker_->listed;
  facts_ = worker_->facts;
}

JackAudioBackend::~JackAudioBackend() {
  lifetime_.end();
  if (!thread_.joinable()) return;
  const std::shared_ptr<Stream> stream = std::move(stream_);
  if (stream) {
    stream->shut.store(true);
    stream->cycles.waitOutReaders();
  }
  // A close already stuck says the server answers nobody.
  const double wait =
      JackClientClosing::stuck() > 0 ? JackClientClosing::kStuckWaitSeconds * 5 : kQuitWaitSeconds;
  bool finished = false;
  QString doing;
  {
    std::unique_lock lock(worker_->mutex);
    if (stream) worker_->jobs.push_back({false, stream});
    worker_->quitting = true;
    worker_->wake.notify_all();
    finished = worker_->changed.wait_for(lock, std::chrono::duration<double>(wait),
                                         [&] { return worker_->finished; });
    doing = worker_->doing;
  }
  if (finished) {
    thread_.join();
    return;
  }
  Log::line(QStringLiteral("\t\terr: the JACK server has not answered %1: it is left to the JACK "
                           "audio thread")
                .arg(doing.isEmpty() ? QStringLiteral("the JACK audio thread") : doing));
  thread_.detach();
}

void JackAudioBackend::apply(bool listed, const AudioDeviceFacts& facts) {
  if (listed == listed_ && facts.name == facts_.name && facts.inputStreams == facts_.inputStreams &&
      facts.outputStreams == facts_.outputStreams &&
      facts.framesPerBuffer == facts_.framesPerBuffer && facts.sampleRate == facts_.sampleRate)
    return;
  listed_ = listed;
  facts_ = facts;
  if (changed_) changed_();
}

std::vector<std::uint32_t> JackAudioBackend::deviceIds() {
  if (!listed_) return {};
  return {kDeviceId};
}

std::optional<AudioDeviceFacts> JackAudioBackend::facts(std::uint32_t id) {
  if (!listed_ || id != kDeviceId) return std::nullopt;
  return facts_;
}

std::uint32_t JackAudioBackend::defaultInputDevice() { return listed_ ? kDeviceId : 0; }

std::uint32_t JackAudioBackend::defaultOutputDevice() { return listed_ ? kDeviceId : 0; }

QString JackAudioBackend::start(std::uint32_t id, IOFunction io, void* client) {
  if (!listed_ || id != kDeviceId) return QStringLiteral("no such device");
  if (stream_) return {};
  auto stream = std::make_shared<Stream>();
  stream->io = io;
  stream->ioClient = client;
  {
    std::lock_guard lock(worker_->mutex);
    worker_->jobs.push_back({true, stream});
  }
  worker_->wake.notify_all();
  stream_ = std::move(stream);
  return {};
}

QString JackAudioBackend::stop(std::uint32_t id) {
  if (id != kDeviceId || !stream_) return {};
  const std::shared_ptr<Stream> stream = std::exchange(stream_, nullptr);
  stream->shut.store(true);
  stream->cycles.waitOutReaders();
  {
    std::lock_guard lock(worker_->mutex);
    worker_->jobs.push_back({false, stream});
  }
  worker_->wake.notify_all();
  return {};
}

void JackAudioBackend::setDevicesChangedHandler(std::function<void()> handler) {
  changed_ = std::move(handler);
}
