#pragma once

#include <QVariantMap>

#include <functional>
#include <memory>

class LayerSizeController;
class Lifetime;
class QKButton;
class QKButtonCell;
class QKSliderCell;
class QKSliderControl;
class QWidget;

// The size and position panel as its controller sees it: four sliders and
// two groups of toggles (the four size modes, the three position modes).
// The widget is `LayerSizeView`, which installs its maker
// (`LayerSizeController::setControlsMaker`) as the program loads: the
// controller makes its panel through it and names none of its widgets.
//
// Main thread, but what the controller's lock allows (a slider's value, a
// toggle set without output) from the thread of a control's action.
class LayerSizeControls {
 public:
  enum Slider { XPos = 0, YPos = 1, XScale = 2, YScale = 3 };
  static constexpr int kSliderCount = 4;
  enum Group { SizeModes = 0, PosModes = 1 };
  // The panel, its controls acting on `controller` in turn under `lifetime`.
  using Maker = std::function<std::unique_ptr<LayerSizeControls>(LayerSizeController& controller,
                                                                 Lifetime& lifetime)>;

  // Deletes the panel, wherever a window took it.
  virtual ~LayerSizeControls() = default;

  // The panel (the "Layer" interface).
  virtual QWidget* view() const = 0;

  // Which slider the cell is (-1: none of them).
  virtual int sliderOf(const QKSliderCell& cell) const = 0;
  virtual float sliderValue(int slider) const = 0;
  virtual QVariantMap sliderSnapshot(int slider) const = 0;
  virtual void loadSliderSnapshot(int slider, const QVariantMap& snapshot) = 0;

  // Which toggle of the group the cell is (-1: none of them).
  virtual int toggleOf(int group, const QKButtonCell& cell) const = 0;
  virtual void setToggle(int group, int index, int value, bool andOutput) = 0;

  // Detaches every control: none acts afterwards.
  virtual void prepareToBeDeleted() = 0;

  virtual QKSliderControl* slider(int slider) const = 0;
  virtual QKButton* toggle(int group, int index) const = 0;
};
