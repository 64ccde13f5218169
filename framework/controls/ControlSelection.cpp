/*
 * Selecting one kind of thing clears the other two: the select calls set the inspector's tab,
 * empty the other kinds and then hand the new choice to its manager, or to the item list kept
 * here. Each manager is looked up in the controller on every call, and a missing manager or
 * inspector just skips its step. Sliders and buttons that are deselected one by one bring the
 * inspector back to nothing only when their manager's list has run empty.
 */
#include "framework/controls/ControlSelection.h"

#include "framework/controls/QKBMSMCoordinatorInterface.h"
#include "framework/datasource/AltUIItem.h"
#include "framework/datasource/DataSourceController.h"
#include "framework/datasource/QKButtonManagerInterface.h"
#include "framework/datasource/QKSliderManagerInterface.h"

#include <algorithm>

ControlSelection::ControlSelection(DataSourceController& controller,
                                   QKBMSMCoordinatorInterface* inspector)
    : dsc_(controller), inspector_(inspector) {
  dsc_.setSelection(this);
}

ControlSelection::~ControlSelection() {
  // A selection registered later has taken this one's place and must stay registered.
  if (dsc_.selection() == this) dsc_.setSelection(nullptr);
}

void ControlSelection::deselectEverything() {
  if (inspector_) inspector_->selectNothing();
  if (auto* sliders = dsc_.sliderManager()) sliders->deselectAllSliders();
  if (auto* buttons = dsc_.buttonManager()) buttons->deselectAllButtons();
  deselectAllAltUIItems();
}

// Leaves the selected sliders alone, so that selectThisSliderToo can add to them;
// selectJustThisSlider leaves replacing them to the manager.
void ControlSelection::showSlidersOnly() {
  if (inspector_) inspector_->selectSlider();
  if (auto* buttons = dsc_.buttonManager()) buttons->deselectAllButtons();
  deselectAllAltUIItems();
}

void ControlSelection::selectJustThisSlider(QKSliderCell* slider) {
  showSlidersOnly();
  if (auto* sliders = dsc_.sliderManager(); sliders && slider)
    sliders->selectOnlyThisSlider(slider);
}

void ControlSelection::selectThisSliderToo(QKSliderCell* slider) {
  showSlidersOnly();
  if (auto* sliders = dsc_.sliderManager(); sliders && slider) sliders->selectThisSliderToo(slider);
}

void ControlSelection::deselectThisSlider(QKSliderCell* slider) {
  auto* sliders = dsc_.sliderManager();
  if (sliders && slider) sliders->deselectThisSlider(slider);
  // Asked after the manager has handled the slider: while its list still holds another one, the
  // slider tab stays.
  if (sliders && sliders->selectedSliderArray().empty() && inspector_) inspector_->selectNothing();
}

void ControlSelection::deselectAllSliders() {
  if (auto* sliders = dsc_.sliderManager()) sliders->deselectAllSliders();
  if (inspector_) inspector_->selectNothing();
}

void ControlSelection::selectThisButton(QKButtonCell* button) {
  if (inspector_) inspector_->selectButton();
  if (auto* sliders = dsc_.sliderManager()) sliders->deselectAllSliders();
  deselectAllAltUIItems();
  if (auto* buttons = dsc_.buttonManager(); buttons && button) buttons->selectThisButton(button);
}

void ControlSelection::deselectThisButton(QKButtonCell* button) {
  auto* buttons = dsc_.buttonManager();
  if (buttons && button) buttons->deselectThisButton(button);
  if (buttons && buttons->selectedButtonArray().empty() && inspector_) inspector_->selectNothing();
}

void ControlSelection::deselectAllButtons() {
  if (auto* buttons = dsc_.buttonManager()) buttons->deselectAllButtons();
  if (inspector_) inspector_->selectNothing();
}

void ControlSelection::selectThisAltUIItem(AltUIItem* item) {
  if (inspector_) inspector_->selectNothing();
  if (auto* sliders = dsc_.sliderManager()) sliders->deselectAllSliders();
  if (auto* buttons = dsc_.buttonManager()) buttons->deselectAllButtons();
  if (!item) return;
  std::vector<AltUIItem*> previous;
  {
    const std::lock_guard<std::mutex> guard(altUIItemsMutex_);
    // The swap empties the list, so it holds exactly one item after the push. With A selected,
    // choosing B leaves A in previous and B in the list.
    previous.swap(selectedAltUIItemsArray_);
    selectedAltUIItemsArray_.push_back(item);
  }
  // Runs after the guard's block has closed, since an item calling back into this class would lock
  // the same non-recursive mutex. Choosing the selected item again deselects it here and then
  // selects it, so the select has to come last.
  for (AltUIItem* old : previous) old->deselect();
  item->select();
}

void ControlSelection::deselectThisAltUIItem(AltUIItem* item) {
  if (!item) return;
  {
    const std::lock_guard<std::mutex> guard(altUIItemsMutex_);
    // An item that is not listed erases nothing but is still told to deselect.
    std::erase(selectedAltUIItemsArray_, item);
  }
  item->deselect();
}

void ControlSelection::deselectAllAltUIItems() {
  std::vector<AltUIItem*> previous;
  {
    const std::lock_guard<std::mutex> guard(altUIItemsMutex_);
    previous.swap(selectedAltUIItemsArray_);
  }
  for (AltUIItem* old : previous) old->deselect();
}
