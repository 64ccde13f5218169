/*
 * Plays and records through one callback-driven PortAudio stream per started device, under IDs
 * that outlast PortAudio's own device indices. start puts a Stream into streams_, and from then on
 * streamCallback passes PortAudio's buffers to that stream's IO function until stop takes it out.
 * A timer compares the sound device nodes with the last look and, once they settle, has the shared
 * AudioSession start PortAudio afresh, with closeStreams and reopenStreams as this class's part in
 * it. Where both locks are held, mutex_ is taken before the session's mutex; keep that order, or
 * two threads can deadlock.
 */
#include "platform/audio/PortAudioBackend.h"

#include "platform/foundation/Log.h"

#include <QDir>
#include <QTimer>

#include <portaudio.h>

#include <algorithm>

// PortAudio holds this object's address as the callback's user pointer, so it must not move or die
// while the stream is open. That is why streams_ keeps it by unique_ptr.
struct PortAudioBackend::Stream {
  PaStream* stream = nullptr;
  IOFunction io = nullptr;
  void* client = nullptr;
  int inputChannels = 0;
  int outputChannels = 0;
};

namespace {

constexpr int kDeviceWatchMilliseconds = 250;
constexpr int kQuietTicks = 4;  // 1 s after the last change

// Belt and braces: the session keeps PortAudio from any JACK server.
bool isJack(const PaDeviceInfo& info) {
  const PaHostApiInfo* api = Pa_GetHostApiInfo(info.hostApi);
  return api && api->type == paJACK;
}

// The host API is part of the key, so one card reached through two host APIs counts as two devices
// with separate IDs.
QString keyOf(const PaDeviceInfo& info) {
  const PaHostApiInfo* api = Pa_GetHostApiInfo(info.hostApi);
  return QString::fromUtf8(api ? api->name : "?") + QLatin1Char('/') + QString::fromUtf8(info.name);
}

int streamCallback(const void* input, void* output, unsigned long frames,
                   const PaStreamCallbackTimeInfo*, PaStreamCallbackFlags, void* user) {
  try {
    auto* stream = static_cast<PortAudioBackend::Stream*>(user);
    // PortAudio hands the output block uninitialised: a cycle that plays
    // nothing must play silence.
    if (output)
      std::fill_n(static_cast<float*>(output), frames * unsigned(stream->outputChannels), 0.0f);
    AudioStreamBuffer in{const_cast<float*>(static_cast<const float*>(input)),
                         stream->inputChannels, static_cast<int>(frames)};
    AudioStreamBuffer out{static_cast<float*>(output), stream->outputChannels,
                          static_cast<int>(frames)};
    // A side the device lacks arrives as a null pointer and is passed on with a buffer count of 0,
    // so the IO function must go by the count before touching the data.
    stream->io(stream->client, &in, input ? 1 : 0, &out, output ? 1 : 0,
               Pa_GetStreamTime(stream->stream));
  } catch (...) {
    // Nothing may leave an audio thread; the device layer notes its own errors.
  }
  // Returned after an exception too: the stream goes on with its next cycle, and this one plays
  // whatever was written over the silence.
  return paContinue;
}

}  // namespace

// The session must be initialised before readDevices, which otherwise leaves the list empty.
// Taking the signature here keeps the first tick from reporting the cards already present as a
// change.
PortAudioBackend::PortAudioBackend() {
  initialised_ = AudioSession::shared().initialise();
  AudioSession::shared().addClient(this);
  readDevices();
  signature_ = watchSignature();
  watchTimer_ = std::make_unique<QTimer>();
  QObject::connect(watchTimer_.get(), &QTimer::timeout, [this] { watch(); });
  watchTimer_->start(kDeviceWatchMilliseconds);
}

// The timer goes first so that no tick can start a re-initialisation halfway through. The Stream
// objects are freed only after closeStreams, because running callbacks still use them.
PortAudioBackend::~PortAudioBackend() {
  watchTimer_.reset();
  AudioSession::shared().removeClient(this);
  closeStreams();
  std::lock_guard lock(mutex_);
  streams_.clear();
}

// Rebuilds devices_ but never removes from idsByKey_, and nextId_ only grows. A card that goes and
// comes back under its name gets its old ID, and no other name is given that ID meanwhile.
void PortAudioBackend::readDevices() {
  std::lock_guard session(AudioSession::shared().mutex());
  devices_.clear();
  if (!initialised_) return;
  const int count = Pa_GetDeviceCount();
  for (int i = 0; i < count; ++i) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
    if (!info || isJack(*info)) continue;
    const QString key = keyOf(*info);
    auto found = idsByKey_.find(key);
    if (found == idsByKey_.end()) found = idsByKey_.emplace(key, nextId_++).first;
    // Two devices of one name: the second gets an ID of its own too.
    std::uint32_t id = found->second;
    // With three devices of one key, the first gets ID 1 and the second gets 2 through the key
    // ending in " #2". The third finds 1 and then 2 taken and gets 3 through " #3". Which twin
    // gets which ID follows PortAudio's order.
    for (int n = 2; std::any_of(devices_.begin(), devices_.end(),
                                [id](const Device& d) { return d.id == id; });
         ++n) {
      const QString nth = key + QStringLiteral(" #%1").arg(n);
      auto again = idsByKey_.find(nth);
      if (again == idsByKey_.end()) again = idsByKey_.emplace(nth, nextId_++).first;
      id = again->second;
    }
    devices_.push_back({id, i});
  }
}

int PortAudioBackend::indexOf(std::uint32_t id) const {
  for (const Device& device : devices_)
    if (device.id == id) return device.index;
  return -1;
}

std::vector<std::uint32_t> PortAudioBackend::deviceIds() {
  std::vector<std::uint32_t> ids;
  for (const Device& device : devices_) ids.push_back(device.id);
  return ids;
}

std::optional<AudioDeviceFacts> PortAudioBackend::facts(std::uint32_t id) {
  std::lock_guard session(AudioSession::shared().mutex());
  const int index = indexOf(id);
  if (!initialised_ || index < 0) return std::nullopt;
  const PaDeviceInfo* info = Pa_GetDeviceInfo(index);
  if (!info) return std::nullopt;
  AudioDeviceFacts facts;
  facts.id = id;
  facts.name = QString::fromUtf8(info->name);
  if (info->maxInputChannels > 0) facts.inputStreams = {info->maxInputChannels};
  if (info->maxOutputChannels > 0) facts.outputStreams = {info->maxOutputChannels};
  facts.framesPerBuffer = kFramesPerBuffer;
  facts.sampleRate = info->defaultSampleRate;
  return facts;
}

std::uint32_t PortAudioBackend::defaultInputDevice() {
  std::lock_guard session(AudioSession::shared().mutex());
  if (!initialised_) return 0;
  const int index = Pa_GetDefaultInputDevice();
  // With no default device PortAudio returns a negative index, which matches no entry. That case,
  // like a default that readDevices left out, gives 0, an ID no device has.
  for (const Device& device : devices_)
    if (device.index == index) return device.id;
  return 0;
}

std::uint32_t PortAudioBackend::defaultOutputDevice() {
  std::lock_guard session(AudioSession::shared().mutex());
  if (!initialised_) return 0;
  const int index = Pa_GetDefaultOutputDevice();
  for (const Device& device : devices_)
    if (device.index == index) return device.id;
  return 0;
}

// Opens and starts in one step: on success the callback is already running, on failure
// stream.stream is null. Both callers hold mutex_.
QString PortAudioBackend::open(std::uint32_t id, Stream& stream) {
  std::lock_guard session(AudioSession::shared().mutex());
  const int index = indexOf(id);
  const PaDeviceInfo* info = index >= 0 ? Pa_GetDeviceInfo(index) : nullptr;
  if (!info) return QStringLiteral("no such device");
  // Set before the stream starts, since the callback sizes its buffers by these counts.
  stream.inputChannels = info->maxInputChannels;
  stream.outputChannels = info->maxOutputChannels;
  PaStreamParameters in{index, stream.inputChannels, paFloat32, info->defaultLowInputLatency,
                        nullptr};
  PaStreamParameters out{index, stream.outputChannels, paFloat32, info->defaultLowOutputLatency,
                         nullptr};
  stream.stream = nullptr;
  // A side without channels is passed as null, which makes the stream input-only or output-only.
  PaError error = Pa_OpenStream(&stream.stream, stream.inputChannels ? &in : nullptr,
                                stream.outputChannels ? &out : nullptr, info->defaultSampleRate,
                                kFramesPerBuffer, paNoFlag, &streamCallback, &stream);
  if (error == paNoError) error = Pa_StartStream(stream.stream);
  if (error != paNoError) {
    if (stream.stream) Pa_CloseStream(stream.stream);
    stream.stream = nullptr;
    return QString::fromUtf8(Pa_GetErrorText(error));
  }
  return {};
}

QString PortAudioBackend::start(std::uint32_t id, IOFunction io, void* client) {
  std::lock_guard lock(mutex_);
  // A device already started counts as success and keeps its first IO function and client.
  if (streams_.count(id)) return {};
  auto stream = std::make_unique<Stream>();
  stream->io = io;
  stream->client = client;
  const QString error = open(id, *stream);
  if (!error.isEmpty()) return error;
  streams_[id] = std::move(stream);
  return {};
}

QString PortAudioBackend::stop(std::uint32_t id) {
  // Taken out of the map under mutex_ but stopped after its release, so the wait for the last
  // callback does not hold up other users of streams_.
  std::unique_ptr<Stream> stream;
  {
    std::lock_guard lock(mutex_);
    const auto found = streams_.find(id);
    if (found == streams_.end()) return {};
    stream = std::move(found->second);
    streams_.erase(found);
  }
  // Null when closeStreams closed it and it was not reopened; there is nothing left to stop.
  if (!stream->stream) return {};
  std::lock_guard session(AudioSession::shared().mutex());
  const PaError error = Pa_StopStream(stream->stream);
  Pa_CloseStream(stream->stream);
  return error == paNoError ? QString() : QString::fromUtf8(Pa_GetErrorText(error));
}

// The entries stay in streams_ with a null stream, so that reopenStreams still has their IDs, IO
// functions and clients.
void PortAudioBackend::closeStreams() {
  std::lock_guard lock(mutex_);
  std::lock_guard session(AudioSession::shared().mutex());
  for (auto& [id, stream] : streams_)
    if (stream->stream) {
      Pa_StopStream(stream->stream);
      Pa_CloseStream(stream->stream);
      stream->stream = nullptr;
    }
}

// After a re-initialisation: the device list anew, streams reopened on the
// devices (by name) still there. A stream whose device went stays closed
// until the registry retires it.
void PortAudioBackend::reopenStreams() {
  initialised_ = true;
  // Must precede the opens, which look up the new indices: a card with ID 2 that moved from index
  // 3 to 1 reopens on 1.
  readDevices();
  std::lock_guard lock(mutex_);
  for (auto& [id, stream] : streams_) {
    if (indexOf(id) < 0) continue;
    const QString error = open(id, *stream);
    if (!error.isEmpty())
      Log::line(QStringLiteral("\t\terr: the audio device could not be reopened: %1").arg(error));
  }
}

void PortAudioBackend::setDevicesChangedHandler(std::function<void()> handler) {
  changed_ = std::move(handler);
}

void PortAudioBackend::reinitialise() {
  AudioSession::shared().reinitialise();
  if (changed_) changed_();
}

// --- Hot-plug watch (main thread) ----------------------------------------------------------

QString PortAudioBackend::watchSignature() {
  // Device nodes are listed only with QDir::System. Sorting keeps a mere change of order from
  // looking like a change of cards.
  QStringList cards = QDir(QStringLiteral("/dev/snd")).entryList(QDir::System | QDir::Files);
  cards.sort();
  return cards.join(QLatin1Char(','));
}

// A change sets quietTicks_ to 0 and each unchanged tick adds one, so the fourth triggers the
// re-read. A further change in between restarts the count, which lets a card's several nodes
// appear in one go.
void PortAudioBackend::watch() {
  const QString now = watchSignature();
  if (now != signature_) {
    signature_ = now;
    quietTicks_ = 0;
    return;
  }
  if (quietTicks_ < 0) return;
  if (++quietTicks_ < kQuietTicks) return;
  quietTicks_ = -1;
  Log::line("audio devices changed: re-reading them");
  reinitialise();
}
