#pragma once

#include "platform/foundation/NotificationObservers.h"

// Keeps every menu of the program (the menu bars' menus, contextual and
// pop-up menus) in the interface theme's pop-up colours while it lives, and
// follows "QKRedrawPopUpsNotification". Menus are windows of their own and
// take no colours from the palette they open over. Main thread only; one
// at a time.
class MenuTheme {
 public:
  MenuTheme();
  ~MenuTheme();
  MenuTheme(const MenuTheme&) = delete;
  MenuTheme& operator=(const MenuTheme&) = delete;

  static void apply();

 private:
  NotificationObservers observers_;
};
