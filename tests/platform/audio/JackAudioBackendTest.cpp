// The JACK server as an audio device, on the tests' dummy server (48 kHz,
// 256 frames a period, two capture and two playback ports).
#include "platform/audio/JackAudioBackend.h"
#include "tests/support/Eventually.h"
#include "tests/support/JackServer.h"
#include "tests/support/UnderSanitizer.h"
#include "bench/AllocationCount.h"
#include "platform/threading/ReadGate.h"

#include <gtest/gtest.h>

#include <jack/jack.h>

#include <atomic>
#include <chrono>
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
// next probe (a second of watch ticks), one that goes is retired through
// its shutdown notice, and one that comes back is listed again.
TEST(JackAudioBackend, AServerThatStartsLaterOrComesBackIsListedAtTheNextProbe) {
  const QString name = JackServer::uniqueName();
  ::setenv("JACK_DEFAULT_SERVER", name.toLocal8Bit().constData(), 1);
  ::setenv("JACK_NO_START_SERVER", "1", 1);
  JackAudioBackend backend;  // before any server
  ASSERT_TRUE(backend.deviceIds().empty());
  const auto listedWithinAProbe = [&] {
    for (int tick = 0; tick < 4 && backend.deviceIds().empty(); ++tick) backend.watch();
    return !backend.deviceIds().empty();
  };
  auto jack = std::make_unique<JackServer>(name);
  ASSERT_TRUE(jack->ready()) << jack->error().toStdString();
  EXPECT_TRUE(listedWithinAProbe());

  jack.reset();
  EXPECT_TRUE(waitFor([&] {
    backend.watch();
    return backend.deviceIds().empty();
  }));

  jack = std::make_unique<JackServer>(name);
  ASSERT_TRUE(jack->ready()) << jack->error().toStdString();
  EXPECT_TRUE(listedWithinAProbe()) << "the server came back";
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
