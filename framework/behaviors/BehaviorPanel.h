#pragma once

#include "framework/controls/QKSliderCell.h"

#include <QSizeF>
#include <QString>

class QWidget;

// What shows a behaviour on screen (the widget layer's `LayoutBehaviorPanel`,
// built from the layout named after the behaviour). The behaviour owns it and
// keeps its parameters as slider cells of its own; the panel shows each one
// in the parameter view of the same outlet name and draws the behaviour's
// graph or curve where the layout has one.
//
// Threads: made, bound and retired on the main thread (the behaviour's
// last reference may go elsewhere: the panel's widgets are then deleted
// later on their own thread); `redraw` from any thread.
class BehaviorPanel {
 public:
  virtual ~BehaviorPanel() = default;

  // The widget the chain's box shows.
  virtual QWidget* widget() const = 0;
  virtual QSizeF size() const = 0;

  // Shows `cell` in the parameter view named `outlet`; false when the
  // layout has none (the behaviour then drops that parameter).
  virtual bool showParameter(const QString& outlet, const QKSliderCell::Ptr& cell) = 0;

  // The behaviour is set up: the panel's title strip and graphs follow it.
  virtual void behaviorAwake() = 0;
  // The behaviour's graph shows changed values. Any thread; coalesced.
  virtual void redraw() {}
  // A snapshot replaced the behaviour's curve.
  virtual void curveReloaded() {}
  // The chain asks a curve view to drop or remake its pointer areas.
  virtual void clearTrackingRects() {}
  virtual void resetTrackingRects() {}
  // The behaviour goes: the parameter views and curve views retire.
  virtual void retire() = 0;
};
