#pragma once

#include "framework/behaviors/Behavior.h"

#include <atomic>

// Maps the value through a triangle: 0 at 0, the peak height at the centre,
// 0 again at 1. Centre and peak come from two parameter sliders or from
// dragging in the panel's graph (the widget layer's TriangleView).
class Trianglize : public Behavior {
 public:
  explicit Trianglize(const QString& name) : Behavior(name, name) {}
  QString className() const override { return QStringLiteral("Trianglize"); }
  void processPassedPtr(void* passed) override;

  // The sliders' actions: the field follows the slider, the graph redraws.
  void setCenterSlider(QKSliderCell& sender);
  void setHeightSlider(QKSliderCell& sender);
  float centerVal() const { return centerVal_.load(); }
  float heightVal() const { return heightVal_.load(); }
  // From the graph (no redraw).
  void setCenterVal(float center);
  void setHeightVal(float height);

  static const QString kCenterOutlet;  // "toCenterSlider"
  static const QString kHeightOutlet;  // "toHeightSlider"

 protected:
  void wakeUp() override;

 private:
  std::atomic<float> centerVal_{0.5f};
  std::atomic<float> heightVal_{1.0f};
};
