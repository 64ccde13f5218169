#pragma once

#include "platform/foundation/NotificationObservers.h"

#include <QMenu>

#include <memory>

class Compositor;

// The compositor's comp modes as a menu (a divider where the lists have
// one; each item carries the mode's name and tag), made again whenever the
// compositor builds its lists anew.
//
// Main thread.
class CompModeMenu {
 public:
  explicit CompModeMenu(Compositor& compositor);
  CompModeMenu(const CompModeMenu&) = delete;
  CompModeMenu& operator=(const CompModeMenu&) = delete;

  QMenu* menu() const { return menu_.get(); }

 private:
  void rebuild();

  Compositor& compositor_;
  std::unique_ptr<QMenu> menu_;
  NotificationObservers observers_;
};
