// The JACK server as an audio device, on the tests' dummy server (48 kHz,
// 256 frames a period, two capture and two playback ports).
#include "platform/audio/JackAudioBackend.h"
#include "platform/foundation/JackClientClosing.h"
#include "platform/foundation/JackClientOpening.h"
#include "platform/foundation/MainThread.h"
#include "tests/support/Eventually.h"
#include "tests/support/JackServer.h"
#include "tests/support/LogCapture.h"
#include "tests/support/MainLoopWatch.h"
#include "tests/support/UnderSanitizer.h"
#include "bench/AllocationCount.h"
#include "platform/threading/ReadGate.h"

#include <gtest/gtest.h>

#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

// What the IO function saw, from the process thread.
struct Cycles {
  std::atomic<long> frames{0};
  std::atomic<int> largest{0};
  std::atomic<int> inputChannels{0};
  std::atomic<int> outputChannels{0};

  static void io(void* self, const AudioStreamBuffer* inputs, int inputCount,
                 AudioStreamBuffer* outputs, int outputCount, double) {
    auto* cycles = static_cast<Cycles*>(self);
    const int frames = inputCount > 0 ? inputs[0].frames : 0;
    cycles->frames.fetch_add(frames);
    if (frames > cycles->largest.load()) cycles->largest.store(frames);
    cycles->inputChannels.store(inputCount > 0 ? inputs[0].channels : 0);
    cycles->outputChannels.store(outputCount > 0 ? outputs[0].channels : 0);
  }
};

long framesIn(Cycles& cycles, double seconds) {
  const long before = cycles.frames.load();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  return cycles.frames.load() - before;
}

TEST(JackAudioBackend, TheServerIsOneDeviceAndTheDefault) {
  JackServer jack;
  ASSERT_TRUE(jack.ready()) << jack.error().toStdString();
  JackAudioBackend backend;
  ASSERT_EQ(backend.deviceIds(), std::vector<std::uint32_t>{JackAudioBackend::kDeviceId});
  const std::optional<AudioDeviceFacts> facts = backend.facts(JackAudioBackend::kDeviceId);
  ASSERT_TRUE(facts);
  EXPECT_EQ(facts->name, QStringLiteral("system"));
  EXPECT_EQ(facts->inputStreams, std::vector<int>{2});
  EXPECT_EQ(facts->outputStreams, std::vector<int>{2});
  EXPECT_EQ(facts->framesPerBuffer, 256);
  EXPECT_EQ(facts->sampleRate, 48000.0);
  EXPECT_EQ(backend.defaultInputDevice(), JackAudioBackend::kDeviceId);
  EXPECT_EQ(backend.defaultOutputDevice(), JackAudioBackend::kDeviceId);
  EXPECT_FALSE(backend.facts(1));
  EXPECT_FALSE(backend.start(1, &Cycles::io, nullptr).isEmpty());
}

// A server that starts after the device list was made is listed at the
// next probe (once a second), one that goes is retired through its shutdown
// notice, and one that comes back is listed again; each change reaches the
// main thread's list with one call of the change handler.
TEST(JackAudioBackend, AServerThatStartsLaterOrComesBackIsListedAtTheNextProbe) {
  const QString name = JackServer::uniqueName();
  ::setenv("JACK_DEFAULT_SERVER", name.toLocal8Bit().constData(), 1);
  ::setenv("JACK_NO_START_SERVER", "1", 1);
  JackAudioBackend backend;  // before any server
  ASSERT_TRUE(backend.deviceIds().empty());
  int changes = 0;
  backend.setDevicesChangedHandler([&] { ++changes; });
  const auto listed = [&] { return !backend.deviceIds().empty(); };
  auto jack = std::make_unique<JackServer>(name);
  ASSERT_TRUE(jack->ready()) << jack->error().toStdString();
  // A probe a second, and the open on a loaded machine.
  EXPECT_TRUE(MainThread::processUntil(listed, 3.0));
  EXPECT_EQ(changes, 1);

  jack.reset();
  EXPECT_TRUE(MainThread::processUntil([&] { return !listed(); }, 3.0));
  EXPECT_EQ(changes, 2);

  jack = std::make_unique<JackServer>(name);
  ASSERT_TRUE(jack->ready()) << jack->error().toStdString();
  EXPECT_TRUE(MainThread::processUntil(listed, 3.0)) << "the server came back";
  EXPECT_EQ(changes, 3);
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A server that takes clients before its physical ports are there (one
// just begun; here, one whose ports a bridge program brings a moment
// later) is listed once they are, under their client's name and with their
// channels; one that has none is listed a second later, as "JACK" with two
// channels each way. Before, the device was listed at once as "JACK" and
// kept that name, so a set's analysis did not find its "system" device
// after a restart.
TEST(JackAudioBackend, AServerIsListedOnceItsPhysicalPortsAreThere) {
  for (const bool bridged : {true, false}) {
    SCOPED_TRACE(bridged ? "ports brought by a bridge" : "no physical ports");
    JackServer jack({}, false, /*physicalPorts=*/false);
    ASSERT_TRUE(jack.ready()) << jack.error().toStdString();
    JackAudioBackend backend;
    EXPECT_FALSE(backend.serverRunning());
    jack_client_t* bridge = nullptr;
    if (bridged) {
      jack_status_t status;
      bridge = jack_client_open("bridge", JackNoStartServer, &status);
      ASSERT_NE(bridge, nullptr);
      for (const char* name : {"in_1", "in_2", "in_3"})
        ASSERT_NE(jack_port_register(bridge, name, JACK_DEFAULT_AUDIO_TYPE,
                                     JackPortIsOutput | JackPortIsPhysical, 0),
                  nullptr);
      ASSERT_EQ(jack_activate(bridge), 0);
    }
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(MainThread::processUntil([&] { return backend.serverRunning(); }, 5.0));
    const std::optional<AudioDeviceFacts> facts = backend.facts(JackAudioBackend::kDeviceId);
    ASSERT_TRUE(facts);
    EXPECT_EQ(facts->name, bridged ? QStringLiteral("bridge") : QStringLiteral("JACK"));
    EXPECT_EQ(facts->inputStreams, std::vector<int>{bridged ? 3 : 2});
    EXPECT_EQ(facts->outputStreams, std::vector<int>{2});
    if (!bridged) EXPECT_GE(secondsSince(started), 0.9) << "listed before its second was up";
    if (bridge) jack_client_close(bridge);
  }
}

// Continues a stopped server once the test has looked, or after
// `seconds` if it has not: a call that waits for the server ends only then.
class ServerHold {
 public:
  ServerHold(pid_t server, double seconds) : server_(server) {
    releaser_ = std::thread([this, seconds] {
      std::unique_lock lock(mutex_);
      released_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return done_; });
      ::kill(server_, SIGCONT);
    });
    ::kill(server_, SIGSTOP);
  }
  ~ServerHold() { release(); }
  void release() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    released_.notify_all();
    if (releaser_.joinable()) releaser_.join();
  }

 private:
  const pid_t server_;
  std::mutex mutex_;
  std::condition_variable released_;
  bool done_ = false;
  std::thread releaser_;
};

// A server that takes connections but does not answer (stopped) holds an
// open of the device's: the watch's at the program's start, or a stream's
// as the analysis starts. The start waits a bounded first look, the main
// loop keeps turning while the open is held, and the backend goes within
// the quit's bound, naming the client it leaves. Before, both opens ran on
// the main thread, which waited until the server answered.
TEST(JackAudioBackend, AServerThatDoesNotAnswerHoldsNeitherTheMainLoopNorTheQuit) {
  for (const bool atStart : {true, false}) {
    SCOPED_TRACE(atStart ? "the watch's open at the start" : "a stream's open");
    JackServer jack;
    ASSERT_TRUE(jack.ready()) << jack.error().toStdString();
    LogCapture log;
    std::unique_ptr<JackAudioBackend> backend;
    if (!atStart) {
      backend = std::make_unique<JackAudioBackend>();
      ASSERT_TRUE(backend->serverRunning());
    }
    const char* held = atStart ? "ZAPH audio watch" : "ZAPH audio";
    std::optional<ServerHold> hold(std::in_place, jack.pid(), 20.0);
    const auto started = std::chrono::steady_clock::now();
    Cycles cycles;
    if (atStart)
      backend = std::make_unique<JackAudioBackend>();
    else
      EXPECT_TRUE(backend->start(JackAudioBackend::kDeviceId, &Cycles::io, &cycles).isEmpty());
    EXPECT_LT(secondsSince(started), atStart ? JackAudioBackend::kFirstLookSeconds + 0.5 : 0.25);
    EXPECT_EQ(backend->serverRunning(), !atStart);
    const auto opening = [&] { return JackClientOpening::openingNow().contains(held); };
    EXPECT_TRUE(MainThread::processUntil(opening, 5.0));
    std::optional<MainLoopWatch> watch(std::in_place);
    MainThread::processUntil([] { return false; }, 1.0);
    EXPECT_TRUE(opening()) << "the open was held throughout";
    EXPECT_LT(watch->longestWaitMs(), 250.0) << "the main loop stood still";
    watch.reset();

    const auto quitting = std::chrono::steady_clock::now();
    backend.reset();
    EXPECT_LT(secondsSince(quitting), 5.0);
    EXPECT_TRUE(log.contains(QStringLiteral("has not answered the opening of the client \"%1\"")
                                 .arg(QLatin1String(held))))
        << log.lines().join('\n').toStdString();
    EXPECT_EQ(cycles.frames.load(), 0);
    hold.reset();  // the server answers again: the open left ends, and its client closes
    EXPECT_TRUE(waitFor([&] { return !opening(); }, 30.0));
    EXPECT_TRUE(JackClientClosing::waitUntilNoneStuck(30.0));
  }
}

// With the main thread declared JACK-free, the device's first look, a
// stream started and stopped, the server's end and return and the stream
// started again make no JACK open or close there (the test server's own
// probe, made on the main thread, is counted apart), and the stream's
// cycles come back with the server.
TEST(JackAudioBackend, NoJackCallRunsOnTheMainThreadAndAudioComesBackAfterARestart) {
  const QString name = JackServer::uniqueName();
  auto jack = std::make_unique<JackServer>(name);
  ASSERT_TRUE(jack->ready()) << jack->error().toStdString();
  JackClientOpening::keepOffMainThread();
  int before = JackClientOpening::mainThreadCalls();
  {
    JackAudioBackend backend;
    ASSERT_TRUE(MainThread::processUntil([&] { return backend.serverRunning(); }, 10.0));
    Cycles cycles;
    const auto running = [&] {
      const long frames = cycles.frames.load();
      return MainThread::processUntil([&] { return cycles.frames.load() > frames; }, 10.0);
    };
    ASSERT_TRUE(backend.start(JackAudioBackend::kDeviceId, &Cycles::io, &cycles).isEmpty());
    EXPECT_TRUE(running());
    EXPECT_TRUE(backend.stop(JackAudioBackend::kDeviceId).isEmpty());

    ASSERT_TRUE(backend.start(JackAudioBackend::kDeviceId, &Cycles::io, &cycles).isEmpty());
    EXPECT_TRUE(running());
    jack.reset();
    EXPECT_TRUE(MainThread::processUntil([&] { return !backend.serverRunning(); }, 10.0));
    // As the registry does for a device gone.
    EXPECT_TRUE(backend.stop(JackAudioBackend::kDeviceId).isEmpty());
    const int beforeServer = JackClientOpening::mainThreadCalls();
    jack = std::make_unique<JackServer>(name);
    before += JackClientOpening::mainThreadCalls() - beforeServer;  // the server's probe
    ASSERT_TRUE(jack->ready()) << jack->error().toStdString();
    ASSERT_TRUE(MainThread::processUntil([&] { return backend.serverRunning(); }, 10.0));
    ASSERT_TRUE(backend.start(JackAudioBackend::kDeviceId, &Cycles::io, &cycles).isEmpty());
    EXPECT_TRUE(running()) << "the stream's cycles came back with the server";
  }
  EXPECT_EQ(JackClientOpening::mainThreadCalls(), before);
}

// The server's period grows to 1024 frames while the device runs: the IO
// function still gets at most the 256 frames its buffers hold, every frame
// once.
TEST(JackAudioBackend, APeriodLongerThanTheBuffersRunsInParts) {
  JackServer jack;
  ASSERT_TRUE(jack.ready()) << jack.error().toStdString();
  JackAudioBackend backend;
  Cycles cycles;
  ASSERT_TRUE(backend.start(JackAudioBackend::kDeviceId, &Cycles::io, &cycles).isEmpty());
  EXPECT_TRUE(waitFor([&] { return cycles.frames.load() > 0; }, 5.0));
  EXPECT_EQ(cycles.inputChannels.load(), 2);
  EXPECT_EQ(cycles.outputChannels.load(), 2);

  jack_status_t status;
  jack_client_t* other = jack_client_open("zaph-test-period", JackNoStartServer, &status);
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(jack_set_buffer_size(other, 1024), 0);
  EXPECT_EQ(jack_get_buffer_size(other), 1024u);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  cycles.largest = 0;
  EXPECT_NEAR(double(framesIn(cycles, 1.0)), 48000.0, 48000.0 * 0.25);
  EXPECT_EQ(cycles.largest.load(), 256);
  jack_client_close(other);
  EXPECT_TRUE(backend.stop(JackAudioBackend::kDeviceId).isEmpty());
  const long stopped = cycles.frames.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(cycles.frames.load(), stopped);
}

// The allocations of the process thread's first read (a curve evaluated
// for the sound), counted in its first cycle.
struct FirstRead {
  std::atomic<long> allocations{-1};

  static void io(void* self, const AudioStreamBuffer*, int, AudioStreamBuffer*, int, double) {
    auto* first = static_cast<FirstRead*>(self);
    if (first->allocations.load() >= 0) return;
    bench::startCountingAllocations();
    { const ReadGate::Section read; }
    first->allocations.store(bench::stopCountingAllocations());
  }
};

// The process thread's first read of a published value allocates nothing.
TEST(JackAudioBackend, TheFirstCyclesReadAllocatesNothing) {
  if (kUnderSanitizer) GTEST_SKIP() << "allocations are not counted under a sanitizer";
  JackServer jack;
  ASSERT_TRUE(jack.ready()) << jack.error().toStdString();
  JackAudioBackend backend;
  FirstRead first;
  ASSERT_TRUE(backend.start(JackAudioBackend::kDeviceId, &FirstRead::io, &first).isEmpty());
  ASSERT_TRUE(waitFor([&] { return first.allocations.load() >= 0; }, 5.0));
  EXPECT_EQ(first.allocations.load(), 0);
  EXPECT_TRUE(backend.stop(JackAudioBackend::kDeviceId).isEmpty());
}

// A bridge program (one that brings another machine's inputs in) registers
// physical capture ports under names of any bytes JACK takes: not UTF-8,
// control characters, ":". The device counts them among its inputs, and its
// stream listens to each of them.
TEST(JackAudioBackend, PhysicalCapturePortsOfAnyNameAreListenedTo) {
  JackServer jack;
  ASSERT_TRUE(jack.ready()) << jack.error().toStdString();
  jack_status_t status;
  jack_client_t* bridge = jack_client_open("bridge\xff\x01", JackNoStartServer, &status);
  ASSERT_NE(bridge, nullptr);
  std::vector<jack_port_t*> ports;
  for (const char* name : {"in\xfe\xc3(", "in:2\n", "\xed\xa0\x80 3"}) {
    ports.push_back(jack_port_register(bridge, name, JACK_DEFAULT_AUDIO_TYPE,
                                       JackPortIsOutput | JackPortIsPhysical, 0));
    ASSERT_NE(ports.back(), nullptr) << name;
  }
  ASSERT_EQ(jack_activate(bridge), 0);
  JackAudioBackend backend;
  const std::optional<AudioDeviceFacts> facts = backend.facts(JackAudioBackend::kDeviceId);
  ASSERT_TRUE(facts);
  EXPECT_EQ(facts->inputStreams, std::vector<int>{2 + int(ports.size())});
  Cycles cycles;
  ASSERT_TRUE(backend.start(JackAudioBackend::kDeviceId, &Cycles::io, &cycles).isEmpty());
  // Under a sanitizer the synchronous test server answers late (a client's
  // close waited 48 s in a run alone): the connections took past 5 s in a
  // whole-suite run.
  const double connecting = kUnderSanitizer ? 60.0 : 5.0;
  for (jack_port_t* port : ports)
    EXPECT_TRUE(waitFor([&] { return jack_port_connected(port) == 1; }, connecting))
        << jack_port_name(port) << " is not listened to";
  EXPECT_TRUE(backend.stop(JackAudioBackend::kDeviceId).isEmpty());
  jack_client_close(bridge);
}

}  // namespace
