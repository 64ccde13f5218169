// Audio devices and their registry on a fake backend whose cycles the tests
// run: channel layout, clients, start and stop, skipped cycles, odd cycle
// lengths, retirement, hot-plug and names.
#include "framework/audio/QKAudioDeviceController.h"
#include "framework/audio/QKAudioDeviceThreadController.h"
#include "framework/audio/QKAudioPlugin.h"
#include "platform/audio/AudioThreadLog.h"
#include "tests/support/FakeAudioBackend.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/NotificationObservers.h"
#include "tests/support/LogCapture.h"
#include "platform/foundation/AppNotifications.h"
#include "framework/audio/AudioNotifications.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

namespace {

// Each entry in a channel list is one stream's channel count, so {2, 2} means two stereo streams
// with four channels in total. An empty list gives a device without that side.
AudioDeviceFacts device(std::uint32_t id, const char* name, std::vector<int> inputs,
                        std::vector<int> outputs, int frames = 8) {
  return {id, QString::fromLatin1(name), std::move(inputs), std::move(outputs), frames, 48000};
}

// A plug-in recording what its input callback saw and adding a constant
// into the output.
class Listener : public QKAudioPlugin {
 public:
  // Both callbacks are installed, so one listener can be a client of either side or of both. The
  // default of 0 leaves the output samples as they were.
  explicit Listener(float adds = 0)
      : QKAudioPlugin(QStringLiteral("Listener"), {}, 1), adds_(adds) {
    setInputCallback(&Listener::heard);
    setOutputCallback(&Listener::played);
  }
  // A listener leaves its devices before its memory goes. The tests declare listeners after the
  // controller or registry, so they are destroyed first; the check avoids a second call where a
  // test has already prepared the listener.
  ~Listener() override {
    if (!deleted()) prepareToBeDeleted();
  }
  std::vector<float> lastInput;
  // Starts at -1, which no cycle can report, so a listener that was never called is
  // distinguishable from one given zero frames.
  int lastFrames = -1;
  std::atomic<int> cycles{0};
  // Runs inside the input callback, on whichever thread drives the cycle, so a test can hold that
  // cycle open for as long as it needs.
  std::function<void()> duringInput;

 private:
  static std::int32_t heard(std::uint32_t, double, const AudioStreamBuffer* input,
                            AudioStreamBuffer*, QKAudioPlugin* plugin) {
    // The callback is static and gets its object as the last argument. The cast holds because only
    // Listener's constructor installs this function, on itself.
    auto* self = static_cast<Listener*>(plugin);
    // The samples are copied, so a test can look at them after the cycle has returned. The length
    // is frames times channels because the channels are interleaved.
    self->lastInput.assign(input->data, input->data + std::size_t(input->frames) * input->channels);
    self->lastFrames = input->frames;
    ++self->cycles;
    if (self->duringInput) self->duringInput();
    return 0;
  }
  static std::int32_t played(std::uint32_t, double, const AudioStreamBuffer*,
                             AudioStreamBuffer* output, QKAudioPlugin* plugin) {
    auto* self = static_cast<Listener*>(plugin);
    // Adds instead of assigning, so that several clients of one output sum and any sample left in
    // the buffer would show up in the result.
    for (int i = 0; i < output->frames * output->channels; ++i) output->data[i] += self->adds_;
    ++self->cycles;
    return 0;
  }
  float adds_;
};

// Owns the sample blocks that its buffers point into. A copy's buffers would still point at the
// blocks of the original, so pass the object itself or the pointer from get().
struct Streams {
  std::vector<std::vector<float>> data;
  std::vector<AudioStreamBuffer> buffers;
  Streams(std::vector<int> channels, int frames, float base = 0) {
    for (int c : channels) {
      std::vector<float> block(std::size_t(c) * frames);
      // The block is not in data yet, so data.size() is the index of the stream being filled. With
      // base 0, stream 1 holds 100, 101, 102 and so on, which makes every sample traceable to its
      // stream and position.
      for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = base + float(data.size()) * 100 + float(i);
      data.push_back(block);
    }
    for (std::size_t i = 0; i < data.size(); ++i)
      buffers.push_back({data[i].data(), channels[i], frames});
  }
  AudioStreamBuffer* get() { return buffers.data(); }
  int count() const { return static_cast<int>(buffers.size()); }
};

TEST(AudioDevice, GathersInputStreamsInStreamOrder) {
  FakeAudioBackend backend;
  backend.addDevice(device(1, "Two stereo", {2, 2}, {}, 4));
  QKAudioDeviceController controller(backend, 1);
  EXPECT_EQ(controller.inputChannelCount(), 4);
  EXPECT_EQ(controller.inputBuffersArray(), (std::vector<int>{2, 2}));
  // The size is in bytes: 4 frames * 4 channels * 4 bytes per float = 64.
  EXPECT_EQ(controller.deviceBufferSize(), 4u * 4 * 4);
  Listener listener;
  controller.subscribeObject(&listener, true);
  ASSERT_TRUE(backend.running(1));
  Streams in({2, 2}, 4);
  backend.cycle(1, in.get(), in.count(), nullptr, 0);
  // Frame 1: stream 0's (2, 3), then stream 1's (102, 103).
  ASSERT_EQ(listener.lastInput.size(), 16u);
  // With four channels interleaved, frame 1 starts at index 1 * 4 = 4.
  EXPECT_EQ(listener.lastInput[4], 2.0f);
  EXPECT_EQ(listener.lastInput[5], 3.0f);
  EXPECT_EQ(listener.lastInput[6], 102.0f);
  EXPECT_EQ(listener.lastInput[7], 103.0f);
}

TEST(AudioDevice, SizesAnOutputOnlyDeviceAndSumsItsClients) {
  FakeAudioBackend backend;
  backend.addDevice(device(2, "Speakers", {}, {2}, 8));
  QKAudioDeviceController controller(backend, 2);
  // Without inputs the device buffer size is the output size alone.
  EXPECT_EQ(controller.deviceBufferSize(), controller.outputBufferSize());
  EXPECT_EQ(controller.inputFrameCount(), 0u);
  EXPECT_EQ(controller.outputFrameCount(), 8u);
  Listener a(0.25f), b(0.5f);
  controller.subscribeObject(&a, false);
  controller.subscribeObject(&b, false);
  // Every stale sample is 9 or more, so an exact 0.75 shows that the buffer was cleared before
  // 0.25 and 0.5 were added. Both values are exact in binary, which allows EXPECT_EQ.
  Streams out({2}, 8, 9);  // stale samples the device left
  backend.cycle(2, nullptr, 0, out.get(), out.count());
  for (float sample : out.data[0]) EXPECT_EQ(sample, 0.75f);
  backend.cycle(2, nullptr, 0, out.get(), out.count());  // cleared between cycles
  for (float sample : out.data[0]) EXPECT_EQ(sample, 0.75f);
}

TEST(AudioDevice, RunsOnlyWhileAClientIsSubscribed) {
  FakeAudioBackend backend;
  backend.addDevice(device(1, "Duplex", {2}, {2}));
  backend.addDevice(device(2, "Other", {2}, {2}));
  QKAudioDeviceController first(backend, 1), second(backend, 2);
  EXPECT_FALSE(backend.running(1));
  Listener listener;
  first.subscribeObject(&listener, true);
  // Input and output are separate subscriptions, so the same plug-in can hold both on one device.
  first.subscribeObject(&listener, false);
  first.subscribeObject(&listener, true);  // again: nothing, and no deadlock
  EXPECT_EQ(first.inputClientCount(), 1);
  EXPECT_TRUE(backend.running(1));
  // Moved to the other device for input; stays on the first for output.
  second.subscribeObject(&listener, true);
  EXPECT_EQ(first.inputClientCount(), 0);
  EXPECT_EQ(first.outputClientCount(), 1);
  EXPECT_EQ(listener.audioSource(), &second);
  EXPECT_EQ(listener.audioDest(), &first);
  // The input side moved away above, so this output subscription is the device's last client and
  // giving it up stops the device.
  first.unsubscribeObject(&listener, false);
  EXPECT_FALSE(backend.running(1));
  EXPECT_EQ(listener.audioDest(), nullptr);
  first.subscribeObject(&listener, false);
  EXPECT_TRUE(backend.running(1));
  // Adding a second side or repeating a subscription to a running device does not start it again;
  // only going from no clients to one does.
  EXPECT_EQ(backend.starts(), 3);  // first, second, first again
  // At this point the listener takes input from the second device and plays to the first, so this
  // one call has to release both.
  listener.prepareToBeDeleted();
  EXPECT_FALSE(backend.running(1));
  EXPECT_FALSE(backend.running(2));
}

TEST(AudioDevice, AFailedStartKeepsTheClientsForTheNextTry) {
  FakeAudioBackend backend;
  backend.addDevice(device(1, "Stubborn", {2}, {}));
  QKAudioDeviceController controller(backend, 1);
  Listener a, b;
  backend.failStarts(true);
  LogCapture log;
  controller.subscribeObject(&a);
  EXPECT_FALSE(controller.isRunning());
  // The client stays listed although the device is not running. Dropping it here would leave the
  // plug-in silent even after a later start succeeds.
  EXPECT_EQ(controller.inputClientCount(), 1);
  EXPECT_EQ(log.lines().size(), 1);
  backend.failStarts(false);
  // The new subscription is what triggers the next attempt; nothing retries in between.
  controller.subscribeObject(&b);
  EXPECT_TRUE(controller.isRunning());
}

// Each cycle uses its own frames up to what the buffers hold, and output
// past that is silence.
TEST(AudioDevice, CyclesShorterAndLongerThanTheBuffers) {
  FakeAudioBackend backend;
  backend.addDevice(device(1, "Duplex", {1}, {1}, 8));
  QKAudioDeviceController controller(backend, 1);
  Listener listener(1.0f);
  controller.subscribeObject(&listener, true);
  controller.subscribeObject(&listener, false);
  // The buffers hold 8 frames: 3 is a short cycle, 8 an exact one and 20 a long one. In the long
  // cycle frames 0 to 7 carry the listener's 1.0, and frames 8 to 19 must be 0 instead of the
  // stale samples from 5 upwards.
  for (int frames : {3, 8, 20}) {
    Streams in({1}, frames), out({1}, frames, 5);
    backend.cycle(1, in.get(), 1, out.get(), 1);
    EXPECT_EQ(listener.lastFrames, std::min(frames, 8)) << frames;
    for (int k = 0; k < frames; ++k) EXPECT_EQ(out.data[0][k], k < 8 ? 1.0f : 0.0f) << frames << k;
  }
}

// A cycle that finds the lock busy writes silence instead of leaving what
// the device's buffers held.
TEST(AudioDevice, ASkippedCycleIsSilent) {
  FakeAudioBackend backend;
  backend.addDevice(device(1, "Duplex", {1}, {1}, 4));
  QKAudioDeviceController controller(backend, 1);
  Listener listener(1.0f);
  // One promise reports that the first cycle is inside the callback, the other lets it go. Each
  // can be used only once, so the hook must run a single time: a second cycle reaching it would
  // throw.
  std::promise<void> inside, leave;
  listener.duringInput = [&] {
    inside.set_value();
    leave.get_future().wait();
  };
  controller.subscribeObject(&listener, true);
  std::thread holder([&] {
    Streams in({1}, 4), out({1}, 4);
    backend.cycle(1, in.get(), 1, out.get(), 1);
  });
  // Waiting here makes sure the other thread is inside its cycle, and so holds the lock, before
  // the second cycle is tried. Without it the two could run in either order.
  inside.get_future().wait();
  Streams in({1}, 4), out({1}, 4, 7);
  backend.cycle(1, in.get(), 1, out.get(), 1);
  for (float sample : out.data[0]) EXPECT_EQ(sample, 0.0f);
  // Released only after the silence has been checked, so the lock was certainly busy during the
  // second cycle. The join must follow, as the thread would otherwise wait forever.
  leave.set_value();
  holder.join();
  // The hook refers to the two promises, which are destroyed before the listener, so it is cleared
  // while they still exist.
  listener.duringInput = nullptr;
}

TEST(AudioDevice, QuitDetachesEveryClientForGood) {
  FakeAudioBackend backend;
  backend.addDevice(device(1, "Duplex", {2}, {2}));
  QKAudioDeviceController controller(backend, 1);
  Listener a, b;
  controller.subscribeObject(&a, true);
  controller.subscribeObject(&b, false);
  controller.prepareToQuit();
  EXPECT_EQ(a.audioSource(), nullptr);
  EXPECT_EQ(b.audioDest(), nullptr);
  EXPECT_FALSE(backend.running(1));
  // Subscribing after the quit is refused: the plug-in gets no source and the device stays
  // stopped.
  controller.subscribeObject(&a, true);
  EXPECT_EQ(a.audioSource(), nullptr);
  EXPECT_FALSE(backend.running(1));
}

TEST(AudioDevice, NamesAnUnnamedDevice) {
  FakeAudioBackend backend;
  backend.addDevice(device(1, "", {2}, {}));
  EXPECT_EQ(QKAudioDeviceController(backend, 1).deviceName(),
            QStringLiteral("Unnamed audio device"));
  LogCapture log;
  // The backend has no device with id 0. The controller can still be built and reports no input
  // channels.
  EXPECT_EQ(QKAudioDeviceController(backend, 0).inputChannelCount(), 0);
}

// --- The registry ---------------------------------------------------------------------------

TEST(AudioRegistry, ListsDevicesByUniqueNameOnEachSide) {
  FakeAudioBackend backend;
  backend.addDevice(device(1, "Duplex", {2}, {2}));
  backend.addDevice(device(2, "USB Audio", {1}, {}));
  backend.addDevice(device(3, "USB Audio", {1}, {}));
  // A device with no streams on either side appears in neither list.
  backend.addDevice(device(4, "Silent", {}, {}));
  // The default input is id 3, the second of the two devices with the same name, so its default
  // name must carry the " (2)" that the list gave it.
  backend.setDefaults(3, 1);
  QKAudioDeviceThreadController registry(nullptr, &backend);
  EXPECT_EQ(registry.inputDeviceDictionary().keys(),
            QStringList({QStringLiteral("Duplex"), QStringLiteral("USB Audio"),
                         QStringLiteral("USB Audio (2)")}));
  EXPECT_EQ(registry.outputDeviceDictionary().keys(), QStringList{QStringLiteral("Duplex")});
  // A device with both sides has one controller, found under the same name in either list.
  EXPECT_EQ(registry.ptrToAudioDeviceNamed(QStringLiteral("Duplex"), true),
            registry.ptrToAudioDeviceNamed(QStringLiteral("Duplex"), false));
  EXPECT_EQ(registry.defaultInputDeviceName(), QStringLiteral("USB Audio (2)"));
  EXPECT_EQ(registry.defaultOutputDeviceName(), QStringLiteral("Duplex"));
  EXPECT_EQ(registry.ptrToAudioDeviceWithId(3)->deviceID(), 3u);
}

TEST(AudioRegistry, FollowsDevicesComingAndGoing) {
  FakeAudioBackend backend;
  backend.addDevice(device(1, "Card", {2}, {2}));
  backend.addDevice(device(2, "USB", {1}, {}));
  QKAudioDeviceThreadController registry(nullptr, &backend);
  Listener onCard, onUsb;
  registry.subscribeMeToInput(&onCard, QStringLiteral("Card"));
  registry.subscribeMeToInput(&onUsb, QStringLiteral("USB"));
  // Kept to compare after the change: a device that stays must keep the very same controller, or
  // its subscribers would point at a retired one.
  QKAudioDeviceController* card = onCard.audioSource();
  ASSERT_NE(card, nullptr);
  int notices = 0;
  NotificationObservers observers;
  observers.observe(QString::fromLatin1(AudioNotifications::AudioHardwareChanged), nullptr,
                    [&](const Notification&) { ++notices; });

  // Changing the backend's devices has no effect on the registry until the change is announced, so
  // a removal and an arrival are handled together with a single notice.
  backend.removeDevice(2);
  backend.addDevice(device(3, "Headset", {1}, {2}));
  backend.announceChange();  // on the main thread: at once
  EXPECT_EQ(notices, 1);
  EXPECT_EQ(onUsb.audioSource(), nullptr);  // retired
  EXPECT_EQ(onCard.audioSource(), card);    // kept, with its subscriber
  EXPECT_EQ(registry.ptrToAudioDeviceNamed(QStringLiteral("Card")), card);
  EXPECT_EQ(registry.ptrToAudioDeviceNamed(QStringLiteral("USB")), nullptr);
  EXPECT_NE(registry.ptrToAudioDeviceNamed(QStringLiteral("Headset"), false), nullptr);
  EXPECT_TRUE(backend.running(1));
}

TEST(AudioRegistry, SubscribingByNameTwiceChangesNothing) {
  FakeAudioBackend backend;
  backend.addDevice(device(1, "Card", {2}, {}));
  QKAudioDeviceThreadController registry(nullptr, &backend);
  Listener listener;
  registry.subscribeMeToInput(&listener, QStringLiteral("Card"));
  // Captured only from here on, so the message found below comes from the second subscription.
  LogCapture log;
  registry.subscribeMeToInput(&listener, QStringLiteral("Card"));
  EXPECT_TRUE(log.contains(QStringLiteral("already subscribed to device Card")));
  EXPECT_EQ(registry.ptrToAudioDeviceNamed(QStringLiteral("Card"))->inputClientCount(), 1);
  // An unknown name leaves the input side empty.
  registry.subscribeMeToInput(&listener, QStringLiteral("Gone"));
  EXPECT_EQ(listener.audioSource(), nullptr);
}

TEST(AudioRegistry, QuitRetiresEveryDevice) {
  FakeAudioBackend backend;
  backend.addDevice(device(1, "Card", {2}, {2}));
  QKAudioDeviceThreadController registry(nullptr, &backend);
  Listener listener;
  // The false selects the output side, which is why audioDest is checked below.
  registry.subscribeMe(&listener, QStringLiteral("Card"), false);
  ASSERT_TRUE(backend.running(1));
  NotificationCenter::defaultCenter().post(QString::fromLatin1(AppNotifications::AppAboutToQuit));
  EXPECT_EQ(listener.audioDest(), nullptr);
  EXPECT_FALSE(backend.running(1));
  // The registry still finds the controller by name after the quit; it is marked as deleted, not
  // removed.
  EXPECT_TRUE(registry.ptrToAudioDeviceNamed(QStringLiteral("Card"))->deleted());
}

// Each announced plug-in shares the registry: it lives on while a plug-in
// holds it.
TEST(AudioRegistry, HandsItselfToAnnouncedPlugins) {
  FakeAudioBackend backend;
  auto registry = std::make_shared<QKAudioDeviceThreadController>(nullptr, &backend);
  // A weak pointer shows whether the registry is alive without keeping it alive itself.
  const std::weak_ptr<QKAudioDeviceThreadController> watch = registry;
  Listener listener;
  NotificationCenter::defaultCenter().post(QString::fromLatin1(AudioNotifications::NewAudioPlugin),
                                           &listener);
  EXPECT_EQ(listener.audioDeviceThreadController(), registry.get());
  // Gives up the test's own share, leaving the plug-in's as the last one. Preparing the plug-in
  // for deletion then releases that too.
  registry.reset();
  EXPECT_FALSE(watch.expired());
  listener.prepareToBeDeleted();
  EXPECT_TRUE(watch.expired());
}

}  // namespace

namespace {

// A client failing every cycle is reported from the main thread, once per
// drain with its count: the IO thread neither allocates nor waits to log.
TEST(AudioDevice, ClientErrorsAreLoggedFromTheMainThreadWithACount) {
  FakeAudioBackend backend;
  backend.addDevice(device(1, "Card", {1}, {}));
  QKAudioDeviceController controller(backend, 1);
  struct Failing : QKAudioPlugin {
    Failing() : QKAudioPlugin(QStringLiteral("Failing"), {}, 2) {
      setInputCallback([](std::uint32_t, double, const AudioStreamBuffer*, AudioStreamBuffer*,
                          QKAudioPlugin*) -> std::int32_t { return -7; });
    }
    // Leaves the device before the base class is torn down, while the controller declared above
    // still exists.
    ~Failing() override { prepareToBeDeleted(); }
  } failing;
  controller.subscribeObject(&failing);
  LogCapture log;
  // Pending errors are shared by the whole process, so those left by earlier tests are drained
  // first and their lines cleared; otherwise they would be counted below.
  AudioThreadLog::drain();
  log.clear();
  Streams in({1}, 8);
  for (int i = 0; i < 3; ++i) backend.cycle(1, in.get(), 1, nullptr, 0);
  EXPECT_TRUE(log.lines().isEmpty());
  AudioThreadLog::drain();
  ASSERT_EQ(log.lines().size(), 1);
  EXPECT_EQ(log.lines()[0],
            QStringLiteral("error: -7 at audio device: 1 passing audio to input (3 times)"));
  // Draining resets the count, so a second drain with no new errors adds no line.
  AudioThreadLog::drain();
  EXPECT_EQ(log.lines().size(), 1);
}

// The platform says devices changed on a thread of its own; the lists are
// rebuilt, and the gone device retired, on the main thread.
TEST(AudioRegistry, AChangeNoticedOnAnotherThreadIsHandledOnTheMainThread) {
  FakeAudioBackend backend;
  backend.addDevice(device(1, "Card", {2}, {2}));
  backend.addDevice(device(2, "USB", {1}, {}));
  QKAudioDeviceThreadController registry(nullptr, &backend);
  Listener onUsb;
  registry.subscribeMeToInput(&onUsb, QStringLiteral("USB"));
  QKAudioDeviceController* usb = onUsb.audioSource();
  ASSERT_NE(usb, nullptr);
  // Starts false and is set only by a notice arriving on the main thread, so it serves both as the
  // check and as the signal to stop waiting.
  bool onMain = false;
  NotificationObservers observers;
  observers.observe(QString::fromLatin1(AudioNotifications::AudioHardwareChanged), nullptr,
                    [&](const Notification&) { onMain = MainThread::isMainThread(); });
  backend.removeDevice(2);
  // The join guarantees that the announcement has been made before the next check. The main thread
  // has not processed anything since, so the old list must still be in place.
  std::thread([&] { backend.announceChange(); }).join();
  EXPECT_TRUE(registry.ptrToAudioDeviceNamed(QStringLiteral("USB")) != nullptr);  // not yet
  ASSERT_TRUE(MainThread::processUntil([&] { return onMain; }, 3));
  EXPECT_EQ(registry.ptrToAudioDeviceNamed(QStringLiteral("USB")), nullptr);
  EXPECT_EQ(onUsb.audioSource(), nullptr);
  // The pointer was taken before the removal and is still used here: plug-ins may hold such
  // pointers, so retiring marks the controller instead of freeing it.
  EXPECT_TRUE(usb->deleted());  // retired, still a valid object
}

}  // namespace
