/*
 * Sends a chosen tap to the window's displayed layer, and lets the window show a layer's tap
 * without sending anything.
 */
#include "app/compositor/LayerWinRTapMenuController.h"

#include "app/compositor/Layer.h"
#include "app/compositor/LayerWindowController.h"

#include <QAction>
#include <QMenu>

LayerWinRTapMenuController::LayerWinRTapMenuController(LayerWindowController* window,
                                                       QObject* parent)
    : QKRTapMenuController(parent), window_(window) {
  setMyAction([this] { sendChosenTap(); });
}

bool LayerWinRTapMenuController::useTapNamed(LayerWindowController* window, const QString& name) {
  if (name.isEmpty() || !window) return false;
  Layer* layer = window->currentlyDisplayedLayer();
  return layer && layer->useTapNamed(name);
}

void LayerWinRTapMenuController::sendChosenTap() { useTapNamed(window_, lastSelectedName()); }

void LayerWinRTapMenuController::show() {
  if (button()) button()->show();
}

void LayerWinRTapMenuController::hide() {
  if (button()) button()->hide();
}

void LayerWinRTapMenuController::passivelySelectTapNamed(const QString& name) {
  QKNSPopUpButton* popUp = button();
  if (!popUp || !popUp->menu()) {
    // Without a menu the remembered name is emptied, so a later sendChosenTap() is refused by
    // useTapNamed().
    setLastSelectedName(QString());
    return;
  }
  QAction* found = nullptr;
  // Items are matched by their data, not their title. An empty or unknown name falls back to the
  // first item.
  for (QAction* item : popUp->menu()->actions())
    if (!name.isEmpty() && item->data().toString() == name) found = item;
  if (!found && !popUp->menu()->actions().isEmpty()) found = popUp->menu()->actions().first();
  popUp->selectItem(found);
  // The remembered name follows the item really selected, which may differ from the name asked
  // for.
  setLastSelectedName(found ? found->data().toString() : QString());
}
