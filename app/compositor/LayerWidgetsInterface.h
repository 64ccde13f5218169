#pragma once

#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class Layer;
class Lifetime;
class QKButton;
class QKLocalPresetView;
class QKSliderControl;
class QWidget;

// What a layer asks of its own widgets: its opacity slider and Show button
// (the data source "Layer Opacities/<name>" moves the slider), its local
// preset strip, and the holder that keeps them, and the size controller's
// view, while no window shows them. The widgets are `LayerOpacityControls`,
// which installs its maker (`Layer::setWidgetsMaker`) as the program loads:
// the layer makes them through it and names none of them. A layer made
// while no maker is installed has no widgets; its opacity still follows its
// data source.
//
// Main thread, but the slider's action, which runs on whichever thread
// delivers the slider's value and reaches the layer under its lifetime.
class LayerWidgetsInterface {
 public:
  using Maker = std::function<std::unique_ptr<LayerWidgetsInterface>()>;

  virtual ~LayerWidgetsInterface() = default;

  // The slider and the button, acting on `layer` in turn under `lifetime`.
  virtual void makeOpacityControls(Layer& layer, Lifetime& lifetime) = 0;
  // The local preset strip, recalling into `layer`.
  virtual void makeLocalPresetView(Layer& layer) = 0;
  // Keeps another of the layer's views (the size controller's) in the holder.
  virtual void keep(QWidget* view) = 0;

  // The button shows whether the layer shows at `alpha`.
  virtual void showOpacityOnButton(float alpha) = 0;
  // The button pressed: moves the slider to its state and answers the
  // opacity it stands for (none for a state other than on or off).
  virtual std::optional<float> alphaButtonUsed() = 0;

  // The slider's, the button's and the strip's entries of a layer's snapshot.
  virtual void addToSnapshot(QVariantMap& snapshot) const = 0;
  // The button and the slider (whose value the layer takes: answered).
  virtual std::optional<float> loadOpacityFromSnapshot(const QVariantMap& snapshot) = 0;
  virtual void loadStripFromSnapshot(const QVariantMap& snapshot) = 0;

  virtual void prepareToBeDeleted() = 0;

  virtual QKSliderControl* alphaSlider() const = 0;
  virtual QKButton* alphaButton() const = 0;
  virtual QKLocalPresetView* localPresetView() const = 0;
  virtual QWidget* controlHolder() const = 0;
};
