/*
 * Runs an effect chain on fake contexts and mixers and checks which texture an effect reads, which
 * one it renders into and where the shared buffers A, B and C end up. A drawing test adds effects
 * through the fixture, passes a texture object through the chain, then reads the targets, inputs
 * and draw counts the fakes recorded. The other tests cover the mix-mode list, snapshots, the
 * default bypass state, a frame arriving during a mode switch, and the thread an effect is
 * destroyed on. Textures are compared by handle, so a result depends on which texture was used,
 * not on its pixels.
 */
#include "framework/controls/QKButtonCell.h"
#include "framework/controls/QKSliderCell.h"
#include "framework/render/MutableTextureObject.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/app/effects/EffectsFixture.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "tests/support/Eventually.h"
#include "tests/support/HeldSliderMove.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace {

// The layer's image and the shared buffer set, as handles whose identity
// the fakes record.
struct Passed {
  // The handles stay here as members while the object's own references rotate, so a test can still
  // tell which texture ended up in which slot.
  Passed() {
    auto& pool = gl::TexturePool::shared();
    input = pool.acquire(QSize(4, 4));
    a = pool.acquire(QSize(4, 4));
    b = pool.acquire(QSize(4, 4));
    c = pool.acquire(QSize(4, 4));
    object.setTextureRef(input);
    object.setBufferARef(a);
    object.setBufferBRef(b);
    object.setBufferCRef(c);
  }
  gl::TextureHandle input, a, b, c;
  MutableTextureObject object;
};

class LayerFXObjectTest : public ::testing::Test, public ChainFixture {};

// A mixer whose switch to a composition mode takes as long as reading the
// mode's file takes: `whileSwitching` runs in the middle of it.
class SlowSwitchMixer : public FakeMixer {
 public:
  void useQCCompMode(const QString& name) override {
    // The hook runs before the base class takes the new mode, so a frame started inside it meets
    // the switch half done. It may be left unset; calling an empty std::function would throw.
    if (whileSwitching) whileSwitching();
    FakeMixer::useQCCompMode(name);
  }
  std::function<void()> whileSwitching;
};

// A sole effect is also the last active one, and at full wet it needs no mix. It reads the input
// and writes host.bufferB directly, so A, B and C stay where they were.
TEST_F(LayerFXObjectTest, AloneAtFullWetDrawsStraightIntoTheLayersBuffer) {
  auto effect = add("One");
  Passed p;
  chain.passPtrThruChain(&p.object);
  // Ends the test when nothing was rendered, since the lines below index the recorded lists
  // without a bounds check.
  ASSERT_EQ(effect->context()->targets.size(), 1u);
  EXPECT_EQ(effect->context()->targets[0], host.bufferB);
  EXPECT_EQ(effect->context()->inputs[0], p.input);
  EXPECT_EQ(p.object.bufferARef(), p.a);  // no rotation
  EXPECT_EQ(effect->fakeMixer()->draws, 0);
  EXPECT_EQ(p.object.textureRef(), host.bufferB);
}

// At half wet the mixer needs the effect's output and the untouched input as two textures, so the
// effect can't draw straight into the layer's buffer. Its output goes to A, one rotation moves B
// up to A, and the mix puts p.a in front of p.input into host.bufferB.
TEST_F(LayerFXObjectTest, AloneAtHalfRendersIntoAThenMixesIntoTheLayersBuffer) {
  auto effect = add("One", 0.5f);
  Passed p;
  chain.passPtrThruChain(&p.object);
  EXPECT_EQ(effect->context()->targets.at(0), p.a);
  EXPECT_EQ(p.object.bufferARef(), p.b);  // one rotation
  FakeMixer* mixer = effect->fakeMixer();
  EXPECT_EQ(mixer->draws, 1);
  EXPECT_FLOAT_EQ(mixer->wetDry, 0.5f);
  EXPECT_EQ(mixer->targets.at(0), host.bufferB);
  EXPECT_EQ(mixer->front, p.a);
  EXPECT_EQ(mixer->back, p.input);
  EXPECT_EQ(p.object.textureRef(), host.bufferB);
}

// Traced from A=a, B=b, C=c: the effect renders into a and a rotation gives A=b, B=c, C=a. The mix
// renders into b and the second rotation gives A=c, B=a, C=b. The last effect then reads b, the
// mixed image, not a, the effect's raw output.
TEST_F(LayerFXObjectTest, AMiddleElementAtHalfRotatesTwice) {
  auto first = add("First", 0.5f);
  auto last = add("Last");
  Passed p;
  chain.passPtrThruChain(&p.object);
  // The effect's output ends as buffer B and the mix's as the third.
  EXPECT_EQ(first->context()->targets.at(0), p.a);
  EXPECT_EQ(first->fakeMixer()->targets.at(0), p.b);
  EXPECT_EQ(p.object.bufferARef(), p.c);
  EXPECT_EQ(p.object.bufferBRef(), p.a);
  EXPECT_EQ(p.object.bufferCRef(), p.b);
  EXPECT_EQ(last->context()->inputs.at(0), p.b);
  EXPECT_EQ(last->context()->targets.at(0), host.bufferB);
  EXPECT_EQ(p.object.textureRef(), host.bufferB);
}

struct SkipCase {
  const char* name;
  float wetDry;
  bool bypassed;
  // Stands for being active as well as for rendering: the test expects both to agree.
  bool renders;
  bool mixes;
};

// 0.999 still counts as partly wet, so it renders and mixes; exactly 1 renders without a mix, and
// 0 does neither.
TEST_F(LayerFXObjectTest, DryOrBypassedIsSkippedAndNotActive) {
  const SkipCase cases[] = {
      {"Dry", 0.0f, false, false, false},
      {"Bypassed", 1.0f, true, false, false},
      {"AlmostWet", 0.999f, false, true, true},
      {"Wet", 1.0f, false, true, false},
  };
  for (const SkipCase& c : cases) {
    SCOPED_TRACE(c.name);
    chain.deleteAllEffects();
    auto before = add("Before");
    auto effect = add(c.name, c.wetDry);
    // The button shows "on", so 0 means bypassed. The wet/dry value is 1 in this case, which
    // leaves the button as the sole reason for the skip.
    if (c.bypassed) effect->bypassButton()->setIntValue(0);
    Passed p;
    chain.passPtrThruChain(&p.object);
    EXPECT_EQ(effect->isActive(), c.renders);
    EXPECT_EQ(!effect->context()->inputs.empty(), c.renders);
    EXPECT_EQ(effect->fakeMixer()->draws, c.mixes ? 1 : 0);
    // The element before becomes the last active one when this one is out.
    EXPECT_EQ(before->context()->targets.at(0) == host.bufferB, !c.renders);
  }
}

// When the mixer returns no texture, the object must keep its input instead of taking over a null
// one, even though the effect itself has rendered.
TEST_F(LayerFXObjectTest, AMixThatGivesNothingKeepsTheImage) {
  auto effect = add("One", 0.5f);
  effect->fakeMixer()->givesNothing = true;
  Log::resetLimits();  // the line is held back process-wide once it was written
  LogCapture log;
  Passed p;
  chain.passPtrThruChain(&p.object);
  EXPECT_EQ(p.object.textureRef(), p.input);
  EXPECT_TRUE(log.contains(QStringLiteral("passing null texture")));
}

// Checks two guards in turn: an empty buffer A, then a chain without a host. In the first case the
// effect must not render at all.
TEST_F(LayerFXObjectTest, MissingBuffersOrLayerPassTheImageOn) {
  auto effect = add("One");
  LogCapture log;
  Passed p;
  p.object.setBufferARef({});
  chain.passPtrThruChain(&p.object);
  EXPECT_TRUE(log.contains(QStringLiteral("passed texture or buffer was nil")));
  EXPECT_TRUE(effect->context()->inputs.empty());
  // Lifts the hold on repeated lines, so the second message is written even if an earlier test in
  // this process caused it.
  Log::resetLimits();
  chain.setHost(nullptr);
  Passed q;
  chain.passPtrThruChain(&q.object);
  EXPECT_TRUE(log.contains(QStringLiteral("myLayer was nil")));
  EXPECT_EQ(q.object.textureRef(), q.input);
}

TEST_F(LayerFXObjectTest, EnableDefaultZeroStartsOff) {
  // Stored before the effect is made, because a new effect takes its starting state from this key.
  // The invalid QVariant below removes the setting again, and the next effect starts on.
  UserDefaults::standard().setValue(LayerFXObject::kEnableDefaultKey, 0);
  auto off = FXObject::make<FakeEffect>("Off");
  EXPECT_TRUE(off->bypass());
  UserDefaults::standard().setValue(LayerFXObject::kEnableDefaultKey, QVariant());
  EXPECT_FALSE(FXObject::make<FakeEffect>("On")->bypass());
}

// The two lists run in parallel, so an index picks a name and its kind together. Index 2, for
// example, is the OpenGL mode "770:772": it sets contents to 1 and the destination factor to 772,
// and updateCompButton must find its way back from that state to index 2.
TEST_F(LayerFXObjectTest, MixModeFromTheCompositorsListsAndBack) {
  host.names = {"CISourceOverCompositing", "", "770:772", "770:771", "", "Tint.qtz"};
  host.kinds = {"CoreImage comp. mode", "divider", "OpenGL blend mode",
                "OpenGL blend mode",    "divider", "QC Comp. mode"};
  auto effect = add("One");
  FakeMixer* mixer = effect->fakeMixer();
  struct ModeCase {
    int index;
    int contents, comp, dFactor;
  };
  for (const ModeCase& c : {ModeCase{0, 0, 0, 771}, ModeCase{2, 1, 0, 772}, ModeCase{3, 1, 0, 771},
                            ModeCase{5, 0, 1, 771}}) {
    effect->compButtonUsed(c.index);
    EXPECT_EQ(mixer->contents, c.contents) << c.index;
    EXPECT_EQ(mixer->comp, c.comp) << c.index;
    EXPECT_EQ(mixer->dFactorValue, c.dFactor) << c.index;
    EXPECT_EQ(effect->updateCompButton(), c.index);
  }
  effect->compButtonUsed(4);  // a divider: nothing
  EXPECT_EQ(effect->updateCompButton(), 5);
  LogCapture log;
  // No entry in host.names matches this mode, so the reverse lookup has to answer -1 and log it
  // instead of staying at 5.
  mixer->qcName = "Gone.qtz";
  EXPECT_EQ(effect->updateCompButton(), -1);
  EXPECT_TRUE(log.contains(QStringLiteral("couldn't find index to select")));
}

TEST_F(LayerFXObjectTest, AFrameWhileTheMixModeSwitchesLeavesThePassUnfinishedWithoutWaiting) {
  host.names = {"Tint.qtz"};
  host.kinds = {"QC Comp. mode"};
  auto effect = add("One", 0.5f);
  auto context = std::make_shared<FakeContext>();
  auto mixer = std::make_shared<SlowSwitchMixer>();
  effect->setContexts(context, mixer);
  auto after = add("After");
  Passed p;
  std::thread frame;
  // Atomic because the frame's thread sets it while the switching thread polls it.
  std::atomic<bool> passed{false};
  bool passedDuringTheSwitch = false;
  // Holds the switch open for up to two seconds while a whole frame tries to pass. A frame that
  // blocked on the switch would make the wait time out; the switch then ends, the join succeeds,
  // and the test fails instead of hanging.
  mixer->whileSwitching = [&] {
    frame = std::thread([&] {
      chain.passPtrThruChain(&p.object);
      passed = true;
    });
    passedDuringTheSwitch = waitFor([&] { return passed.load(); }, 2.0);
  };
  effect->compButtonUsed(0);  // the performer picks the composition mode
  // The join comes before p is read, since the frame's thread writes to it.
  frame.join();
  EXPECT_TRUE(passedDuringTheSwitch) << "the frame waited for the mode's file";
  EXPECT_TRUE(p.object.unfinished());
  EXPECT_TRUE(context->inputs.empty());
  EXPECT_TRUE(after->context()->inputs.empty()) << "the rest of the chain drew a half-done image";
  EXPECT_EQ(p.object.textureRef(), p.input);

  // The next frame draws both effects, the first in its new mode.
  Passed q;
  chain.passPtrThruChain(&q.object);
  EXPECT_FALSE(q.object.unfinished());
  // One input after two frames shows that the interrupted frame never reached this context.
  EXPECT_EQ(context->inputs.size(), 1u);
  EXPECT_EQ(mixer->draws, 1);
  EXPECT_EQ(mixer->qcName, QStringLiteral("Tint.qtz"));
  EXPECT_EQ(after->context()->inputs.size(), 1u);
  EXPECT_EQ(q.object.textureRef(), host.bufferB);
}

// An effect that notes the thread its destructor ran on.
class NotedEffect : public FakeEffect {
 public:
  explicit NotedEffect(std::shared_ptr<std::atomic<std::thread::id>> destroyedOn)
      : FakeEffect(QStringLiteral("Noted")), destroyedOn_(std::move(destroyedOn)) {}
  ~NotedEffect() override { destroyedOn_->store(std::this_thread::get_id()); }

 private:
  // Shared with the test, which reads it after the effect that wrote it has gone.
  std::shared_ptr<std::atomic<std::thread::id>> destroyedOn_;
};

// The effect's wet/dry slider moves on another thread (bound to MIDI, or
// passing its behaviour chain on the tick) while the performer deletes the
// effect from its open layer window: the move's hold on the effect is its
// last, and the effect with its panel goes on the main thread all the same.
TEST_F(LayerFXObjectTest, AnEffectDeletedWhileItsWetDrySliderMovesElsewhereGoesOnTheMainThread) {
  // A default thread id names no thread, so it means "not destroyed yet" until the destructor
  // stores a real one.
  auto destroyedOn = std::make_shared<std::atomic<std::thread::id>>();
  auto effect = FXObject::make<NotedEffect>(destroyedOn);
  chain.insertEffectObject(effect, 99);
  ASSERT_NE(effect->panel(), nullptr);  // the window shows the slider
  HeldSliderMove move(effect->wetDrySlider(), 0.25f);
  ASSERT_TRUE(move.inAction());
  FXObject* deleting = effect.get();
  // The test gives up its own reference first, or the effect would outlive the deletion through it
  // and the held move would prove nothing. The raw pointer only tells the chain which effect to
  // delete.
  effect.reset();
  chain.deleteThisEffect(deleting);
  EXPECT_EQ(destroyedOn->load(), std::thread::id()) << "the effect went while its slider moved";
  move.letGo();
  // The move ends on another thread, so the destruction has to be handed over to this one and
  // shows up only while the main thread's work is processed here.
  EXPECT_TRUE(
      MainThread::processUntil([&] { return destroyedOn->load() != std::thread::id(); }, 5.0));
  EXPECT_EQ(destroyedOn->load(), std::this_thread::get_id());
}

// The values set here differ from those of a newly added effect, so a value that was not saved or
// not restored shows up as a failure.
TEST_F(LayerFXObjectTest, SnapshotRoundTrip) {
  auto effect = add("One", 0.25f);
  effect->bypassButton()->setIntValue(0);
  effect->context()->values = {{"amount", 0.75}};
  effect->fakeMixer()->useGLCompMode(772);
  effect->collapse();
  EXPECT_EQ(effect->localFrame().height(), LayerFXObject::kCollapsedHeight);
  const QVariantMap snapshot = *effect->createSnapshot();
  for (const char* key : {"attributeLoader", "theEffectBypassToggle", "wetDrySlider",
                          "collapsedFlag", "wetDryContext"})
    EXPECT_TRUE(snapshot.contains(QLatin1String(key))) << key;

  auto fresh = add("One");
  fresh->loadSnapshot(snapshot);
  EXPECT_TRUE(fresh->bypass());
  EXPECT_FLOAT_EQ(fresh->wetDrySliderValue(), 0.25f);
  EXPECT_TRUE(fresh->collapsed());
  EXPECT_EQ(fresh->context()->values.value("amount").toDouble(), 0.75);
  EXPECT_EQ(fresh->fakeMixer()->dFactorValue, 772);
  EXPECT_TRUE(fresh->awake());

  // Without the button's entry the bypass follows the button as it is.
  auto other = add("Other");
  QVariantMap noButton = snapshot;
  noButton.remove("theEffectBypassToggle");
  other->loadSnapshot(noButton);
  EXPECT_FALSE(other->bypass());
}

}  // namespace
