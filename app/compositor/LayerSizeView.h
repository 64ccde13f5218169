#pragma once

#include "app/compositor/LayerSizeControls.h"

#include <QPointer>
#include <QRectF>
#include <QString>

class Lifetime;
class QKButton;
class QKSliderControl;
class QWidget;

// A layer's size and position panel (the "Layer" interface): four sliders
// (X and Y position -1..1 with a snap point at 0, X and Y scale 0..8 with
// snap points at 2 and 1) and the four size-mode and three position-mode
// toggles, whose actions reach the controller under its lifetime. The
// controller (`LayerSizeController`) keeps the inputs and the rectangles;
// this class installs its maker there as the program loads.
//
// Main thread; a slider's value and a toggle set without output from the
// thread of a control's action.
class LayerSizeView : public LayerSizeControls {
 public:
  static std::unique_ptr<LayerSizeControls> make(LayerSizeController& controller,
                                                 Lifetime& lifetime);

  LayerSizeView(LayerSizeController& controller, Lifetime& lifetime);
  ~LayerSizeView() override;
  LayerSizeView(const LayerSizeView&) = delete;
  LayerSizeView& operator=(const LayerSizeView&) = delete;

  QWidget* view() const override { return view_; }
  int sliderOf(const QKSliderCell& cell) const override;
  float sliderValue(int slider) const override;
  QVariantMap sliderSnapshot(int slider) const override;
  void loadSliderSnapshot(int slider, const QVariantMap& snapshot) override;
  int toggleOf(int group, const QKButtonCell& cell) const override;
  void setToggle(int group, int index, int value, bool andOutput) override;
  void prepareToBeDeleted() override;
  QKSliderControl* slider(int slider) const override;
  QKButton* toggle(int group, int index) const override;

 private:
  void buildView();
  QKSliderControl* makeSlider(const QString& name, float min, float max, float value, int row);
  QKButton* makeButton(const QString& title, QRectF frame);

  LayerSizeController& controller_;
  Lifetime& lifetime_;
  QPointer<QWidget> view_;
  QKSliderControl* sliders_[kSliderCount] = {};
  QKButton* sizeButtons_[4] = {};
  QKButton* posButtons_[3] = {};
};
