#include "BehaviorFixture.h"

#include "framework/behaviors/Fall.h"
#include "framework/behaviors/Multiply.h"
#include "framework/behaviors/QKMinMaxBehavior.h"
#include "framework/behaviors/QKOffsetBehavior.h"
#include "framework/behaviors/Smooth.h"
#include "framework/behaviors/Threshold.h"
#include "framework/controls/QKButtonCell.h"
#include "framework/controls/QKSliderControl.h"
#include "tests/support/LogCapture.h"
#include "tests/support/NotificationCounter.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/threading/ReadGate.h"
#include "framework/controls/SliderManagerInterface.h"
#include "framework/controls/ControlsNotifications.h"

#include <atomic>
#include <thread>
#include <utility>

namespace {

// Counts the passes that reach it.
class PassCounter : public FXObject {
 public:
  explicit PassCounter(const QString& name) : FXObject(name) {}
  void processPassedPtr(void*) override { ++passes; }
  std::atomic<int> passes{0};
};

// Tells which thread freed it.
class FreeingWitness : public FXObject {
 public:
  FreeingWitness(const QString& name, std::atomic<bool>& freed, std::thread::id& freedOn)
      : FXObject(name), freed_(freed), freedOn_(freedOn) {}
  ~FreeingWitness() override {
    freedOn_ = std::this_thread::get_id();
    freed_ = true;
  }
  void processPassedPtr(void*) override {}

 private:
  std::atomic<bool>& freed_;
  std::thread::id& freedOn_;
};

class BehaviorChainTest : public BehaviorFixture {
 protected:
  // A chain of the named behaviours and a pass counter, used by two sliders.
  BehaviorChainManager::ChainPtr chainOf(const QStringList& names) {
    auto chain = chains().createNewChain();
    for (const QString& name : names) chain->loadEffectNamed(name);
    counter_ = FXObject::make<PassCounter>(QStringLiteral("Counter"));
    chain->addEffectObject(counter_);
    for (int i = 0; i < 2; ++i) {
      QKSliderCell::Ptr slider = cell();
      slider->setValue(0.5f, false);
      slider->useThisBehavior(chain);
      slider->setBehaviorFlag(true);
      sliders_.push_back(slider);
    }
    return chain;
  }
  // A slider set to `value` through its chain of Fall alone.
  QKSliderCell::Ptr sliderFallingFrom(float value) {
    fallChain_ = chains().createNewChain();
    fallChain_->loadEffectNamed(QStringLiteral("Fall"));
    QKSliderCell::Ptr slider = cell();
    slider->useThisBehavior(fallChain_);
    slider->setBehaviorFlag(true);
    slider->setValue(value);
    return slider;
  }
  int passesOnTick() {
    const int before = counter_->passes.load();
    sliderManager_->evaluateContinuousBehaviors();
    return counter_->passes.load() - before;
  }

  std::shared_ptr<PassCounter> counter_;
  std::vector<QKSliderCell::Ptr> sliders_;
  BehaviorChainManager::ChainPtr fallChain_;
};

TEST_F(BehaviorChainTest, AChainWithFallRunsEveryTickUntilFallGoes) {
  auto chain = chainOf({QStringLiteral("Fall")});
  EXPECT_TRUE(chain->evaluateConsistently());
  EXPECT_EQ(passesOnTick(), 2);
  EXPECT_EQ(passesOnTick(), 2);

  chain->deleteEffectNamed(QStringLiteral("Fall"));
  EXPECT_FALSE(chain->evaluateConsistently());
  EXPECT_EQ(passesOnTick(), 0);
}

TEST_F(BehaviorChainTest, ASliderWithFallKeepsFallingOnTicksWhileItsInputStands) {
  QKSliderCell::Ptr slider = sliderFallingFrom(0.5f);
  EXPECT_EQ(slider->value(), 0.5f);
  for (float expected : {0.25f, 0.125f, 0.0625f}) {
    sliderManager_->evaluateContinuousBehaviors();
    EXPECT_FLOAT_EQ(slider->value(), expected);
  }
}

// The tick walks the registry as it stands: a slider made after a tick is
// passed from the next one on, and a deleted one is passed no more and let
// go at once when no tick is under way.
TEST_F(BehaviorChainTest, TheTickWalksTheRegistryAsItStands) {
  QKSliderCell::Ptr first = sliderFallingFrom(0.5f);
  sliderManager_->evaluateContinuousBehaviors();
  EXPECT_FLOAT_EQ(first->value(), 0.25f);

  QKSliderCell::Ptr second = sliderFallingFrom(0.5f);
  sliderManager_->evaluateContinuousBehaviors();
  EXPECT_FLOAT_EQ(first->value(), 0.125f);
  EXPECT_FLOAT_EQ(second->value(), 0.25f);

  const std::weak_ptr<QKSliderCell> gone = second;
  second->prepareToBeDeleted();
  std::erase(cells_, second);
  second.reset();
  EXPECT_TRUE(gone.expired());
  sliderManager_->evaluateContinuousBehaviors();
  EXPECT_FLOAT_EQ(first->value(), 0.0625f);
}

// The tick walks sliders of different chains in turn: each passes through
// its own chain, also right after another slider changed chain.
TEST_F(BehaviorChainTest, ATickPassesEachSliderThroughItsOwnChain) {
  std::vector<BehaviorChainManager::ChainPtr> chainPair;
  std::vector<std::shared_ptr<PassCounter>> counters;
  for (int c = 0; c < 2; ++c) {
    chainPair.push_back(chains().createNewChain());
    chainPair.back()->loadEffectNamed(QStringLiteral("Fall"));
    counters.push_back(FXObject::make<PassCounter>(QStringLiteral("Counter")));
    chainPair.back()->addEffectObject(counters.back());
  }
  std::vector<QKSliderCell::Ptr> sliders;
  for (int i = 0; i < 4; ++i) {
    sliders.push_back(cell());
    sliders.back()->useThisBehavior(chainPair[i % 2]);
    sliders.back()->setBehaviorFlag(true);
  }
  const auto tick = [&] {
    const int before[2] = {counters[0]->passes.load(), counters[1]->passes.load()};
    sliderManager_->evaluateContinuousBehaviors();
    return std::pair(counters[0]->passes.load() - before[0],
                     counters[1]->passes.load() - before[1]);
  };
  EXPECT_EQ(tick(), std::pair(2, 2));
  sliders[2]->useThisBehavior(chainPair[1]);
  EXPECT_EQ(tick(), std::pair(1, 3));
  sliders[1]->setBehaviorFlag(false);
  EXPECT_EQ(tick(), std::pair(1, 2));
}

// A chain that has gone is not run, even by a slider that was not told
// and still names it, while the tick holds another chain.
TEST_F(BehaviorChainTest, ASliderOfAChainThatHasGoneIsNotPassed) {
  QKSliderCell::Ptr user = cell();
  QKSliderCell::Ptr orphan = cell();
  {
    auto gone = std::make_shared<BehaviorFXChain>(&chains());
    gone->loadEffectNamed(QStringLiteral("Fall"));
    orphan->useThisBehavior(gone);
    orphan->setBehaviorFlag(true);
  }
  auto other = std::make_shared<BehaviorFXChain>(&chains());
  other->loadEffectNamed(QStringLiteral("Fall"));
  auto counter = FXObject::make<PassCounter>(QStringLiteral("Counter"));
  other->addEffectObject(counter);
  user->useThisBehavior(other);
  user->setBehaviorFlag(true);
  sliderManager_->evaluateContinuousBehaviors();
  EXPECT_EQ(counter->passes.load(), 1);
}

// A slider's state dropped while the slider lives (its deletion announced)
// starts again: the next pass is a first pass, which leaves the value.
TEST_F(BehaviorChainTest, ASliderWhoseStateWasDroppedStartsAgain) {
  QKSliderCell::Ptr slider = sliderFallingFrom(0.5f);
  sliderManager_->evaluateContinuousBehaviors();
  ASSERT_FLOAT_EQ(slider->value(), 0.25f);

  NotificationCenter::defaultCenter().post(
      QString::fromLatin1(SliderManagerInterface::kDeleteSliderNotification), slider.get());
  slider->setValue(0.5f);
  EXPECT_FLOAT_EQ(slider->value(), 0.5f);
  sliderManager_->evaluateContinuousBehaviors();
  EXPECT_FLOAT_EQ(slider->value(), 0.25f);
}

TEST_F(BehaviorChainTest, TimeBasedBehavioursMakeTheChainRunEveryTick) {
  for (const char* name : {"Smooth", "SmoothWrap", "Fall", "Delay"}) {
    auto chain = chains().createNewChain();
    chain->loadEffectNamed(QString::fromLatin1(name));
    EXPECT_TRUE(chain->evaluateConsistently()) << name;
  }
  auto chain = chains().createNewChain();
  chain->loadEffectNamed(QStringLiteral("Invert"));
  EXPECT_FALSE(chain->evaluateConsistently());
}

TEST_F(BehaviorChainTest, AStatelessChainRunsOnAValueOrOnceAfterAParameterChange) {
  auto chain = chainOf({QStringLiteral("Threshold")});
  EXPECT_EQ(passesOnTick(), 0);

  sliders_[0]->setValue(0.7f, false);
  EXPECT_EQ(counter_->passes.load(), 1);
  EXPECT_EQ(sliders_[0]->value(), 1.0f);

  auto threshold = std::dynamic_pointer_cast<Threshold>(chain->findEffectNamed("Threshold"));
  threshold->setThreshold(0.8f);
  EXPECT_TRUE(chain->needsEvaluation());
  EXPECT_EQ(passesOnTick(), 2);
  EXPECT_EQ(sliders_[0]->value(), 0.0f) << "re-run on the last input with the new threshold";
  EXPECT_FALSE(chain->needsEvaluation());
  EXPECT_EQ(passesOnTick(), 0);
}

TEST_F(BehaviorChainTest, AParameterSliderMarksItsChain) {
  auto chain = chainOf({QStringLiteral("Fall")});
  auto fall = std::dynamic_pointer_cast<Fall>(chain->findEffectNamed("Fall"));
  auto* slider = fall->myPanel()->findChild<QKSliderControl*>(QStringLiteral("smoothAmtSlider"));
  ASSERT_NE(slider, nullptr);
  slider->setValue(0.25f);
  EXPECT_FLOAT_EQ(fall->smoothingFactor(), 0.25f);
  EXPECT_TRUE(chain->needsEvaluation());
}

TEST_F(BehaviorChainTest, ABehaviourWithoutItsPanelLogsAndStaysBypassed) {
  LayoutRegistry empty;
  LayoutRegistry::setShared(&empty);
  LogCapture log;
  for (const auto& [name, line] :
       {std::pair{"Threshold", "\t\terror while loading the .nib"},
        std::pair{"Offset", "\t\terror while loading the QKOffsetBehavior.nib"},
        std::pair{"MinMax", "\t\terror while loading the QKMinMaxBehavior.nib"},
        std::pair{"Delay", "\t\terror while loading the NumberDelayBehavior.nib"}}) {
    log.clear();
    auto made = behavior(QString::fromLatin1(name));
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->bypass()) << name;
    EXPECT_EQ(made->myPanel(), nullptr);
    EXPECT_TRUE(log.lines().contains(QString::fromLatin1(line))) << name;
    QKSliderCell::Ptr slider = cell();
    EXPECT_EQ(pass(*made, *slider, 0.3f), 0.3f);
  }
  LayoutRegistry::setShared(&registry_);
}

TEST_F(BehaviorChainTest, TheManagerMakesTheNineteenBehavioursAndNothingElse) {
  EXPECT_EQ(chains().behaviorDict().size(), 19);
  for (const QString& name : chains().behaviorDict().keys()) {
    auto made = chains().returnNewEffectNamed(name);
    ASSERT_NE(made, nullptr) << name.toStdString();
    EXPECT_EQ(made->myName(), name);
    EXPECT_EQ(made->className(), chains().behaviorDict().value(name));
    EXPECT_FALSE(made->bypass()) << name.toStdString();
  }
  EXPECT_EQ(chains().returnNewEffectNamed(QStringLiteral("Blur")), nullptr);
}

// --- Passes of plain chains ----------------------------------------------------

class PlainChainTest : public BehaviorFixture {
 protected:
  // A chain of the named behaviours with settings that move every value.
  BehaviorChainManager::ChainPtr chainOf(const QStringList& names) {
    auto chain = chains().createNewChain();
    for (const QString& name : names) chain->loadEffectNamed(name);
    for (const auto& element : chain->fxArray()) configure(*element);
    return chain;
  }
  static void configure(FXObject& element) {
    if (auto* multiply = dynamic_cast<Multiply*>(&element)) multiply->setMultiplyFactor(1.5f);
    if (auto* offset = dynamic_cast<QKOffsetBehavior*>(&element)) offset->sliderUsed(0.3f);
    if (auto* smooth = dynamic_cast<Smooth*>(&element)) smooth->smoothingSliderUsed(0.25f);
    if (auto* minMax = dynamic_cast<QKMinMaxBehavior*>(&element)) {
      minMax->setMinValue(0.2f);
      minMax->setMaxValue(0.7f);
    }
  }
  static void setBypassed(FXObject& element) {
    element.bypassButton()->setIntValue(0, false);
    element.bypassToggleUsed();
  }
  // What the chain's elements give one after another, each passing `probe`
  // on its own (the envelope clamp after them).
  static float elementByElement(const BehaviorFXChain& chain, QKSliderCell& probe, float input) {
    float v = input;
    for (const auto& element : chain.fxArray()) {
      probe.justSetValue(v);
      element->processPassedPtr(&probe);
      v = probe.value();
    }
    return std::clamp(v, 0.0f, 1.0f);
  }
};

// A tick runs a chain of the plain behaviours in one go; each tick and each
// set value gives what the behaviours give one after another, including
// Smooth's state, a bypassed element, and chains holding behaviours the
// tick does not run in one go (SmoothWrap eases round the seam, Invert).
TEST_F(PlainChainTest, AChainGivesWhatItsBehavioursGiveOneAfterAnother) {
  struct Case {
    QStringList names;
    int bypassed;  // index of a bypassed element, or -1
  };
  const Case cases[] = {
      {{"Smooth", "Multiply", "OffsetWrap", "MinMax"}, -1},
      {{"Offset", "Smooth", "Multiply"}, -1},
      {{"Smooth", "Multiply", "OffsetWrap", "MinMax"}, 1},
      {{"Smooth", "Multiply", "SmoothWrap"}, -1},
      {{"Multiply", "Invert", "Offset"}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names.join(QStringLiteral(", ")).toStdString());
    auto chain = chainOf(c.names);
    if (c.bypassed >= 0) setBypassed(*chain->fxArray()[c.bypassed]);
    QKSliderCell::Ptr slider = cell(0.9f);
    QKSliderCell::Ptr probe = cell(0.9f);
    slider->useThisBehavior(chain);
    slider->setBehaviorFlag(true);
    for (const float input : {0.9f, 0.1f, 0.95f}) {
      slider->setValue(input, false);
      EXPECT_FLOAT_EQ(slider->value(), elementByElement(*chain, *probe, input));
      for (int tick = 0; tick < 3; ++tick) {
        sliderManager_->evaluateContinuousBehaviors();
        EXPECT_FLOAT_EQ(slider->value(), elementByElement(*chain, *probe, input)) << tick;
      }
    }
  }
}

// The tick passes the sliders of one chain together, a few at a time: over
// runs of sliders crossing those blocks, with chains changing from slider
// to slider (one of them not plain) and a slider switched off, each slider
// still gets what its own chain gives it alone, Smooth's state included.
TEST_F(PlainChainTest, ATickOverManySlidersGivesEachWhatItsChainGivesItAlone) {
  const BehaviorChainManager::ChainPtr chainList[] = {
      chainOf({QStringLiteral("Smooth"), QStringLiteral("Multiply"), QStringLiteral("OffsetWrap"),
               QStringLiteral("MinMax")}),
      chainOf({QStringLiteral("Offset"), QStringLiteral("Smooth")}),
      chainOf({QStringLiteral("Smooth"), QStringLiteral("Invert")}),
  };
  struct Pair {
    QKSliderCell::Ptr slider, probe;
    BehaviorFXChain* chain;
  };
  std::vector<Pair> pairs;
  for (int i = 0; i < 45; ++i) {
    const auto& chain = chainList[(i / 7 + i / 20) % 3];
    const float input = static_cast<float>(i) / 45.0f;
    Pair pair{cell(input), cell(input), chain.get()};
    pair.slider->useThisBehavior(chain);
    pair.slider->setBehaviorFlag(i != 30);
    pair.slider->setValue(input, false);
    elementByElement(*pair.chain, *pair.probe, input);
    pairs.push_back(pair);
  }
  for (int tick = 0; tick < 4; ++tick) {
    const bool moved = tick == 2;  // the inputs move once: the smoothing shows
    for (std::size_t i = 0; moved && i < pairs.size(); ++i)
      pairs[i].slider->setValue(1.0f - static_cast<float>(i) / 45.0f, false);
    sliderManager_->evaluateContinuousBehaviors();
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "tick " << tick << ", slider " << i);
      const float input = pairs[i].slider->lastInputValue();
      if (i == 30) {
        EXPECT_FLOAT_EQ(pairs[i].slider->value(), input);
        continue;
      }
      // A set value passes the chain once, then the tick once more.
      if (moved) elementByElement(*pairs[i].chain, *pairs[i].probe, input);
      EXPECT_FLOAT_EQ(pairs[i].slider->value(),
                      elementByElement(*pairs[i].chain, *pairs[i].probe, input));
    }
  }
}

// Every edit of the chain shows in the very next pass.
TEST_F(PlainChainTest, APassFollowsEachEditOfTheChain) {
  auto chain = chainOf({QStringLiteral("Offset")});
  QKSliderCell::Ptr slider = cell();
  slider->useThisBehavior(chain);
  slider->setBehaviorFlag(true);
  const auto valueOf = [&slider](float input) {
    slider->setValue(input, false);
    return slider->value();
  };
  EXPECT_FLOAT_EQ(valueOf(0.2f), 0.5f);

  auto multiply = behavior<Multiply>(QStringLiteral("Multiply"));
  configure(*multiply);
  chain->insertEffectObject(multiply, 0);
  EXPECT_FLOAT_EQ(valueOf(0.2f), 0.2f * 1.5f + 0.3f);
  chain->moveEffect(multiply.get(), 1);
  EXPECT_FLOAT_EQ(valueOf(0.2f), (0.2f + 0.3f) * 1.5f);
  chain->deleteEffectNamed(QStringLiteral("Offset"));
  EXPECT_FLOAT_EQ(valueOf(0.2f), 0.2f * 1.5f);
  auto taken = chain->removeEffectFromChain(multiply.get());
  EXPECT_FLOAT_EQ(valueOf(0.2f), 0.2f);
  chain->loadSnapshot(QVariantList{QVariantMap{{FXChain::kNameKey, QStringLiteral("Invert")}}});
  EXPECT_FLOAT_EQ(valueOf(0.2f), 0.8f);
  chain->deleteAllEffects();
  EXPECT_FLOAT_EQ(valueOf(0.2f), 0.2f);
}

// Run under ThreadSanitizer: the tick passes sliders through a plain chain
// while the main thread edits it, so the published steps are swapped and
// freed under running passes.
TEST_F(PlainChainTest, EditsWhileTheTickPassesFreeNothingInUse) {
  auto chain = chainOf({QStringLiteral("Smooth"), QStringLiteral("Multiply")});
  for (int i = 0; i < 50; ++i) {
    QKSliderCell::Ptr slider = cell(static_cast<float>(i) / 50.0f);
    slider->useThisBehavior(chain);
    slider->setBehaviorFlag(true);
  }
  TickThread tick(*sliderManager_);
  for (int step = 0; step < 200 || tick.ticks() < 20; ++step) {
    auto offset = behavior<QKOffsetBehavior>(QStringLiteral("OffsetWrap"));
    chain->insertEffectObject(offset, static_cast<unsigned>(step % 3));
    chain->moveEffect(offset.get(), 0);
    chain->deleteThisEffect(offset.get());
  }
  tick.stop();
  EXPECT_EQ(chain->count(), 2);
  for (const auto& slider : cells_) EXPECT_TRUE(std::isfinite(slider->value()));
}

// Run under ThreadSanitizer too: the tick passes the slider without its state
// lock while this thread sets it. Once a set returns, the slider shows the
// value set (the chain passes its input unchanged), never a tick's result
// worked out from the input before. The slider sits amid others of its
// chain, so the tick holds it while it passes a block of them.
TEST_F(PlainChainTest, AValueSetDuringATickIsNotOverwrittenByThatTick) {
  auto chain = chainOf({QStringLiteral("Smooth"), QStringLiteral("Multiply")});
  std::dynamic_pointer_cast<Smooth>(chain->fxArray()[0])->smoothingSliderUsed(0.0f);
  std::dynamic_pointer_cast<Multiply>(chain->fxArray()[1])->setMultiplyFactor(1.0f);
  QKSliderCell::Ptr slider;
  for (int i = 0; i < 41; ++i) {
    QKSliderCell::Ptr made = cell();
    made->useThisBehavior(chain);
    made->setBehaviorFlag(true);
    if (i == 20) slider = made;
  }
  TickThread tick(*sliderManager_);
  int overwritten = 0;
  for (int i = 0; i < 20000 || tick.ticks() < 1000; ++i) {
    const float input = static_cast<float>(i % 100) / 100.0f;
    slider->setValue(input, false);
    if (slider->value() != input) ++overwritten;
  }
  tick.stop();
  EXPECT_EQ(overwritten, 0);
}

// A behaviour removed while a pass may still see it (a reader inside, as the
// tick is during its walk) is freed on the main thread once the reader has
// left, not by the reader on its way out.
TEST_F(PlainChainTest, ARemovedBehaviourIsFreedOnTheMainThread) {
  auto chain = chainOf({QStringLiteral("Multiply")});
  std::atomic<bool> freed{false};
  std::thread::id freedOn;
  chain->addEffectObject(FXObject::make<FreeingWitness>(QStringLiteral("Witness"), freed, freedOn));
  std::atomic<int> phase{0};
  std::thread reader([&phase] {
    const ReadGate::Section inside;
    phase = 1;
    while (phase.load() != 2) std::this_thread::yield();
  });
  while (phase.load() != 1) std::this_thread::yield();
  chain->deleteEffectNamed(QStringLiteral("Witness"));
  EXPECT_FALSE(freed.load());
  phase = 2;
  reader.join();
  EXPECT_TRUE(MainThread::processUntil([&freed] { return freed.load(); }, 5.0));
  EXPECT_EQ(freedOn, std::this_thread::get_id());
}

// --- Manager -----------------------------------------------------------------

using BehaviorChainManagerTest = BehaviorFixture;

TEST_F(BehaviorChainManagerTest, NewChainsTakeTheFirstFreeUntitledNumber) {
  auto first = chains().createNewChain();
  auto second = chains().createNewChain();
  EXPECT_EQ(first->chainName(), "untitled 1");
  EXPECT_EQ(second->chainName(), "untitled 2");
  chains().deleteChain(first);
  EXPECT_EQ(chains().createNewChain()->chainName(), "untitled 1");
  EXPECT_EQ(chains().chainNames(), QStringList({"untitled 2", "untitled 1"}));
}

TEST_F(BehaviorChainManagerTest, RenamingToANameInUseIsRefused) {
  auto a = chains().createNewChain();
  auto b = chains().createNewChain();
  NotificationCounter renamed(QString::fromLatin1(ControlsNotifications::SMBehaviorNameChange));
  EXPECT_FALSE(chains().renameChain(b, a->chainName()));
  EXPECT_FALSE(chains().renameChain(b, QString()));
  EXPECT_EQ(b->chainName(), "untitled 2");
  EXPECT_EQ(renamed.count(), 0);

  QKSliderCell::Ptr slider = cell();
  slider->useThisBehavior(b);
  EXPECT_TRUE(chains().renameChain(b, QStringLiteral("Wobble")));
  EXPECT_EQ(renamed.count(), 1);
  EXPECT_EQ(chains().findBehaviorChainNamed(QStringLiteral("Wobble")), b);
  EXPECT_EQ(slider->behaviorName(), "Wobble");
}

TEST_F(BehaviorChainManagerTest, ADeletedChainIsTakenFromItsSlidersFirst) {
  auto chain = chains().createNewChain();
  QKSliderCell::Ptr slider = cell();
  slider->useThisBehavior(chain);
  slider->setBehaviorFlag(true);
  bool listedWhenPosted = false;
  NotificationObservers watcher;
  watcher.observe(QString::fromLatin1(ControlsNotifications::SMBehaviorChainDeleted), nullptr,
                  [&](const Notification&) {
                    listedWhenPosted =
                        chains().findBehaviorChainNamed(chain->chainName()) != nullptr;
                  });
  chains().deleteChain(chain);
  EXPECT_TRUE(listedWhenPosted);
  EXPECT_EQ(slider->behaviorChain(), nullptr);
  EXPECT_FALSE(slider->behaviorFlag());
  EXPECT_TRUE(chains().chainNames().isEmpty());
}

TEST_F(BehaviorChainManagerTest, TheProjectSnapshotRoundTripsIntoChainsOfTheSameName) {
  auto a = chains().createNewChain();
  chains().renameChain(a, QStringLiteral("A"));
  a->loadEffectNamed(QStringLiteral("Smooth"));
  a->loadEffectNamed(QStringLiteral("Threshold"));
  std::dynamic_pointer_cast<Threshold>(a->findEffectNamed("Threshold"))
      ->myPanel()
      ->findChild<QKSliderControl*>(QStringLiteral("threshSlider"))
      ->setValue(0.7f);
  auto b = chains().createNewChain();
  chains().renameChain(b, QStringLiteral("B"));
  b->loadEffectNamed(QStringLiteral("Invert"));
  const QVariantList saved = chains().createSnapshot();
  ASSERT_EQ(saved.size(), 2);

  // Opened where the chain files of this run are not.
  Paths::setUserDataDirOverride(TestEnvironment::makeTempDir(QStringLiteral("elsewhere")));
  BehaviorChainManager restored;
  auto existing = std::make_shared<BehaviorFXChain>(&restored);
  existing->setChainName(QStringLiteral("A"));
  existing->loadEffectNamed(QStringLiteral("Smooth"));
  const auto keptSmooth = existing->findEffectNamed(QStringLiteral("Smooth"));
  restored.addChainToList(existing);

  restored.loadSnapshot(saved);
  EXPECT_EQ(restored.chainNames(), QStringList({"A", "B"}));
  EXPECT_EQ(restored.findBehaviorChainNamed("A"), existing);
  EXPECT_EQ(existing->findEffectNamed(QStringLiteral("Smooth")), keptSmooth)
      << "a behaviour that stays keeps its object and state";
  auto threshold = std::dynamic_pointer_cast<Threshold>(existing->findEffectNamed("Threshold"));
  ASSERT_NE(threshold, nullptr);
  EXPECT_FLOAT_EQ(threshold->threshold(), 0.7f);
  EXPECT_EQ(restored.createSnapshot(), saved);
}

TEST_F(BehaviorChainManagerTest, MalformedProjectEntriesAreSkipped) {
  LogCapture log;
  chains().loadSnapshot(QVariantList{
      QVariantMap{{"QKPMNameKey", 3}, {"snapshot", QVariantList{}}},
      QVariantMap{{"QKPMNameKey", "NoSnapshot"}}, QStringLiteral("not a dictionary"),
      QVariantMap{{"QKPMNameKey", "Good"},
                  {"snapshot", QVariantList{QVariantMap{{"fxNameString", "Invert"}},
                                            QVariantMap{{"fxNameString", "Nonsense"}}}}}});
  EXPECT_EQ(chains().chainNames(), QStringList({"Good"}));
  EXPECT_EQ(chains().findBehaviorChainNamed("Good")->count(), 1);
  EXPECT_GE(log.lines().size(), 3);
}

}  // namespace
