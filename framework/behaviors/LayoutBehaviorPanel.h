#pragma once

#include "framework/behaviors/BehaviorPanel.h"

#include <QHash>
#include <QPointer>

#include <atomic>
#include <memory>

class Behavior;
class QKSliderControl;
class QKSplineViewBox;
class TriangleView;

// A behaviour's panel built from the layout named after it in the installed
// `LayoutRegistry` (the layouts of `BehaviorPanels`): the title strip, the
// parameter views in place of the layout's sliders of the same names, and
// the Trianglize graph or the LookupCurve curve box where the layout has
// one. It is the panel maker `Behavior` uses once this library is loaded.
//
// Threads: main thread, but `redraw` (any thread). Destroyed on another
// thread, it leaves its widget to be deleted on the main thread.
class LayoutBehaviorPanel : public BehaviorPanel {
 public:
  // Null when the registry is missing or has no layout of that name.
  static std::unique_ptr<BehaviorPanel> make(Behavior& behavior);

  LayoutBehaviorPanel(Behavior& behavior, std::unique_ptr<QWidget> widget);
  ~LayoutBehaviorPanel() override;

  QWidget* widget() const override { return widget_; }
  QSizeF size() const override;
  bool showParameter(const QString& outlet, const QKSliderCell::Ptr& cell) override;
  void behaviorAwake() override;
  void redraw() override;
  void curveReloaded() override;
  void clearTrackingRects() override;
  void resetTrackingRects() override;
  void retire() override;

 private:
  // The view of the parameter `outlet`; null without one.
  QKSliderControl* parameterView(const QString& outlet) const;
  void showGraph();
  void showCurve();

  Behavior& behavior_;
  QWidget* widget_;  // owned
  QHash<QString, QPointer<QKSliderControl>> parameterViews_;
  std::atomic<TriangleView*> triangleView_{nullptr};
  QPointer<QKSplineViewBox> curveBox_;
};
