#pragma once

#include <QString>
#include <QStringList>

// Alerts on screen: a modal message box. It becomes Alert's presenter when
// the library loads, so that the core below it needs no widgets.
class AlertBox {
 public:
  // Main thread. Answers the index of the button clicked (the default when
  // the box closes otherwise).
  static int show(const QString& title, const QString& message, const QStringList& buttons,
                  int defaultButton);
  // A widget application runs.
  static bool available();
};
