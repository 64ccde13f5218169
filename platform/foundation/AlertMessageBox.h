#pragma once

#include <QMessageBox>

// The alert's message box, which lays out its buttons whole. A message box
// makes itself no wider than a share of the screen (all of it on a small
// screen, far less on a wide one), so a large font or long button titles
// squeeze its button row until the titles are cut at their edges. This box
// widens to its button row, up to the screen's width, and stacks the buttons
// when even that is too narrow.
class AlertMessageBox : public QMessageBox {
 public:
  using QMessageBox::QMessageBox;

 protected:
  bool event(QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void fitButtonRow();
};
