/*
 * Binds a slider cell to a data source named by a key path, and learns new paths from incoming
 * MIDI or OSC input. useThisSource stores a path, setSyncFlag subscribes or unsubscribes for it,
 * and dataSourceUpdated passes the source's values on to SliderValueDelivery. The state lives in
 * the cell: bindingLock_ covers a switch of the binding, stateLock_ the path and the remembered
 * source. setSyncFlag takes stateLock_ while holding bindingLock_, so calling it with only
 * stateLock_ held could deadlock two threads.
 */
#include "framework/controls/SliderSourceBinding.h"

#include "framework/controls/QKSliderCell.h"
#include "framework/controls/QKButtonCell.h"
#include "framework/controls/QKSliderCellDelegate.h"
#include "framework/controls/SliderManagerInterface.h"
#include "framework/controls/SliderValueDelivery.h"
#include "framework/datasource/DSFloatInfrequent.h"
#include "framework/datasource/DSInputNaming.h"
#include "framework/datasource/DataSource.h"
#include "framework/datasource/DataSourceController.h"
#include "framework/datasource/HardwareLearn.h"
#include "framework/datasource/InputNotifications.h"
#include "platform/midi/QKMIDIMessage.h"
#include "platform/foundation/NotificationCenter.h"

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

}  // namespace

bool SliderSourceBinding::useThisSource(QKSliderCell& cell, const std::optional<KeyPath>& path) {
  // An empty optional is refused. True means the path was stored or fanned out, not that a
  // subscription succeeded.
  if (!path) return false;
  if (cell.fanOutStops([path](QKSliderCell& other) { other.useThisSource(path); })) return true;
  cell.setTickFlag(cell.softTakeoverFlag_, false);
  cell.syncDeletedUnderMe_ = false;
  const bool wasBound = cell.syncFlag();
  // Unbind before the path changes, because unsubscribeFromSource reads syncArray and would
  // otherwise name the new source.
  if (wasBound) cell.setSyncFlag(false);
  SliderSourceBinding::forgetSource(cell);
  {
    Lock lock(cell.stateLock_);
    cell.syncArray_ = *path;
  }
  cell.syncText_.setString(KeyPathAdditions::joined(*path));
  if (wasBound) cell.setSyncFlag(true);
  return true;
}

KeyPath SliderSourceBinding::syncArray(const QKSliderCell& cell) {
  Lock lock(cell.stateLock_);
  return cell.syncArray_;
}

void SliderSourceBinding::setSyncFlag(QKSliderCell& cell, bool flag) {
  if (cell.fanOutStops([flag](QKSliderCell& other) { other.setSyncFlag(flag); })) return;
  bool changed = false;
  {
    // The flag and the subscription change together: two threads switching
    // at once leave one subscription or none, as the flag says.
    std::lock_guard<std::recursive_mutex> binding(cell.bindingLock_);
    changed = flag != cell.syncFlag();
    if (changed) SliderSourceBinding::switchBinding(cell, flag);
    // Turning on with a failed subscription leaves the flag off and this true, so the cell waits
    // for its source. Turning off clears it, even when the cell was already unbound.
    cell.syncDeletedUnderMe_ = cell.syncFlag() != flag;
  }
  if (!changed) return;
  if (cell.selected()) {
    if (SliderManagerInterface* manager = cell.sliderManager())
      manager->updateWithLockedStatus(false);
  }
  cell.setNeedsDisplay(true);
  cell.tellDelegate(&QKSliderCellDelegate::QKSliderSyncFlagChanged);
  // The button gets the flag as it ended up, so a failed subscription shows as off.
  if (std::shared_ptr<QKButtonCell> button = cell.syncToggle())
    button->setBoolValue(cell.syncFlag(), false);
}

void SliderSourceBinding::switchBinding(QKSliderCell& cell, bool flag) {
  // Raised before subscribing because rememberSource ignores a source while the flag is off, and
  // an update could arrive during the subscription. A failure lowers it again below.
  cell.values_.syncFlag = flag;
  bool subscribed = true;
  if (flag) {
    cell.lockUIFlag_ = false;
    subscribed = !cell.deleted() && SliderSourceBinding::subscribeToSource(cell);
  } else {
    SliderSourceBinding::unsubscribeFromSource(cell);
    SliderSourceBinding::forgetSource(cell);
  }
  if (!subscribed) cell.values_.syncFlag = false;
}

// The data-source controller ------------------------------------------------------------------

long SliderSourceBinding::currentTick() { return DataSourceController::DSCTime(); }

namespace {

bool pushesOnlyOnChange(int type) { return type == 3 || type == 4 || type == 5; }

bool hasReceivedValue(const DataSource& source) {
  const auto* infrequent = dynamic_cast<const DSFloatInfrequent*>(&source);
  return !infrequent || infrequent->valReceived();
}

}  // namespace

void SliderSourceBinding::rememberSource(QKSliderCell& cell, DataSource* source) {
  // Repeated updates from the known source end at this pointer comparison, before the lock is
  // taken. An update that arrives with the flag off is not remembered.
  if (cell.knownSourceId_.load() == source || !cell.syncFlag()) return;
  Lock lock(cell.stateLock_);
  // Held weakly, so the cell does not keep the source alive; the raw pointer beside it serves only
  // as an identity.
  cell.knownSource_ = source->weak_from_this();
  cell.knownSourceId_ = source;
}

void SliderSourceBinding::forgetSource(QKSliderCell& cell) {
  Lock lock(cell.stateLock_);
  cell.knownSource_.reset();
  cell.knownSourceId_ = nullptr;
}

std::shared_ptr<DataSource> SliderSourceBinding::boundSource(const QKSliderCell& cell) {
  if (cell.knownSourceId_.load()) {
    Lock lock(cell.stateLock_);
    std::shared_ptr<DataSource> known = cell.knownSource_.lock();
    // A source that has expired or is marked deleted is not returned; the search falls back to the
    // path, which does not depend on the sync flag.
    if (known && !known->isDeleted()) return known;
  }
  DataSourceController* dsc = cell.dataSourceController();
  const KeyPath path = cell.syncArray();
  if (!dsc || path.size() < 2) return nullptr;
  return dsc->dataSourceForKeyArray(path);
}

std::optional<SliderSourceBinding::SourceState> SliderSourceBinding::boundSourceState(
    const QKSliderCell& cell) {
  // One lookup serves both answers, so the type and the received state belong to the same source.
  const std::shared_ptr<DataSource> source = SliderSourceBinding::boundSource(cell);
  if (!source) return std::nullopt;
  return SourceState{source->sourceType(), hasReceivedValue(*source)};
}

bool SliderSourceBinding::subscribeToSource(QKSliderCell& cell) {
  DataSourceController* dsc = cell.dataSourceController();
  if (!dsc) return false;
  // shared_from_this needs a cell already owned by a shared_ptr. A false result makes
  // switchBinding drop the flag.
  return dsc->subscribeObject(cell.shared_from_this(), &QKSliderCell::dataSourceUpdated,
                              cell.syncArray());
}

void SliderSourceBinding::unsubscribeFromSource(QKSliderCell& cell) {
  if (DataSourceController* dsc = cell.dataSourceController())
    dsc->unsubscribeObject(&cell, cell.syncArray());
}

int SliderSourceBinding::dataSourceType(const QKSliderCell& cell) {
  const std::shared_ptr<DataSource> source = SliderSourceBinding::boundSource(cell);
  return source ? source->sourceType() : -2;
}

bool SliderSourceBinding::validDataSourceValAvailable(const QKSliderCell& cell) {
  const std::shared_ptr<DataSource> source = SliderSourceBinding::boundSource(cell);
  // No source, or a type other than 3, 4 or 5, counts as available; only these three are asked
  // whether a value has arrived.
  if (!source || !pushesOnlyOnChange(source->sourceType())) return true;
  return hasReceivedValue(*source);
}

void SliderSourceBinding::dataSourceUpdated(QKSliderCell& cell, DataSource* source) {
  if (!source) return;
  SliderSourceBinding::rememberSource(cell, source);
  SliderValueDelivery::receiveSourceValue(cell, source->value(), source->sourceType());
}

void SliderSourceBinding::setDataSourceWithVal(QKSliderCell& cell, DataSource* source) {
  if (source) source->setValue(cell.value());
}

// The subscription stays; only the path and its text follow the source.
void SliderSourceBinding::dataSourceNameChanged(QKSliderCell& cell, DataSource* source) {
  // Without a source the path becomes empty, while the text keeps its last content.
  const KeyPath path = source ? source->pathArray() : KeyPath();
  {
    Lock lock(cell.stateLock_);
    cell.syncArray_ = path;
  }
  if (!path.isEmpty()) cell.syncText_.setString(KeyPathAdditions::joined(path));
}

// The source is going away: no unsubscribing, just waiting for a new one.
void SliderSourceBinding::currentDataSourceDeletedUnderMe(QKSliderCell& cell) {
  SliderSourceBinding::forgetSource(cell);
  // Written directly, since setSyncFlag(false) would unsubscribe. syncArray_ is kept so that
  // wasThisDataSourceDeletedOutFromUnderMe can match the path when it comes back.
  cell.values_.syncFlag = false;
  cell.syncDeletedUnderMe_ = true;
  cell.setNeedsDisplay(true);
  if (cell.selected()) {
    if (SliderManagerInterface* manager = cell.sliderManager())
      manager->updateWithLockedStatus(true);
  }
}

void SliderSourceBinding::wasThisDataSourceDeletedOutFromUnderMe(QKSliderCell& cell,
                                                                 const KeyPath& path) {
  if (path.isEmpty() || !cell.syncDeletedUnderMe()) return;
  // On success setSyncFlag clears the waiting mark; if subscribing fails it stays set, and a later
  // call can try again.
  if (path == cell.syncArray()) cell.setSyncFlag(true);
}

// Hardware learn ---------------------------------------------------------------------------------

void SliderSourceBinding::startAllDetect(QKSliderCell& cell) {
  cell.startMIDIDetect();
  cell.startOSCDetect();
}

void SliderSourceBinding::stopAllDetect(QKSliderCell& cell) {
  cell.stopMIDIDetect();
  cell.stopOSCDetect();
}

void SliderSourceBinding::startMIDIDetect(QKSliderCell& cell) {
  if (cell.deleted()) return;
  // The handler refers to the cell without owning it, so detection has to be off before the cell
  // goes away.
  cell.midiDetect_.turnOn([&cell](const Notification& n) {
    SliderSourceBinding::midiDetectReceivedNotification(cell, n);
  });
}

void SliderSourceBinding::startOSCDetect(QKSliderCell& cell) {
  if (cell.deleted()) return;
  cell.oscDetect_.turnOn([&cell](const Notification& n) {
    SliderSourceBinding::oscDetectReceivedNotification(cell, n);
  });
}

void SliderSourceBinding::stopMIDIDetect(QKSliderCell& cell) { cell.midiDetect_.turnOff(); }

void SliderSourceBinding::stopOSCDetect(QKSliderCell& cell) { cell.oscDetect_.turnOff(); }

void SliderSourceBinding::learnFromMIDIMessage(QKSliderCell& cell, const QKMIDIMessage& message) {
  const KeyPath path = DSInputNaming::midiSource(message).path;
  if (!path.isEmpty()) SliderSourceBinding::learnPath(cell, path);
}

void SliderSourceBinding::learnFromOSCSource(QKSliderCell& cell, const QString& sourceName) {
  if (sourceName.isEmpty()) return;
  SliderSourceBinding::learnPath(cell, KeyPath{QStringLiteral("OSC"), sourceName});
}

// A path that one of the inspector's own learn buttons is bound to is not
// taken; detection goes on.
void SliderSourceBinding::learnPath(QKSliderCell& cell, const KeyPath& path) {
  if (cell.deleted()) return;
  DataSourceController* dsc = cell.dataSourceController();
  if (dsc && !dsc->hardwareLearn().isThisDetectedSrcArraySafe(path)) return;
  // Outside hardware-learn mode one accepted input ends detection; in that mode it keeps running,
  // so further input can rebind the slider.
  if (!cell.hardwareLearnMode()) cell.stopAllDetect();
  // A path already in use is not set again, which spares a bound cell an unbind and rebind.
  // useThisSource rebinds only a cell that was bound before, hence the explicit setSyncFlag(true)
  // that follows.
  const bool adopted = path == cell.syncArray() || cell.useThisSource(path);
  if (adopted) cell.setSyncFlag(true);
  // If the learnt source could not be subscribed, the cell waits for it under the path it now
  // holds.
  if (!cell.syncFlag()) cell.syncDeletedUnderMe_ = true;
}

void SliderSourceBinding::hardwareLearnModeUpdated(QKSliderCell& cell, bool hardwareLearnMode) {
  // The exchange lets only a call that flips the mode go on, so repeats neither restart detection
  // nor redraw.
  if (cell.hardwareLearnMode_.exchange(hardwareLearnMode) == hardwareLearnMode) return;
  if (cell.selected()) {
    if (hardwareLearnMode)
      cell.startAllDetect();
    else
      cell.stopAllDetect();
  }
  cell.forceRedraw();
}

void SliderSourceBinding::midiDetectReceivedNotification(QKSliderCell& cell,
                                                         const Notification& notification) {
  const QVariant message =
      notification.userInfo.value(QString::fromLatin1(InputNotifications::MessageKey));
  if (message.canConvert<QKMIDIMessage>())
    cell.learnFromMIDIMessage(message.value<QKMIDIMessage>());
}

void SliderSourceBinding::oscDetectReceivedNotification(QKSliderCell& cell,
                                                        const Notification& notification) {
  const QVariant source =
      notification.userInfo.value(QString::fromLatin1(InputNotifications::DataSourceKey));
  if (!source.canConvert<std::shared_ptr<DataSource>>()) return;
  if (const auto node = source.value<std::shared_ptr<DataSource>>())
    cell.learnFromOSCSource(node->sourceName());
}
