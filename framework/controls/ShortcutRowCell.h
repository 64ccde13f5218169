#pragma once

#include "framework/controls/QKButtonCell.h"

#include <functional>
#include <memory>

// A row of a list that a learnable shortcut makes current (the media bin's
// layer queue, a multiplexer's inputs): a button cell that no control
// draws, used for its binding. `refresh` is called, on the calling thread,
// whenever the shortcut is set or cleared, so the list can redraw the row.
class ShortcutRowCell : public QKButtonCell {
 public:
  using Refresh = std::function<void()>;

  // The shortcut is being learnt from any kind of input.
  bool detecting() const;
  bool useThisSource(const KeyPath& path) override;
  void setSyncFlagAndRefresh(bool flag);

 protected:
  ShortcutRowCell() = default;

  // A new row's part of its making: trigger mode 1, the action (with the
  // row) while `target` lives, and `refresh`. The row's factory sets the
  // rest and then calls didCreate.
  template <class Row>
  static void setUp(Row& row, std::weak_ptr<const void> target, std::function<void(Row&)> action,
                    Refresh refresh) {
    row.refresh_ = std::move(refresh);
    row.setTarget(std::move(target));
    row.setAction([action = std::move(action)](QKButtonCell& cell) {
      if (action) action(static_cast<Row&>(cell));
    });
    row.setTriggerMode(1);
  }
  // Calls `refresh` unless the row is deleted.
  void refresh() const;

 private:
  Refresh refresh_;
};
