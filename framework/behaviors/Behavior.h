#pragma once

#include "framework/controls/QKSliderCell.h"
#include "framework/fx/FXObject.h"
#include "platform/foundation/NotificationObservers.h"

#include <QString>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class BehaviorPanel;
class QKSliderCell;
class QWidget;

// What every behaviour of a behaviour chain shares: its parameters, slider
// cells of its own saved under their keys (whose actions set the
// behaviour's fields and mark the chain for evaluation), its panel (made by
// the widget layer's panel maker from the layout named after it, showing
// each parameter in the view of its outlet name) and, for the behaviours
// that keep state per slider, the one observation of slider deletions.
//
// A behaviour whose panel cannot be made (no maker, no layout) logs the
// layout's line, keeps its defaults and stays bypassed (it has no on/off
// button).
//
// Threads: made, woken, edited and deleted on the main thread;
// `processPassedPtr` runs on whichever thread passes a slider (the tick, an
// input thread, the main thread) with that slider's state lock held.
// Parameter setters run where their slider outputs; the fields they write
// are atomics.
class Behavior : public FXObject {
 public:
  // Makes the panel of a behaviour; null when its layout cannot be built.
  using PanelMaker = std::unique_ptr<BehaviorPanel> (*)(Behavior& behavior);
  // Set by the widget layer as it loads, as the slider managers' chain
  // registry is (BehaviorChainManagerInterface::setDefaultMaker); without
  // one behaviours have no panel.
  static void setPanelMaker(PanelMaker maker);

  // The slider passed through a behaviour chain.
  static QKSliderCell* sliderFrom(void* passed) { return static_cast<QKSliderCell*>(passed); }

  Behavior(const QString& name, const QString& layoutName);
  ~Behavior() override;

  void awakeFromNib() override;
  std::optional<QVariantMap> createSnapshot() const override;
  void loadSnapshot(const QVariantMap& snapshot) override;
  void prepareToBeDeleted() override;

  // The panel; null when its layout could not be built.
  QWidget* myPanel() const override;
  QString layoutName() const { return layoutName_; }

  // A behaviour that can pass a value with no lock of its chain's says so,
  // and its chain then passes values through `passStep` instead of
  // `processPassedPtr`. A subclass that passes differently says no again.
  virtual bool passesWithoutChainLock() const { return false; }
  // The value this behaviour makes of `v` in `slider`'s pass; asked only
  // when passesWithoutChainLock.
  virtual float passStep(float v, QKSliderCell& slider) {
    (void)slider;
    return v;
  }

  // The chain forwards these to the panel's curve views.
  void clearTrackingRects();
  void resetTrackingRects();

 protected:
  // The panel is made: make the parameters, name and preset them.
  virtual void wakeUp() {}
  // The layout failed to load: the line logged.
  virtual QString layoutErrorLine() const;
  // A parameter cell shown in the panel's view `outlet` and saved under
  // `key`; `apply` reads the cell into the behaviour whenever the cell
  // outputs and after a snapshot restores it. Null when the panel has no
  // view of that name.
  QKSliderCell* addParameter(const QString& outlet, const QString& key,
                             std::function<void(QKSliderCell&)> apply);
  // The same, labelled `label`.
  QKSliderCell* parameterSlider(const QString& outlet, const QString& label, const QString& key,
                                std::function<void(QKSliderCell&)> apply);
  BehaviorPanel* panel() const { return panel_.get(); }
  // The panel's graph shows changed values. Any thread.
  void redrawPanel();
  // The chain runs once on the next tick even when no input changed.
  void markNeedsEvaluation();
  // Calls `sliderDeleted` with the ID of every slider deleted from now on.
  void observeSliderDeletion();
  virtual void sliderDeleted(long sliderID) { (void)sliderID; }

 private:
  struct Parameter {
    QKSliderCell::Ptr cell;
    QString key;
    std::function<void(QKSliderCell&)> apply;
  };
  void retire();

  QString layoutName_;
  std::unique_ptr<BehaviorPanel> panel_;
  // The panel while it may be redrawn from another thread.
  std::atomic<BehaviorPanel*> drawnPanel_{nullptr};
  std::vector<Parameter> parameters_;
  NotificationObservers observers_;
};
