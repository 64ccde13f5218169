#pragma once

class LayoutRegistry;

// The panels of the behaviours, built in code under their layout names
// ("Threshold", "QKOffsetBehavior", "NumberDelayBehavior" …): a title strip
// above a place for each parameter's slider, named after its outlet
// ("threshSlider"), where the behaviour's panel puts the view of its
// parameter cell; Trianglize's graph sits in a tab view.
class BehaviorPanels {
 public:
  static void registerLayouts(LayoutRegistry& registry);
};
