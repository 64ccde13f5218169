// Run under ThreadSanitizer: per-slider state, parameters and deletions
// meet on the tick, input and main threads.
#include "BehaviorFixture.h"

#include "framework/behaviors/Fall.h"
#include "framework/behaviors/NumberDelayBehavior.h"
#include "framework/behaviors/Smooth.h"
#include "framework/controls/QKSliderControl.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using BehaviorRaceTest = BehaviorFixture;

TEST_F(BehaviorRaceTest, TickInputAndMainThreadsShareStatefulChains) {
  auto chain = chains().createNewChain();
  for (const char* name : {"Smooth", "Fall", "Delay"}) chain->loadEffectNamed(name);
  std::vector<QKSliderCell::Ptr> sliders;
  for (int i = 0; i < 300; ++i) {
    QKSliderCell::Ptr slider = cell(static_cast<float>(i) / 300.0f);
    slider->useThisBehavior(chain);
    slider->setBehaviorFlag(true);
    sliders.push_back(slider);
  }
  auto fall = std::dynamic_pointer_cast<Fall>(chain->findEffectNamed("Fall"));
  auto* factor = fall->myPanel()->findChild<QKSliderControl*>(QStringLiteral("smoothAmtSlider"));
  // Checked before the threads start: a fatal assertion returns from the test at once, and
  // destroying a std::thread that is still joinable terminates the program.
  ASSERT_NE(factor, nullptr);

  std::atomic<bool> stop{false};
  TickThread tick(*sliderManager_);
  // Works on its own copy of the pointers, so the cells outlive their deletion and some writes
  // land on sliders already prepared for it.
  std::thread input([&, copies = sliders] {
    unsigned n = 0;
    while (!stop.load()) {
      copies[n % copies.size()]->setValue(static_cast<float>(n % 97) / 97.0f);
      ++n;
    }
  });

  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(800);
  std::size_t next = 0;
  for (int step = 0; std::chrono::steady_clock::now() < end; ++step) {
    factor->setValue(static_cast<float>(step % 10) / 10.0f);
    // At 2 ms or more a step, 800 ms allows at most 400 steps and so about 100 deletions, which
    // leaves most of the 300 sliders live to the end.
    if (step % 4 == 0 && next < sliders.size()) sliders[next++]->prepareToBeDeleted();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Both threads have to be finished before the counts are read, so that no late pass can add
  // state behind the checks.
  stop = true;
  tick.stop();
  input.join();

  EXPECT_GT(tick.ticks(), 0);
  EXPECT_GT(next, 0u);
  // The bound checked below is one entry for each slider still live, 300 less the `next` deleted
  // ones.
  const auto smooth = std::dynamic_pointer_cast<Smooth>(chain->findEffectNamed("Smooth"));
  const auto delay =
      std::dynamic_pointer_cast<NumberDelayBehavior>(chain->findEffectNamed("Delay"));
  // Deleted sliders leave no state behind.
  for (const auto& count :
       {smooth->sliderStateCount(), fall->sliderStateCount(), delay->sliderStateCount()})
    EXPECT_LE(count, sliders.size() - next);
}

}  // namespace
