/*
 * Passes the chosen source to the button manager, if one is set.
 */
#include "framework/controls/QKBMDSListController.h"

#include "framework/controls/QKButtonManager.h"

void QKBMDSListController::useThisSource(const KeyPath& path) {
  if (buttonManager_) buttonManager_->selectedButtonsUseThisSource(path);
}
