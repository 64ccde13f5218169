/*
 * Ties a step's value and flag to a shortcut cell. The constructor makes the step the cell's
 * delegate and sets its action, so a fired shortcut reaches the sequencer as an index and a learnt
 * source as a path. Changes of value or flag raise the sequencer's edit counter. Once
 * prepareToBeDeleted has ended the lifetime, both callbacks do nothing.
 */
#include "app/plugins/stepsequencer/SequencerStep.h"

#include "app/plugins/stepsequencer/SequencerStepOwner.h"
#include "framework/controls/QKButtonCell.h"

#include <algorithm>
#include <cmath>

const QString SequencerStep::kVal = QStringLiteral("val");
const QString SequencerStep::kEnabled = QStringLiteral("enabled");
const QString SequencerStep::kShortcutCell = QStringLiteral("shortcutCell");

SequencerStep::SequencerStep(float value, bool enabled, SequencerStepOwner* sequencer,
                             EditCounter* edits, std::shared_ptr<SequencerStepState> state)
    : state_(state ? std::move(state) : std::make_shared<SequencerStepState>()),
      shortcutCell_(QKButtonCell::create()),
      sequencer_(sequencer),
      edits_(edits) {
  state_->value.store(value, std::memory_order_relaxed);
  state_->enabled.store(enabled, std::memory_order_relaxed);
  shortcutCell_->setDelegate(this);
  shortcutCell_->setTarget(lifetime_.target());
  shortcutCell_->setAction([this](QKButtonCell&) { shortcutTriggered(); });
}

SequencerStep::~SequencerStep() { prepareToBeDeleted(); }

QVariantMap SequencerStep::createSnapshot() const {
  QVariantMap snapshot{{kVal, double(val())}, {kEnabled, enabled()}};
  if (shortcutCell_) snapshot.insert(kShortcutCell, shortcutCell_->createSnapshot());
  return snapshot;
}

void SequencerStep::loadSnapshot(const QVariantMap& snapshot) {
  if (snapshot.contains(kVal)) {
    const double value = snapshot.value(kVal).toDouble();
    // Stored without the 0 to 1 limit of setVal, so 1.5 in a snapshot stays 1.5.
    state_->value.store(std::isfinite(value) ? float(value) : 0.0f, std::memory_order_relaxed);
    edited();
  }
  if (snapshot.contains(kEnabled)) setEnabled(snapshot.value(kEnabled).toBool());
  const QVariant cell = snapshot.value(kShortcutCell);
  if (shortcutCell_ && cell.typeId() == QMetaType::QVariantMap)
    shortcutCell_->loadSnapshot(cell.toMap(), false);
}

void SequencerStep::prepareToBeDeleted() {
  // The destructor calls this again after the sequencer has, so only the first call acts.
  if (lifetime_.ended()) return;
  lifetime_.end();
  edits_ = nullptr;
  if (shortcutCell_) {
    shortcutCell_->setDelegate(nullptr);
    shortcutCell_->prepareToBeDeleted();
  }
}

void SequencerStep::shortcutTriggered() {
  if (!sequencer_ || lifetime_.ended()) return;
  const long index = sequencer_->indexOfStep(this);
  // The index is looked up on each call, and one beyond the steps in use is ignored, as is -1.
  if (index >= 0 && index < sequencer_->stepValuesCount()) sequencer_->shortcutTriggered(index);
}

void SequencerStep::QKButtonSyncFlagChanged(QKButtonCell& cell) {
  // Only a cell that has just gained a source has a path to report.
  if (!sequencer_ || lifetime_.ended() || !cell.syncFlag()) return;
  sequencer_->stepLearnt(this, cell.syncArray());
}
