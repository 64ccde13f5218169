/*
 * Shows, hides and restores the two small buttons of a slider cell. Both go through one change
 * step, which swaps the button in or out under the state lock and talks to the button, the manager
 * and the delegate only after letting it go. A click comes back through the cell to the triggered
 * steps, which set the cell's flag only when the button disagrees with it. Stored snapshots stay
 * with the cell while no button is shown.
 */
#include "framework/controls/SliderToggles.h"

#include "framework/controls/QKSliderCell.h"
#include "framework/controls/QKButtonCell.h"
#include "framework/controls/QKSliderCellDelegate.h"
#include "framework/controls/SliderManagerInterface.h"

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

}  // namespace

std::shared_ptr<QKButtonCell> SliderToggles::makeToggle(
    QKSliderCell& cell, const QString& title, void (QKSliderCell::*triggered)(QKButtonCell&)) {
  auto button = QKButtonCell::create();
  button->setPreventSyncToggle(true);
  button->setTitle(title);
  button->setTitle2(title);
  button->setButtonType(1);
  button->setTriggerOnMain(true);
  // The cell owns the button, so the action holds the cell weakly: a strong reference would keep
  // both alive for good. A click after the cell has gone does nothing.
  std::weak_ptr<QKSliderCell> weak = cell.weak_from_this();
  button->setTarget(weak);
  button->setAction([weak, triggered](QKButtonCell& sender) {
    if (QKSliderCell::Ptr target = weak.lock()) ((*target).*triggered)(sender);
  });
  return button;
}

// Answers whether the button came or went; false means it already was as asked, and the callers
// then skip the layout step.
bool SliderToggles::changeToggle(QKSliderCell& cell,
                                 std::shared_ptr<QKButtonCell> QKSliderCell::*member,
                                 const QVariantMap& stored, bool shown, const QString& title,
                                 void (QKSliderCell::*triggered)(QKButtonCell&), int value) {
  std::shared_ptr<QKButtonCell> button;
  {
    Lock lock(cell.stateLock_);
    if ((cell.*member != nullptr) == shown) return false;
    // The swap empties the member under the lock, while the local keeps the button alive for its
    // teardown outside it.
    if (!shown) std::swap(button, cell.*member);
  }
  if (!shown) {
    button->prepareToBeDeleted();
    if (cell.selected()) {
      if (SliderManagerInterface* manager = cell.sliderManager())
        manager->updateWithLockedStatus(false);
    }
    cell.resizeInternalButtons();
    return true;
  }
  button = SliderToggles::makeToggle(cell, title, triggered);
  {
    Lock lock(cell.stateLock_);
    cell.*member = button;
  }
  cell.resizeInternalButtons();
  if (!stored.isEmpty()) button->loadSnapshot(stored, false);
  // Set after the snapshot, so that the cell's present flag decides the button's value whatever
  // the snapshot brought.
  button->setIntValue(value, false);
  if (cell.selected()) {
    if (SliderManagerInterface* manager = cell.sliderManager())
      manager->updateWithLockedStatus(false);
  }
  cell.tellDelegate(&QKSliderCellDelegate::QKSliderUIStateChanged);
  return true;
}

void SliderToggles::toggleLayoutChanged(QKSliderCell& cell) {
  {
    // One hold for all three steps: another thread that takes the lock never finds some rectangles
    // renewed and others old.
    Lock lock(cell.stateLock_);
    cell.updateMinEnvRects();
    cell.updateMaxEnvRects();
    cell.updateSliderValueRects();
  }
  cell.setNeedsDisplay(true);
}

void SliderToggles::setSyncToggleState(QKSliderCell& cell, bool shown) {
  if (cell.fanOutStops([shown](QKSliderCell& other) { other.setSyncToggleState(shown); })) return;
  // A deleted cell gets no new button, but hiding still goes through, so a button it has can be
  // torn down.
  if (shown && cell.deleted()) return;
  if (SliderToggles::changeToggle(cell, &QKSliderCell::syncToggle_, cell.syncToggleDict(), shown,
                                  QStringLiteral("S"), &QKSliderCell::syncToggleTriggered,
                                  cell.syncFlag() ? 1 : 0))
    SliderToggles::toggleLayoutChanged(cell);
}

void SliderToggles::setBehavToggleState(QKSliderCell& cell, bool shown) {
  if (shown && cell.deleted()) return;
  if (SliderToggles::changeToggle(cell, &QKSliderCell::behavToggle_, cell.behavToggleDict(), shown,
                                  QStringLiteral("B"), &QKSliderCell::behavToggleTriggered,
                                  cell.behaviorFlag() ? 1 : 0))
    SliderToggles::toggleLayoutChanged(cell);
}

std::shared_ptr<QKButtonCell> SliderToggles::syncToggle(const QKSliderCell& cell) {
  Lock lock(cell.stateLock_);
  return cell.syncToggle_;
}

std::shared_ptr<QKButtonCell> SliderToggles::behavToggle(const QKSliderCell& cell) {
  Lock lock(cell.stateLock_);
  return cell.behavToggle_;
}

// A binding that cannot be made puts the button back.
void SliderToggles::syncToggleTriggered(QKSliderCell& cell, QKButtonCell& button) {
  const bool wanted = button.intValue() == 1;
  if (wanted == cell.syncFlag()) return;
  cell.setSyncFlag(wanted);
  if (cell.syncFlag() != wanted) button.setBoolValue(cell.syncFlag(), false);
}

void SliderToggles::behavToggleTriggered(QKSliderCell& cell, QKButtonCell& button) {
  const bool wanted = button.intValue() == 1;
  // setBehaviorFlag writes the button's value in its turn; the compare keeps a repeated trigger
  // from setting the flag again.
  if (wanted != cell.behaviorFlag()) cell.setBehaviorFlag(wanted);
}

// An empty snapshot replaces the stored one but leaves a button already shown as it is.
void SliderToggles::setSyncToggleDict(QKSliderCell& cell, const QVariantMap& snapshot) {
  std::shared_ptr<QKButtonCell> button;
  {
    Lock lock(cell.stateLock_);
    cell.syncToggleDict_ = snapshot;
    button = cell.syncToggle_;
  }
  if (button && !snapshot.isEmpty()) button->loadSnapshot(snapshot, false);
}

void SliderToggles::setBehavToggleDict(QKSliderCell& cell, const QVariantMap& snapshot) {
  std::shared_ptr<QKButtonCell> button;
  {
    Lock lock(cell.stateLock_);
    cell.behavToggleDict_ = snapshot;
    button = cell.behavToggle_;
  }
  // The local reference keeps the button alive here even if another thread hides it once the lock
  // is free.
  if (button && !snapshot.isEmpty()) button->loadSnapshot(snapshot, false);
}

QVariantMap SliderToggles::syncToggleDict(const QKSliderCell& cell) {
  Lock lock(cell.stateLock_);
  return cell.syncToggleDict_;
}

QVariantMap SliderToggles::behavToggleDict(const QKSliderCell& cell) {
  Lock lock(cell.stateLock_);
  return cell.behavToggleDict_;
}
