#include "framework/behaviors/BehaviorFXChain.h"

#include "framework/behaviors/Behavior.h"
#include "framework/controls/QKSliderCell.h"
#include "platform/threading/MainThreadRelease.h"

#include <QSet>

#include <cmath>

BehaviorFXChain::BehaviorFXChain(FXChainManager* manager) : FXChain(manager) {}

QString BehaviorFXChain::chainName() const {
  std::lock_guard<std::mutex> lock(nameMutex_);
  return FXChain::chainName();
}

void BehaviorFXChain::setChainName(const QString& name) {
  std::lock_guard<std::mutex> lock(nameMutex_);
  FXChain::setChainName(name);
}

void BehaviorFXChain::fxArrayChangedLocked() {
  const std::shared_ptr<Steps> steps = MainThreadRelease::share(new Steps);
  steps->elements = lockedFxArray();
  steps->steps.reserve(steps->elements.size());
  for (const Element& element : steps->elements) {
    auto* behavior = dynamic_cast<Behavior*>(element.get());
    if (!behavior || !behavior->passesWithoutChainLock()) {
      steps->withoutChainLock = false;
      break;
    }
    steps->steps.push_back(behavior);
  }
  replacedSteps_.push_back(steps_.publish(steps));
}

// On the main thread: a replaced list may hold the last reference to a
// removed behaviour, whose destructor must not run on the tick.
void BehaviorFXChain::retireReplacedSteps() {
  std::vector<ReadGate::Retired> replaced;  // retired after the lock
  lockForRender();
  replaced.swap(replacedSteps_);
  unlockRender();
}

void BehaviorFXChain::chainChanged() {
  retireReplacedSteps();
  updateEvaluateConsistently();
}

namespace {

// A result that is not a finite number leaves the value as it was, as a
// behaviour's own pass does.
float checked(float out, float value) { return std::isfinite(out) ? out : value; }

}  // namespace

float BehaviorFXChain::passStep(Behavior& step, float value, QKSliderCell& cell) {
  if (step.bypass()) return value;
  return checked(step.passStep(value, cell), value);
}

bool BehaviorFXChain::passValueWithoutLock(float& value, QKSliderCell& cell) {
  const ReadGate::Section read;
  const Steps* steps = steps_.get(read);
  if (!steps || !steps->withoutChainLock) return false;
  float v = value;
  for (Behavior* step : steps->steps) v = passStep(*step, v, cell);
  value = v;
  return true;
}

void BehaviorFXChain::passPtrThruChain(QKSliderCell& cell) {
  float value = cell.value();
  if (passValueWithoutLock(value, cell))
    cell.justSetValue(value);
  else
    FXChain::passPtrThruChain(&cell);
}

void BehaviorFXChain::updateEvaluateConsistently() {
  static const QSet<QString> timeBased = {QStringLiteral("Smooth"), QStringLiteral("SmoothWrap"),
                                          QStringLiteral("Fall"), QStringLiteral("Delay")};
  bool consistent = false;
  for (const Element& element : fxArray())
    if (timeBased.contains(element->myName())) consistent = true;
  evaluateConsistently_.store(consistent);
}

void BehaviorFXChain::clearTrackingRects() {
  for (const Element& element : fxArray())
    if (auto* behavior = dynamic_cast<Behavior*>(element.get())) behavior->clearTrackingRects();
}

void BehaviorFXChain::resetTrackingRects() {
  for (const Element& element : fxArray())
    if (auto* behavior = dynamic_cast<Behavior*>(element.get())) behavior->resetTrackingRects();
}

// The last list goes too, so that a chain released on another thread frees
// no list there.
void BehaviorFXChain::prepareToBeDeleted() {
  FXChain::prepareToBeDeleted();
  lockForRender();
  replacedSteps_.push_back(steps_.publish(nullptr));
  unlockRender();
  retireReplacedSteps();
  releaseView();
}
