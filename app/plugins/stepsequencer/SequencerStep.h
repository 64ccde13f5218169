#pragma once

#include "platform/foundation/Lifetime.h"

#include "app/plugins/stepsequencer/SequencerStepState.h"
#include "framework/controls/QKButtonCellDelegate.h"

#include <QVariantMap>

#include <atomic>
#include <cstdint>
#include <memory>

class QKButtonCell;
class SequencerStepOwner;

// One step of a step sequencer: a value, an on/off flag and a shortcut, a
// learnable button cell that sends the play position to this step when its
// source fires. Value and flag are atomics in the step's state (kept in the
// sequencer's block of states, or the step's own), read by the tick and
// changed by the display and the record mode (atomics, no lock).
class SequencerStep : public QKButtonCellDelegate {
 public:
  static const QString kVal;           // "val"
  static const QString kEnabled;       // "enabled"
  static const QString kShortcutCell;  // "shortcutCell"

  // `edits`, when given, counts every change of the value or the flag (the
  // tick keeps what it found until it moves); the sequencer's own, it is let
  // go in `prepareToBeDeleted`, which the sequencer calls before it goes.
  // Without `state` the step keeps its own.
  using EditCounter = std::atomic<std::uint32_t>;
  SequencerStep(float value, bool enabled, SequencerStepOwner* sequencer,
                EditCounter* edits = nullptr, std::shared_ptr<SequencerStepState> state = nullptr);
  ~SequencerStep() override;
  SequencerStep(const SequencerStep&) = delete;
  SequencerStep& operator=(const SequencerStep&) = delete;

  float val() const { return state_->val(); }
  // Limited to 0 … 1.
  void setVal(float value) {
    state_->setVal(value);
    edited();
  }
  bool enabled() const { return state_->isEnabled(); }
  void setEnabled(bool enabled) {
    if (state_->enabled.exchange(enabled, std::memory_order_relaxed) != enabled) edited();
  }
  const std::shared_ptr<QKButtonCell>& shortcutCell() const { return shortcutCell_; }
  SequencerStepOwner* sequencer() const { return sequencer_; }

  QVariantMap createSnapshot() const;
  // "val" as stored (a value that is not finite loads as 0), "enabled",
  // "shortcutCell"; each only when present.
  void loadSnapshot(const QVariantMap& snapshot);
  void prepareToBeDeleted();

  // The shortcut's action: the sequencer jumps here when the step is in use.
  void shortcutTriggered();
  void QKButtonSyncFlagChanged(QKButtonCell& cell) override;

 private:
  std::shared_ptr<SequencerStepState> state_;
  std::shared_ptr<QKButtonCell> shortcutCell_;
  SequencerStepOwner* sequencer_;
  void edited() {
    if (edits_) edits_->fetch_add(1, std::memory_order_release);
  }
  EditCounter* edits_;  // main thread, as are the edits
  Lifetime lifetime_;
};
