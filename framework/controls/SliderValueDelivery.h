#pragma once

#include "framework/controls/SoftTakeover.h"

#include <QString>
#include <memory>

class BehaviorChainInterface;
class QKSliderCell;

// How a bound source's values reach a slider cell and the tick's pass over
// it: a delivery (MIDI, OSC, the tick, the main thread) only tries the
// cell's state lock and leaves the latest value for the next tick while it
// is busy; soft takeover; the behaviour chain's pass, without a lock of the
// chain's own where it can (the quick pass); the chain a slider uses.
//
// The cell's own steps, reached through QKSliderCell.
class SliderValueDelivery {
 public:
  enum class QuickPass { Passed, Skipped, NeedsFullPass };
  static bool boundToMIDI(const QKSliderCell& cell);
  static bool boundToMIDILocked(const QKSliderCell& cell);
  static void receiveSourceValue(QKSliderCell& cell, float v, int sourceType);
  static bool takeSourceValueLocked(QKSliderCell& cell, float v, int sourceType);
  static void deliverPendingValue(QKSliderCell& cell);
  static void applyTakeoverStepLocked(QKSliderCell& cell, int mode, const SoftTakeover::Step& step);
  static void programChangeReceived(QKSliderCell& cell);
  static void evaluateBehaviors(QKSliderCell& cell);
  static BehaviorChainInterface* chainForTick(QKSliderCell& cell,
                                              std::shared_ptr<BehaviorChainInterface>& recent,
                                              bool& skipped);
  static QuickPass passChainQuickly(QKSliderCell& cell, BehaviorChainInterface& chain,
                                    bool& redraw);
  static void evaluateBehaviors(QKSliderCell& cell,
                                std::shared_ptr<BehaviorChainInterface>& recentChain);
  static void useThisBehavior(QKSliderCell& cell,
                              const std::shared_ptr<BehaviorChainInterface>& chain);
  static void useBehaviorNamed(QKSliderCell& cell, const QString& name);
  static void setBehaviorFlag(QKSliderCell& cell, bool flag);
  static std::shared_ptr<BehaviorChainInterface> behaviorChain(const QKSliderCell& cell);
  static QString behaviorName(const QKSliderCell& cell);
};
