#pragma once

#include <memory>

class CompModeLists;
class QComboBox;
class QMenu;

// The comp-mode lists as widgets: the comp-mode menu (the layer panel's
// pop-up, `CompModeMenu`) and the items of a pop-up (the layer list's comp
// column, an effect's mix mode). The lists themselves know no widget.
//
// Main thread.
class CompModePopUp {
 public:
  // The menu: a separator for each divider, else an item titled by its
  // title with the kind as tool tip and {identifier, kind} as data.
  static std::unique_ptr<QMenu> makeMenu(const CompModeLists& lists);
  // Fills a pop-up the same way, each item's data its index in the lists.
  static void fillPopUp(const CompModeLists& lists, QComboBox& box);
};
