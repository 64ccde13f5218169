// The two-channel mixer driving real layers of a compositor, its fades on
// a clock of the test's and its snapshot.
#include "app/plugins/mixer/TCMSplineView.h"
#include "framework/controls/QKButton.h"
#include "framework/curves/QKSingleSpline.h"
#include "framework/datasource/DSFloatFrequent.h"
#include "framework/toolkit/QKWindow.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/app/mixer/MixerFixture.h"
#include "tests/support/Screenshot.h"
#include "tests/support/TestEnvironment.h"
#include "platform/foundation/AppNotifications.h"
#include "framework/toolkit/PaletteNotifications.h"
#include "app/compositor/CompositorNotifications.h"

#include <QCheckBox>
#include <QLineEdit>

#include <cmath>
#include <limits>
#include <thread>

namespace {

// The layer travels as the sender, which tells a listener whose file changed. The newFile key is
// put in only for a new file; without it the same notification stands for an eject, which must
// start no fade.
void postTrigger(const std::shared_ptr<Layer>& layer, bool newFile) {
  QVariantMap info;
  if (newFile) info.insert(QStringLiteral("newFile"), QVariant(1));
  NotificationCenter::defaultCenter().post(
      QString::fromLatin1(CompositorNotifications::LayerTriggerFile), layer.get(), info);
}

// Each side's level is its own curve read at v, so the straight curves of a new mixer give 1 - v
// and v: at 0.25 the left layer stands at 0.75 and the right one at 0.25. Both buttons show which
// half the crossfader is in, and exactly 0.5 still counts as the left half.
TEST_F(MixerTest, TheCrossfaderSetsOpacitiesOneMinusVAndVAndLightsTheButtonsAboveHalf) {
  auto* mixer = makeMixer();
  auto left = world.compositor->createNewLayer();
  auto right = world.compositor->createNewLayer();
  chooseSides(*mixer, left->layerName(), right->layerName());
  EXPECT_EQ(mixer->leftLayer(), left);
  EXPECT_EQ(mixer->rightLayer(), right);
  const struct {
    float v;
    int buttons;
  } cases[] = {{0.0f, 0}, {0.25f, 0}, {0.5f, 0}, {0.51f, 1}, {1.0f, 1}, {0.3f, 0}};
  // The order matters for the last case: coming back from 1.0 to 0.3 shows that the buttons go out
  // again and do not merely light up.
  for (const auto& c : cases) {
    mixer->crossfader()->setValue(c.v, true);
    EXPECT_NEAR(opacity(left), 1.0f - c.v, 1e-5) << c.v;
    EXPECT_NEAR(opacity(right), c.v, 1e-5) << c.v;
    EXPECT_EQ(mixer->fadeNowButton()->intValue(), c.buttons) << c.v;
    EXPECT_EQ(mixer->cutNowButton()->intValue(), c.buttons) << c.v;
    EXPECT_FLOAT_EQ(mixer->crossfaderValue(), c.v);
  }
  // The curves decide: a raised left middle point lifts the left layer.
  mixer->splineView()->leftSpline()->setMagnitudeForPoint(1, 0.8f);
  // The crossfader stood at 0.3 after the loop. Moving it to 0.5 makes the mixer read the edited
  // curve at its middle junction, where the left level is now 0.8 instead of 0.5.
  mixer->crossfader()->setValue(0.5f, true);
  EXPECT_NEAR(opacity(left), 0.8f, 1e-5);
}

// Nothing runs the main loop between join() and the first two checks, so the opacities must
// already be set by the time setValue returns on the other thread. A mixer that queued this work
// for the main thread would fail here.
TEST_F(MixerTest, TheCrossfaderFromAnotherThreadDrivesTheLayersAndADeletedLayerIsLeftAlone) {
  auto* mixer = makeMixer();
  auto left = world.compositor->createNewLayer();
  auto right = world.compositor->createNewLayer();
  chooseSides(*mixer, left->layerName(), right->layerName());
  std::thread([mixer] { mixer->crossfader()->cell()->setValue(0.75f, true); }).join();
  EXPECT_NEAR(opacity(left), 0.25f, 1e-5);
  EXPECT_NEAR(opacity(right), 0.75f, 1e-5);
  // The right layer goes: its side becomes none.
  world.compositor->deleteThisLayer(right.get());
  // The test's own shared pointer has to go too, or it would keep the layer alive after the
  // compositor dropped it and the mixer would never meet a layer that is really gone.
  right.reset();
  // The condition is never true, so this simply runs the main thread for 0.05 seconds and lets
  // work queued by the deletion finish.
  MainThread::processUntil([] { return false; }, 0.05);
  EXPECT_EQ(mixer->rightLayer(), nullptr);
  std::thread([mixer] { mixer->crossfader()->cell()->setValue(0.2f, true); }).join();
  EXPECT_NEAR(opacity(left), 0.8f, 1e-5);
}

// Volume follows the same level as opacity, but only with the box on and only for a layer that
// shows its movie at that moment. The second layer is chosen as a side while it still shows a
// movie and switched afterwards, so the mixer has to look at the source on each move and not just
// when the side is chosen.
TEST_F(MixerTest, TheAudioBoxFadesMovieVolumeOnlyWhenOnAndOnMovieLayers) {
  auto* mixer = makeMixer();
  auto movie = world.compositor->createNewLayer();
  movie->useSourceNamed(Layer::kMovie);
  auto other = world.compositor->createNewLayer();
  other->useSourceNamed(Layer::kMovie);
  chooseSides(*mixer, movie->layerName(), other->layerName());
  other->useSourceNamed(Layer::kQCPatch);  // no longer shows its movie
  // The movie source can still be fetched after its layer has switched to another kind, which is
  // how the untouched volume is read below. The cast is unchecked and relies on the fixture's
  // factory making a MovieSource for this kind.
  const auto volume = [](const std::shared_ptr<Layer>& layer) {
    return static_cast<MovieSource*>(layer->sourceOfKind(VidSourceObject::kMovieSource))
        ->volumeSlider()
        ->value();
  };
  mixer->crossfader()->setValue(0.3f, true);
  EXPECT_FLOAT_EQ(volume(movie), 1.0f);  // box off
  mixer->audioFadeButton()->setChecked(true);
  mixer->crossfader()->setValue(0.4f, true);
  // At 0.4 the left level is 1 - 0.4 = 0.6. The other layer's opacity does move to 0.4 in the same
  // step, while its volume keeps the full 1.0.
  EXPECT_NEAR(volume(movie), 0.6f, 1e-5);
  EXPECT_FLOAT_EQ(volume(other), 1.0f);  // not a movie now
  EXPECT_NEAR(opacity(other), 0.4f, 1e-5);
}

// The mixer reads the fixture's now as its clock, and the test calls the timer callback itself, so
// each step happens at an exact time. With a fade of 2 seconds from 0 to 1, one second gives 0.5;
// the next step comes at 2.5 seconds, past the end, and must land on exactly 1.0 rather than
// overshoot.
TEST_F(MixerTest, FadesRunOnTheClockAndStopAtTheirEnd) {
  auto* mixer = makeMixer();
  mixer->crossfader()->setValue(0.0f, true);
  mixer->fadeTimeSlider()->setValueWithRangedValue(2.0f, true);
  EXPECT_EQ(mixer->fadeDurationTextField()->text(), QStringLiteral("2"));
  mixer->startFadeTo(1.0f);
  ASSERT_TRUE(mixer->fadeRunning());
  now += 1.0;
  mixer->fadeTimerCallback();
  EXPECT_NEAR(mixer->crossfader()->value(), 0.5f, 1e-6);
  EXPECT_TRUE(mixer->fadeRunning());
  now += 1.5;
  mixer->fadeTimerCallback();
  EXPECT_FLOAT_EQ(mixer->crossfader()->value(), 1.0f);
  EXPECT_FALSE(mixer->fadeRunning());

  // Duration 0: the destination at the first step.
  mixer->fadeDurationTextField()->setText(QStringLiteral("0"));
  ASSERT_TRUE(mixer->fadeDurationTextFieldUsed());
  mixer->startFadeTo(0.0f);
  mixer->fadeTimerCallback();
  EXPECT_FLOAT_EQ(mixer->crossfader()->value(), 0.0f);
  EXPECT_FALSE(mixer->fadeRunning());

  // Towards the value it has: stopped at the envelope's bound at once.
  mixer->fadeDurationTextField()->setText(QStringLiteral("5"));
  mixer->fadeDurationTextFieldUsed();
  // The crossfader is already at 0. With a duration of 5 seconds, a fade that waited for its full
  // time would still be running after 0.015 seconds, so the stop below can't come from the time
  // being up.
  mixer->startFadeTo(0.0f);
  now += 0.015;
  mixer->fadeTimerCallback();
  EXPECT_FALSE(mixer->fadeRunning());
}

// Here the mixer's own timer does the stepping, so the fixture's clock won't do: it stands still
// and the fade would never end. A steady clock in seconds replaces it before the fade starts.
TEST_F(MixerTest, TheFadeTimerStepsOnTheMainThread) {
  auto* mixer = makeMixer();
  mixer->setTimeSource(nullptr);
  mixer->setTimeSource([] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  });
  mixer->fadeDurationTextField()->setText(QStringLiteral("0.1"));
  mixer->fadeDurationTextFieldUsed();
  mixer->crossfader()->setValue(0.0f, true);
  mixer->fadeNowButton()->setIntValue(1, true);  // the button's action: fade to 1
  // The start is awaited as well as the end. Without this first wait, the second could succeed
  // before the button's action had started any fade.
  EXPECT_TRUE(MainThread::processUntil([mixer] { return mixer->fadeRunning(); }, 1.0));
  EXPECT_TRUE(MainThread::processUntil([mixer] { return !mixer->fadeRunning(); }, 5.0));
  EXPECT_FLOAT_EQ(mixer->crossfader()->value(), 1.0f);
  mixer->cutNowButton()->setIntValue(0, true);  // cut to the left
  MainThread::processUntil([] { return false; }, 0.05);
  EXPECT_FLOAT_EQ(mixer->crossfader()->value(), 0.0f);
}

// The fixture's clock does not advance in this test, so the elapsed time can't bring the fade to
// its end. If it no longer runs after the short wait, turning on the sync flag stopped it.
TEST_F(MixerTest, BindingTheCrossfaderStopsARunningFade) {
  auto* mixer = makeMixer();
  mixer->crossfader()->setValue(0.0f, true);
  mixer->crossfader()->setSyncFlag(true);  // binding without a fade changes nothing
  EXPECT_FALSE(mixer->fadeRunning());
  mixer->crossfader()->setSyncFlag(false);
  mixer->startFadeTo(1.0f);
  mixer->crossfader()->setSyncFlag(true);
  MainThread::processUntil([] { return false; }, 0.02);
  EXPECT_FALSE(mixer->fadeRunning());
}

TEST_F(MixerTest, AFadeDurationThatIsNoNumberOfSecondsIsRefused) {
  auto* mixer = makeMixer();
  // A refused entry puts both the duration and the text back to the last good value, 1 second, so
  // each entry starts from the same state. 1e40 is a valid double but lies beyond the largest
  // float, about 3.4e38, and must not slip through as infinity.
  for (const char* typed : {"nan", "inf", "-1", "abc", "1e40"}) {
    mixer->fadeDurationTextField()->setText(QString::fromLatin1(typed));
    EXPECT_FALSE(mixer->fadeDurationTextFieldUsed()) << typed;
    EXPECT_FLOAT_EQ(mixer->fadeDuration(), 1.0f) << typed;
    EXPECT_EQ(mixer->fadeDurationTextField()->text(), QStringLiteral("1")) << typed;
  }
  mixer->fadeDurationTextField()->setText(QStringLiteral("12.5"));  // beyond the slider
  // The text field accepts more than the slider can show: the duration stays 12.5 while the slider
  // rests at its upper end of 10. Reading the duration back from the slider would lose the 2.5
  // seconds.
  EXPECT_TRUE(mixer->fadeDurationTextFieldUsed());
  EXPECT_FLOAT_EQ(mixer->fadeDuration(), 12.5f);
  EXPECT_FLOAT_EQ(mixer->fadeTimeSlider()->rangedValue(), 10.0f);
}

// A new file on the left side sends the crossfader to 0, where the left curve of a new mixer is at
// full level; one on the right sends it to 1. When one layer fills both sides the left side
// decides. The duration of 0 lets a single timer step reach the destination.
TEST_F(MixerTest, AutoFadeFadesAwayFromTheLayerThatGotANewFile) {
  auto* mixer = makeMixer();
  auto left = world.compositor->createNewLayer();
  auto right = world.compositor->createNewLayer();
  chooseSides(*mixer, left->layerName(), right->layerName());
  postTrigger(left, true);
  EXPECT_FALSE(mixer->fadeRunning());  // the box is off
  mixer->autoFadeButton()->setChecked(true);
  mixer->crossfader()->setValue(0.5f, true);
  mixer->fadeDurationTextField()->setText(QStringLiteral("0"));
  mixer->fadeDurationTextFieldUsed();
  const struct {
    std::shared_ptr<Layer> left, right, triggered;
    bool newFile;
    float after;  // NaN: no fade
  } cases[] = {
      {left, right, left, true, 0.0f},
      {left, right, right, true, 1.0f},
      {left, left, left, true, 0.0f},  // one layer on both sides
      {left, right, right, false, std::numeric_limits<float>::quiet_NaN()},  // an eject
  };
  for (const auto& c : cases) {
    chooseSides(*mixer, c.left->layerName(), c.right->layerName());
    // Starting from the middle keeps the three outcomes apart: 0 and 1 are the two destinations,
    // and a value still at 0.5 means that no fade ran. The callback is also called in that last
    // case and must then change nothing.
    mixer->crossfader()->setValue(0.5f, true);
    postTrigger(c.triggered, c.newFile);
    EXPECT_EQ(mixer->fadeRunning(), !std::isnan(c.after));
    mixer->fadeTimerCallback();
    EXPECT_FLOAT_EQ(mixer->crossfader()->value(), std::isnan(c.after) ? 0.5f : c.after);
  }
}

// Between the start and end notifications, loading moves the crossfader without driving the
// layers. The snapshot holds 0.2 and the crossfader is then set to 0.9, so the left layer stands
// at 0.1; had the load driven it, it would jump to 0.8.
TEST_F(MixerTest, ARestoreChangesNoOpacityAndStartsNoFade) {
  auto* mixer = makeMixer();
  auto left = world.compositor->createNewLayer();
  auto right = world.compositor->createNewLayer();
  chooseSides(*mixer, left->layerName(), right->layerName());
  mixer->autoFadeButton()->setChecked(true);
  mixer->crossfader()->setValue(0.2f, true);
  QVariantMap snapshot = markedForRestore(mixer->createSnapshot());
  mixer->crossfader()->setValue(0.9f, true);

  NotificationCenter::defaultCenter().post(QString::fromLatin1(AppNotifications::PMRestoreStart));
  EXPECT_TRUE(mixer->preventFade());
  mixer->loadSnapshot(snapshot);
  EXPECT_FLOAT_EQ(mixer->crossfaderValue(), 0.2f);
  EXPECT_NEAR(opacity(left), 0.1f, 1e-5);  // untouched
  postTrigger(right, true);
  EXPECT_FALSE(mixer->fadeRunning());
  NotificationCenter::defaultCenter().post(QString::fromLatin1(AppNotifications::PMRestoreEnd));
  EXPECT_FALSE(mixer->preventFade());
  // The same notification that was ignored during the restore now starts a fade, so it was the
  // restore that held it back and not the box or the choice of layers.
  postTrigger(right, true);
  EXPECT_TRUE(mixer->fadeRunning());
}

TEST_F(MixerTest, PublishesTheCrossfaderUnderMixersAndFollowsARename) {
  auto* mixer = makeMixer();
  const QString name = mixer->windowTitle();
  // The tree the mixer found (the layers' world answers too).
  DataSourceController& tree = *mixer->dataSourceController();
  auto recorder = std::make_shared<ValueRecorder>();
  ASSERT_TRUE(
      tree.subscribeObject(recorder, &ValueRecorder::updated, {TwoChannelMixer::kGroupName, name}));
  // One pass of the tree is run by hand, so the test decides when values reach the recorder and
  // can count them.
  tree.threadProc();
  ASSERT_FALSE(recorder->values.empty());
  EXPECT_FLOAT_EQ(recorder->values.back(), 1.0f);  // new: 1.0 until used
  mixer->crossfader()->setValue(0.4f, true);
  tree.threadProc();
  EXPECT_FLOAT_EQ(recorder->values.back(), 0.4f);
  const size_t count = recorder->values.size();
  // A subscriber hears from the crossfader on every pass, even when the value has not moved.
  // Skipping equal values would leave the count unchanged here.
  tree.threadProc();  // unchanged, published again
  EXPECT_EQ(recorder->values.size(), count + 1);

  mixer->setPluginName(QStringLiteral("Stage mix"));
  // The subscription moves along with the renamed node, while the old path no longer finds
  // anything. Once the last mixer is deleted, the group above it goes as well.
  EXPECT_EQ(recorder->path, (KeyPath{TwoChannelMixer::kGroupName, QStringLiteral("Stage mix")}));
  EXPECT_EQ(tree.dataSourceForKeyArray({TwoChannelMixer::kGroupName, name}), nullptr);
  manager->deleteAllPlugins();
  EXPECT_EQ(tree.dataSourceForKeyArray({TwoChannelMixer::kGroupName}), nullptr);
}

TEST_F(MixerTest, TheSnapshotRoundTrips) {
  auto* mixer = makeMixer();
  auto left = world.compositor->createNewLayer();
  auto right = world.compositor->createNewLayer();
  chooseSides(*mixer, left->layerName(), right->layerName());
  mixer->crossfader()->setValue(0.35f, true);
  mixer->autoFadeButton()->setChecked(true);
  mixer->audioFadeButton()->setChecked(true);
  mixer->fadeDurationTextField()->setText(QStringLiteral("3.5"));
  mixer->fadeDurationTextFieldUsed();
  mixer->splineView()->rightSpline()->setMagnitudeForPoint(1, 0.25f);
  const QVariantMap snapshot = mixer->createSnapshot();

  auto* copy = makeMixer();
  // Components the plug-in manager did not mark are not restored.
  copy->loadSnapshot(snapshot);
  EXPECT_FALSE(copy->autoFadeButton()->isChecked());
  EXPECT_NEAR(copy->splineView()->evaluateAt(0.5f).y(), 0.5f, 1e-5);
  copy->loadSnapshot(markedForRestore(snapshot));
  EXPECT_EQ(copy->leftLayer(), left);
  EXPECT_EQ(copy->rightLayer(), right);
  EXPECT_FLOAT_EQ(copy->crossfader()->value(), 0.35f);
  EXPECT_TRUE(copy->autoFadeButton()->isChecked());
  EXPECT_TRUE(copy->audioFadeButton()->isChecked());
  EXPECT_FLOAT_EQ(copy->fadeDuration(), 3.5f);
  EXPECT_NEAR(copy->splineView()->evaluateAt(0.5f).y(), 0.25f, 1e-5);
  // The snapshot on the right is the unmarked original, so this also shows that the restore marks
  // used for loading are not written out again by the copy.
  EXPECT_EQ(copy->createSnapshot().value("componentArray"), snapshot.value("componentArray"));

  // Mistyped values keep the current state.
  QVariantList broken{QVariantMap{{"componentName", "Fade Time"}, {"fadeDurationTextField", "x"}},
                      QVariantMap{{"componentName", "Auto-Fade?"}, {"autoFadeButton", "on"}}};
  // Both components are marked, so they do reach the loading code and are turned down there for
  // their values. The duration of 3.5 and the ticked box from the load before must survive.
  copy->loadSnapshot(markedForRestore({{"componentArray", broken}}));
  EXPECT_FLOAT_EQ(copy->fadeDuration(), 3.5f);
  EXPECT_TRUE(copy->autoFadeButton()->isChecked());
}

TEST_F(MixerTest, DeletingAnyPluginClosesTheOptionsSheet) {
  auto* mixer = makeMixer();
  mixer->openOptionsPanel();
  ASSERT_TRUE(mixer->optionsPanelOpen());
  manager->instantiatePluginType(TwoChannelMixer::kTypeName);
  // No plug-in is really deleted; the notification alone must close the sheet. It names the
  // manager as its sender and not a particular plug-in, so the mixer can't limit itself to its own
  // deletion.
  NotificationCenter::defaultCenter().post(QString::fromLatin1(PaletteNotifications::PluginDeleted),
                                           manager.get());
  EXPECT_FALSE(mixer->optionsPanelOpen());
}

TEST_F(MixerTest, TheWindowShowsSidesCurvesCrossfaderAndButtons) {
  if (!TestEnvironment::hasDisplay()) GTEST_SKIP() << "the window is real";
  auto* mixer = makeMixer();
  auto left = world.compositor->createNewLayer();
  chooseSides(*mixer, left->layerName(), QString());
  mixer->crossfader()->setValue(0.7f, true);
  QKWindow* window = mixer->window();
  ASSERT_NE(window, nullptr);
  window->show();
  MainThread::processUntil([] { return false; }, 0.1);
  saveScreenshot(window->grab().toImage(), QStringLiteral("mixer-window"));
  mixer->openOptionsPanel();
  MainThread::processUntil([] { return false; }, 0.05);
  // The pictures are there to be looked at; the test itself only demands that the window exists
  // and that grabbing it with the sheet open yields an image.
  const QImage sheet = window->grab().toImage();
  saveScreenshot(sheet, QStringLiteral("mixer-options"));
  EXPECT_FALSE(sheet.isNull());
}

}  // namespace
