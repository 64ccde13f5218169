#pragma once

#include "platform/foundation/NotificationObservers.h"

#include <QPalette>
#include <QStringList>

// Keeps the program's dialogs (alerts, sheets, file dialogs and every other
// QDialog) and the other window classes it is given in the interface theme's
// colours while it lives, as the palettes are, and follows the theme's
// redraw notifications. Dialogs are windows of their own and take no
// colours from the window they open over. Main thread only; one at a time.
class DialogTheme {
 public:
  explicit DialogTheme(QStringList windowClasses = {});
  ~DialogTheme();
  DialogTheme(const DialogTheme&) = delete;
  DialogTheme& operator=(const DialogTheme&) = delete;

  void apply() const;
  // A palette's body colours over the unlocked palettes' fill.
  static QPalette palette(const QPalette& base);

 private:
  QStringList classes_;
  NotificationObservers observers_;
};
