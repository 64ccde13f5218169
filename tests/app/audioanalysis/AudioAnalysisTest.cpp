// The AudioAnalysis plug-in and its wave view, made by the plug-in manager
// over a fake device registry: default bands and their sources, adding,
// deleting, editing and restoring bands, device choice and hot-plug, the
// snapshot, the band levels from a test signal, and the window's picture.
#include "app/plugins/audioanalysis/AudioAnalysis.h"
#include "app/plugins/audioanalysis/QKAAOpenGLWaveView.h"
#include "app/plugins/audioanalysis/QKAAWaveViewSlice.h"
#include "framework/audio/QKAudioDeviceController.h"
#include "framework/audio/QKAudioDeviceThreadController.h"
#include "framework/controls/QKButton.h"
#include "framework/toolkit/QKWindow.h"
#include "tests/support/FakeAudioBackend.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PluginHost.h"
#include "tests/support/Screenshot.h"

#include <QComboBox>
#include <QSlider>
#include <QTest>

#include <atomic>
#include <cmath>
#include <thread>

namespace {

// Frames per IO cycle, both for the registered devices and for the blocks the tests build; at the
// card's 48000 Hz one cycle lasts 256 / 48000, about 5.3 ms.
constexpr int kFrames = 256;
constexpr double kRate = 48000;

// Nothing sounds on its own here: a test hands the card samples with backend.cycle, ticks
// dsc.threadProc to move the published levels, and reads them through source(). Without both steps
// the level checks have nothing to see.
class AudioAnalysisTest : public PluginHost {
 protected:
  AudioAnalysisTest() {
    // The card has one four-channel input stream and one stereo output. The USB device has two
    // inputs, no output and another rate, so a change of device shows in both channel count and
    // rate. Both exist before the registry and the plug-in are made, which lets the plug-in choose
    // the default input as it is built.
    backend.addDevice({1, QStringLiteral("Card"), {4}, {2}, kFrames, kRate});
    backend.addDevice({2, QStringLiteral("USB"), {2}, {}, kFrames, 44100});
    backend.setDefaults(1, 1);
    registry = std::make_shared<QKAudioDeviceThreadController>(this, &backend);
    analysis = make<AudioAnalysis>();
  }
  ~AudioAnalysisTest() override {
    // The manager goes before the registry, and both go while the backend member is still alive,
    // since the registry was given its address.
    manager.reset();
    registry.reset();
  }

  // Names in the view's row order, the same order by which tests index viewSlices() and pass rows
  // to delete or edit.
  QStringList bandNames() const {
    QStringList names;
    for (const auto& slice : analysis->waveView()->viewSlices()) names << slice->freqText();
    return names;
  }
  // Looks a band up by window title and band name. Null means that no source is published under
  // that name, which is how the tests see that a band was deleted or renamed.
  std::shared_ptr<DataSource> source(const QString& band) {
    return dsc.dataSourceForKeyArray({analysis->windowTitle(), band});
  }
  // The handler takes no argument, so the toggle's state is set before it is called.
  void switchOn() {
    analysis->onOffToggle()->setIntValue(1, false);
    analysis->onOffToggleUsed();
  }
  // One input cycle of a sine on every channel of the card.
  void play(float frequency, float amplitude = 0.5f, int channels = 4) {
    // Samples are interleaved: channel c of frame n sits at n * channels + c, so with four
    // channels frame 2, channel 1 is element 9.
    std::vector<float> block(std::size_t(kFrames) * std::size_t(channels));
    // The phase counts frames and carries over between calls, so successive blocks join into one
    // sine. A block of 1280 Hz holds about 6.83 periods; starting each at zero would put a jump at
    // every block edge and spread energy into other bands.
    for (int n = 0; n < kFrames; ++n, ++phase)
      for (int c = 0; c < channels; ++c)
        block[std::size_t(n * channels + c)] =
            amplitude * float(std::sin(2 * M_PI * frequency * double(phase) / kRate));
    std::vector<float> out(std::size_t(kFrames) * 2);
    // The buffers only point into the local vectors, which must outlive the cycle call. Their
    // channel counts match the card's streams, and the cycle goes to device 1 whichever input is
    // chosen.
    AudioStreamBuffer in{block.data(), channels, kFrames};
    AudioStreamBuffer output{out.data(), 2, kFrames};
    backend.cycle(1, &in, 1, &output, 1);
  }

  FakeAudioBackend backend;
  std::shared_ptr<QKAudioDeviceThreadController> registry;
  AudioAnalysis* analysis = nullptr;
  long phase = 0;
};

TEST_F(AudioAnalysisTest, ANewPluginHasFourBandsEachPublished) {
  ASSERT_NE(analysis, nullptr);
  ASSERT_NE(analysis->waveView(), nullptr);
  EXPECT_EQ(bandNames(), (QStringList{"band-0", "band-1", "band-2", "band-3"}));
  // Each centre is four times the last, two octaves apart. The tone tests rest on this table: 1280
  // Hz is the centre of band-2.
  const float frequencies[] = {80, 320, 1280, 5120};
  const float widths[] = {0.5f, 0.75f, 1.0f, 1.25f};
  for (int k = 0; k < 4; ++k) {
    const auto& slice = analysis->waveView()->viewSlices()[std::size_t(k)];
    EXPECT_FLOAT_EQ(slice->bqFreq(), frequencies[k]);
    EXPECT_FLOAT_EQ(slice->bqBandwidth(), widths[k]);
    ASSERT_NE(source(slice->freqText()), nullptr) << k;
    EXPECT_EQ(source(slice->freqText())->sourceType(), DSType::FloatFrequent);
  }
  // The default devices are chosen; nothing runs until switched on.
  EXPECT_EQ(analysis->lastSelectedInputName(), QStringLiteral("Card"));
  EXPECT_EQ(analysis->engine().inputChannelCount(), 4);
  EXPECT_FALSE(backend.running(1));
  EXPECT_FLOAT_EQ(analysis->engine().gain(), 2.0f);
  EXPECT_EQ(analysis->engine().bands().size(), 4u);
}

TEST_F(AudioAnalysisTest, AddingReusesTheSmallestFreeNameUpTo32Bands) {
  QKAAOpenGLWaveView* view = analysis->waveView();
  // Three bands remain after this, so a name made from the count would be band-3, which is taken.
  // The gap at band-1 is filled instead, while the new band itself goes to the end of the list.
  view->deleteWaveViewSlices({1});
  EXPECT_EQ(source(QStringLiteral("band-1")), nullptr);
  ASSERT_TRUE(view->createWaveViewSlice());
  EXPECT_EQ(bandNames().last(), QStringLiteral("band-1"));
  // Only the name is reused: the new band starts at 800 Hz and 0.8, not at the 320 Hz and 0.75 of
  // the deleted one.
  EXPECT_FLOAT_EQ(view->viewSlices().back()->bqFreq(), 800.0f);
  EXPECT_FLOAT_EQ(view->viewSlices().back()->bqBandwidth(), 0.8f);
  EXPECT_NE(source(QStringLiteral("band-1")), nullptr);
  while (view->numberOfRows() < 32) ASSERT_TRUE(view->createWaveViewSlice());
  LogCapture log;
  EXPECT_FALSE(view->createWaveViewSlice());
  EXPECT_TRUE(log.contains(QStringLiteral("reached max limit of 32 analysis bands")));
  EXPECT_EQ(view->numberOfRows(), 32);
  EXPECT_EQ(analysis->engine().bands().size(), 32u);
  // An empty selection deletes nothing. The rows in the next call all refer to the list as it
  // stood before: were they applied one by one from the front, row 31 would no longer exist once
  // two of the 32 were gone.
  view->deleteWaveViewSlices({});
  EXPECT_EQ(view->numberOfRows(), 32);
  view->deleteWaveViewSlices({0, 5, 31});
  EXPECT_EQ(view->numberOfRows(), 29);
}

TEST_F(AudioAnalysisTest, TableEditsAreClampedAndBadNamesRefused) {
  QKAAOpenGLWaveView* view = analysis->waveView();
  using V = QKAAOpenGLWaveView;
  // A number out of range is accepted and stored at the nearest limit; a refused value makes
  // setObjectValue answer false and leaves the old one in place.
  struct Case {
    const char* name;
    QVariant value;
    int column;
    bool accepted;
    QVariant stored;
  };
  // The cases run in order on row 0 and build on each other: "not a number" expects the 440 typed
  // just before, and the rename comes last because the refused names expect band-0 still. For
  // 30000 Hz, 0.45 of 48000 would allow 21600, so the lower limit of 20000 is what gets stored.
  const Case cases[] = {
      {"zero frequency", 0.0, V::kBqFreq, true, 40.0},
      {"above a 48 kHz input's 0.45 fs", 30000.0, V::kBqFreq, true, 20000.0},
      {"typed frequency", QStringLiteral("440"), V::kBqFreq, true, 440.0},
      {"not a number", QStringLiteral("loud"), V::kBqFreq, false, 440.0},
      {"narrow", 0.0, V::kBqBandwidth, true, 0.01},
      {"wide", 12.0, V::kBqBandwidth, true, 4.0},
      {"used name", QStringLiteral("band-1"), V::kFreqText, false, QStringLiteral("band-0")},
      {"empty name", QString(), V::kFreqText, false, QStringLiteral("band-0")},
      {"slash", QStringLiteral("a/b"), V::kFreqText, false, QStringLiteral("band-0")},
      {"rename", QStringLiteral("kick"), V::kFreqText, true, QStringLiteral("kick")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(view->setObjectValue(c.value, c.column, 0), c.accepted) << c.name;
    const QVariant now = view->objectValue(c.column, 0);
    // The expected value's type picks the comparison: names must match exactly, while numbers get
    // a small tolerance because a float such as 0.01 does not equal the double.
    if (c.stored.typeId() == QMetaType::QString)
      EXPECT_EQ(now.toString(), c.stored.toString()) << c.name;
    else
      EXPECT_NEAR(now.toDouble(), c.stored.toDouble(), 1e-3) << c.name;
  }
  EXPECT_EQ(source(QStringLiteral("band-0")), nullptr);
  EXPECT_NE(source(QStringLiteral("kick")), nullptr);
  // The band now stands at 440 Hz with the widest bandwidth, 4.0, and its coefficients must still
  // be finite.
  float c[5];
  view->viewSlices()[0]->coefficients(c);
  for (float v : c) EXPECT_TRUE(std::isfinite(v));
}

// A band kept by name keeps its data-source object, so what follows it
// stays bound; bands missing from the snapshot go with their sources.
TEST_F(AudioAnalysisTest, RestoringBandsByNameKeepsTheirSources) {
  // Holding the pointer keeps the old source alive, so a newly made one cannot land at the same
  // address and pass the identity check below.
  const auto kept = source(QStringLiteral("band-2"));
  QVariantMap snapshot = analysis->waveView()->createSnapshot();
  QVariantList slices = snapshot.value(QStringLiteral("viewSlices")).toList();
  // toList and toMap give copies, so the edited band has to be put into a new list and that list
  // inserted back into the snapshot.
  QVariantMap third = slices[2].toMap();
  third.insert(QStringLiteral("bqFreq"), 2000.0);
  // The bandwidth is deliberately not a number; the band is still created, with 0.5 in its place.
  QVariantMap fresh{{"freqText", "snare"}, {"bqFreq", 200.0}, {"bqBandwidth", "bad"}};
  snapshot.insert(QStringLiteral("viewSlices"), QVariantList{third, fresh});
  analysis->waveView()->loadSnapshot(snapshot);
  EXPECT_EQ(bandNames(), (QStringList{"band-2", "snare"}));
  EXPECT_EQ(source(QStringLiteral("band-2")), kept);
  EXPECT_FLOAT_EQ(analysis->waveView()->viewSlices()[0]->bqFreq(), 2000.0f);
  EXPECT_FLOAT_EQ(analysis->waveView()->viewSlices()[1]->bqBandwidth(), 0.5f);
  EXPECT_EQ(source(QStringLiteral("band-0")), nullptr);
  EXPECT_NE(source(QStringLiteral("snare")), nullptr);
  EXPECT_EQ(analysis->engine().bands().size(), 2u);
}

// Switched on, the plug-in listens to the card; a 1280 Hz tone lifts band-2
// (centred there) well above its neighbours.
TEST_F(AudioAnalysisTest, ATestToneMovesTheBandCentredOnIt) {
  switchOn();
  ASSERT_TRUE(backend.running(1));
  ASSERT_TRUE(analysis->engine().running());
  // The levels are compared with each other, so they are read without normalising.
  analysis->engine().setNormalizeLevels(false);
  std::vector<float> levels(4);
  // Eight cycles are 2048 frames, about 43 ms or 55 periods of the tone, with a tick after each.
  for (int cycle = 0; cycle < 8; ++cycle) {
    play(1280, 0.05f);  // four channels at gain 2: 0.4 in the mix
    dsc.threadProc();
  }
  for (int k = 0; k < 4; ++k)
    levels[std::size_t(k)] = source(QStringLiteral("band-%1").arg(k))->value();
  EXPECT_GT(levels[2], 4 * levels[0]);
  EXPECT_GT(levels[2], 4 * levels[3]);
  analysis->onOffToggle()->setIntValue(0, false);
  analysis->onOffToggleUsed();
  EXPECT_FALSE(backend.running(1));
}

TEST_F(AudioAnalysisTest, UnpluggingStopsAndReplugResumes) {
  switchOn();
  ASSERT_TRUE(analysis->engine().running());
  backend.removeDevice(1);
  // Removing the device alters the fake's list, and the announcement tells the listeners. The
  // checks follow with no event loop between, so the change has to be handled within this call.
  backend.announceChange();
  EXPECT_FALSE(analysis->engine().running());
  EXPECT_EQ(analysis->audioSource(), nullptr);
  EXPECT_EQ(analysis->audioInputDevices()->findText(QStringLiteral("Card")), -1);
  // The card returns under the same id and name, and the toggle is not touched again: the plug-in
  // has to resume by itself.
  backend.addDevice({1, QStringLiteral("Card"), {4}, {2}, kFrames, kRate});
  backend.announceChange();
  EXPECT_TRUE(analysis->engine().running());
  EXPECT_TRUE(backend.running(1));
  EXPECT_EQ(analysis->audioSource()->deviceName(), QStringLiteral("Card"));
}

TEST_F(AudioAnalysisTest, ChoosingAnotherInputFollowsItsRateAndChannels) {
  switchOn();
  analysis->audioInputDevices()->setCurrentIndex(analysis->audioInputDevices()->findText("USB"));
  analysis->inputDeviceSelected();
  EXPECT_EQ(analysis->engine().inputChannelCount(), 2);
  EXPECT_FLOAT_EQ(analysis->engine().inputSampleRate(), 44100.0f);
  // The rate must reach the bands as well as the engine, and the old device must stop once the new
  // one runs.
  EXPECT_FLOAT_EQ(analysis->waveView()->viewSlices()[0]->sampleRate(), 44100.0f);
  EXPECT_TRUE(backend.running(2));
  EXPECT_FALSE(backend.running(1));
}

// Saved weights apply where the device has the channels; saved weights that
// would leave every channel off turn them all on, all-zero ones stay off.
TEST_F(AudioAnalysisTest, RestoredChannelWeightsFitTheDevice) {
  analysis->audioInputDevices()->setCurrentIndex(analysis->audioInputDevices()->findText("USB"));
  analysis->inputDeviceSelected();
  struct Case {
    std::vector<double> saved;
    std::vector<float> applied;
  };
  // Both cases save zeros for the two channels the USB device has, so they differ only in channels
  // 2 and 3, which it lacks. Weights 0, 0, 1, 1 would leave it silent and become 1, 1; four zeros
  // are a choice and stay. The second case starts from the first one's 1, 1, so reading 0, 0 shows
  // the zeros were applied.
  for (const Case& c : {Case{{0, 0, 1, 1}, {1, 1}}, Case{{0, 0, 0, 0}, {0, 0}}}) {
    QVariantMap channels{
        {"componentName", "channel mapping settings"}, {"restore", 1}, {"inputChannelCount", 4}};
    for (int d = 0; d < 4; ++d)
      channels.insert(QStringLiteral("channelMapping[%1]").arg(d), c.saved[std::size_t(d)]);
    QVariantMap input{
        {"componentName", "input settings"}, {"restore", 1}, {"inputDeviceName", "USB"}};
    analysis->loadSnapshot({{"componentArray", QVariantList{input, channels}}});
    EXPECT_EQ(analysis->engine().channelWeight(0), c.applied[0]);
    EXPECT_EQ(analysis->engine().channelWeight(1), c.applied[1]);
  }
}

TEST_F(AudioAnalysisTest, OnlyComponentsMarkedForRestoreAreRestored) {
  QVariantMap preview{{"componentName", "preview settings"}, {"preview quality", 12}};
  analysis->loadSnapshot({{"componentArray", QVariantList{preview}}});
  // Without the restore mark the saved 12 is ignored and the count stays at 40. Once marked, 12 is
  // taken, a period of 0.001 comes back as 0.033 and a count of 4000 as 128.
  EXPECT_EQ(analysis->engine().previewBandCount(), 40);
  preview.insert(QStringLiteral("restore"), 1);
  preview.insert(QStringLiteral("preview speed"), 0.001);
  analysis->loadSnapshot({{"componentArray", QVariantList{preview}}});
  EXPECT_EQ(analysis->engine().previewBandCount(), 12);
  EXPECT_FLOAT_EQ(analysis->drawingTimerPeriod(), 0.033f);
  preview.insert(QStringLiteral("preview quality"), 4000);
  analysis->loadSnapshot({{"componentArray", QVariantList{preview}}});
  EXPECT_EQ(analysis->engine().previewBandCount(), 128);
}

TEST_F(AudioAnalysisTest, ASnapshotRestoresIntoAFreshPlugin) {
  analysis->waveView()->setObjectValue(3000.0, QKAAOpenGLWaveView::kBqFreq, 1);
  analysis->audioPassThruToggle()->setIntValue(1, false);
  switchOn();
  QVariantMap snapshot = analysis->createSnapshot();
  QVariantList components = snapshot.value(QStringLiteral("componentArray")).toList();
  // Components are restored only when marked, so each gets the mark here; the map is a copy and
  // must be assigned back.
  for (QVariant& component : components) {
    QVariantMap map = component.toMap();
    map.insert(QStringLiteral("restore"), 1);
    component = map;
  }
  snapshot.insert(QStringLiteral("componentArray"), components);
  // A new plug-in starts with band-1 at 320 Hz and switched off, so what is checked below can only
  // come from the snapshot.
  auto* other = make<AudioAnalysis>();
  other->loadSnapshot(snapshot);
  EXPECT_FLOAT_EQ(other->waveView()->viewSlices()[1]->bqFreq(), 3000.0f);
  EXPECT_TRUE(other->shouldBeRunning());
  EXPECT_TRUE(other->engine().running());
  EXPECT_TRUE(other->engine().passThruRunning());
}

// The window as a performer sees it: band handles at x = n(f)·W, the
// spectrum, and a level bar at the band that hears the tone.
TEST_F(AudioAnalysisTest, TheWindowShowsBandsSpectrumAndLevels) {
  QKWindow* window = analysis->window();
  ASSERT_NE(window, nullptr);
  window->show();
  QKAAOpenGLWaveView* view = analysis->waveView();
  view->resize(400, 140);
  // Handle positions depend on the view's width, so the paths are prepared after the resize.
  view->prepareAllPaths();
  analysis->engine().setNormalizeLevels(false);
  switchOn();
  for (int cycle = 0; cycle < 6; ++cycle) {
    play(1280, 0.05f);
    dsc.threadProc();
  }
  // A made-up spectrum with one peak at point 23 over a low floor, so the drawn curve does not
  // depend on what the engine computed.
  std::vector<float> spectrum(40, 0.0f);
  for (std::size_t i = 0; i < spectrum.size(); ++i) spectrum[i] = i == 23 ? 0.9f : 0.1f;
  view->setNewPoints(spectrum);
  const QImage picture = view->grab().toImage();
  saveScreenshot(window->grab().toImage(), QStringLiteral("audio-analysis"));
  const int w = view->width(), h = view->height();
  for (const auto& slice : view->viewSlices()) {
    const double x = view->normalised(slice->bqFreq()) * w;
    EXPECT_NEAR(slice->handleRect().center().x(), x, 1.0);
  }
  // The level bar of band-2 stands a fifth up the view; band-0 hears little.
  const auto& loud = view->viewSlices()[2];
  // Rows count from the top, so h * 4 / 5 is row 112 of 140, 28 pixels above the bottom. Both
  // bands are sampled at this height: the bar of the loud one reaches it, that of the quiet one
  // does not.
  const QColor nearTop = picture.pixelColor(int(loud->handleRect().center().x()), h * 4 / 5);
  EXPECT_GT(nearTop.red(), 120) << nearTop.name().toStdString();
  const auto& quiet = view->viewSlices()[0];
  const QColor quietTop = picture.pixelColor(int(quiet->handleRect().center().x()), h * 4 / 5);
  EXPECT_LT(quietTop.red(), 100) << quietTop.name().toStdString();
  // The spectrum fills from the bottom in the wave colour (blue).
  const QColor low = picture.pixelColor(w / 7, h - 4);
  EXPECT_GT(low.blue(), low.red()) << low.name().toStdString();
}

// IO cycles on their own thread while the main thread edits bands and
// switches devices and the tick reads levels (run under ThreadSanitizer).
TEST_F(AudioAnalysisTest, CyclesRunWhileBandsAndDevicesChange) {
  switchOn();
  std::atomic<bool> stop{false};
  std::thread io([&] {
    std::vector<float> block(std::size_t(kFrames) * 4, 0.25f);
    std::vector<float> out(std::size_t(kFrames) * 2);
    while (!stop.load()) {
      for (std::size_t i = 0; i < block.size(); ++i) block[i] = float(std::sin(double(i)));
      AudioStreamBuffer in{block.data(), 4, kFrames};
      AudioStreamBuffer output{out.data(), 2, kFrames};
      backend.cycle(1, &in, 1, &output, 1);
    }
  });
  std::thread tick([&] {
    while (!stop.load()) dsc.threadProc();
  });
  QKAAOpenGLWaveView* view = analysis->waveView();
  // Each round adds a band and deletes the last row, so the count is back at four by its end,
  // while row 0 is retuned under the running cycles.
  for (int round = 0; round < 40; ++round) {
    view->createWaveViewSlice();
    view->setObjectValue(300.0 + round, QKAAOpenGLWaveView::kBqFreq, 0);
    view->deleteWaveViewSlices({view->numberOfRows() - 1});
    analysis->engine().releaseRetiredBands();
    // Pass-through is switched in rounds 5, 15, 25 and 35: on at 5 and 25, off at 15 and 35.
    if (round % 10 == 5) {
      analysis->audioPassThruToggle()->setIntValue(round % 20 == 5 ? 1 : 0, false);
      analysis->audioPassThruToggleUsed();
    }
  }
  // Both threads use locals and the fixture by reference, so they are stopped and joined before
  // the final check and before any of it is destroyed.
  stop.store(true);
  io.join();
  tick.join();
  EXPECT_EQ(view->numberOfRows(), 4);
}

}  // namespace
