#pragma once

#include <atomic>
#include <mutex>
#include <vector>

class AltUIItem;
class DataSourceController;
class QKBMSMCoordinatorInterface;
class QKButtonCell;
class QKSliderCell;

// What is selected for the inspector: sliders, buttons or one other item
// (an `AltUIItem`), one kind at a time, and which of the inspector
// coordinator's tabs shows it. The sliders and buttons are selected in the
// data-source controller's slider and button managers; the other item here.
// Owned by the data-source controller (`selection()`); mostly main thread.
// The items' mutex is a leaf: items are called outside it.
class ControlSelection {
 public:
  explicit ControlSelection(const DataSourceController& controller);
  ControlSelection(const ControlSelection&) = delete;
  ControlSelection& operator=(const ControlSelection&) = delete;

  // Not owned; it must outlive the tick thread.
  void setCoordinator(QKBMSMCoordinatorInterface* coordinator);

  void deselectEverything();
  void selectJustThisSlider(QKSliderCell* slider);
  void selectThisSliderToo(QKSliderCell* slider);
  void deselectThisSlider(QKSliderCell* slider);
  void deselectAllSliders();
  void selectThisButton(QKButtonCell* button);
  void deselectThisButton(QKButtonCell* button);
  void deselectAllButtons();
  void selectThisAltUIItem(AltUIItem* item);
  void deselectThisAltUIItem(AltUIItem* item);
  void deselectAllAltUIItems();

 private:
  // The inspector shows sliders; buttons and other items are deselected.
  void showSlidersOnly();

  const DataSourceController& dsc_;
  std::atomic<QKBMSMCoordinatorInterface*> coordinator_{nullptr};
  std::mutex altUIItemsMutex_;
  std::vector<AltUIItem*> selectedAltUIItemsArray_;  // under altUIItemsMutex_
};
