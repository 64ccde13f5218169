/*
 * Forwards a chosen source path to the selected sliders, and drops it while no manager is set.
 */
#include "framework/controls/QKSMDSListController.h"

#include "framework/controls/QKSliderManager.h"

void QKSMDSListController::useThisSource(const KeyPath& path) {
  if (sliderManager_) sliderManager_->selectedSlidersUseThisSource(path);
}
