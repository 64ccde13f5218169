#include "platform/foundation/AlertBox.h"

#include "platform/foundation/Alert.h"
#include "platform/foundation/AlertMessageBox.h"

#include <QApplication>
#include <QPushButton>

#include <vector>

namespace {

const bool alertBoxIsThePresenter = [] {
  Alert::setPresenter(&AlertBox::show, &AlertBox::available);
  return true;
}();

}  // namespace

int AlertBox::show(const QString& title, const QString& message, const QStringList& buttons,
                   int defaultButton, int cancelButton) {
  // The title is the alert's question, shown large; the message explains it
  // below. Window titles are not shown everywhere (no window manager, some
  // desktops' modal sheets), so neither lives only there.
  AlertMessageBox box;
  box.setWindowTitle(QCoreApplication::applicationName());
  if (title.isEmpty()) {
    box.setText(message);
  } else {
    box.setText(title);
    box.setInformativeText(message);
  }
  std::vector<QPushButton*> made;
  for (const QString& text : buttons) made.push_back(box.addButton(text, QMessageBox::AcceptRole));
  if (defaultButton >= 0 && defaultButton < static_cast<int>(made.size()))
    box.setDefaultButton(made[static_cast<size_t>(defaultButton)]);
  // Without an escape button a message box of several buttons ignores
  // Escape and its close button; with one, both click it.
  if (cancelButton >= 0 && cancelButton < static_cast<int>(made.size()))
    box.setEscapeButton(made[static_cast<size_t>(cancelButton)]);
  box.exec();
  for (size_t i = 0; i < made.size(); ++i)
    if (box.clickedButton() == made[i]) return static_cast<int>(i);
  return defaultButton;
}

bool AlertBox::available() {
  return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}
