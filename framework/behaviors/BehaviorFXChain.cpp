#include "framework/behaviors/BehaviorFXChain.h"

#include "framework/behaviors/Behavior.h"
#include "framework/behaviors/BehaviorChainManager.h"
#include "framework/behaviors/Multiply.h"
#include "framework/behaviors/QKMinMaxBehavior.h"
#include "framework/behaviors/QKOffsetBehavior.h"
#include "framework/behaviors/QKOffsetWrapBehavior.h"
#include "framework/behaviors/Smooth.h"
#include "framework/controls/QKSliderCell.h"
#include "platform/threading/MainThreadRelease.h"

#include <QSet>

#include <cmath>
#include <typeinfo>

BehaviorFXChain::BehaviorFXChain(BehaviorChainManager* manager) : FXChain(manager) {}

QString BehaviorFXChain::chainName() const {
  std::lock_guard<std::mutex> lock(nameMutex_);
  return FXChain::chainName();
}

void BehaviorFXChain::setChainName(const QString& name) {
  std::lock_guard<std::mutex> lock(nameMutex_);
  FXChain::setChainName(name);
}

// The exact classes only: a subclass may pass differently (SmoothWrap eases
// the short way round a circle).
BehaviorFXChain::Step::Kind BehaviorFXChain::kindOf(const FXObject& element) {
  const std::type_info& type = typeid(element);
  if (type == typeid(Smooth)) return Step::Kind::Smooth;
  if (type == typeid(Multiply)) return Step::Kind::Multiply;
  if (type == typeid(QKOffsetBehavior)) return Step::Kind::Offset;
  if (type == typeid(QKOffsetWrapBehavior)) return Step::Kind::OffsetWrap;
  if (type == typeid(QKMinMaxBehavior)) return Step::Kind::MinMax;
  return Step::Kind::Other;
}

void BehaviorFXChain::fxArrayChangedLocked() {
  const std::shared_ptr<Steps> steps = MainThreadRelease::share(new Steps);
  steps->elements = lockedFxArray();
  steps->steps.reserve(steps->elements.size());
  for (const Element& element : steps->elements) {
    const Step::Kind kind = kindOf(*element);
    if (kind == Step::Kind::Other) steps->allInline = false;
    steps->steps.push_back({kind, element.get()});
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
// behaviour's own pass does. A branch rather than a select: the value stays
// in its register.
[[gnu::always_inline]] inline float checked(float out, float value) {
  if (!std::isfinite(out)) [[unlikely]]
    return value;
  return out;
}

}  // namespace

[[gnu::always_inline]] inline float BehaviorFXChain::passStep(const Step& step, float value,
                                                              QKSliderCell& cell,
                                                              PassStateCache* cache) {
  if (step.element->bypass()) return value;
  float out = value;
  switch (step.kind) {
    case Step::Kind::Smooth:
      out = static_cast<Smooth*>(step.element)->passValue(value, cell, cache);
      break;
    case Step::Kind::Multiply:
      out = static_cast<const Multiply*>(step.element)->passValue(value);
      break;
    case Step::Kind::Offset:
      out = static_cast<const QKOffsetBehavior*>(step.element)->passValue(value);
      break;
    case Step::Kind::OffsetWrap:
      out = static_cast<const QKOffsetWrapBehavior*>(step.element)->passValue(value);
      break;
    case Step::Kind::MinMax:
      out = static_cast<const QKMinMaxBehavior*>(step.element)->passValue(value);
      break;
    case Step::Kind::Other:
      break;
  }
  return checked(out, value);
}

namespace {

// A stateless behaviour of type `Behavior` over a block of values.
template <typename Behavior>
[[gnu::always_inline]] inline void overBlock(const FXObject* element, float* values, int count) {
  const auto* behavior = static_cast<const Behavior*>(element);
  for (int i = 0; i < count; ++i) values[i] = checked(behavior->passValue(values[i]), values[i]);
}

}  // namespace

// One behaviour over a block of values: its switch and bypass read once.
void BehaviorFXChain::passStepOverBlock(const Step& step, float* values, QKSliderCell* const* cells,
                                        PassStateCache* const* caches, int count) {
  if (step.element->bypass()) return;
  switch (step.kind) {
    case Step::Kind::Smooth: {
      auto* smooth = static_cast<Smooth*>(step.element);
      for (int i = 0; i < count; ++i)
        values[i] = checked(smooth->passValue(values[i], *cells[i], caches[i]), values[i]);
      break;
    }
    case Step::Kind::Multiply:
      overBlock<Multiply>(step.element, values, count);
      break;
    case Step::Kind::Offset:
      overBlock<QKOffsetBehavior>(step.element, values, count);
      break;
    case Step::Kind::OffsetWrap:
      overBlock<QKOffsetWrapBehavior>(step.element, values, count);
      break;
    case Step::Kind::MinMax:
      overBlock<QKMinMaxBehavior>(step.element, values, count);
      break;
    case Step::Kind::Other:
      break;
  }
}

int BehaviorFXChain::passValuesInRead(float* values, QKSliderCell* const* cells,
                                      PassStateCache* const* caches, int count) {
  const ReadGate::Section read;
  const Steps* steps = steps_.get(read);
  if (!steps || !steps->allInline) return 0;
  for (const Step& step : steps->steps) passStepOverBlock(step, values, cells, caches, count);
  return count;
}

bool BehaviorFXChain::passValueWithoutLock(float& value, QKSliderCell& cell,
                                           PassStateCache* cache) {
  return passValueInRead(value, cell, cache);
}

bool BehaviorFXChain::passValueInRead(float& value, QKSliderCell& cell, PassStateCache* cache) {
  const ReadGate::Section read;
  const Steps* steps = steps_.get(read);
  if (!steps || !steps->allInline) return false;
  float v = value;
  for (const Step& step : steps->steps) v = passStep(step, v, cell, cache);
  value = v;
  return true;
}

void BehaviorFXChain::passPtrThruChain(QKSliderCell& cell) {
  float value = cell.value();
  if (passValueWithoutLock(value, cell, cell.passStateCache()))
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
  myBehaviorChainWindow_ = nullptr;
}
