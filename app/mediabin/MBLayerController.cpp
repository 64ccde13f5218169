/*
 * Keeps an ordered queue of layers and decides which layer the next triggered media file goes to,
 * and doubles as the Qt table model that shows the queue. A triggered file first becomes a pending
 * ID on one queue item; the quantize picker, or the controller itself when there is none, then
 * starts a pass on a pool worker that takes the pending IDs and has the main thread load the
 * files. The queue array sits behind a shared lock, while the mode, the on-deck row and the flags
 * are atomics, so input threads can trigger without waiting. Work that finds a lock busy off the
 * main thread is repeated on the main thread, and bursts of refreshes share one pending call.
 * Preset loading raises a flag that holds back refreshes until the restore ends.
 */
#include "app/mediabin/MBLayerController.h"

#include "app/mediabin/MBLayerQueueHost.h"
#include "app/mediabin/MBLayerTableView.h"
#include "app/mediabin/MBSharedLock.h"
#include "app/plugins/clock/QKQuantizePicker.h"
#include "framework/controls/QKButton.h"
#include "framework/controls/QKButtonManager.h"
#include "framework/datasource/ControlSelectionInterface.h"
#include "framework/datasource/DataSourceController.h"
#include "framework/datasource/DataSourceNotifications.h"
#include "framework/datasource/HardwareLearn.h"
#include "framework/media/QKFile.h"
#include "framework/media/QKFileRelease.h"
#include "framework/taps/QKTapManager.h"
#include "framework/toolkit/QKNSPopUpButton.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/VariantNumbers.h"
#include "platform/foundation/WorkerPool.h"
#include "app/compositor/CompositorNotifications.h"
#include "app/mediabin/MediaBinNotifications.h"
#include "framework/datasource/InputNotifications.h"
#include "platform/foundation/AppNotifications.h"
#include "framework/taps/TapsNotifications.h"
#include "framework/toolkit/ButtonManagerClient.h"
#include "framework/toolkit/RenameNotifications.h"

#include <QCheckBox>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>

#include <algorithm>
#include <cmath>
#include <cstdlib>

// A title's position here is the number stored in mode_ and in snapshots, because the pop-up's
// selected index is used as the mode. Reordering the titles would change the meaning of saved
// presets.
const QStringList MBLayerController::kModeTitles = {
    QStringLiteral("Manual"), QStringLiteral("Cycle"), QStringLiteral("Poly")};
const QString MBLayerController::kDragType = QStringLiteral("QKMBLayerDragType");
const QString MBLayerController::kSnapshotKey = QStringLiteral("layerController");

namespace {

// These strings are written into saved snapshots and looked up again on load. A renamed key makes
// loadSnapshot treat the saved value as absent.
const QString kQueueKey = QStringLiteral("layerQueueArray");
const QString kCycleModeKey = QStringLiteral("cycleModeButton");
const QString kAutoSwitchKey = QStringLiteral("autoSwitchLayerTabsToggle");
const QString kNextRowKey = QStringLiteral("nextTriggerRow");
const QString kPickerKey = QStringLiteral("quantizePicker");
const QString kPrevButtonKey = QStringLiteral("prevLayerButton");
const QString kNextButtonKey = QStringLiteral("nextLayerButton");
const QString kRandButtonKey = QStringLiteral("randLayerButton");

// The on-deck marker of the next column: a small right-pointing triangle.
QIcon makeArrowImage() {
  QPixmap pixmap(12, 12);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(255, 140, 0));
  painter.drawPolygon(QPolygonF({QPointF(2, 1), QPointF(11, 6), QPointF(2, 11)}));
  return QIcon(pixmap);
}

// A value that is missing or not a number sets ok to false and yields 0. Callers must test ok,
// since 0 is also a valid mode and a valid row.
int intOf(const QVariant& value, bool* ok) {
  *ok = VariantNumbers::isNumber(value, true);
  return *ok ? value.toInt() : 0;
}

}  // namespace

MBLayerController::MBLayerController(MBLayerQueueHost* host, long binId, QObject* parent)
    : QAbstractTableModel(parent), host_(host), binId_(binId), random_([] { return ::random(); }) {
  // Wraps work that needs nothing from the notification itself. The notification may arrive on any
  // thread, so the work goes through handToMain before it touches the controller.
  auto onMain = [this](std::function<void(MBLayerController&)> work) {
    return [this, work](const Notification&) { handToMain(work); };
  };
  observers_.observe(
      QString::fromLatin1(DataSourceNotifications::HardwareLearnModeChanged), nullptr,
      [this](const Notification& n) {
        // The mode is read here, while the notification is still at hand, and only the bool
        // travels to the main thread.
        const bool mode = HardwareLearn::modeIn(n);
        handToMain([mode](MBLayerController& c) { c.hardwareLearnModeUpdated(mode); });
      });
  observers_.observe(QString::fromLatin1(InputNotifications::MIDIUseNaturalNoteNamesFlagChanged),
                     nullptr, onMain([](MBLayerController& c) { c.refresh(); }));
  observers_.observe(QString::fromLatin1(AppNotifications::PMRestoreStart), nullptr,
                     onMain([](MBLayerController& c) { c.startPresetRestore(); }));
  observers_.observe(QString::fromLatin1(AppNotifications::PMRestoreEnd), nullptr,
                     onMain([](MBLayerController& c) { c.stopPresetRestore(); }));
  observeTapList();
  NotificationCenter::defaultCenter().post(
      QString::fromLatin1(ButtonManagerClient::kFinderNotification),
      static_cast<ButtonManagerClient*>(this));
}

// Does nothing more when the owner has already called prepareToBeDeleted, which returns at once
// once the lifetime has ended.
MBLayerController::~MBLayerController() { prepareToBeDeleted(); }

// This observer is kept apart from observers_ so that a preset restore can silence layer list
// changes alone and register them again afterwards.
void MBLayerController::observeTapList() {
  tapListObserver_.observe(QString::fromLatin1(TapsNotifications::TapReloadSTapList), nullptr,
                           [this](const Notification& n) {
                             // The map is copied because the work may run after the notification
                             // is gone.
                             const QVariantMap info = n.userInfo;
                             handToMain([info](MBLayerController& c) { c.layerListChanged(info); });
                           });
}

// --- Wiring --------------------------------------------------------------------------------

void MBLayerController::setQuantizePicker(QKQuantizePicker* picker) {
  // The picker gets a raw pointer back to this controller. prepareToBeDeleted resets it to null,
  // so the picker has to live until then.
  picker_ = picker;
  if (picker) picker->setTheThingThatGetsBangedOnTrigger(this);
}

void MBLayerController::setNextLayerPopUpButton(QKNSPopUpButton* popUp) {
  nextLayerPopUp_ = popUp;
  if (popUp)
    connect(popUp, &QKNSPopUpButton::activated, this, [this] { nextLayerPopUpButtonUsed(); });
}

void MBLayerController::setCycleModeButton(QKNSPopUpButton* popUp) {
  cycleModeButton_ = popUp;
  if (!popUp) return;
  popUp->removeAllItems();
  for (const QString& title : kModeTitles) popUp->addItemWithTitle(title);
  popUp->selectItemAtIndex(mode_.load());
  // An index below -1 is stored as -1. With such a mode assignFile matches none of its cases, so a
  // file is assigned only when its playing layer or its page hint decides.
  connect(popUp, &QKNSPopUpButton::activated, this,
          [this] { mode_.store(std::max(-1, cycleModeButton_->indexOfSelectedItem())); });
}

void MBLayerController::setCycleMode(int mode) {
  mode_.store(mode);
  if (cycleModeButton_) cycleModeButton_->selectItemAtIndex(mode);
}

// The checkbox takes its state from autoSwitch_ when it is attached, and from then on it writes
// its changes back, so the flag works with or without a checkbox.
void MBLayerController::setAutoSwitchLayerTabsToggle(QCheckBox* toggle) {
  autoSwitchToggle_ = toggle;
  if (!toggle) return;
  toggle->setChecked(autoSwitch_.load());
  connect(toggle, &QCheckBox::toggled, this, [this](bool on) { autoSwitch_.store(on); });
}

void MBLayerController::setTableView(MBLayerTableView* table) {
  table_ = table;
  if (table) table->setController(this);
}

void MBLayerController::setRowButtons(QKButton* prev, QKButton* next, QKButton* random) {
  prevButton_ = prev;
  nextButton_ = next;
  randButton_ = random;
  auto wire = [&](QKButton* button, void (MBLayerController::*action)()) {
    if (!button) return;
    button->cell()->setTarget(lifetime_.target());
    // The button keeps this action and may outlive the controller, so the call goes through the
    // weak lifetime handle instead of using the raw pointer directly.
    button->cell()->setAction([this, action, alive = lifetime_.weak()](QKButtonCell&) {
      alive.run([this, action] { (this->*action)(); });
    });
  };
  wire(prev, &MBLayerController::prevRowButtonUsed);
  wire(next, &MBLayerController::nextRowButtonUsed);
  wire(random, &MBLayerController::randRowButtonUsed);
}

void MBLayerController::awakeFromNib() {
  arrowImage_ = makeArrowImage();
  reloadAvailableLayersMethod();
}

// --- Choosing the layer -------------------------------------------------------------------------

void MBLayerController::handToMain(std::function<void(MBLayerController&)> work) {
  MainThread::run(lifetime_, [this, work = std::move(work)] { work(*this); });
}

// The helpers named "Locked" expect their caller to hold the queue's lock.
MBLayerItem* MBLayerController::findItemLocked(const QString& name) const {
  for (const auto& item : layerQueueArray_)
    if (item->layerName() == name) return item.get();
  return nullptr;
}

// Takes the lock itself, so it must not be called by code that already holds it: locking a
// std::shared_mutex twice on one thread is undefined.
bool MBLayerController::isLayerNameInLayerQueueArray(const QString& name) const {
  const std::shared_lock<std::shared_mutex> guard(queueLock_);
  return findItemLocked(name) != nullptr;
}

// Poly: the first active item with nothing pending whose layer shows no file.
MBLayerItem* MBLayerController::nextAvailableLayerLocked() const {
  for (const auto& item : layerQueueArray_)
    if (item->active() && item->toBeTriggeredId() == -1 &&
        !host_->layerShowsFile(item->layerName()))
      return item.get();
  return nullptr;
}

// Assigns the file, then fires the picker, then moves the on-deck row. In Cycle mode with row 1 of
// three active rows, the file goes to row 1 and the row becomes 2. When Poly finds no free item,
// the file goes to the on-deck row and the row steps before the picker fires, so the next such
// file lands on another layer if one is active.
void MBLayerController::triggerThisFile(long fileId) {
  const Assignment assignment = assignFile(fileId);
  if (assignment.busy) {
    // Nothing has been assigned when the locks were busy, so repeating the whole call cannot
    // assign the file twice. On the main thread the locks are waited for, not just tried.
    handToMain([fileId](MBLayerController& c) { c.triggerThisFile(fileId); });
    return;
  }
  if (assignment.stepRow) nextRowButtonUsed();
  performPickerTrigger();
  if (assignment.advance && assignment.assigned) nextRowButtonUsed();
  refresh();
  // The observer count is tested first, so a trigger that nobody listens to does not pay for
  // building the user info.
  if (assignment.assigned && triggeredObservers_.anyone())
    NotificationCenter::defaultCenter().post(
        QString::fromLatin1(MediaBinNotifications::MBVisiblePagesChanged), this,
        {{QStringLiteral("BinId"), qint64(binId_)},
         {QStringLiteral("FileId"), qint64(fileId)},
         {MediaBinNotifications::kReasonKey, MediaBinNotifications::kFileTriggered}});
}

// Gives the file to a queue item under the queue's lock, which is held
// once, then the pages' (off the main thread both only tried: busy leaves
// everything as it was).
MBLayerController::Assignment MBLayerController::assignFile(long fileId) {
  Assignment result;
  const auto guard = lockSharedOrTryOffMain(queueLock_);
  if (!guard.owns_lock()) return {.busy = true};
  const int row = nextTriggerRow_.load();
  const int count = static_cast<int>(layerQueueArray_.size());
  // An empty queue or a row out of range assigns nothing, even for a file that plays already or
  // has a page hint.
  if (row < 0 || row >= count) return result;
  // The choice the file itself makes: the layer playing it, or its page's
  // "@" hint. One reference captured keeps the callable within
  // std::function's own storage, so that no trigger allocates.
  struct FileChoice {
    const MBLayerController* queue;
    MBLayerItem* chosen = nullptr;
    bool decided = false;
  } byFile{this};
  const auto found =
      host_->withFile(fileId, [&byFile](const std::shared_ptr<QKFile>& file, const QString& page) {
        QString playingLayer;
        if (byFile.queue->host_->fileIsPlaying(*file, &playingLayer)) {
          // A playing file is decided even when its layer has no queue item. The choice is then
          // null and the file is assigned nowhere, which keeps it from being sent to a second
          // layer.
          byFile.chosen = byFile.queue->findItemLocked(playingLayer);
          byFile.decided = true;
          return;
        }
        // For a page named "Loops@Main" the sign is at index 5 and the text from index 6, "Main",
        // is looked up. Unlike a playing layer, a hint that matches no item leaves the choice to
        // the mode.
        const qsizetype at = page.indexOf(QLatin1Char('@'));
        if (at >= 0) {
          byFile.chosen = byFile.queue->findItemLocked(page.mid(at + 1));
          byFile.decided = byFile.chosen != nullptr;
        }
      });
  // Only a busy lookup ends here. Otherwise, if the callback decided nothing, the mode chooses,
  // and a file that does not exist is reported later by the trigger pass.
  if (found == MBLayerQueueHost::Lookup::kBusy) return {.busy = true};
  MBLayerItem* chosen = byFile.chosen;
  // A file that made its own choice skips the switch, so advance and stepRow stay false and the
  // on-deck row does not move, even in Cycle mode.
  if (!byFile.decided) {
    switch (mode_.load()) {
      case kManual:
        chosen = layerQueueArray_[row].get();
        break;
      case kCycle:
        chosen = layerQueueArray_[row].get();
        result.advance = true;
        break;
      case kPoly:
        chosen = nextAvailableLayerLocked();
        if (!chosen) {
          chosen = layerQueueArray_[row].get();
          result.stepRow = true;
        }
        break;
      default:
        break;
    }
  }
  if (chosen) {
    chosen->setToBeTriggeredId(static_cast<int>(fileId));
    // The name is recorded under its own mutex while the queue lock is held. Code that holds
    // recentMutex_ must therefore not go on to take the queue lock.
    setMostRecentLayerName(chosen->layerName());
    result.assigned = true;
  }
  return result;
}

void MBLayerController::performPickerTrigger() {
  // One pending hand-off serves a burst: the picker reads the queue's state
  // (the most recent layer, the pending files) when it runs, so calls
  // queued together would all do what one does.
  const bool onMain = MainThread::isMainThread();
  // On the main thread the picker fires at once. Elsewhere a raised flag means a posted call has
  // yet to start, and that call will see the ID assigned just now.
  if (!onMain && pickerPending_.exchange(true)) return;
  auto work = [this] {
    // The flag falls before the picker runs. A file assigned during the run can then post another
    // call, which would be lost if the flag fell afterwards.
    pickerPending_.store(false);
    // With a picker, the timing is the picker's and the pass starts when it calls back. Without
    // one, the pass is queued right away.
    if (picker_)
      picker_->trigger();
    else
      trigger();
  };
  if (onMain)
    lifetime_.weak().run(work);
  else
    MainThread::post(lifetime_, work);
}

// Returns a copy, since the name can be replaced by an input thread as soon as the mutex is free.
QString MBLayerController::mostRecentLayer() const {
  std::lock_guard<std::mutex> lock(recentMutex_);
  return mostRecentLayerName_;
}

void MBLayerController::setMostRecentLayerName(const QString& name) {
  std::lock_guard<std::mutex> lock(recentMutex_);
  mostRecentLayerName_ = name;
}

// --- The trigger pass -------------------------------------------------------------------------

// The pass runs on a worker of the program's pool, so that no trigger makes
// a thread (on the main thread, the MIDI or the clock's). The controller's
// end waits for a pass under way; one that starts after it does nothing.
void MBLayerController::trigger() {
  bool expected = false;
  if (lifetime_.ended() || !waitingForTrigger_.compare_exchange_strong(expected, true)) return;
  // The flag must fall whenever doTriggerNow will not run to clear it. If it stayed up, the
  // exchange above would fail from then on and no further pass could be queued.
  const auto dropped = [this] { waitingForTrigger_.store(false); };
  if (!WorkerPool::shared().post(
          lifetime_, WorkerPool::Priority::Interactive, 0, [this] { doTriggerNow(); }, dropped)) {
    // The files stay pending for the next trigger.
    waitingForTrigger_.store(false);
    Log::line(QStringLiteral("\t\terr: no worker for the trigger: the pool is full"));
  }
}

// One pass over the queue: every pending file of an active item goes to its
// layer on the main thread; inactive items drop theirs. Each pending ID is
// taken (left -1) before it is handled, so a file assigned meanwhile waits
// for the next pass instead of being lost. The IDs are taken under the
// queue's lock and the files looked up after it (this thread may wait for
// the pages; it holds no other lock then).
void MBLayerController::doTriggerNow() {
  // Cleared before the IDs are taken, so a trigger that comes during this pass queues a new one.
  // Cleared at the end, a file assigned to an item already visited would sit there until some
  // later trigger.
  waitingForTrigger_.store(false);
  struct Taken {
    QString layer;
    int id;
  };
  std::vector<Taken> taken;
  {
    const std::shared_lock<std::shared_mutex> guard(queueLock_);
    for (const auto& item : layerQueueArray_) {
      if (!item->active()) {
        // The taken ID is thrown away on purpose. Otherwise a file queued while the item was on
        // would start unexpectedly when the item is switched on again.
        item->takeToBeTriggeredId();
        continue;
      }
      if (item->toBeTriggeredId() == -1) continue;
      const int id = item->takeToBeTriggeredId();
      // Tested again because the shared lock lets another thread take or cancel the ID between the
      // look and the take. The take decides who gets the file.
      if (id != -1) taken.push_back({item->layerName(), id});
    }
  }
  // Each entry holds a copy of the layer name, so an item may be renamed or removed meanwhile. The
  // checks below run on the present state and log a file that can no longer be loaded.
  for (const Taken& each : taken) {
    std::shared_ptr<QKFile> file = host_->fileForUniqueId(each.id);
    QString playingLayer;
    if (!file) {
      Log::line(QStringLiteral("\t\terr: warning on file trigger - file did not exist"));
    } else if (!host_->layerExists(each.layer)) {
      Log::line(QStringLiteral("\t\terr: warning on file trigger - layer did not exist"));
    } else if (host_->fileIsPlaying(*file, &playingLayer) && playingLayer != each.layer) {
      Log::line(QStringLiteral(
          "\t\terr: warning on file trigger - file was already in use by another layer"));
    } else {
      loadOnMain(each.layer, file,
                 QStringLiteral("\t\terr: warning on file trigger - layer did not exist"));
    }
    QKFileRelease::release(file);
  }
  refresh();
}

// Loads one layer's pending file directly on the calling thread's path, without the picker or the
// worker pass. Unlike the pass, it does not ask whether the item is active.
void MBLayerController::triggerThisLayer(const QString& layerName) {
  if (layerName.isEmpty()) {
    Log::line(QStringLiteral("\t\terr: triggerMe was nil"));
    return;
  }
  int id = -1;
  {
    const auto guard = lockSharedOrTryOffMain(queueLock_);
    if (!guard.owns_lock()) {
      // Nothing has been taken yet at this point, so the whole call can be repeated.
      handToMain([layerName](MBLayerController& c) { c.triggerThisLayer(layerName); });
      return;
    }
    // Taking the ID leaves -1 behind, so a pass running at the same time cannot load the same file
    // a second time.
    if (MBLayerItem* item = findItemLocked(layerName)) id = item->takeToBeTriggeredId();
  }
  if (id != -1) loadTakenFile(layerName, id);
  refresh();
}

// The file taken from the layer's item goes to that layer on the main
// thread; a busy page lock hands the whole load there.
void MBLayerController::loadTakenFile(const QString& layerName, int fileId) {
  std::shared_ptr<QKFile> file;
  // The callback copies the shared pointer out, which keeps the file alive after the pages' lock
  // is released. A null file afterwards means that none was found.
  const auto found = host_->withFile(
      fileId, [&file](const std::shared_ptr<QKFile>& held, const QString&) { file = held; });
  if (found == MBLayerQueueHost::Lookup::kBusy) {
    // Only the load is repeated, with the ID carried along. The item already holds -1, so going
    // through triggerThisLayer again would find nothing and the file would be lost.
    handToMain([layerName, fileId](MBLayerController& c) { c.loadTakenFile(layerName, fileId); });
    return;
  }
  QString playingLayer;
  if (!file) {
    Log::line(QStringLiteral("\t\terror on file trigger - file did not exist"));
  } else if (host_->fileIsPlaying(*file, &playingLayer) && playingLayer != layerName) {
    Log::line(
        QStringLiteral("\t\terror on file trigger - file was already in use by another layer"));
  } else {
    loadOnMain(layerName, file, QStringLiteral("\t\terror on file trigger - layer did not exist"));
  }
  QKFileRelease::release(file);
}

// The lambda holds its own reference to the file, so the file survives the caller's release until
// the load has run. The layer may have vanished by then, which is why the failure is logged here
// with the caller's own wording.
void MBLayerController::loadOnMain(const QString& layerName, const std::shared_ptr<QKFile>& file,
                                   const QString& noLayerLine) {
  handToMain([layerName, file, noLayerLine](MBLayerController& c) {
    if (!c.host_->triggerFileOnLayer(layerName, file)) Log::line(noLayerLine);
  });
}

void MBLayerController::ejectThisFile(long fileId) {
  // -1 is the mark for "nothing pending" on an item, so it cannot stand for a file.
  if (fileId == -1) return;
  std::shared_ptr<QKFile> file;
  const auto found = host_->withFile(
      fileId, [&file](const std::shared_ptr<QKFile>& held, const QString&) { file = held; });
  if (found == MBLayerQueueHost::Lookup::kBusy) {
    // The lookup comes first and nothing has been ejected or cancelled yet, so the call can be
    // repeated as a whole.
    handToMain([fileId](MBLayerController& c) { c.ejectThisFile(fileId); });
    return;
  }
  QString playingLayer;
  if (file && host_->fileIsPlaying(*file, &playingLayer)) {
    handToMain([file](MBLayerController& c) { c.host_->ejectFile(file); });
  }
  QKFileRelease::release(file);
  // Runs whether or not the file was playing or even found, so an ejected file does not come back
  // from the queue on the next pass.
  cancelPendingFile(fileId);
  refresh();
}

// A busy lock hands over just the cancelling, since the ejection has been dealt with by the
// caller. The search stops at the first item that reports a cancelled ID.
void MBLayerController::cancelPendingFile(long fileId) {
  const auto guard = lockSharedOrTryOffMain(queueLock_);
  if (!guard.owns_lock()) {
    handToMain([fileId](MBLayerController& c) { c.cancelPendingFile(fileId); });
    return;
  }
  for (const auto& item : layerQueueArray_)
    if (item->cancelToBeTriggeredId(static_cast<int>(fileId))) break;
}

// An empty string covers several cases: the lock was busy off the main thread, the row is out of
// range, or the layer no longer exists. Callers cannot tell these apart.
QString MBLayerController::currentLayer() const {
  const auto guard = lockSharedOrTryOffMain(queueLock_);
  const int row = nextTriggerRow_.load();
  if (!guard.owns_lock() || row < 0 || row >= static_cast<int>(layerQueueArray_.size())) return {};
  const QString name = layerQueueArray_[row]->layerName();
  return host_->layerExists(name) ? name : QString();
}

// Finds the layer for which the file is pending, not the one playing it. As with currentLayer, an
// empty result may just mean that the lock was busy.
QString MBLayerController::layerForFileIdInLayerQueueArray(long fileId) const {
  const auto guard = lockSharedOrTryOffMain(queueLock_);
  if (!guard.owns_lock()) return {};
  for (const auto& item : layerQueueArray_)
    if (item->toBeTriggeredId() == fileId) {
      const QString name = item->layerName();
      return host_->layerExists(name) ? name : QString();
    }
  return {};
}

bool MBLayerController::fileIsPlaying(const QKFile& file, QString* layerName) const {
  return host_->fileIsPlaying(file, layerName);
}

void MBLayerController::makeThisLayerNext(const QString& layerName) {
  // The shared pointer keeps the item alive once the lock is released. The lock has to be released
  // first, because setNextTriggerRowByLayerItem takes it again.
  MBLayerItem::Ptr item;
  {
    const std::shared_lock<std::shared_mutex> guard(queueLock_);
    for (const auto& candidate : layerQueueArray_)
      if (candidate->layerName() == layerName) {
        item = candidate;
        break;
      }
  }
  if (item && item->active()) setNextTriggerRowByLayerItem(*item);
}

// True for active items only, so an item that is switched off counts as absent here, though
// isLayerNameInLayerQueueArray still finds it. A busy lock also gives false.
bool MBLayerController::containsLayer(const QString& layerName) const {
  const auto guard = lockSharedOrTryOffMain(queueLock_);
  if (!guard.owns_lock()) return false;
  MBLayerItem* item = findItemLocked(layerName);
  return item && item->active();
}

// --- The on-deck row ---------------------------------------------------------------------------

void MBLayerController::nextLayerPopUpButtonUsed() {
  if (!nextLayerPopUp_) return;
  makeThisLayerNext(nextLayerPopUp_->titleOfSelectedItem());
}

// Looks forward for the next active row, wrapping at the end. With four rows, row 2 on deck and
// row 3 inactive, the candidate goes 3, 4, wraps to 0, and row 0 is taken if active. If no other
// row is active, result stays -1 and the row is left alone.
void MBLayerController::nextRowButtonUsed() {
  const int current = nextTriggerRow_.load();
  int result = -1;
  {
    const auto guard = lockSharedOrTryOffMain(queueLock_);
    if (!guard.owns_lock()) {
      handToMain([](MBLayerController& c) { c.nextRowButtonUsed(); });
      return;
    }
    const int count = static_cast<int>(layerQueueArray_.size());
    int candidate = current + 1;
    for (int tries = 0; tries < count; ++tries) {
      if (candidate >= count || candidate < 0) candidate = 0;
      if (layerQueueArray_[candidate]->active()) {
        result = candidate;
        break;
      }
      // Stops on coming round to the starting row. The count of tries ends the search in the cases
      // this test misses, such as a start at row 0, where the candidate reaches count before it
      // wraps.
      if (++candidate == current) break;
    }
  }
  if (result >= 0) {
    setNextTriggerRow(result);
    showRow(result);
  }
  refresh();
}

void MBLayerController::prevRowButtonUsed() {
  const int current = nextTriggerRow_.load();
  int result = -1;
  {
    const auto guard = lockSharedOrTryOffMain(queueLock_);
    if (!guard.owns_lock()) {
      handToMain([](MBLayerController& c) { c.prevRowButtonUsed(); });
      return;
    }
    const int count = static_cast<int>(layerQueueArray_.size());
    // A row beyond the end, as after the queue has shrunk, starts the search at the last row: row
    // 7 of 3 starts at 2. From row 0 the candidate is -1, which the loop wraps to the last row.
    int candidate = current >= count ? count - 1 : current - 1;
    for (int tries = 0; tries < count; ++tries) {
      if (candidate < 0 || candidate >= count) candidate = count - 1;
      if (layerQueueArray_[candidate]->active()) {
        result = candidate;
        break;
      }
      if (--candidate == current) break;
    }
  }
  if (result >= 0) {
    setNextTriggerRow(result);
    showRow(result);
  }
  refresh();
}

void MBLayerController::randRowButtonUsed() {
  // ::random() returns 0 to 2^31 - 1, and the factor is about 1 / 2^31, so u lies between about 0
  // and 1.
  const float u = static_cast<float>(random_()) * 4.656613e-10f;
  int result = -1;
  {
    const auto guard = lockSharedOrTryOffMain(queueLock_);
    if (!guard.owns_lock()) {
      handToMain([](MBLayerController& c) { c.randRowButtonUsed(); });
      return;
    }
    std::vector<int> actives;
    for (int i = 0; i < static_cast<int>(layerQueueArray_.size()); ++i)
      if (layerQueueArray_[i]->active()) actives.push_back(i);
    if (!actives.empty()) {
      const long n = static_cast<long>(actives.size());
      // With active rows 0, 2 and 5 and u = 0.8, 0.8 * 2 = 1.6 rounds to 2, which picks row 5. The
      // clamp keeps the index inside the list whatever random_ delivers. The row already on deck
      // can be drawn again.
      const long pick = std::clamp<long>(lroundf(u * static_cast<float>(n - 1)), 0, n - 1);
      result = actives[pick];
    }
  }
  if (result >= 0) {
    setNextTriggerRow(result);
    showRow(result);
  }
  refresh();
}

// May be called from any thread: the row is stored at once for the next trigger, and the widgets
// follow on the main thread. The row is not range-checked here, so readers of nextTriggerRow_ test
// it against the array.
void MBLayerController::setNextTriggerRow(int row) {
  nextTriggerRow_.store(row);
  switchLayerOnDeck_.store(true);
  MainThread::coalesce(&onDeckKey_, lifetime_, [this] { applyOnDeckRow(); });
}

// Main thread: the pop-up shows the on-deck item (none for an inactive or
// missing one) and, once per change, the auto-switch shows its layer.
void MBLayerController::applyOnDeckRow() {
  // Taking the flag limits the auto-switch to one per row change. Later calls that merely update
  // the pop-up do not pull the user back to that layer.
  const bool switchLayer = switchLayerOnDeck_.exchange(false);
  // The name is copied out so that the lock is free before the pop-up and the host are called.
  QString name;
  {
    const std::shared_lock<std::shared_mutex> guard(queueLock_);
    const int row = nextTriggerRow_.load();
    if (row >= 0 && row < static_cast<int>(layerQueueArray_.size()) &&
        layerQueueArray_[row]->active())
      name = layerQueueArray_[row]->layerName();
  }
  if (nextLayerPopUp_) {
    if (name.isEmpty())
      nextLayerPopUp_->selectItemAtIndex(-1);
    else
      nextLayerPopUp_->selectItemWithTitle(name);
  }
  if (switchLayer && !name.isEmpty() && autoSwitch_.load() && host_->layerExists(name))
    host_->displayLayer(name);
}

void MBLayerController::setNextTriggerRowByLayerItem(MBLayerItem& item) {
  // While a preset loads, the items' callbacks must not move the row, or the saved on-deck row
  // would be overwritten.
  if (loadingPreset_.load() || !item.active()) return;
  int row = -1;
  {
    const std::shared_lock<std::shared_mutex> guard(queueLock_);
    // Compares addresses, not names, so the row found is that of this very item. An item no longer
    // in the array leaves row at -1 and nothing changes.
    for (int i = 0; i < static_cast<int>(layerQueueArray_.size()); ++i)
      if (layerQueueArray_[i].get() == &item) row = i;
  }
  if (row < 0) return;
  setNextTriggerRow(row);
  refresh();
}

void MBLayerController::showRow(int row) {
  rowToShow_.store(row);
  MainThread::coalesce(&scrollKey_, lifetime_, [this] {
    // Row and table size are read when the call runs, not when it was asked for, since the queue
    // may have shrunk in between.
    const int target = rowToShow_.load();
    if (table_ && target >= 0 && target < rowCount()) table_->scrollTo(index(target, 0));
  });
}

// --- The queue and the layer set
// ------------------------------------------------------------------

MBLayerItem::Ptr MBLayerController::makeItem(const QString& layerName) {
  return MBLayerItem::createWithLayer(
      layerName, lifetime_.target(),
      [this, alive = lifetime_.weak()](MBLayerItem& item) {
        alive.run([this, &item] { setNextTriggerRowByLayerItem(item); });
      },
      [this, alive = lifetime_.weak()] { alive.run([this] { refresh(); }); });
}

// Appends without looking for a duplicate, so callers check the name first. The item is built
// before the exclusive lock is taken, which keeps the time that triggers are shut out short.
void MBLayerController::addLayerToQueueWithLayer(const QString& name) {
  if (name.isEmpty()) return;
  MBLayerItem::Ptr item = makeItem(name);
  const std::unique_lock<std::shared_mutex> guard(queueLock_);
  layerQueueArray_.push_back(std::move(item));
}

// Call this without the queue lock and with the items already out of the array. An item's
// callbacks lead to code that takes the lock itself.
void MBLayerController::deleteItems(std::vector<MBLayerItem::Ptr> items) {
  for (const auto& item : items) item->prepareToBeDeleted();
}

// Brings the queue in line with the host's layers. Missing layers are appended and vanished ones
// removed, while the rest keep their order and settings. Must run on the main thread because it
// resets the model and fills the pop-up.
void MBLayerController::reloadAvailableLayersMethod() {
  const QStringList names = host_->queueableLayerNames();
  for (const QString& name : names)
    if (!isLayerNameInLayerQueueArray(name)) addLayerToQueueWithLayer(name);
  std::vector<MBLayerItem::Ptr> gone;
  int count = 0;
  {
    const std::unique_lock<std::shared_mutex> guard(queueLock_);
    {
      auto stays = [&](const MBLayerItem::Ptr& item) { return names.contains(item->layerName()); };
      // The items to go are copied first, so their last reference is not dropped by the erase
      // under the exclusive lock.
      for (const auto& item : layerQueueArray_)
        if (!stays(item)) gone.push_back(item);
      std::erase_if(layerQueueArray_, [&](const MBLayerItem::Ptr& item) { return !stays(item); });
    }
    count = static_cast<int>(layerQueueArray_.size());
  }
  deleteItems(std::move(gone));
  // Puts the row back into range: -1 becomes 0, and row 5 of 3 becomes 2. For an empty queue the
  // second test turns 0 into -1, which assignFile treats as no row.
  if (nextTriggerRow_.load() < 0) setNextTriggerRow(0);
  if (nextTriggerRow_.load() >= count) setNextTriggerRow(count - 1);
  updateNextLayerPopUpButton();
  reloadTable();
}

// Applies one change of the layer set and then reconciles the whole queue, so a reason not handled
// here still leaves the queue matching the host.
void MBLayerController::layerListChanged(const QVariantMap& info) {
  const QString reason = info.value(QKTapManager::kReasonKey).toString();
  if (reason == QKTapManager::kCreateTapReason) {
    const QString name = info.value(QKTapManager::kCreatedTapNameKey).toString();
    if (host_->queueableLayerNames().contains(name)) {
      if (isLayerNameInLayerQueueArray(name))
        Log::line(QStringLiteral("\t\terror: layer was already in queue!"));
      else
        addLayerToQueueWithLayer(name);
    }
  } else if (reason == QKTapManager::kDeleteTapReason) {
    const QString name = info.value(QKTapManager::kDeletedTapNameKey).toString();
    std::vector<MBLayerItem::Ptr> gone;
    {
      const std::unique_lock<std::shared_mutex> guard(queueLock_);
      auto found = std::find_if(layerQueueArray_.begin(), layerQueueArray_.end(),
                                [&](const auto& item) { return item->layerName() == name; });
      if (found != layerQueueArray_.end()) {
        gone.push_back(*found);
        layerQueueArray_.erase(found);
      }
    }
    if (gone.empty()) Log::line(QStringLiteral("\t\terr: deleted layer not in layer queue!"));
    deleteItems(std::move(gone));
  } else if (reason == QKTapManager::kChangeNameReason &&
             info.contains(RenameNotifications::kOldNameKey)) {
    const QString oldName = info.value(RenameNotifications::kOldNameKey).toString();
    const QString newName = info.value(RenameNotifications::kNewNameKey).toString();
    {
      const std::shared_lock<std::shared_mutex> guard(queueLock_);
      // Renaming the item in place keeps its position, settings and pending file. Without this the
      // reload below would drop the old name and append a fresh item for the new one.
      if (MBLayerItem* item = findItemLocked(oldName)) item->setLayerName(newName);
    }
    // The most recent layer follows the rename too, otherwise mostRecentLayer would return a name
    // that no longer exists. The queue lock is already released here, in keeping with the lock
    // order.
    std::lock_guard<std::mutex> lock(recentMutex_);
    if (mostRecentLayerName_ == oldName) mostRecentLayerName_ = newName;
  }
  reloadAvailableLayersMethod();
}

void MBLayerController::updateNextLayerPopUpButton() {
  if (!nextLayerPopUp_) return;
  QStringList names;
  {
    const std::shared_lock<std::shared_mutex> guard(queueLock_);
    for (const auto& item : layerQueueArray_)
      if (item->active()) names << item->layerName();
  }
  nextLayerPopUp_->removeAllItems();
  for (const QString& name : names) nextLayerPopUp_->addItemWithTitle(name);
  // Rebuilding the menu must restore its selection without switching the displayed layer. The flag
  // is therefore lowered around the call and raised again afterwards, leaving the switch to the
  // call that setNextTriggerRow has scheduled.
  const bool switchLayer = switchLayerOnDeck_.exchange(false);
  applyOnDeckRow();
  if (switchLayer) switchLayerOnDeck_.store(true);
}

// One pending reload at a time, tested without a lock: a burst of triggers
// from an input thread asks the main thread once.
void MBLayerController::refresh() {
  // The preset flag is tested first, so a refresh refused during loading does not leave
  // tablePending_ raised with no call posted to lower it.
  if (loadingPreset_.load() || tablePending_.exchange(true)) return;
  MainThread::post(lifetime_, [this] {
    // Lowered before the reload, so a change made while the table is being read asks for another
    // one.
    tablePending_.store(false);
    reloadTable();
  });
}

// Main thread only, and without the queue lock held: the reset makes attached views ask for
// rowCount and data, which take that lock.
void MBLayerController::reloadTable() {
  beginResetModel();
  endResetModel();
  if (table_) table_->viewport()->update();
}

void MBLayerController::setAllLayersActiveTo(bool active) {
  const std::shared_lock<std::shared_mutex> guard(queueLock_);
  for (const auto& item : layerQueueArray_) item->setActive(active);
}

// Returns a copy of the array, so callers can walk the items without the lock. The shared pointers
// keep items alive even if they leave the queue meanwhile.
std::vector<MBLayerItem::Ptr> MBLayerController::items() const {
  const std::shared_lock<std::shared_mutex> guard(queueLock_);
  return layerQueueArray_;
}

// --- Preset restore
// --------------------------------------------------------------------------------

void MBLayerController::startPresetRestore() {
  loadingPreset_.store(true);
  tapListObserver_.clear();
}

void MBLayerController::stopPresetRestore() {
  // Cleared before observing again, so an end that comes without a start does not register the
  // observer twice.
  tapListObserver_.clear();
  observeTapList();
  // Must fall before the calls below, because refresh returns at once while it is up.
  loadingPreset_.store(false);
  reloadAvailableLayersMethod();
  refresh();
}

// --- Snapshots
// -------------------------------------------------------------------------------------

QVariantMap MBLayerController::createSnapshot() const {
  QVariantMap snapshot;
  QVariantList queue;
  for (const auto& item : items()) {
    const QVariantMap itemSnapshot = item->createSnapshot();
    if (!itemSnapshot.isEmpty()) queue << itemSnapshot;
  }
  // An empty queue writes no key, and loadSnapshot leaves the present queue untouched when the key
  // is missing.
  if (!queue.isEmpty()) snapshot.insert(kQueueKey, queue);
  snapshot.insert(kCycleModeKey, mode_.load());
  snapshot.insert(kAutoSwitchKey, autoSwitch_.load() ? 1 : 0);
  snapshot.insert(kNextRowKey, nextTriggerRow_.load());
  if (picker_) snapshot.insert(kPickerKey, picker_->createSnapshot());
  if (prevButton_) snapshot.insert(kPrevButtonKey, prevButton_->createSnapshot());
  if (nextButton_) snapshot.insert(kNextButtonKey, nextButton_->createSnapshot());
  if (randButton_) snapshot.insert(kRandButtonKey, randButton_->createSnapshot());
  return snapshot;
}

// Parts that are absent or of the wrong type leave the present setting as it is. The flag raised
// here stays up until stopPresetRestore lowers it, brings the loaded queue in line with the
// existing layers and refreshes the table.
void MBLayerController::loadSnapshot(const QVariantMap& snapshot) {
  loadingPreset_.store(true);
  const QVariant queue = snapshot.value(kQueueKey);
  if (queue.typeId() == QMetaType::QVariantList) {
    std::vector<MBLayerItem::Ptr> fresh;
    for (const QVariant& entry : queue.toList()) {
      if (entry.typeId() != QMetaType::QVariantMap) continue;
      // The item starts without a name and takes it from its snapshot, so the name can be checked
      // only after loading.
      MBLayerItem::Ptr item = makeItem({});
      item->loadSnapshot(entry.toMap());
      if (item->layerName().isEmpty())
        item->prepareToBeDeleted();  // an item saved without its layer
      else
        fresh.push_back(std::move(item));
    }
    std::vector<MBLayerItem::Ptr> old;
    {
      const std::unique_lock<std::shared_mutex> guard(queueLock_);
      {
        // The new queue is complete before the exclusive lock is taken. Triggers see either the
        // old array or the new one, and the old items are shut down after the lock is free.
        old.swap(layerQueueArray_);
        layerQueueArray_ = std::move(fresh);
      }
    }
    deleteItems(std::move(old));
  }
  bool ok = false;
  const int mode = intOf(snapshot.value(kCycleModeKey), &ok);
  if (ok) setCycleMode(mode);
  const int autoSwitch = intOf(snapshot.value(kAutoSwitchKey), &ok);
  if (ok) {
    // Stored directly as well as through the checkbox, since there may be no checkbox to pass the
    // change on.
    autoSwitch_.store(autoSwitch == 1);
    if (autoSwitchToggle_) autoSwitchToggle_->setChecked(autoSwitch == 1);
  }
  const int row = intOf(snapshot.value(kNextRowKey), &ok);
  // Stored without setNextTriggerRow, so loading does not schedule an auto-switch. The row may not
  // fit the queue yet; reloadAvailableLayersMethod corrects it when the restore ends.
  if (ok) nextTriggerRow_.store(row);
  auto map = [&](const QString& key) {
    const QVariant value = snapshot.value(key);
    return value.typeId() == QMetaType::QVariantMap ? value.toMap() : QVariantMap();
  };
  if (picker_ && snapshot.contains(kPickerKey)) picker_->loadSnapshot(map(kPickerKey));
  if (prevButton_ && snapshot.contains(kPrevButtonKey))
    prevButton_->loadSnapshot(map(kPrevButtonKey));
  if (nextButton_ && snapshot.contains(kNextButtonKey))
    nextButton_->loadSnapshot(map(kNextButtonKey));
  if (randButton_ && snapshot.contains(kRandButtonKey))
    randButton_->loadSnapshot(map(kRandButtonKey));
  refresh();
}

// Reads an older layout in which modes are words and the queue lists the layers in use. An unknown
// word keeps the current mode, and without a list the queue stays as it is.
void MBLayerController::loadOldSnapshot(const QVariantMap& component) {
  const QString mode = component.value(QStringLiteral("triggerModePopUpButton")).toString();
  if (mode == QLatin1String("rotate")) setCycleMode(kCycle);
  if (mode == QLatin1String("normal")) setCycleMode(kManual);
  if (mode == QLatin1String("polyphonic")) setCycleMode(kPoly);
  const QVariant records = component.value(QStringLiteral("queueItems"));
  if (records.typeId() != QMetaType::QVariantList) return;
  // Records can only switch on items that exist, so the queue is filled from the host first. Then
  // everything is turned off, which leaves just the recorded layers active.
  reloadAvailableLayersMethod();
  setAllLayersActiveTo(false);
  for (const QVariant& record : records.toList()) {
    const QVariantMap map = record.toMap();
    const QVariant name = map.value(MBLayerItem::kLayerNameKey);
    if (name.typeId() != QMetaType::QString) continue;
    const std::shared_lock<std::shared_mutex> guard(queueLock_);
    for (int i = 0; i < static_cast<int>(layerQueueArray_.size()); ++i) {
      if (layerQueueArray_[i]->layerName() != name.toString()) continue;
      layerQueueArray_[i]->setActive(true);
      layerQueueArray_[i]->loadSnapshot(map);
      // Runs for each record that matches, so the layer of the last matching record ends up on
      // deck.
      setNextTriggerRow(i);
      break;
    }
  }
}

void MBLayerController::prepareToBeDeleted() {
  if (lifetime_.ended()) return;
  // Selected for learning, the list leaves the inspector's selection, which
  // would otherwise call it once it is freed.
  if (selected_.load()) {
    QKButtonManager* manager = buttonManager_.load();
    if (!ControlSelectionInterface::deselectAltUIItemIn(
            manager ? manager->dataSourceController() : nullptr, this))
      selected_.store(false);
  }
  // The lifetime ends before the observers and the queue are taken apart, so that late callbacks
  // do not meet a half-dismantled controller. The queue lock must not be held here: ending waits
  // for a running pass, and that pass needs the lock.
  lifetime_.end();
  tapListObserver_.clear();
  observers_.clear();
  std::vector<MBLayerItem::Ptr> old;
  {
    const std::unique_lock<std::shared_mutex> guard(queueLock_);
    // The items are moved out under the lock and shut down after it, as their callbacks may reach
    // for it.
    old.swap(layerQueueArray_);
  }
  deleteItems(std::move(old));
  if (picker_) picker_->setTheThingThatGetsBangedOnTrigger(nullptr);
}

// --- Table side
// --------------------------------------------------------------------------------------

int MBLayerController::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  const std::shared_lock<std::shared_mutex> guard(queueLock_);
  return static_cast<int>(layerQueueArray_.size());
}

int MBLayerController::columnCount(const QModelIndex& parent) const {
  // The number has to match the titles in headerData and the columns that data handles.
  return parent.isValid() ? 0 : 5;
}

QVariant MBLayerController::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  static const char* const titles[] = {"", "Layer", "On", "Queued", "Shortcut"};
  return section >= 0 && section < 5 ? QString::fromLatin1(titles[section]) : QVariant();
}

QString MBLayerController::shortcutText(int row) const {
  MBLayerItem::Ptr item;
  {
    const std::shared_lock<std::shared_mutex> guard(queueLock_);
    if (row < 0 || row >= static_cast<int>(layerQueueArray_.size())) return {};
    item = layerQueueArray_[row];
  }
  QString text;
  // While an item listens, its learned name appears only if learn mode is on, the list is selected
  // and the item is synced; otherwise the prompt is shown. An idle item shows its name if synced,
  // and any empty text becomes the invitation to click.
  if (item->detecting()) {
    text = hardwareLearnMode_.load() && selected_.load() && item->syncFlag()
               ? item->humanReadableName()
               : QStringLiteral("press note, key, or button");
  } else if (item->syncFlag()) {
    text = item->humanReadableName();
  }
  return text.isEmpty() ? QStringLiteral("click to set shortcut") : text;
}

QVariant MBLayerController::data(const QModelIndex& index, int role) const {
  MBLayerItem::Ptr item;
  {
    // The lock covers just the copy of the pointer. It must be free before the shortcut column is
    // served, because shortcutText takes it again, and before the host is asked for a file. A view
    // may still ask for a row that has gone, hence the range test.
    const std::shared_lock<std::shared_mutex> guard(queueLock_);
    if (!index.isValid() || index.row() >= static_cast<int>(layerQueueArray_.size())) return {};
    item = layerQueueArray_[index.row()];
  }
  switch (index.column()) {
    case kNextColumn:
      if (role == Qt::DecorationRole && index.row() == nextTriggerRow_.load()) return arrowImage_;
      return {};
    case kNameColumn:
      return role == Qt::DisplayRole ? QVariant(item->layerName()) : QVariant();
    case kActiveColumn:
      return role == Qt::CheckStateRole ? QVariant(item->active() ? Qt::Checked : Qt::Unchecked)
                                        : QVariant();
    case kOnDeckColumn: {
      if (role != Qt::DisplayRole) return {};
      const int pending = item->toBeTriggeredId();
      // The column stays blank without a pending file, without a picker, or with the picker at
      // index 0.
      if (pending == -1 || !picker_ || picker_->selectedIndex() == 0) return {};
      std::shared_ptr<QKFile> file = host_->fileForUniqueId(pending);
      return file ? QVariant(QStringLiteral("Next: %1").arg(file->name())) : QVariant();
    }
    case kShortcutColumn:
      return role == Qt::DisplayRole ? QVariant(shortcutText(index.row())) : QVariant();
    default:
      return {};
  }
}

bool MBLayerController::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (!index.isValid()) return false;
  if (index.column() == kActiveColumn && role == Qt::CheckStateRole) {
    {
      const std::shared_lock<std::shared_mutex> guard(queueLock_);
      if (index.row() >= static_cast<int>(layerQueueArray_.size())) return false;
      // Only Qt::Checked turns the item on; Qt::PartiallyChecked counts as off.
      layerQueueArray_[index.row()]->setActive(value.toInt() == Qt::Checked);
    }
    // The pop-up lists active items only, so it has to be rebuilt here, after the lock is released
    // because the rebuild takes it again.
    updateNextLayerPopUpButton();
    Q_EMIT dataChanged(index, index);
    return true;
  }
  // An edit in this column puts its row on deck, whatever the value or role.
  if (index.column() == kNextColumn) {
    setNextTriggerRow(index.row());
    refresh();
    return true;
  }
  return false;
}

Qt::ItemFlags MBLayerController::flags(const QModelIndex& index) const {
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
  // Only the invalid index accepts drops, so a drag lands between rows and not on top of one.
  if (!index.isValid()) return Qt::ItemIsDropEnabled;
  if (index.column() == kActiveColumn) flags |= Qt::ItemIsUserCheckable;
  return flags;
}

QStringList MBLayerController::mimeTypes() const { return {kDragType}; }

// The row numbers stay in draggedIndices_ and the mime data carries just the type with an empty
// payload, so a drag makes sense only within this controller. Qt declares the method const, hence
// the cast. The caller owns the returned object.
QMimeData* MBLayerController::mimeData(const QModelIndexList& indexes) const {
  std::vector<int> rows;
  for (const QModelIndex& index : indexes)
    if (index.isValid() && std::find(rows.begin(), rows.end(), index.row()) == rows.end())
      rows.push_back(index.row());
  std::sort(rows.begin(), rows.end());
  const_cast<MBLayerController*>(this)->draggedIndices_ = rows;
  auto* data = new QMimeData();
  data->setData(kDragType, QByteArray());
  return data;
}

// The row is the insertion point counted before anything is removed; a negative one means the top.
// The dragged rows keep their relative order.
bool MBLayerController::moveDraggedRows(int row) {
  if (draggedIndices_.empty()) return false;
  {
    const std::unique_lock<std::shared_mutex> guard(queueLock_);
    const int count = static_cast<int>(layerQueueArray_.size());
    std::vector<int> rows;
    // The queue may have shrunk since the drag began, so rows that no longer exist are left out.
    for (int r : draggedIndices_)
      if (r >= 0 && r < count) rows.push_back(r);
    if (rows.empty()) return false;
    int target = row < 0 ? 0 : std::min(row, count);
    // Dragged rows above the target close up when removed, so the target moves up by their number.
    // Dragging rows 1 and 3 of A B C D E to 4 gives target 4 - 2 = 2; the rest is A C E and the
    // result A C B D E.
    target -= static_cast<int>(
        std::count_if(rows.begin(), rows.end(), [&](int r) { return r < target; }));
    target = std::max(target, 0);
    std::vector<MBLayerItem::Ptr> moved, rest;
    for (int i = 0; i < count; ++i)
      (std::find(rows.begin(), rows.end(), i) != rows.end() ? moved : rest)
          .push_back(layerQueueArray_[i]);
    rest.insert(rest.begin() + std::min<int>(target, static_cast<int>(rest.size())), moved.begin(),
                moved.end());
    layerQueueArray_ = std::move(rest);
  }
  reloadTable();
  return true;
}

void MBLayerController::makeNextLayerColumnPressed(int row) {
  setNextTriggerRow(row);
  reloadTable();
}

// Works as a toggle for one row: a synced item loses its shortcut, a listening one stops, and any
// other starts to listen. A row out of range changes no item.
void MBLayerController::detectShortcutForItemAtIndex(int row) {
  std::vector<MBLayerItem::Ptr> all = items();
  if (row >= 0 && row < static_cast<int>(all.size())) {
    const MBLayerItem::Ptr& item = all[row];
    // Read before the loop below, which ends detection on this item too. Read afterwards, a second
    // click would start listening again instead of stopping.
    const bool wasDetecting = item->detecting();
    for (const auto& each : all) each->stopAllDetect();
    if (item->syncFlag())
      item->setSyncFlagAndRefresh(false);
    else if (!wasDetecting)
      item->startAllDetect();
  }
  reloadTable();
}

// --- Hardware learn
// --------------------------------------------------------------------------------

void MBLayerController::hardwareLearnModeUpdated(bool mode) {
  // A repeated notification with the same mode is ignored, so it cannot interrupt an item that is
  // listening.
  if (hardwareLearnMode_.exchange(mode) == mode) return;
  // Detection may go on only while learn mode is on and this list is the selected control. In
  // other cases the items stop listening, so that a stray key press is not learned.
  if (!(mode && selected_.load()))
    for (const auto& item : items()) item->stopAllDetect();
  refresh();
}

void MBLayerController::select() {
  // The exchange makes a repeated selection harmless; otherwise the toggle in
  // detectShortcutForItemAtIndex would turn detection off again.
  if (selected_.exchange(true)) return;
  if (!hardwareLearnMode_.load()) return;
  // The point holds the column in x and the row in y, so y is the row last clicked.
  detectShortcutForItemAtIndex(lastClickedColAndRow_.y());
  refresh();
}

// The flag falls even outside learn mode, but the items are stopped only when learn mode is on.
void MBLayerController::deselect() {
  if (!selected_.exchange(false)) return;
  if (!hardwareLearnMode_.load()) return;
  for (const auto& item : items()) item->stopAllDetect();
  refresh();
}

void MBLayerController::setButtonManager(QKButtonManager* manager) {
  buttonManager_.store(manager);
  // Picks up a learn mode that was already on when the manager was attached, for which no change
  // notification will come. The flag is only raised here; hardwareLearnModeUpdated lowers it.
  if (manager && manager->hardwareLearnMode()) hardwareLearnMode_.store(true);
}
