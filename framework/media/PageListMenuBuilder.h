#pragma once

class QKPageListMenu;
class QMenu;
class QWidget;

// Makes the pop-ups' QMenu of a page list.
class PageListMenuBuilder {
 public:
  // A menu of the list's items (indented titles lead with spaces), each
  // tagged for QKNSPopUpButton.
  static QMenu* build(const QKPageListMenu& list, QWidget* parent = nullptr);
};
