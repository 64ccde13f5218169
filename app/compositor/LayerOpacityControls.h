#pragma once

#include "app/compositor/LayerWidgetsInterface.h"
#include "framework/controls/QKButton.h"
#include "framework/controls/QKLocalPresetView.h"
#include "framework/controls/QKSliderControl.h"

#include <QPointer>
#include <QVariantMap>

#include <memory>
#include <optional>

class Layer;
class Lifetime;
class QWidget;

// A layer's own widgets: its opacity slider and Show button (the data source
// "Layer Opacities/<name>" moves the slider), its local preset strip, and the
// holder that keeps them, and the size controller's view, while no window
// shows them (never shown). The layer keeps the opacity value; the slider
// hands it over and the button follows it. The layer reaches them as its
// `LayerWidgetsInterface`, made by `make`, the maker this class installs
// (`Layer::setWidgetsMaker`) as the program loads.
//
// Main thread, but the slider's action, which runs on whichever thread
// delivers the slider's value and reaches the layer under its lifetime.
class LayerOpacityControls : public LayerWidgetsInterface {
 public:
  static std::unique_ptr<LayerWidgetsInterface> make();

  LayerOpacityControls();
  ~LayerOpacityControls() override;
  LayerOpacityControls(const LayerOpacityControls&) = delete;
  LayerOpacityControls& operator=(const LayerOpacityControls&) = delete;

  // The slider and the button, acting on `layer` in turn under `lifetime`.
  void makeOpacityControls(Layer& layer, Lifetime& lifetime) override;
  // The local preset strip, recalling into `layer`.
  void makeLocalPresetView(Layer& layer) override;

  // Keeps another of the layer's views (the size controller's) in the holder.
  void keep(QWidget* view) override;

  // The button shows whether the layer shows at `alpha`.
  void showOpacityOnButton(float alpha) override;
  // The button pressed: moves the slider to its state and answers the
  // opacity it stands for (none for a state other than on or off).
  std::optional<float> alphaButtonUsed() override;

  // The slider's, the button's and the strip's entries of a layer's snapshot.
  void addToSnapshot(QVariantMap& snapshot) const override;
  // The button and the slider (whose value the layer takes: answered).
  std::optional<float> loadOpacityFromSnapshot(const QVariantMap& snapshot) override;
  void loadStripFromSnapshot(const QVariantMap& snapshot) override;

  void prepareToBeDeleted() override;

  QKSliderControl* alphaSlider() const override { return alphaSlider_; }
  QKButton* alphaButton() const override { return alphaButton_; }
  QKLocalPresetView* localPresetView() const override { return localPresetView_; }
  QWidget* controlHolder() const override { return controlHolder_.get(); }

 private:
  std::unique_ptr<QWidget> controlHolder_;
  QPointer<QKSliderControl> alphaSlider_;
  QPointer<QKButton> alphaButton_;
  QPointer<QKLocalPresetView> localPresetView_;
};
