/*
 * Pins down how a slider cell turns an input into its value and its output. An input is kept raw
 * as the last input, goes through the behaviour chain if one is attached and switched on, is
 * clamped to the envelope, then stored and sent to the action. Later envelope changes and ticks
 * start again from the last input and not from the stored value. Other tests cover ranges, marks,
 * redraws, retirement and use from several threads. A cell made with create() has to be retired
 * with prepareToBeDeleted() before its last pointer goes; otherwise it logs an error.
 */
#include "framework/controls/QKSliderCell.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "tests/framework/controls/SliderFakes.h"
#include "framework/controls/ControlsNotifications.h"

#include <QDialog>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

}  // namespace

TEST(SliderValueModel, NewCellStartsWithItsDefaultsAndRegisters) {
  QKSliderCell* announced = nullptr;
  // Never read or written: its address alone identifies the observer when it is added and removed.
  int marker;
  NotificationCenter::defaultCenter().addObserver(
      &marker, QString::fromLatin1(ControlsNotifications::SMNewSlider), nullptr,
      [&](const Notification& n) { announced = static_cast<QKSliderCell*>(n.object); });
  auto cell = QKSliderCell::create();
  // Removed at once, because the callback refers to a local variable and would otherwise run for
  // cells made by later tests.
  NotificationCenter::defaultCenter().removeObserver(&marker);

  EXPECT_EQ(announced, cell.get());
  EXPECT_EQ(cell->value(), 0.5f);
  EXPECT_EQ(cell->lastInputValue(), 0.5f);
  EXPECT_EQ(cell->lastReceivedDSValue(), -1.0f);
  EXPECT_EQ(cell->minEnv(), 0.0f);
  EXPECT_EQ(cell->maxEnv(), 1.0f);
  EXPECT_EQ(cell->syncArray(), (KeyPath{"Mouse", "X"}));
  EXPECT_EQ(cell->softTakeoverMode(), 3);
  EXPECT_FLOAT_EQ(cell->softTakeoverTolerance(), 0.05f);
  EXPECT_FLOAT_EQ(cell->softTakeoverSpeed(), 0.03f);
  EXPECT_FALSE(cell->selected());
  EXPECT_EQ(cell->envText().string(), "0.00 / 1.00");
  EXPECT_EQ(cell->syncText().string(), "Mouse/X");
  EXPECT_EQ(cell->description(), "<Slider Cell defaultName>");
  cell->prepareToBeDeleted();
}

// Input, envelope and behaviour chain on the way to the output.
TEST(SliderValueModel, ValuePipeline) {
  // expectLastInput is the input as the cell remembers it, before chain and envelope; expectValue
  // is what comes out after both.
  struct Case {
    const char* name;
    float minEnv, maxEnv;
    std::function<float(float)> chain;  // empty: no chain
    float input;
    float expectLastInput, expectValue;
    bool expectOutput;
  };
  const auto invert = [](float v) { return 1.0f - v; };
  // For an input of 0.5 this is infinity minus infinity, which is NaN. A plain division by zero
  // would give infinity, and that the envelope could still clamp.
  const auto divideByZero = [](float v) { return v / 0.0f - v / 0.0f; };  // NaN
  // In "chain result clamped" 0.1 is inverted to 0.9 and then limited to 0.6, so the envelope
  // comes after the chain. An infinite input is accepted and clamped, but a NaN input is refused
  // whole: the last input stays at the initial 0.5 and nothing is output. A NaN from the chain is
  // different, for then the input itself is used and still output.
  const Case cases[] = {
      {"plain", 0, 1, {}, 0.3f, 0.3f, 0.3f, true},
      {"above the envelope", 0.2f, 0.8f, {}, 1.5f, 1.5f, 0.8f, true},
      {"below the envelope", 0.2f, 0.8f, {}, -3.0f, -3.0f, 0.2f, true},
      {"infinite input", 0.2f, 0.8f, {}, kInf, kInf, 0.8f, true},
      {"chain result clamped", 0.0f, 0.6f, invert, 0.1f, 0.1f, 0.6f, true},
      {"chain result kept", 0, 1, invert, 0.25f, 0.25f, 0.75f, true},
      {"chain that gives no number", 0.1f, 0.9f, divideByZero, 0.5f, 0.5f, 0.5f, true},
      {"input that is not a number", 0, 1, {}, kNaN, 0.5f, 0.5f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ViewedSlider slider;
    slider.cell->setMinEnv(c.minEnv, false);
    slider.cell->setMaxEnv(c.maxEnv, false);
    std::shared_ptr<FakeChain> chain;
    if (c.chain) {
      chain = std::make_shared<FakeChain>(c.chain);
      slider.cell->useThisBehavior(chain);
      // Attaching a chain does not switch it on; without the flag the value would bypass it.
      slider.cell->setBehaviorFlag(true);
    }
    // Setting up may have output something, and just the output of the next call is to be counted.
    slider.outputs.clear();
    slider.cell->setValue(c.input);
    EXPECT_EQ(slider.cell->lastInputValue(), c.expectLastInput);
    EXPECT_FLOAT_EQ(slider.cell->value(), c.expectValue);
    EXPECT_EQ(slider.outputs.size(), c.expectOutput ? 1u : 0u);
    if (c.expectOutput) {
      EXPECT_FLOAT_EQ(slider.outputs.front(), c.expectValue);
    }
    if (chain) {
      // The count runs from the chain's creation, so a total of one also shows that attaching it
      // and setting the flag caused no pass.
      EXPECT_EQ(chain->passes, c.expectOutput ? 1 : 0);
    }
  }
}

TEST(SliderValueModel, RaisingTheUpperEnvelopeReevaluatesFromTheLastInput) {
  ViewedSlider slider;
  slider.cell->setMinEnv(0.2f);
  slider.cell->setMaxEnv(0.8f);
  // The value stops at 0.8, but 1.5 is kept as the last input. That is why raising the upper
  // envelope lifts the value to 0.9 and then to 1.0; starting from the stored 0.8 it would not
  // move.
  slider.cell->setValue(1.5f);
  EXPECT_FLOAT_EQ(slider.cell->value(), 0.8f);
  slider.cell->setMaxEnv(0.9f);
  EXPECT_FLOAT_EQ(slider.cell->value(), 0.9f);
  slider.cell->setMaxEnv(1.0f);
  EXPECT_FLOAT_EQ(slider.cell->value(), 1.0f);
  EXPECT_EQ(slider.cell->lastInputValue(), 1.5f);
  EXPECT_EQ(slider.cell->envText().string(), "0.20 / 1.00");

  slider.cell->setValue(0.5f);
  slider.outputs.clear();
  slider.cell->setMaxEnv(0.7f);  // the value lies inside: no re-evaluation, no output
  EXPECT_TRUE(slider.outputs.empty());
  // Raising the lower envelope above the value pushes it from 0.5 to 0.6. The false argument
  // suppresses the output, not the re-evaluation.
  slider.cell->setMinEnv(0.6f, false);  // re-evaluated silently
  EXPECT_FLOAT_EQ(slider.cell->value(), 0.6f);
  EXPECT_TRUE(slider.outputs.empty());
}

TEST(SliderValueModel, EnvelopeSettersKeepTheBoundsApart) {
  struct Case {
    const char* name;
    float minEnv, maxEnv;  // before
    bool setUpper;
    float argument;
    float expectMin, expectMax;
  };
  // A bound that would reach or cross the other stops 0.01 short of it: an upper of 0.1 against a
  // lower of 0.4 becomes 0.41, a lower of 0.9 against an upper of 0.6 becomes 0.59. Two cases
  // differ. A lower exactly equal to the upper is kept, and with the lower at 1 there is no room
  // above, so the upper stays at 1. The bound that is not being set never moves.
  const Case cases[] = {
      {"upper at the lower", 0.4f, 1.0f, true, 0.4f, 0.4f, 0.41f},
      {"upper below the lower", 0.4f, 1.0f, true, 0.1f, 0.4f, 0.41f},
      {"upper with the lower at 1", 1.0f, 1.0f, true, 0.5f, 1.0f, 1.0f},
      {"upper above 1", 0.0f, 0.5f, true, 3.0f, 0.0f, 1.0f},
      {"upper infinite", 0.0f, 0.5f, true, kInf, 0.0f, 1.0f},
      {"lower equal to the upper", 0.0f, 0.6f, false, 0.6f, 0.6f, 0.6f},
      {"lower above the upper", 0.0f, 0.6f, false, 0.9f, 0.59f, 0.6f},
      {"lower below 0", 0.3f, 0.6f, false, -1.0f, 0.0f, 0.6f},
      {"lower not a number", 0.3f, 0.6f, false, kNaN, 0.3f, 0.6f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto cell = QKSliderCell::create();
    // The starting bounds go in through the justSet pair, so the setters under test run just once,
    // with the case's argument.
    cell->justSetMaxenv(c.maxEnv);
    cell->justSetMinenv(c.minEnv);
    if (c.setUpper)
      cell->setMaxEnv(c.argument);
    else
      cell->setMinEnv(c.argument);
    EXPECT_FLOAT_EQ(cell->minEnv(), c.expectMin);
    EXPECT_FLOAT_EQ(cell->maxEnv(), c.expectMax);
    cell->prepareToBeDeleted();
  }
}

// The chain runs once; its result is stored and output, the input stays the
// last input.
TEST(SliderValueModel, SetValueAndOutputIfDifferentEvaluatesOnce) {
  ViewedSlider slider;
  auto doubling = std::make_shared<FakeChain>([](float v) { return v * 2.0f; });
  slider.cell->useThisBehavior(doubling);
  slider.cell->setBehaviorFlag(true);
  slider.cell->setValue(0.2f);
  ASSERT_FLOAT_EQ(slider.cell->value(), 0.4f);
  slider.outputs.clear();
  // Setting 0.2 above has already used a pass; from here the counts belong to the calls under
  // test.
  doubling->passes = 0;
  // Works off the redraws still pending from the set-up, so that they are not taken for an effect
  // of the next call.
  const int redrawsBefore = slider.redrawsAfterEvents();

  // The comparison is between results: the chain gives 0.4 and 0.4 is stored. Comparing the input
  // 0.2 with the stored value would find a difference and output again.
  slider.cell->setValueAndOutputIfDifferent(0.2f);  // evaluates to 0.4 again
  EXPECT_TRUE(slider.outputs.empty());
  EXPECT_EQ(slider.redrawsAfterEvents(), redrawsBefore);
  EXPECT_EQ(doubling->passes, 1);

  slider.cell->setValueAndOutputIfDifferent(0.3f);
  // A running total: one pass for the call that changed nothing and one for this call.
  EXPECT_EQ(doubling->passes, 2);
  ASSERT_EQ(slider.outputs.size(), 1u);
  EXPECT_FLOAT_EQ(slider.outputs.front(), 0.6f);  // not 1.0 (0.3 doubled twice and clamped)
  EXPECT_FLOAT_EQ(slider.cell->value(), 0.6f);
  EXPECT_FLOAT_EQ(slider.cell->lastInputValue(), 0.3f);
  EXPECT_GT(slider.redrawsAfterEvents(), redrawsBefore);
}

TEST(SliderValueModel, OutputNeedsAViewALivingTargetAndNoModalWindow) {
  ViewedSlider slider;
  slider.cell->setValue(0.1f);
  EXPECT_EQ(slider.outputs.size(), 1u);

  {
    QDialog dialog;
    dialog.setModal(true);
    dialog.show();
    QCoreApplication::processEvents();
    const int redrawsBefore = slider.redrawsAfterEvents();
    slider.cell->setValue(0.2f);
    // Still the single output from before the dialog. The modal window holds back the output, but
    // not the new value or its redraw.
    EXPECT_EQ(slider.outputs.size(), 1u);
    EXPECT_GT(slider.redrawsAfterEvents(), redrawsBefore);
    dialog.hide();
    QCoreApplication::processEvents();
  }
  EXPECT_FLOAT_EQ(slider.cell->value(), 0.2f);  // still moves

  slider.cell->setControlView(nullptr);
  slider.cell->setValue(0.3f);
  EXPECT_EQ(slider.outputs.size(), 1u);
  // Put back so that the missing target is the one thing left to stop the next output.
  slider.cell->setControlView(&slider.view);

  // The test gives up its target and the cell reports null afterwards, so the cell does not keep
  // its target alive.
  slider.target.reset();
  slider.cell->setValue(0.4f);
  EXPECT_EQ(slider.outputs.size(), 1u);
  EXPECT_EQ(slider.cell->target(), nullptr);
}

TEST(SliderValueModel, RedrawRequestsFromOtherThreadsAreCoalescedOnTheMainThread) {
  ViewedSlider slider;
  // Clears redraws left over from construction, which would otherwise be counted with the
  // worker's.
  slider.redrawsAfterEvents();
  const int before = slider.view.redraws;
  std::thread([&] {
    for (int i = 0; i < 100; ++i) slider.cell->setValue(i / 100.0f);
  }).join();
  EXPECT_EQ(slider.view.redraws, before);  // nothing drawn off the main thread
  // All hundred sets finish before events are processed again, so they share one pending request
  // and add exactly one redraw.
  EXPECT_EQ(slider.redrawsAfterEvents(), before + 1);
}

TEST(SliderValueModel, RangedValuesAndTheFlatRange) {
  auto cell = QKSliderCell::create();
  cell->setMinRange(-10.0f);
  cell->setMaxRange(30.0f);
  // The range is 40 wide, so 10 becomes (10 + 10) / 40 = 0.5. The ranged jump of 4 adds 4 / 40 =
  // 0.1, while jumpSliderBy() takes the fraction directly: together they lead to 0.7, which is 18
  // in the range.
  cell->setValueWithRangedValue(10.0f);
  EXPECT_FLOAT_EQ(cell->value(), 0.5f);
  EXPECT_FLOAT_EQ(cell->rangedValue(), 10.0f);
  EXPECT_EQ(cell->valueText().string(), "10.00");
  cell->jumpSliderByRangedValue(4.0f);
  EXPECT_FLOAT_EQ(cell->value(), 0.6f);
  cell->jumpSliderBy(0.1f);
  EXPECT_FLOAT_EQ(cell->rangedValue(), 18.0f);

  // This would be a fill of 1.25. It is dropped and not clamped to 1, so the fill keeps its
  // initial 0.
  cell->setFillValueWithRangedValue(40.0f);  // outside the range: ignored
  EXPECT_EQ(cell->fillValue(), 0.0f);
  cell->setFillValueWithRangedValue(0.0f);
  EXPECT_FLOAT_EQ(cell->fillValue(), 0.25f);

  // A range with equal ends maps every ranged value to 0.
  cell->setMinRange(5.0f);
  cell->setMaxRange(5.0f);
  cell->setValueWithRangedValue(7.0f);
  EXPECT_EQ(cell->value(), 0.0f);
  cell->justSetValueWithRangedValue(5.0f);
  EXPECT_EQ(cell->value(), 0.0f);
  // With a value of 0 the lower end of the range comes back, whatever ranged value was asked for.
  EXPECT_FLOAT_EQ(cell->rangedValue(), 5.0f);
  cell->setMaxRange(kInf);  // ignored
  EXPECT_EQ(cell->maxRange(), 5.0f);
  cell->prepareToBeDeleted();
}

TEST(SliderValueModel, MarksStaySortedAndClamped) {
  ViewedSlider slider;
  auto delegate = std::make_shared<RecordingDelegate>();
  slider.cell->setDelegate(delegate);
  slider.cell->addInterestingPoint(0.75f);
  slider.cell->addInterestingPoint(1.5f);
  slider.cell->addInterestingPoint(0.25f);
  // Dropped without a notice to the delegate: four calls, three notices.
  slider.cell->addInterestingPoint(kNaN);
  EXPECT_EQ(slider.cell->interestingPoints(), (QList<float>{0.25f, 0.75f, 1.0f}));
  EXPECT_EQ(delegate->notices.size(), 3u);
  EXPECT_EQ(slider.cell->firstInterestingPointsValue(), 0.25f);
  EXPECT_EQ(slider.cell->lastInterestingPointsValue(), 1.0f);

  // The index has to keep meaning the same mark while it is dragged, so the list may be out of
  // order until sortInterestingPoints() is called.
  slider.cell->setValueForInterestingPointAtIndex(0.9f, 0);  // a drag: not sorted yet
  EXPECT_EQ(slider.cell->interestingPoints(), (QList<float>{0.9f, 0.75f, 1.0f}));
  // An empty value and an index past the end both leave the list as it is; neither removes nor
  // adds a mark.
  slider.cell->setValueForInterestingPointAtIndex(std::nullopt, 1);
  slider.cell->setValueForInterestingPointAtIndex(0.1f, 7);
  slider.cell->sortInterestingPoints();
  EXPECT_EQ(slider.cell->interestingPoints(), (QList<float>{0.75f, 0.9f, 1.0f}));

  slider.cell->removeInterestingPoint(0.9f);
  EXPECT_EQ(slider.cell->interestingPoints(), (QList<float>{0.75f, 1.0f}));
  slider.cell->removeAllInterestingPoints();
  EXPECT_TRUE(slider.cell->interestingPoints().isEmpty());
  // An empty list answers 0, the same as a mark at 0 would, so a caller who needs the difference
  // has to look at the list.
  EXPECT_EQ(slider.cell->firstInterestingPointsValue(), 0.0f);
  EXPECT_EQ(delegate->notices.back(), "marks");
}

TEST(SliderValueModel, FindingMarks) {
  ViewedSlider slider;  // 200 points wide: "near" is closer than 0.02
  // No marks means no result, which callers have to check before using it.
  EXPECT_FALSE(slider.cell->findInterestingPointClosestToValue(0.5f));
  slider.cell->addInterestingPoint(0.25f);
  EXPECT_EQ(slider.cell->findInterestingPointClosestToValue(0.9f), 0.25f);
  slider.cell->addInterestingPoint(0.75f);
  EXPECT_EQ(slider.cell->findInterestingPointClosestToValue(0.5f), 0.25f);  // a tie: the lower
  EXPECT_EQ(slider.cell->findInterestingPointClosestToValue(0.6f), 0.75f);
  slider.cell->addInterestingPoint(0.8f);
  EXPECT_EQ(slider.cell->findInterestingPointClosestToValue(0.79f), 0.8f);

  // 0.265 is 0.015 from the mark and within reach; 0.271 is 0.021 away and just outside.
  EXPECT_EQ(slider.cell->findRelevantInterestingPointForValue(0.265f), 0.25f);
  EXPECT_FALSE(slider.cell->findRelevantInterestingPointForValue(0.271f));
  slider.cell->setControlView(nullptr);
  // The reach is measured in points of the view's width. Without a view there is no width, and
  // even an exact hit finds nothing.
  EXPECT_FALSE(slider.cell->findRelevantInterestingPointForValue(0.25f));
  slider.cell->setControlView(&slider.view);
}

TEST(SliderValueModel, BehaviourChainSelection) {
  FakeSliderManager manager;
  auto chain = std::make_shared<FakeChain>([](float v) { return v; }, QStringLiteral("Smooth it"));
  manager.chains[QStringLiteral("Smooth it")] = chain;
  ViewedSlider slider;
  slider.cell->setSliderManager(&manager);

  // An unknown name is not an error: the slider simply goes without a chain.
  slider.cell->useBehaviorNamed(QStringLiteral("nothing by that name"));
  EXPECT_EQ(slider.cell->behaviorChain(), nullptr);
  slider.cell->useBehaviorNamed(QStringLiteral("Smooth it"));
  EXPECT_EQ(slider.cell->behaviorChain(), chain);
  EXPECT_EQ(slider.cell->behaviorName(), "Smooth it");
  slider.cell->setBehaviorFlag(true);

  slider.cell->useThisBehavior(nullptr);  // flag off, name kept
  EXPECT_FALSE(slider.cell->behaviorFlag());
  EXPECT_EQ(slider.cell->behaviorName(), "Smooth it");

  slider.cell->useThisBehavior(chain);
  slider.cell->setBehaviorFlag(true);
  const std::weak_ptr<FakeChain> weak = chain;
  // The manager's map and the local pointer are the owners in this test; both have to let go
  // before the weak pointer can expire.
  manager.chains.clear();
  chain.reset();  // the chain is deleted: the slider holds it weakly
  EXPECT_TRUE(weak.expired());
  // The flag is still on, but with the chain gone the input passes straight through.
  slider.cell->setValue(0.3f);
  EXPECT_FLOAT_EQ(slider.cell->value(), 0.3f);
}

// A consistently evaluated chain runs every tick on the raw input.
TEST(SliderValueModel, ContinuousChainRunsEveryTickOnTheRawInput) {
  ViewedSlider slider;
  auto addTenth = std::make_shared<FakeChain>([](float v) { return v + 0.1f; });
  slider.cell->useThisBehavior(addTenth);
  slider.cell->setBehaviorFlag(true);
  slider.cell->setValue(0.2f);
  slider.outputs.clear();

  // The chain is asked whether it wants to run; with both of its answers false a tick neither
  // evaluates nor outputs.
  slider.cell->evaluateBehaviors();  // neither time-based nor changed: nothing
  EXPECT_TRUE(slider.outputs.empty());

  addTenth->consistent = true;
  slider.cell->evaluateBehaviors();
  slider.cell->evaluateBehaviors();
  ASSERT_EQ(slider.outputs.size(), 2u);
  EXPECT_FLOAT_EQ(slider.outputs[0], 0.3f);
  EXPECT_FLOAT_EQ(slider.outputs[1], 0.3f);  // from the input again, not 0.4

  addTenth->consistent = false;
  // Even a chain that asks for evaluation is left alone while the slider's behaviour flag is off.
  addTenth->needsEval = true;
  slider.cell->setBehaviorFlag(false);
  slider.cell->evaluateBehaviors();
  EXPECT_EQ(slider.outputs.size(), 2u);
}

TEST(SliderValueModel, DeletedCellIgnoresItsSetters) {
  FakeSliderManager manager;
  auto cell = QKSliderCell::create();
  cell->setSliderManager(&manager);
  cell->setKey(QStringLiteral("speed"));
  cell->prepareToBeDeleted();
  // Retiring twice is allowed, and the manager hears of the deletion once.
  cell->prepareToBeDeleted();
  EXPECT_EQ(manager.deleted, (std::vector<QKSliderCell*>{cell.get()}));
  cell->setValue(0.9f);
  cell->setMaxEnv(0.3f);
  cell->addInterestingPoint(0.5f);
  // The cell can still be read after retirement. Value and envelope keep what they had, while the
  // key is cleared.
  EXPECT_EQ(cell->value(), 0.5f);
  EXPECT_EQ(cell->maxEnv(), 1.0f);
  EXPECT_TRUE(cell->interestingPoints().isEmpty());
  EXPECT_TRUE(cell->key().isNull());
  EXPECT_EQ(cell->description(), "<Slider Cell -deleted!->");
}

TEST(SliderValueModel, ReleasedWithoutRetirementLogsAndRetires) {
  QStringList lines;
  auto previous = Log::setSink([&](const QString& line) { lines << line; });
  // Declared outside the block so that it outlives the cell, which reports its deletion to the
  // manager while being destroyed.
  FakeSliderManager manager;
  {
    auto cell = QKSliderCell::create();
    cell->setSliderManager(&manager);
    cell->setSliderName(QStringLiteral("Opacity"));
  }
  // The sink writes to a local list, so the earlier one goes back before the test can end.
  Log::setSink(previous);
  EXPECT_TRUE(lines.contains("\t\tERROR: slider Opacity wasn't prepped for deletion!"));
  EXPECT_EQ(manager.deleted.size(), 1u);
}

TEST(SliderValueModel, CopyTakesNameKeyRangeFillAndValue) {
  // Keeps whatever is logged while copying out of the test output.
  auto previous = Log::setSink([](const QString&) {});
  auto cell = QKSliderCell::create();
  cell->setSliderName(QStringLiteral("Speed"));
  cell->setKey(QStringLiteral("speed"));
  cell->setMinRange(-2.0f);
  cell->setMaxRange(2.0f);
  cell->setFillValue(0.5f);
  cell->setMaxEnv(0.7f);
  // 0.6 lies inside the envelope, so the value is the same with the original's upper bound of 0.7
  // and with the copy's 1.0.
  cell->setValue(0.6f);
  // The copy is a cell in its own right and needs its own retirement at the end.
  auto copy = cell->copy();
  Log::setSink(previous);
  EXPECT_EQ(copy->sliderName(), "Speed");
  EXPECT_EQ(copy->key(), "speed");
  EXPECT_EQ(copy->minRange(), -2.0f);
  EXPECT_EQ(copy->maxRange(), 2.0f);
  EXPECT_EQ(copy->fillValue(), 0.5f);
  EXPECT_FLOAT_EQ(copy->value(), 0.6f);
  EXPECT_EQ(copy->maxEnv(), 1.0f);  // the envelope is not copied
  cell->prepareToBeDeleted();
  copy->prepareToBeDeleted();
}

// Values set from several threads at once: the cell stays consistent (and
// ThreadSanitizer sees no race).
TEST(SliderValueModel, SettersFromSeveralThreads) {
  ViewedSlider slider;
  // An action that does nothing, so the worker threads share no container of the test through it.
  slider.cell->setAction([](QKSliderCell&) {});
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        slider.cell->setValue(static_cast<float>((i + t) % 10) / 10.0f);
        // The threads set upper envelopes from 0.5 to 0.8 while inputs run up to 0.9, so clamping
        // and re-evaluation keep meeting values set by another thread.
        if (i % 50 == 0) slider.cell->setMaxEnv(0.5f + t / 10.0f, false);
        if (i % 70 == 0) slider.cell->addInterestingPoint(t / 4.0f);
        slider.cell->evaluateBehaviors();
      }
    });
  }
  for (int i = 0; i < 200; ++i) {
    // Compared with the fixed 1.0 and not with maxEnv(): the two would be separate reads, and a
    // worker could change the envelope between them. The comparison with the real bounds waits
    // until the threads are joined.
    EXPECT_LE(slider.cell->value(), 1.0f);
    slider.cell->createSnapshot();
  }
  for (auto& t : threads) t.join();
  EXPECT_LE(slider.cell->value(), slider.cell->maxEnv());
  EXPECT_GE(slider.cell->value(), slider.cell->minEnv());
}
