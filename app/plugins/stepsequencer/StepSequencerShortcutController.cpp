/*
 * Shows the sequencer's steps as a two-column table and runs learn mode on them. Turning the
 * button on starts the selected step's cell listening. A step that learnt comes in through
 * stepLearnt, crosses to the main thread and ends in learnt, which refuses a repeated source or
 * lets bumpNextShortcut start the following step. The button's value is the record of learn mode,
 * while selectedRow_, selecting_ and lastDetected_ carry the state between calls.
 */
#include "app/plugins/stepsequencer/StepSequencerShortcutController.h"

#include "app/plugins/stepsequencer/SequencerStep.h"
#include "app/plugins/stepsequencer/StepSequencerEngine.h"
#include "framework/controls/QKButton.h"
#include "framework/controls/QKButtonCell.h"
#include "platform/foundation/MainThread.h"

#include <QItemSelectionModel>
#include <QTableView>

const QString StepSequencerShortcutController::kDetecting = QStringLiteral("Detecting...");
const QString StepSequencerShortcutController::kNoShortcut = QStringLiteral("<No Shortcut>");

StepSequencerShortcutController::StepSequencerShortcutController(StepSequencerEngine* sequencer,
                                                                 QObject* parent)
    : QAbstractTableModel(parent), sequencer_(sequencer) {}

// The button's action and the calls posted by stepLearnt capture this and are tied to lifetime_,
// so it ends before the members are destroyed.
StepSequencerShortcutController::~StepSequencerShortcutController() { lifetime_.end(); }

void StepSequencerShortcutController::setDetectionButton(QKButton* button) {
  detectionButton_ = button;
  if (!button) return;
  button->setButtonType(1);
  button->setTarget(lifetime_.target());
  button->setAction([this](QKButtonCell& sender) { detectionButtonUsed(sender.intValue() == 1); });
}

void StepSequencerShortcutController::setTableView(QTableView* view) {
  tableView_ = view;
  if (!view) return;
  // The model goes in first: setModel gives the view a new selection model, and a connection made
  // earlier would stay with the old one.
  view->setModel(this);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setSelectionMode(QAbstractItemView::SingleSelection);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  connect(view->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) {
            // Selections made by selectRow and reloadData arrive with selecting_ set and are
            // dropped. While learning, tableSelectionChanged calls reloadData, so reacting to them
            // could make the two call each other.
            if (!selecting_) tableSelectionChanged(current.isValid() ? current.row() : -1);
          });
}

// --- Table ------------------------------------------------------------------------------

std::shared_ptr<SequencerStep> StepSequencerShortcutController::stepAt(long index) const {
  if (!sequencer_ || index < 0) return nullptr;
  return sequencer_->step(index);
}

bool StepSequencerShortcutController::isDetecting(const SequencerStep& step) {
  const auto& cell = step.shortcutCell();
  return cell && (cell->detectingMIDI() || cell->detectingKey() || cell->detectingButton());
}

int StepSequencerShortcutController::rowCount(const QModelIndex& parent) const {
  // A valid parent means the children of a cell, and a flat table has none.
  if (parent.isValid() || !sequencer_) return 0;
  return int(sequencer_->stepValuesCount());
}

int StepSequencerShortcutController::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : ColumnCount;
}

QVariant StepSequencerShortcutController::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid()) return {};
  if (index.column() == IndexColumn) return QString::number(index.row() + 1);
  if (index.column() != ShortcutColumn) return {};
  const std::shared_ptr<SequencerStep> step = stepAt(index.row());
  if (!step || !step->shortcutCell()) return {};
  // Tested before the sync flag, so a cell that has a shortcut but listens again shows as
  // detecting.
  if (isDetecting(*step)) return kDetecting;
  if (!step->shortcutCell()->syncFlag()) return kNoShortcut;
  return KeyPathAdditions::joined(step->shortcutCell()->syncArray());
}

QVariant StepSequencerShortcutController::headerData(int section, Qt::Orientation orientation,
                                                     int role) const {
  if (role != Qt::DisplayRole || orientation != Qt::Horizontal) return {};
  if (section == IndexColumn) return QStringLiteral("Step");
  if (section == ShortcutColumn) return QStringLiteral("Shortcut");
  return {};
}

void StepSequencerShortcutController::reloadData() {
  // A reset drops the view's selection, so the stored row is selected again afterwards. A row
  // beyond the table stays in selectedRow_ but is not shown.
  beginResetModel();
  endResetModel();
  if (tableView_ && selectedRow_ >= 0 && selectedRow_ < rowCount()) {
    selecting_ = true;
    tableView_->selectRow(selectedRow_);
    selecting_ = false;
  }
}

// --- Learn mode ---------------------------------------------------------------------------

bool StepSequencerShortcutController::learning() const {
  return detectionButton_ && detectionButton_->intValue() == 1;
}

void StepSequencerShortcutController::selectRow(int row) {
  selectedRow_ = row;
  if (tableView_ && row >= 0 && row < rowCount()) {
    selecting_ = true;
    tableView_->selectRow(row);
    tableView_->scrollTo(index(row, 0));
    selecting_ = false;
  }
  // Called directly because the view's signal was muted above; it also makes the choice count when
  // there is no table view.
  tableSelectionChanged(row);
}

void StepSequencerShortcutController::detectionButtonUsed(bool on) {
  if (!on) {
    // Each call stops one cell and returns its index, so the loop repeats until -1. It relies on
    // stopAllDetect clearing what isDetecting reads.
    while (findDetectingCellAndTurnItOff() >= 0) {
    }
    // With the last source forgotten, the next learn session may begin with that same source.
    lastDetected_.clear();
    reloadData();
    return;
  }
  if (selectedRow_ < 0) selectedRow_ = 0;
  const std::shared_ptr<SequencerStep> step =
      selectedRow_ < rowCount() ? stepAt(selectedRow_) : nullptr;
  if (!step || !step->shortcutCell()) {
    if (detectionButton_) detectionButton_->setIntValue(0, false);
    return;
  }
  if (tableView_) tableView_->scrollTo(index(selectedRow_, 0));
  step->shortcutCell()->startAllDetect();
  reloadData();
}

void StepSequencerShortcutController::tableSelectionChanged(int row) {
  // Kept even outside learn mode, since detectionButtonUsed starts from this row.
  selectedRow_ = row;
  if (!learning()) return;
  // Stop before start: in the other order the search could find the newly started cell and stop
  // it.
  findDetectingCellAndTurnItOff();
  if (row >= 0 && row < rowCount())
    if (const std::shared_ptr<SequencerStep> step = stepAt(row); step && step->shortcutCell())
      step->shortcutCell()->startAllDetect();
  reloadData();
}

long StepSequencerShortcutController::findDetectingCellAndTurnItOff() {
  if (!sequencer_) return -1;
  // Runs until stepAt gives null, not up to rowCount, so a listening step past the last visible
  // row is found too.
  for (long i = 0;; ++i) {
    const std::shared_ptr<SequencerStep> step = stepAt(i);
    if (!step) return -1;
    if (isDetecting(*step)) {
      step->shortcutCell()->stopAllDetect();
      return i;
    }
  }
}

void StepSequencerShortcutController::bumpNextShortcut(const SequencerStep* step) {
  if (!step || !sequencer_) return;
  const long index = sequencer_->indexOfStep(step);
  // With 8 steps in use, index 6 passes (7 < 8) and step 7 is next; index 7 fails (8 < 8) and
  // learning ends. An unknown step, index -1, ends it as well.
  const std::shared_ptr<SequencerStep> next =
      index >= 0 && index + 1 < sequencer_->stepValuesCount() ? stepAt(index + 1) : nullptr;
  if (!next || !next->shortcutCell()) {
    // Its action ends learn mode.
    if (detectionButton_) detectionButton_->setIntValue(0, true);
    return;
  }
  next->shortcutCell()->startAllDetect();
  reloadData();
}

void StepSequencerShortcutController::clearShortcutsButtonUsed() {
  if (!sequencer_) return;
  for (long i = 0;; ++i) {
    const std::shared_ptr<SequencerStep> step = stepAt(i);
    if (!step) break;
    if (step->shortcutCell()) step->shortcutCell()->setSyncFlag(false);
  }
  reloadData();
}

void StepSequencerShortcutController::stepLearnt(SequencerStep* step, const KeyPath& path) {
  if (!step || path.isEmpty()) return;
  // The step may go before the main thread takes this: it is found again
  // by identity there.
  MainThread::run(lifetime_,
                  [this, step, text = KeyPathAdditions::joined(path)] { learnt(step, text); });
}

void StepSequencerShortcutController::learnt(SequencerStep* step, const QString& path) {
  // The pointer is only compared here and not dereferenced until the sequencer has confirmed that
  // it still holds the step.
  if (!sequencer_ || sequencer_->indexOfStep(step) < 0) return;
  const std::shared_ptr<QKButtonCell>& cell = step->shortcutCell();
  // The shortcut may have been cleared between learning and this call; then there is nothing to
  // accept.
  if (!cell || !cell->syncFlag()) return;
  // A source equal to the previous one is taken back and the same step listens again. For inputs
  // A, A, B the first step gets A, the second drops the repeated A and then gets B. Only the
  // latest source is compared, so A, B, A fills three steps.
  if (path == lastDetected_) {
    cell->setSyncFlag(false);
    cell->startAllDetect();
    reloadData();
    return;
  }
  if (!learning()) {
    reloadData();
    return;
  }
  // Set before moving on: after the last step bumpNextShortcut ends learn mode, whose action
  // clears this string. The other order would leave the old source behind to be refused in the
  // next session.
  lastDetected_ = path;
  bumpNextShortcut(step);
}
