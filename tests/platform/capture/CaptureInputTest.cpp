/*
 * Checks capture from settings to recorded file, using generated patterns and clips in place of a
 * camera. The settings tests cover sizes and the stored form. The input tests open a source, start
 * it with or without a recording path, wait on its count of decoded frames and look at the newest
 * one. The recording tests stop the input, then read the file back with a probe and compare it
 * with the recording that stop() returned. Pictures carry a step that grows by one per frame, so a
 * lost, doubled or reordered picture shows up in the luma.
 */
#include "platform/capture/CaptureInput.h"
#include "platform/capture/CaptureSettings.h"
#include "tests/support/CaptureTestSupport.h"
#include "tests/support/Eventually.h"
#include "tests/support/TestEnvironment.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>

namespace {
int step(int luma) { return CaptureTestSupport::stepOfFullRangeLuma(luma); }

// Every recorded picture follows the one before by one frame of the pattern.
void expectConsecutive(const CaptureTestSupport::Probe& probe) {
  // Timestamps must run 0, 1, 2 and so on, so a gap or a repeat fails at its index. An empty probe
  // passes both loops; a caller that needs pictures must check their number itself.
  for (size_t i = 0; i < probe.pts.size(); ++i) EXPECT_EQ(probe.pts[i], int64_t(i)) << i;
  // Steps wrap: the one after kSteps - 1 is 0. The first picture has none before it, so its step
  // is not checked here.
  for (size_t i = 1; i < probe.lumas.size(); ++i)
    EXPECT_EQ(step(probe.lumas[i]), (step(probe.lumas[i - 1]) + 1) % CaptureTestSupport::kSteps)
        << i << ": " << probe.lumas[i - 1] << " then " << probe.lumas[i];
}
}  // namespace

TEST(CaptureSettingsTest, QuarterSizeHalvesToEvenSizes) {
  struct Case {
    // Each side is halved and then brought down to an even number: 642 by 482 gives 321 by 241 and
    // ends as 320 by 240. The smallest case, 3 by 3, must end at 2 by 2 and not at zero.
    QSize size, quarter;
  } cases[] = {{{640, 480}, {320, 240}},
               {{1280, 720}, {640, 360}},
               {{642, 482}, {320, 240}},
               {{3, 3}, {2, 2}}};
  for (const Case& c : cases) EXPECT_EQ(CaptureSettings::quarterSize(c.size), c.quarter);
}

TEST(CaptureSettingsTest, PropertyListRoundTripsAndRefusesBadValues) {
  CaptureSettings settings;
  settings.devicePath = QStringLiteral("/dev/video0");
  settings.deviceName = QStringLiteral("Cam");
  settings.format = QStringLiteral("mjpeg");
  settings.size = QSize(1280, 720);
  // A fractional rate, so the round trip fails if the rate is stored as a whole number.
  settings.frameRate = 29.97;
  const auto back = CaptureSettings::fromPropertyList(settings.toPropertyList());
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, settings);

  // This list and the next each differ from an accepted one in a single entry, so the refusal can
  // only come from that entry.
  QVariantMap noPath = settings.toPropertyList();
  noPath.remove(QStringLiteral("devicePath"));
  EXPECT_FALSE(CaptureSettings::fromPropertyList(noPath));
  QVariantMap wrongType = settings.toPropertyList();
  wrongType.insert(QStringLiteral("width"), QStringLiteral("wide"));
  EXPECT_FALSE(CaptureSettings::fromPropertyList(wrongType));
  EXPECT_FALSE(CaptureSettings::fromPropertyList({{"backend", "tape"}, {"devicePath", "x"}}));
}

TEST(CaptureSettingsTest, TheUnpacedTestModeIsNeverStored) {
  CaptureSettings settings;
  settings.backend = CaptureSettings::Backend::File;
  settings.devicePath = QStringLiteral("/tmp/clip.mov");
  settings.unpaced = true;
  const QVariantMap stored = settings.toPropertyList();
  // The stored list is searched by type and not by key, so the flag is found under whatever name
  // it might be written.
  for (const QVariant& value : stored) EXPECT_NE(value.typeId(), QMetaType::Bool);
  const auto back = CaptureSettings::fromPropertyList(stored);
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->unpaced) << "a project opens its files paced";
}

TEST(CaptureInputTest, MissingDeviceFailsWithTheReason) {
  CaptureSettings settings;
  // The test counts on the machine having no device at this path.
  settings.devicePath = QStringLiteral("/dev/video9");
  QString error;
  EXPECT_FALSE(CaptureInput::open(settings, &error));
  EXPECT_FALSE(error.isEmpty());
}

// A stored test-pattern graph is text from outside: one that would have
// FFmpeg open another input (its JACK input among them, a JACK client ZAPH
// does not own) is refused before FFmpeg sees it.
TEST(CaptureInputTest, ATestPatternThatOpensAnotherInputIsRefused) {
  struct Case {
    const char* graph;
    bool refused;
  };
  // The refused graphs name the filter at the start, after a semicolon and a pad label, and in
  // capitals with an instance name after "@". In the last graph "movie" is only the text to draw,
  // so looking for the bare word would refuse too much.
  for (const Case& c :
       {Case{"amovie=default:f=jack,showwaves=s=64x48", true},
        Case{"movie=x:format_name=jack", true},
        Case{"testsrc2=size=64x48:rate=30 ; [in] amovie=x:f=jack [a]", true},
        Case{"nullsrc=s=64x48, MOVIE@m=x:f=jack", true},
        Case{"testsrc2=size=64x48:rate=30,format=yuv420p,drawtext=text=movie", false}}) {
    SCOPED_TRACE(c.graph);
    CaptureSettings settings = CaptureSettings::testPattern(QSize(64, 48), 30);
    // For a test pattern the device path holds the filter graph, so replacing it is enough to try
    // any graph.
    settings.devicePath = QString::fromUtf8(c.graph);
    QString error;
    auto input = CaptureInput::open(settings, &error);
    if (c.refused) {
      EXPECT_FALSE(input);
      EXPECT_TRUE(error.contains(QStringLiteral("may not open another input")))
          << error.toStdString();
    } else {
      // Only this one refusal is ruled out. The graph may still fail to open, since drawtext is
      // not part of every FFmpeg build.
      EXPECT_FALSE(error.contains(QStringLiteral("may not open another input")));
    }
  }
}

TEST(CaptureInputTest, TestPatternDeliversPicturesAtTheChosenSize) {
  QString error;
  auto input = CaptureInput::open(CaptureSettings::testPattern(QSize(64, 48), 30), &error);
  ASSERT_TRUE(input) << error.toStdString();
  EXPECT_EQ(input->sourceSize(), QSize(64, 48));
  // An empty path starts the input without a recording.
  ASSERT_TRUE(input->start({}, &error, nullptr));
  ASSERT_TRUE(waitFor([&] { return input->framesDecoded() >= 2; }));
  EXPECT_EQ(input->newestFrame()->width(), 64);
  input->stop();

  // The output size is set while the input is stopped and applies from the next start. The source
  // size stays 64 by 48, so the quarter is 32 by 24.
  input->setOutputSize(CaptureSettings::quarterSize(input->sourceSize()));
  ASSERT_TRUE(input->start({}, &error, nullptr));
  // Counted from after the second start, so the frame examined below was decoded in this run and
  // is not the 64 pixel wide one left from the first.
  const uint64_t before = input->framesDecoded();
  ASSERT_TRUE(waitFor([&] { return input->framesDecoded() >= before + 2; }));
  EXPECT_EQ(input->newestFrame()->width(), 32);
  EXPECT_EQ(input->newestFrame()->height(), 24);
  input->stop();
}

TEST(CaptureInputTest, BusyHandOverNeverMakesTheReaderWait) {
  QString error;
  auto input = CaptureInput::open(CaptureTestSupport::countingPattern(), &error);
  ASSERT_TRUE(input) << error.toStdString();
  std::atomic<bool> held{false};
  std::atomic<bool> release{false};
  // The hook holds the reader in the middle of a hand-over until release is set. It refers to
  // locals of this test, so the input must be stopped before they go.
  input->setHandOverHook([&] {
    held.store(true);
    while (!release.load()) std::this_thread::yield();
  });
  ASSERT_TRUE(input->start({}, &error, nullptr));
  ASSERT_TRUE(waitFor([&] { return held.load(); }));
  std::shared_ptr<const VideoFrame> frame;
  // With the hand-over held, the call must come back with false; if it waited, the test would
  // hang, because release is set only afterwards.
  EXPECT_FALSE(input->tryNewestFrame(&frame));
  // Must come before stop(): a reader still spinning in the hook could not end. Later hand-overs
  // pass straight through, as release stays set.
  release.store(true);
  input->stop();
  EXPECT_TRUE(input->tryNewestFrame(&frame));
}

TEST(CaptureInputTest, AnUnpacedFileGivesOnePicturePerRequestInOrderAndStartsOver) {
  constexpr int kFileFrames = 10;
  constexpr int kAsked = 50;  // two seconds of the clip at its own rate
  const QString dir = TestEnvironment::makeTempDir();
  const QString source = QDir(dir).filePath(QStringLiteral("source.mov"));
  ASSERT_EQ(CaptureTestSupport::writeMjpegFile(source, kFileFrames, 64, 48, 25), QString());
  CaptureSettings settings;
  settings.backend = CaptureSettings::Backend::File;
  settings.devicePath = source;
  settings.unpaced = true;
  QString error;
  auto input = CaptureInput::open(settings, &error);
  ASSERT_TRUE(input) << error.toStdString();
  ASSERT_TRUE(input->start({}, &error, nullptr));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(input->framesDecoded(), 0u) << "nothing is read before it is asked for";

  const auto started = std::chrono::steady_clock::now();
  std::vector<int> steps;
  for (int i = 0; i < kAsked; ++i) {
    // Each request is answered before the next is made, so the count must reach exactly i + 1 and
    // the frame read below belongs to request i.
    input->requestFrame();
    ASSERT_TRUE(waitFor([&] { return input->framesDecoded() >= uint64_t(i + 1); }, 5)) << i;
    const QImage picture = input->newestFrame()->toImage();
    // The pixel in the middle stands for the whole picture, which is enough to tell its step.
    steps.push_back(step(qGray(picture.pixel(picture.width() / 2, picture.height() / 2))));
  }
  const auto took = std::chrono::steady_clock::now() - started;
  // Paced at 25 frames a second, 50 pictures would take two seconds, so finishing in under one
  // shows that the clip's rate is not kept.
  EXPECT_LT(took, std::chrono::seconds(1)) << "as fast as asked, not at the clip's rate";
  // The clip has 10 frames: request 9 gives step 9, request 10 starts over at step 0, and request
  // 49 ends the fifth pass at step 9.
  for (int i = 0; i < kAsked; ++i) EXPECT_EQ(steps[size_t(i)], i % kFileFrames) << i;

  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(input->framesDecoded(), uint64_t(kAsked)) << "no picture beyond those asked for";
  const auto stopping = std::chrono::steady_clock::now();
  input->stop();
  EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::milliseconds(500))
      << "a stop ends the wait for a request";
}

TEST(CaptureRecordingTest, EncodedRecordingHoldsExactlyTheFramesRead) {
  const QString dir = TestEnvironment::makeTempDir();
  const QString path = QDir(dir).filePath(QStringLiteral("enc.mov"));
  QString error, recordError;
  auto input = CaptureInput::open(CaptureTestSupport::countingPattern(), &error);
  ASSERT_TRUE(input) << error.toStdString();
  // A failed start and a failed recording are reported apart, so both the result and recordError
  // have to be looked at.
  ASSERT_TRUE(input->start(path, &error, &recordError));
  EXPECT_TRUE(recordError.isEmpty()) << recordError.toStdString();
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const CaptureInput::Recording recording = input->stop();
  EXPECT_EQ(recording.path, path);
  EXPECT_TRUE(recording.error.isEmpty()) << recording.error.toStdString();
  // The count is read after stop(), when no further frame can be decoded, so it can be compared
  // exactly.
  EXPECT_EQ(recording.frames, int64_t(input->framesDecoded()));
  // 60 pictures in three seconds is 20 a second, which leaves room for a slow start.
  EXPECT_GE(recording.frames, 60);

  const auto probe = CaptureTestSupport::probe(path, 25);
  ASSERT_TRUE(probe.error.isEmpty()) << probe.error.toStdString();
  EXPECT_EQ(probe.codec, QStringLiteral("mjpeg"));
  EXPECT_EQ(int64_t(probe.pts.size()), recording.frames);
  EXPECT_EQ(int64_t(probe.lumas.size()), recording.frames);
  // The pattern begins at step 0, so this shows that no picture was read before the recording took
  // hold.
  EXPECT_EQ(step(probe.lumas.front()), 0);
  expectConsecutive(probe);
}

TEST(CaptureRecordingTest, CompressedPicturesAreCopiedUnchanged) {
  const QString dir = TestEnvironment::makeTempDir();
  const QString source = QDir(dir).filePath(QStringLiteral("source.mov"));
  // 100 frames at 25 a second last four seconds, so the two seconds recorded below end before the
  // clip would start over.
  ASSERT_EQ(CaptureTestSupport::writeMjpegFile(source, 100, 160, 120, 25), QString());
  CaptureSettings settings;
  settings.backend = CaptureSettings::Backend::File;
  settings.devicePath = source;
  const QString path = QDir(dir).filePath(QStringLiteral("copy.mov"));
  QString error, recordError;
  auto input = CaptureInput::open(settings, &error);
  ASSERT_TRUE(input) << error.toStdString();
  ASSERT_TRUE(input->start(path, &error, &recordError));
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const CaptureInput::Recording recording = input->stop();
  EXPECT_EQ(recording.frames, int64_t(input->framesDecoded()));
  const auto probe = CaptureTestSupport::probe(path, 25);
  EXPECT_EQ(probe.codec, QStringLiteral("mjpeg"));
  EXPECT_EQ(probe.width, 160);
  EXPECT_EQ(int64_t(probe.pts.size()), recording.frames);
  expectConsecutive(probe);
}

TEST(CaptureRecordingTest, AnExistingFileIsNeverWrittenOver) {
  const QString dir = TestEnvironment::makeTempDir();
  const QString path = QDir(dir).filePath(QStringLiteral("taken.mov"));
  QFile taken(path);
  ASSERT_TRUE(taken.open(QIODevice::WriteOnly));
  taken.write("earlier recording");
  taken.close();
  QString error, recordError;
  auto input = CaptureInput::open(CaptureTestSupport::countingPattern(), &error);
  ASSERT_TRUE(input);
  ASSERT_TRUE(input->start(path, &error, &recordError));
  // start() still succeeds: a recording that cannot be made is told through recordError alone, and
  // the input goes on delivering pictures, as the wait below checks.
  EXPECT_FALSE(recordError.isEmpty());
  ASSERT_TRUE(waitFor([&] { return input->framesDecoded() >= 2; }));
  const CaptureInput::Recording recording = input->stop();
  // An empty path in the result tells the caller that there is no recorded file to use.
  EXPECT_TRUE(recording.path.isEmpty());
  ASSERT_TRUE(taken.open(QIODevice::ReadOnly));
  EXPECT_EQ(taken.readAll(), QByteArray("earlier recording"));
}

TEST(CaptureRecordingTest, ARecordingCutOffMidwayStillOpens) {
  const QString dir = TestEnvironment::makeTempDir();
  const QString path = QDir(dir).filePath(QStringLiteral("cut.mov"));
  QString error, recordError;
  auto input = CaptureInput::open(CaptureTestSupport::countingPattern(), &error);
  ASSERT_TRUE(input);
  ASSERT_TRUE(input->start(path, &error, &recordError));
  ASSERT_TRUE(waitFor([&] { return input->framesDecoded() >= 60; }, 10));
  // What a crash leaves: the file as it stands while the recording runs.
  const QString copy = QDir(dir).filePath(QStringLiteral("crash.mov"));
  // Copied before stop(), so the copy lacks whatever is written only when a recording is closed,
  // and it must open without that.
  ASSERT_TRUE(QFile::copy(path, copy));
  input->stop();
  const auto probe = CaptureTestSupport::probe(copy, 25);
  ASSERT_TRUE(probe.error.isEmpty()) << probe.error.toStdString();
  // Fewer than the 60 decoded pictures is allowed, as the latest may not have reached the file
  // when it was copied. Those that are there must still follow one another without a gap.
  EXPECT_GE(probe.pts.size(), 25u);
  expectConsecutive(probe);
}
