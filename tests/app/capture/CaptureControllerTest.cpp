/*
 * Runs live video inputs and their recording end to end. An input decodes pictures by itself,
 * drawing a canvas frame on the render thread uploads the newest one, and the input's tap then
 * offers it to layers. The record toggle starts and stops the files, and each finished file is
 * announced by a notification that the fixture collects. Most cases wait for a number of decoded
 * pictures rather than for a fixed time, and they run the main loop where a result is delivered
 * there.
 */
#include "app/capture/QKSGController.h"
#include "app/capture/QKSGSTap.h"
#include "app/capture/QKSGVideoChannel.h"
#include "app/capture/QKSeqGrabber.h"
#include "framework/controls/QKButton.h"
#include "framework/toolkit/QKNSOutlineView.h"
#include "framework/media/MediaNotifications.h"
#include "platform/capture/CaptureInput.h"
#include "platform/foundation/Alert.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/app/compositor/CanvasFrame.h"
#include "tests/app/sources/SourceWorldTest.h"
#include "tests/support/CaptureTestSupport.h"
#include "tests/support/Eventually.h"
#include "tests/support/GLTest.h"
#include "framework/toolkit/QKPaletteWindow.h"
#include "tests/support/UnderSanitizer.h"
#include "app/compositor/CompositorNotifications.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <thread>

namespace {

// The real controller over a compositor, its inputs on FFmpeg's test
// sources; recordings go into a fresh folder.
class CaptureControllerTest : public SourceWorldTest {
 protected:
  void SetUp() override {
    SourceWorldTest::SetUp();
    // A skip in the base class returns only from the base's SetUp, so it has to be checked here
    // before world_ is used.
    if (IsSkipped()) return;
    UserDefaults::standard().setValue(QStringLiteral("UserVideoCaptureDirectoryPath"), folder_);
    QKSGController::MediaBinServices services;
    // The 7 comes back as the tag of a finished recording when the input has no destination of its
    // own.
    services.firstPageId = [] { return 7L; };
    controller_ = std::make_unique<QKSGController>(world_->compositor.get(), services);
    // With this chooser the add button needs no camera: new inputs show a counting pattern of 64
    // by 48 at 25 pictures a second.
    controller_->setDeviceChooser([] { return CaptureTestSupport::countingPattern(64, 48, 25); });
    world_->compositor->setCaptureRenderer(controller_.get());
    observers_.observe(MediaNotifications::kExportDone, nullptr, [this](const Notification& n) {
      exports_.push_back(n.userInfo);
      // Exports share one list with the start and stop notices, so that a test can check the order
      // of all three.
      events_.push_back("export");
    });
    for (const QString& name : {QString::fromLatin1(CompositorNotifications::SGStartRecording),
                                QString::fromLatin1(CompositorNotifications::SGStopRecording)})
      observers_.observe(name, nullptr, [this](const Notification& n) {
        events_.push_back(
            n.name == QLatin1String(CompositorNotifications::SGStartRecording) ? "start" : "stop");
      });
    // The recorded alerts are shared by the whole process, so those of earlier tests are dropped.
    Alert::clearRecorded();
  }
  void TearDown() override {
    // The order matters. The observers write into members of this fixture and go first. The
    // compositor holds a plain pointer to the controller and has to let go of it before the
    // controller is destroyed, and the controller works on the compositor, so the world goes last.
    observers_.clear();
    // After a skipped SetUp there is no controller, and the world must not be touched.
    if (controller_) world_->compositor->setCaptureRenderer(nullptr);
    controller_.reset();
    SourceWorldTest::TearDown();
  }

  // Draws one output frame, which is also the moment when inputs upload their newest picture.
  // Without a call to this, decoded pictures pile up in the count but the tap does not change.
  QImage frame() {
    QImage pixels;
    onRenderThread([&] { pixels = drawCanvasFrame(*world_->compositor, QSize(640, 480)); });
    return pixels;
  }
  // Runs the main loop for the full time, since the predicate is never true. Calls that were
  // queued to the main thread get their turn here.
  void settle(double seconds = 0.05) {
    MainThread::processUntil([] { return false; }, seconds);
  }
  // Counts from the number decoded so far, so older pictures do not help: with 10 decoded and a
  // count of 3 it waits for 13. It gives up after five seconds and returns false.
  static bool picturesArrive(QKSeqGrabber& input, uint64_t count = 3) {
    const uint64_t before = input.captureInput()->framesDecoded();
    return waitFor([&] { return input.captureInput()->framesDecoded() >= before + count; }, 5);
  }
  // Sets the button's state and then calls its action, because the action reads the state to
  // choose between start and stop.
  void setToggle(int value) {
    controller_->recordToggleButton()->setIntValue(value, false);
    controller_->recordToggleUsed();
  }

  std::unique_ptr<QKSGController> controller_;
  std::vector<QVariantMap> exports_;
  std::vector<std::string> events_;
  NotificationObservers observers_;
};

TEST_F(CaptureControllerTest, InputsAreNamedByTheFirstFreeNumber) {
  auto first = controller_->addInputButtonClicked();
  auto second = controller_->addInputButtonClicked();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->tapName(), "VidIn 1");
  EXPECT_EQ(second->tapName(), "VidIn 2");
  EXPECT_TRUE(first->running());
  EXPECT_TRUE(world_->compositor->tapManager()->sTapKeyArray().contains("VidIn 2"));

  // Deleting works on the selection, so the first input is selected before it goes. Its number 1
  // is then free, and the third input takes it although "VidIn 2" still exists.
  controller_->selectInput(first);
  controller_->deleteSelectedSequenceGrabber();
  EXPECT_EQ(controller_->inputs().size(), 1u);
  auto third = controller_->addInputButtonClicked();
  ASSERT_TRUE(third);
  EXPECT_EQ(third->tapName(), "VidIn 1");
}

TEST_F(CaptureControllerTest, DeleteWithoutSelectionChangesNothingAndFramesGoOn) {
  auto input = controller_->addInputButtonClicked();
  ASSERT_TRUE(input);
  // Cleared explicitly, so that the test does not depend on what adding an input selects.
  controller_->outlineView()->clearSelection();
  controller_->deleteSelectedSequenceGrabber();
  EXPECT_EQ(controller_->inputs().size(), 1u);
  ASSERT_TRUE(picturesArrive(*input));
  frame();
  EXPECT_GE(input->videoChannel()->uploads(), 1u);
}

// The output's render thread sleeps while nothing moves: live inputs bring
// pictures by themselves and keep the frames going, an empty list does not.
TEST_F(CaptureControllerTest, OnlyALiveInputKeepsTheOutputsFramesGoing) {
  Compositor& compositor = *world_->compositor;
  const auto framesGoOnAfterOne = [&] {
    // Starts as true and is overwritten only after a frame was rendered. If the locks are not
    // obtained, the assertion leaves just the inner lambda and this value is returned.
    bool goOn = true;
    onRenderThread([&] {
      Compositor::FrameState state;
      // Held until the lambda ends, so both the rendering and the question after it run under the
      // locks.
      const auto locks = compositor.tryLockForFrame(&state);
      ASSERT_TRUE(locks);
      compositor.render(gl::DisplayLink::Frame{});
      goOn = compositor.wantsNextFrame();
    });
    return goOn;
  };
  EXPECT_FALSE(framesGoOnAfterOne()) << "no input, yet the output never sleeps";
  auto first = controller_->addInputButtonClicked();
  auto second = controller_->addInputButtonClicked();
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(framesGoOnAfterOne()) << "the live inputs' pictures would wait for a change";
  controller_->selectInput(first);
  controller_->deleteSelectedSequenceGrabber();
  EXPECT_TRUE(framesGoOnAfterOne()) << "one input is left";
  controller_->deleteAllSequenceGrabbers();
  EXPECT_FALSE(framesGoOnAfterOne()) << "the inputs went, yet the output never sleeps";
}

TEST_F(CaptureControllerTest, AMissingDeviceGivesTheAlertAndNoInput) {
  CaptureSettings missing;
  missing.devicePath = QStringLiteral("/dev/video9");
  // A device that can't be opened must leave nothing behind: no input in the list and exactly one
  // alert.
  EXPECT_FALSE(controller_->addInput(missing));
  EXPECT_TRUE(controller_->inputs().empty());
  const auto alerts = Alert::recorded();
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0].message, QKSeqGrabber::kNoChannelAlert);
}

TEST_F(CaptureControllerTest, ALayersTapShowsTheInputAndQuarterSizeHalvesIt) {
  CaptureSettings pattern = CaptureSettings::testPattern(QSize(64, 48), 30);
  auto input = controller_->addInput(pattern);
  ASSERT_TRUE(input);
  auto layer = world_->layer();
  layer->useSourceNamed(Layer::kVideoTap);
  ASSERT_TRUE(SourceWorld::tap(*layer).useTapNamed("VidIn 1"));
  ASSERT_TRUE(picturesArrive(*input));
  frame();
  frame();
  EXPECT_EQ(input->videoChannel()->sTap()->imageSize(), QSizeF(64, 48));
  // The size is right by now, but a black picture would have the same size, so the pixels are
  // checked too.
  const QImage pixels = frame();
  ASSERT_FALSE(pixels.isNull());
  int lit = 0;
  // Every eighth pixel in both directions gives 80 * 60 = 4800 samples. More than 100 of them have
  // to be clearly brighter than black.
  for (int x = 0; x < 640; x += 8)
    for (int y = 0; y < 480; y += 8)
      if (pixels.pixelColor(x, y).lightness() > 40) ++lit;
  EXPECT_GT(lit, 100) << "the test picture does not show";

  // A quarter of the area means half of each side: 64 by 48 becomes 32 by 24. The input must keep
  // running through the change, and new pictures have to arrive and be drawn before the tap has
  // the new size.
  input->videoChannel()->setQuarterSizeState(true);
  EXPECT_TRUE(input->running());
  ASSERT_TRUE(picturesArrive(*input));
  frame();
  EXPECT_EQ(input->videoChannel()->sTap()->imageSize(), QSizeF(32, 24));
}

TEST_F(CaptureControllerTest, ACapturedPictureReachesTheTapWithinOneOutputFrame) {
  auto input = controller_->addInputButtonClicked();
  ASSERT_TRUE(input && picturesArrive(*input));
  int late = 0;
  for (int i = 0; i < 20; ++i) {
    // Taken before the frame is drawn. The draw may publish a newer picture than this one, but an
    // older one counts as late.
    const auto decoded = input->captureInput()->newestFrame();
    frame();
    if (input->videoChannel()->publishedSerial() < decoded->serial()) ++late;
    // A picture comes every 40 ms, so with steps of 15 ms some draws meet a new picture and others
    // the same one again. The 20 rounds span at least 300 ms, or about seven pictures.
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  }
  EXPECT_EQ(late, 0);
}

// A frame that waited for the busy input would wait until the test lets go.
// Under a sanitizer beside other test processes a frame that skips it took
// more than 500 ms.
constexpr std::chrono::milliseconds kFrameWithoutWaiting(kUnderSanitizer ? 5000 : 500);

TEST_F(CaptureControllerTest, ABusyInputNeverMakesTheFrameWait) {
  auto input = controller_->addInputButtonClicked();
  ASSERT_TRUE(input && picturesArrive(*input));
  frame();
  const uint64_t uploads = input->videoChannel()->uploads();
  std::atomic<bool> held{false}, release{false};
  // Plays a main thread that is busy with the input: it keeps the input's lock until the test sets
  // release.
  std::thread holder([&] {
    std::lock_guard<std::recursive_mutex> lock(input->componentLock());
    held.store(true);
    while (!release.load()) std::this_thread::yield();
  });
  // Only from here on is it certain that the lock is taken, so the frame below can't slip in
  // before the holder.
  ASSERT_TRUE(waitFor([&] { return held.load(); }));
  // Decoding goes on without the lock. There are new pictures waiting, so an unchanged upload
  // count shows that the frame passed the input by and not that it had nothing to upload.
  ASSERT_TRUE(picturesArrive(*input));
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(frame().isNull());
  EXPECT_LT(std::chrono::steady_clock::now() - started, kFrameWithoutWaiting);
  EXPECT_EQ(input->videoChannel()->uploads(), uploads);  // published, not idled
  // Must be set before the join, since the holder loops until it sees the flag.
  release.store(true);
  holder.join();
}

TEST_F(CaptureControllerTest, TheToggleStopsAnnouncesAndRestartsInOrder) {
  auto input = controller_->addInputButtonClicked();
  ASSERT_TRUE(input);
  setToggle(1);
  EXPECT_TRUE(controller_->recording());
  EXPECT_TRUE(controller_->recordingStartedFromMainButton());
  // Read while the recording runs, to compare it with the path in the announcement later.
  const QString path = input->recordedFilePath();
  EXPECT_TRUE(path.startsWith(folder_)) << path.toStdString();
  // One second of pictures, so that the file has at least the 25 time stamps checked at the end.
  ASSERT_TRUE(picturesArrive(*input, 25));
  setToggle(0);
  // The file is announced before the stop notice, so whoever waits for the stop already knows the
  // file.
  EXPECT_EQ(events_, (std::vector<std::string>{"start", "export", "stop"}));
  ASSERT_EQ(exports_.size(), 1u);
  EXPECT_EQ(exports_[0].value("path").toString(), path);
  EXPECT_EQ(exports_[0].value("tapName").toString(), "VidIn 1");
  EXPECT_EQ(exports_[0].value("autoAddTagVal").toLongLong(), 7);
  EXPECT_EQ(exports_[0].value("autoAddBinName").toString(), "<none>");
  EXPECT_TRUE(exports_[0].value("autoAddState").toBool());
  // Stopping the recording does not stop the live picture.
  EXPECT_TRUE(input->running());
  const auto probe = CaptureTestSupport::probe(path, 25);
  EXPECT_TRUE(probe.error.isEmpty());
  EXPECT_GE(probe.pts.size(), 25u);
}

TEST_F(CaptureControllerTest, AQuarterSizeChangeWhileRecordingSplitsTheFile) {
  auto input = controller_->addInputButtonClicked();
  ASSERT_TRUE(input);
  setToggle(1);
  ASSERT_TRUE(picturesArrive(*input, 5));
  // One file keeps one picture size, so the change closes the first file and opens a second. Both
  // are announced, the first 64 wide and the second 32.
  input->videoChannel()->setQuarterSizeState(true);
  ASSERT_TRUE(picturesArrive(*input, 5));
  setToggle(0);
  ASSERT_EQ(exports_.size(), 2u);
  EXPECT_NE(exports_[0].value("path"), exports_[1].value("path"));
  EXPECT_EQ(CaptureTestSupport::probe(exports_[0].value("path").toString(), 25).width, 64);
  EXPECT_EQ(CaptureTestSupport::probe(exports_[1].value("path").toString(), 25).width, 32);
}

TEST_F(CaptureControllerTest, RightClickRecordingStartsOnlyWhileTheToggleIsOff) {
  auto input = controller_->addInputButtonClicked();
  ASSERT_TRUE(input);
  controller_->startRecordingFromRightClick();
  EXPECT_TRUE(controller_->recording());
  EXPECT_FALSE(controller_->recordingStartedFromMainButton());
  // Starting from elsewhere moves the toggle too, so the button shows the true state and a start
  // by right click is refused while it is on.
  EXPECT_EQ(controller_->recordToggleButton()->intValue(), 1);
  ASSERT_TRUE(picturesArrive(*input, 3));
  controller_->stopRecordingFromExternalSource();
  ASSERT_EQ(exports_.size(), 1u);
  // A finished file is marked for automatic adding when the main button started it, and not after
  // a right click.
  EXPECT_FALSE(exports_[0].value("autoAddState").toBool());
  EXPECT_FALSE(controller_->recording());

  setToggle(1);
  // Drops the start notice of the line above, so that anything in the list comes from the right
  // click.
  events_.clear();
  controller_->startRecordingFromRightClick();
  EXPECT_TRUE(events_.empty());
  EXPECT_TRUE(controller_->recordingStartedFromMainButton());
  setToggle(0);
}

TEST_F(CaptureControllerTest, AnInputWithoutTheRecordFlagWritesNothing) {
  auto input = controller_->addInputButtonClicked();
  ASSERT_TRUE(input);
  input->setRecordFlag(false);
  setToggle(1);
  // The toggle goes on, but an input without the flag gets no path, no file and no announcement.
  EXPECT_TRUE(input->recordedFilePath().isEmpty());
  setToggle(0);
  EXPECT_TRUE(exports_.empty());
  EXPECT_TRUE(QDir(folder_).entryList(QDir::Files).isEmpty());
}

TEST_F(CaptureControllerTest, AnUnwritableFolderIsReportedAndRecordsNothing) {
  // Replaces the folder from SetUp. Nothing can be created below /proc, so making the recording
  // folder fails even for a user with full rights.
  UserDefaults::standard().setValue(QStringLiteral("UserVideoCaptureDirectoryPath"),
                                    QStringLiteral("/proc/no-such-folder"));
  auto input = controller_->addInputButtonClicked();
  ASSERT_TRUE(input);
  setToggle(1);
  // Only the recording fails. The live input goes on, and stopping afterwards announces no file.
  EXPECT_TRUE(input->running());
  EXPECT_TRUE(input->recordedFilePath().isEmpty());
  setToggle(0);
  EXPECT_TRUE(exports_.empty());
  // Lets the main loop run before the alert is looked for.
  settle();
  EXPECT_FALSE(Alert::recorded().empty());
}

// A set may name a live input anything: its recordings land in the
// recording folder all the same, under a name the folder can hold (past
// 236 bytes the name is cut, at a whole character), and a name that is
// already one stays as it is.
TEST_F(CaptureControllerTest, RecordingsOfAnyInputNameLandInTheRecordingFolder) {
  const QString recordings = folder_ + "/recordings/today";
  ASSERT_TRUE(QDir().mkpath(recordings));
  ASSERT_TRUE(QDir().mkpath(folder_ + "/elsewhere"));
  UserDefaults::standard().setValue(QStringLiteral("UserVideoCaptureDirectoryPath"), recordings);
  const QString ideograph(QChar(0x6F14));
  const struct {
    QString name;
    QString start;  // of the recording's file name
  } cases[] = {
      {"VidIn 1", "VidIn 1_"},
      {"50% mix", "50% mix_"},
      // Two names cut to one would share a file name within a second, and
      // the second file's ".2" would cut its name further.
      {ideograph.repeated(78) + "ab", ideograph.repeated(78) + "ab_"},
      {"../../elsewhere/x", "%2E.%2F..%2Felsewhere%2Fx_"},
      {"a/b", "a%2Fb_"},
      {".hidden", "%2Ehidden_"},
      {"..", "%2E._"},
      {QStringLiteral("cam") + QChar(0) + QStringLiteral("era"), "cam%00era_"},
      {ideograph.repeated(78) + "aaa", ideograph.repeated(78) + "aa_"},
      {ideograph.repeated(100), ideograph.repeated(78) + "_"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    // The name comes in through a snapshot, because inputs added by the button get a generated
    // one.
    const QVariantMap stored{
        {"seqGrabberSettings", CaptureTestSupport::countingPattern(64, 48, 25).toPropertyList()},
        {"channelName", c.name},
        {"recordFlag", true}};
    // Loading replaces the inputs, so the one of the case before is gone and the list again holds
    // exactly one.
    controller_->loadSnapshot({{"seqSnapArray", QVariantList{stored}}});
    ASSERT_EQ(controller_->inputs().size(), 1u);
    auto input = controller_->inputs()[0];
    ASSERT_EQ(input->tapName(), c.name);
    exports_.clear();
    setToggle(1);
    EXPECT_TRUE(picturesArrive(*input, 3));
    setToggle(0);
    ASSERT_LE(exports_.size(), 1u);
    // With no export the path is empty, isFile() fails and the loop goes on with the next name.
    const QFileInfo file(exports_.empty() ? QString() : exports_[0].value("path").toString());
    EXPECT_TRUE(file.isFile()) << file.filePath().toStdString();
    // Compares resolved paths, so a name that climbed out of the folder with ".." would be
    // noticed.
    EXPECT_EQ(file.canonicalPath(), QFileInfo(recordings).canonicalFilePath());
    EXPECT_TRUE(file.fileName().startsWith(c.start)) << file.fileName().toStdString();
    EXPECT_LE(QFile::encodeName(file.fileName()).size(), 255);
  }
  // One file per case also shows that no recording replaced another. Hidden files are counted
  // because a name with a dot in front would otherwise go unseen.
  EXPECT_EQ(QDir(recordings).entryList(QDir::Files | QDir::Hidden).size(), std::size(cases));
  // The parent folder must hold just the two folders made above, so no recording landed beside
  // them.
  EXPECT_EQ(QDir(folder_).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
            QStringList({"elsewhere", "recordings"}));
  EXPECT_TRUE(QDir(folder_ + "/elsewhere").isEmpty());
}

TEST_F(CaptureControllerTest, SnapshotsRestoreInputsAndNeverRecording) {
  auto input = controller_->addInputButtonClicked();
  ASSERT_TRUE(input);
  input->setRecordFlag(false);
  input->setAutoAddTagVal(-1);
  input->setAutoAddBinName("Media Bin");
  input->videoChannel()->setQuarterSizeState(true);
  // The snapshot is taken in the middle of a recording on purpose. Loading it must bring back the
  // input and its settings but neither the recording nor the pressed toggle.
  setToggle(1);
  const QVariantMap saved = controller_->createSnapshot();
  setToggle(0);

  controller_->loadSnapshot(saved);
  EXPECT_FALSE(controller_->recording());
  EXPECT_EQ(controller_->recordToggleButton()->intValue(), 0);
  ASSERT_EQ(controller_->inputs().size(), 1u);
  auto restored = controller_->inputs()[0];
  EXPECT_EQ(restored->tapName(), "VidIn 1");
  EXPECT_FALSE(restored->recordFlag());
  // Tag -1 with a bin name means a media bin, and both parts have to survive the round trip.
  EXPECT_EQ(restored->destination().tag, -1);
  EXPECT_EQ(restored->destination().binName, "Media Bin");
  EXPECT_TRUE(restored->videoChannel()->quarterSizeState());
  EXPECT_TRUE(restored->running());
  EXPECT_TRUE(restored->recordedFilePath().isEmpty());

  // No "seqSnapArray": no inputs, none running.
  controller_->loadSnapshot({});
  EXPECT_TRUE(controller_->inputs().empty());
}

TEST_F(CaptureControllerTest, AnInputThatCannotOpenStaysListedWithItsSettings) {
  CaptureSettings missing;
  missing.devicePath = QStringLiteral("/dev/video9");
  missing.format = QStringLiteral("mjpeg");
  const QVariantMap stored{{"seqGrabberSettings", missing.toPropertyList()},
                           {"channelName", "VidIn 3"},
                           {"recordFlag", true}};
  controller_->loadSnapshot({{"seqSnapArray", QVariantList{stored}}});
  ASSERT_EQ(controller_->inputs().size(), 1u);
  auto input = controller_->inputs()[0];
  EXPECT_FALSE(input->online());
  EXPECT_FALSE(input->running());
  // The stored name is kept as it is, although numbers 1 and 2 are free.
  EXPECT_EQ(input->tapName(), "VidIn 3");
  // The settings come out as they went in, so a set saved while the camera is unplugged still
  // finds it later.
  const QVariantMap back = controller_->createSnapshot()["seqSnapArray"].toList()[0].toMap();
  EXPECT_EQ(back["seqGrabberSettings"], stored["seqGrabberSettings"]);
  frame();  // an offline input renders nothing
}

TEST_F(CaptureControllerTest, OldUnreadableSettingsTakeTheFirstFreeDevice) {
  // The settings are raw bytes here instead of a dictionary. The length is given explicitly
  // because the data starts with a zero byte, where a plain C string would end.
  const QVariantMap stored{{"seqGrabberSettings", QByteArray("\x00\x01qtsettings", 13)},
                           {"channelName", "VidIn 1"}};
  controller_->loadSnapshot({{"seqSnapArray", QVariantList{stored}}});
  ASSERT_EQ(controller_->inputs().size(), 1u);
  EXPECT_TRUE(controller_->inputs()[0]->online());
  EXPECT_TRUE(controller_->inputs()[0]->running());
}

}  // namespace

namespace {

TEST_F(CaptureControllerTest, ASourceThatFailsStopsOnTheMainThreadAndAnnouncesItsFile) {
  const QString source = QDir(folder_).filePath("short.mov");
  // The function returns an error text, so the empty string means that the file was written.
  // Twelve pictures at 25 a second last 0.48 seconds.
  ASSERT_EQ(CaptureTestSupport::writeMjpegFile(source, 12, 64, 48, 25), QString());
  CaptureSettings file;
  file.backend = CaptureSettings::Backend::File;
  file.devicePath = source;
  auto input = controller_->addInput(file);
  ASSERT_TRUE(input);
  setToggle(1);
  // The file ends after half a second, as an unplugged camera would.
  ASSERT_TRUE(waitFor(
      [&] {
        // The condition itself runs the main loop, because the end of the source is handled on the
        // main thread. Merely sleeping here would never let the announcement through.
        settle(0.01);
        return !exports_.empty();
      },
      5));
  EXPECT_FALSE(input->running());
  EXPECT_EQ(exports_.size(), 1u);
  settle();
  // The user has to learn which input stopped, so one of the alerts must name it.
  bool told = false;
  for (const auto& alert : Alert::recorded()) told |= alert.message.contains("VidIn 1");
  EXPECT_TRUE(told);
  const auto probe = CaptureTestSupport::probe(exports_[0].value("path").toString(), 25);
  // All twelve pictures must be in the file, including the last ones before the source ended.
  EXPECT_EQ(probe.pts.size(), 12u);
  // The recording is already closed at this point. Switching the toggle off must not announce the
  // same file twice.
  setToggle(0);
  EXPECT_EQ(exports_.size(), 1u);
}

TEST_F(CaptureControllerTest, LookOfThePalette) {
  // Called before the window is used, as it would be when the interface is loaded.
  controller_->awakeFromNib();
  auto input = controller_->addInputButtonClicked();
  ASSERT_TRUE(input);
  controller_->window()->show();
  settle(0.3);
  // The picture goes into the test's own root folder on each run. The environment variable only
  // adds a second copy in a folder that outlasts the test.
  const QString path = QDir(TestEnvironment::rootDir()).filePath("capture-palette.png");
  controller_->window()->grab().save(path);
  if (qEnvironmentVariableIsSet("ZAPH_SCREENSHOT_DIR"))
    controller_->window()->grab().save(
        QDir(qEnvironmentVariable("ZAPH_SCREENSHOT_DIR")).filePath("capture-palette.png"));
  EXPECT_TRUE(QFileInfo::exists(path));
}

}  // namespace
