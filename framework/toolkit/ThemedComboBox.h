#pragma once

#include "platform/foundation/NotificationObservers.h"

#include <QComboBox>

// A combo box in the interface theme's pop-up colours: its face and its
// drop-down list take "fillColor" and the colour of "fontAttribs" (the list's
// selected row "strokeColor") from the pop-up colour dictionary, again on
// "QKRedrawPopUpsNotification". A missing entry keeps Qt's own colour.
// Main thread only.
class ThemedComboBox : public QComboBox {
  Q_OBJECT
 public:
  explicit ThemedComboBox(QWidget* parent = nullptr);
  ~ThemedComboBox() override;

  void applyTheme();

 private:
  NotificationObservers observers_;
};
