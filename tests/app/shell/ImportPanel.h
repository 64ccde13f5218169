// File ▸ Import Media…'s panel, as it shows on the screen.
#pragma once

#include "platform/foundation/MainThread.h"

#include <QApplication>
#include <QFileDialog>
#include <QPointer>
#include <QWidget>

// The import panel once it shows, waiting for it up to `seconds`; null when
// it did not show.
inline QPointer<QFileDialog> shownImportMediaPanel(double seconds = 5.0) {
  QPointer<QFileDialog> panel;
  MainThread::processUntil(
      [&] {
        for (QWidget* top : QApplication::topLevelWidgets())
          if (top->objectName() == QLatin1String("importMediaPanel") && top->isVisible())
            panel = qobject_cast<QFileDialog*>(top);
        return !panel.isNull();
      },
      seconds);
  return panel;
}
