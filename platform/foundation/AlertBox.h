#pragma once

#include <QString>
#include <QStringList>

// Alerts on screen: a modal message box. It becomes Alert's presenter when
// the library loads, so that the core below it needs no widgets.
class AlertBox {
 public:
  // Main thread. Answers the index of the button clicked. Return clicks the
  // default button; Escape and the close button click `cancelButton`, and do
  // nothing without one (-1).
  static int show(const QString& title, const QString& message, const QStringList& buttons,
                  int defaultButton, int cancelButton);
  // A widget application runs.
  static bool available();
};
