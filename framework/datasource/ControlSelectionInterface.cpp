/*
 * Reaches the selection through a data-source controller; the helpers do nothing when there is
 * none, which spares callers their own null tests.
 */
#include "framework/datasource/ControlSelectionInterface.h"

#include "framework/datasource/DataSourceController.h"

ControlSelectionInterface* ControlSelectionInterface::of(const DataSourceController* controller) {
  return controller ? controller->selection() : nullptr;
}

void ControlSelectionInterface::deselectEverythingIn(const DataSourceController* controller) {
  if (ControlSelectionInterface* selection = of(controller)) selection->deselectEverything();
}

bool ControlSelectionInterface::deselectAltUIItemIn(const DataSourceController* controller,
                                                    AltUIItem* item) {
  ControlSelectionInterface* selection = of(controller);
  if (selection) selection->deselectThisAltUIItem(item);
  // Tells whether a selection was reached, not whether the item had been selected in it.
  return selection != nullptr;
}
