#pragma once

#include "framework/toolkit/ColumnListModel.h"

class Buttons;

// The list of a Buttons plug-in's options sheet: one row per button in grid
// order; the columns are the name, the toggle flag, the exclusion flag and
// the exclusion group, each edited in place. Main thread only.
class ButtonListController : public ColumnListModel {
  Q_OBJECT
 public:
  enum Column { Name, Toggle, Mutex, Group, ColumnCount };
  explicit ButtonListController(Buttons* buttons);

 private:
  Buttons* buttons_;
};
