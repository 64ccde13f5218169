/*
 * Builds a menu from the compositor's comp-mode lists at construction and again on each change
 * that compositor posts; a rebuild destroys the previous QMenu.
 */
#include "app/compositor/CompModeMenu.h"

#include "app/compositor/Compositor.h"
#include "app/compositor/CompositorNotifications.h"
#include "app/effects/CompModePopUp.h"

CompModeMenu::CompModeMenu(Compositor& compositor) : compositor_(compositor) {
  rebuild();
  observers_.observe(QString::fromLatin1(CompositorNotifications::CompModesChanged), &compositor_,
                     [this](const Notification&) { rebuild(); });
}

void CompModeMenu::rebuild() { menu_ = CompModePopUp::makeMenu(compositor_.compModeLists()); }
