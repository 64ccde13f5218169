#pragma once

#include "framework/datasource/ControlSelectionInterface.h"

#include <mutex>
#include <vector>

class DataSourceController;
class QKBMSMCoordinatorInterface;

// What is selected for the inspector: sliders, buttons or one other item
// (an `AltUIItem`), one kind at a time, and which of the inspector
// coordinator's tabs shows it. The sliders and buttons are selected in the
// data-source controller's slider and button managers; the other item here.
// Owned by the controls' coordinator (QKBMSMCoordinator); while it lives it
// is the data-source controller's selection, through which the controls,
// lists and views reach it. Mostly main thread. The items' mutex is a leaf:
// items are called outside it.
class ControlSelection : public ControlSelectionInterface {
 public:
  // Registers itself with the controller, which must outlive it. The
  // inspector (not owned, may be null) must outlive it too.
  ControlSelection(DataSourceController& controller, QKBMSMCoordinatorInterface* inspector);
  ~ControlSelection() override;
  ControlSelection(const ControlSelection&) = delete;
  ControlSelection& operator=(const ControlSelection&) = delete;

  void deselectEverything() override;
  void selectJustThisSlider(QKSliderCell* slider) override;
  void selectThisSliderToo(QKSliderCell* slider) override;
  void deselectThisSlider(QKSliderCell* slider) override;
  void deselectAllSliders();
  void selectThisButton(QKButtonCell* button) override;
  void deselectThisButton(QKButtonCell* button) override;
  void deselectAllButtons();
  void selectThisAltUIItem(AltUIItem* item) override;
  void deselectThisAltUIItem(AltUIItem* item) override;
  void deselectAllAltUIItems() override;

 private:
  // The inspector shows sliders; buttons and other items are deselected.
  void showSlidersOnly();

  DataSourceController& dsc_;
  QKBMSMCoordinatorInterface* const inspector_;
  std::mutex altUIItemsMutex_;
  std::vector<AltUIItem*> selectedAltUIItemsArray_;  // under altUIItemsMutex_
};
