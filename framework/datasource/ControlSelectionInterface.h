#pragma once

class AltUIItem;
class DataSourceController;
class QKButtonCell;
class QKSliderCell;

// What is selected for the inspector: sliders, buttons or one other item
// (an `AltUIItem`), one kind at a time. The controls' coordinator owns the
// selection (ControlSelection) and registers it with the data-source
// controller, through which the controls, lists and views reach it
// (`DataSourceController::selection()`). Mostly main thread.
class ControlSelectionInterface {
 public:
  virtual ~ControlSelectionInterface() = default;

  // The selection `controller` reaches: null without a controller or
  // without a coordinator registered with it.
  static ControlSelectionInterface* of(const DataSourceController* controller);
  // Deselects everything in the selection `controller` reaches, if any.
  static void deselectEverythingIn(const DataSourceController* controller);
  // Deselects `item` in the selection `controller` reaches; false when it
  // reaches none.
  static bool deselectAltUIItemIn(const DataSourceController* controller, AltUIItem* item);

  virtual void deselectEverything() = 0;
  virtual void selectJustThisSlider(QKSliderCell* slider) = 0;
  virtual void selectThisSliderToo(QKSliderCell* slider) = 0;
  virtual void deselectThisSlider(QKSliderCell* slider) = 0;
  virtual void selectThisButton(QKButtonCell* button) = 0;
  virtual void deselectThisButton(QKButtonCell* button) = 0;
  // At most one other item is selected: selecting one deselects the last.
  virtual void selectThisAltUIItem(AltUIItem* item) = 0;
  virtual void deselectThisAltUIItem(AltUIItem* item) = 0;
  virtual void deselectAllAltUIItems() = 0;
};
