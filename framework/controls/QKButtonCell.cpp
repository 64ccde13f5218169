/*
 * Holds one button's value, settings and behaviour apart from the widget that shows it. An update
 * from the bound source enters at dataSourceUpdated, triggersOn decides whether it counts, and the
 * toggle that follows, through the view if there is one, runs the target's action at once or by a
 * bounded main-thread queue. Texts, path, target, action and view are guarded by stateMutex_,
 * which is released before a view, a delegate or another cell is called; the queue has
 * handOffMutex_. Binding, threshold and value changes also go to the cells locked to this one.
 * prepareToBeDeleted ends all this; the destructor runs it if nobody has.
 */
#include "framework/controls/QKButtonCell.h"

#include "framework/controls/QKButtonCellDelegate.h"
#include "framework/controls/QKButtonCellView.h"
#include "framework/controls/QKButtonManager.h"
#include "framework/controls/DetectPaths.h"
#include "framework/datasource/ControlSelectionInterface.h"
#include "framework/datasource/DSFloatFrequent.h"
#include "framework/datasource/DSInputNaming.h"
#include "framework/datasource/DSFloatInfrequent.h"
#include "framework/datasource/DataSource.h"
#include "framework/datasource/DataSourceController.h"
#include "framework/datasource/DataSourceType.h"
#include "framework/datasource/InputNotifications.h"
#include "framework/render/ModalWindowState.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/midi/QKMIDIMessage.h"
#include "framework/controls/ControlsNotifications.h"

#include <QKeyEvent>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <utility>

namespace {

// Snapshot keys.
const QString kSyncArray = QStringLiteral("syncArray");
const QString kTitle = QStringLiteral("title");
const QString kKeyEntry = QStringLiteral("key");
const QString kSyncFlag = QStringLiteral("syncFlag");
const QString kThreshVal = QStringLiteral("threshVal");
const QString kTriggerMode = QStringLiteral("triggerMode");
const QString kTriggerOnRise = QStringLiteral("triggerOnRise");
const QString kTriggerOnFall = QStringLiteral("triggerOnFall");
const QString kSyncToggleFlag = QStringLiteral("syncToggleFlag");
const QString kSyncToggle = QStringLiteral("syncToggle");
const QString kButtonValue = QStringLiteral("buttonValue");
// This pair is read but not written here: loadSnapshot turns it into a path when the snapshot has
// no usable syncArray entry.
const QString kSyncGen = QStringLiteral("syncGen");
const QString kSyncSpec = QStringLiteral("syncSpec");

// A number from a stored value; nothing for a value of another kind, so a
// mistyped entry leaves its setting alone.
std::optional<double> storedNumber(const QVariant& value) {
  // A text such as "1" lands in the default branch, and so does a missing entry, whose QVariant is
  // invalid. NaN and infinity are refused too, because callers cast the result to int or float.
  switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float: {
      const double number = value.toDouble();
      if (std::isfinite(number)) return number;
      return std::nullopt;
    }
    default:
      return std::nullopt;
  }
}

// Keeps the stored value to -1, 0 or 1: 0 and -1 pass, while 5 and -2 both become 1.
int clampToButtonValue(int value) { return (value == 0 || value == -1) ? value : 1; }

}  // namespace

// --- Creation and deletion ---------------------------------------------------

QKButtonCell::QKButtonCell() = default;

// Kept out of the constructor because the notification hands out `this`, and shared_from_this
// works only once a shared_ptr owns the cell. create calls it right after that pointer exists.
void QKButtonCell::didCreate() {
  NotificationCenter::defaultCenter().addObserver(
      this, QString::fromLatin1(ControlsNotifications::BMShowShortcuts), nullptr,
      [this](const Notification& n) { showShortcutsNotification(n); });
  NotificationCenter::defaultCenter().post(QString::fromLatin1(ControlsNotifications::BNewButton),
                                           this);
}

std::shared_ptr<QKButtonCell> QKButtonCell::create() {
  std::shared_ptr<QKButtonCell> cell = shareOnMainThread(new QKButtonCell());
  cell->didCreate();
  return cell;
}

// Only a null title is refused; an empty one that is not null passes. The path has to be set
// before the flag, since setSyncFlag subscribes to whatever syncArray() holds at that moment. The
// cell is returned even when the subscription failed, so check syncFlag() if that matters.
std::shared_ptr<QKButtonCell> QKButtonCell::createWithTitle(const QString& title,
                                                            const KeyPath& synchedTo) {
  if (title.isNull() || synchedTo.isEmpty()) return nullptr;
  auto cell = create();
  cell->setTitle(title);
  cell->useThisSource(synchedTo);
  cell->setSyncFlag(true);
  return cell;
}

// Carries over look, titles, key, trigger mode and triggerOnMain. Value, binding, threshold, rise
// and fall flags, target, action and locks are not copied, so the caller has to set a target and
// an action before the copy can fire.
std::shared_ptr<QKButtonCell> QKButtonCell::copy() const {
  auto cell = create();
  cell->setTriggerMode(triggerMode());
  cell->setButtonType(buttonType());
  cell->setTitle(title());
  cell->setTitle2(title2());
  const QString ownKey = key();
  if (!ownKey.isNull()) cell->setKey(ownKey);
  cell->setTriggerOnMain(triggerOnMain());
  return cell;
}

QKButtonCell::~QKButtonCell() {
  if (!deleted()) {
    Log::line(QStringLiteral("\t\tERROR: buttoncell %1/%2 wasn't prepped for deletion!")
                  .arg(title(), title2()));
    prepareToBeDeleted();
  }
  NotificationCenter::defaultCenter().removeObserver(this);
}

// The exchange lets just one caller through, even when two threads arrive together, and from then
// on bang, toggle and source updates return early. The destructor may be the caller, so nothing on
// this path may use shared_from_this, which throws once the last owner is gone.
void QKButtonCell::prepareToBeDeleted() {
  if (deleted_.exchange(true)) return;
  std::shared_ptr<QKButtonCell> toggleButton;
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    target_.reset();
    toggleButton = syncToggle_;
  }
  if (toggleButton) toggleButton->prepareToBeDeleted();
  // The members are let go before the unbinding; otherwise setSyncFlag(false) would be fanned out
  // and unbind them as well.
  unlockMe();
  setSyncFlag(false);
  for (ObserverSwitch& detect : detect_) detect.close();
  NotificationCenter::defaultCenter().removeObserver(this);
  if (QKButtonManager* manager = buttonManager_.load()) manager->deleteThisButton(this);
}

QString QKButtonCell::description() const {
  const QString own = title();
  if (own.isNull()) return QStringLiteral("<ButtonCell -no title!->");
  return QStringLiteral("<ButtonCell %1>").arg(own);
}

// --- Value --------------------------------------------------------------------

void QKButtonCell::setIntValue(int value, bool andOutput) {
  if (deleted()) return;
  // The members get the caller's output flag: a silent set stays silent.
  const auto shared = lockGroup_.fanOut(
      andOutput, [value](QKButtonCell& other, bool output) { other.setIntValue(value, output); });
  // Busy ends the call before this cell has changed: its value stays and its action does not run.
  if (shared == LockGroup::FanOut::Busy) return;
  // The comparison uses the value as passed, before clamping. With 1 stored, passing 1 is no
  // change, but passing 5 counts as one: it is stored as 1 again and bangs. A button of type 1
  // bangs on an unchanged value too, as long as output is wanted.
  if (value != buttonValue_.load()) {
    storeValue(value);
    if (andOutput) bang();
  } else if (andOutput && buttonType() == 1) {
    bang();
  }
}

void QKButtonCell::setBoolValue(bool value, bool andOutput) {
  setIntValue(value ? 1 : 0, andOutput);
}

void QKButtonCell::setFloatValue(float value, bool andOutput) {
  // Truncation toward zero; values outside int's range count as "on".
  const float truncated = std::trunc(value);
  // 0.9 gives 0, -1.5 gives -1, and NaN or 3e9 gives 1. The range has to be tested before the
  // cast, because converting a float that does not fit an int is undefined behaviour.
  const int asInt =
      std::isfinite(truncated) && std::fabs(truncated) < 1e9f ? static_cast<int>(truncated) : 1;
  setIntValue(asInt, andOutput);
}

void QKButtonCell::storeValue(int value) {
  buttonValue_.store(clampToButtonValue(value));
  setNeedsDisplay();
}

void QKButtonCell::bang() {
  if (deleted()) return;
  fire(firing());
}

// Reads target, action and view under one lock, so that they belong together. The returned Firing
// owns what it names: the target cannot go away and a replaced action stays alive while the caller
// still uses them.
QKButtonCell::Firing QKButtonCell::firing() const {
  std::lock_guard<std::mutex> lock(stateMutex_);
  return {target_.lock(), action_, controlView_};
}

// Without triggerOnMain the action runs right here, on the calling thread, before fire returns.
// With it the trigger is queued, and just the trigger that needs a new hand-off posts one.
void QKButtonCell::fire(const Firing& firing) {
  if (deleted() || !firing.target || !firing.action || !*firing.action) return;
  if (!triggerOnMain()) {
    (*firing.action)(*this);
    return;
  }
  if (queueForMainThread(firing)) postHandOff();
}

// Adds one trigger to the queue and answers whether the caller must post a hand-off. Consecutive
// triggers with the same target and action share one entry with a count, which keeps their order:
// A, A, B, A becomes A twice, B once, A once. Once kMaxPendingTriggers wait, further ones are
// counted as dropped instead of stored.
bool QKButtonCell::queueForMainThread(const Firing& firing) {
  const auto now = std::chrono::steady_clock::now();
  long report = 0;
  bool post = false;
  {
    std::lock_guard<std::mutex> lock(handOffMutex_);
    HandOff& h = handOff_;
    if (h.triggers >= kMaxPendingTriggers) {
      ++h.dropped;
      // Drops add up between reports. The count is taken and reset together under the lock, so
      // each dropped trigger shows up in one report at most; the text itself is built after the
      // lock is released.
      if (now - h.reportedAt >= std::chrono::duration<double>(kDropReportSeconds)) {
        report = std::exchange(h.dropped, 0);
        h.reportedAt = now;
      }
    } else {
      ++h.triggers;
      // Two weak pointers share an owner when neither is ordered before the other. Unlike
      // comparing locked pointers, this also works after the target has expired. Actions are
      // compared by pointer, so calling setAction again starts a new entry even for the same
      // function.
      const bool sameAsLast = !h.runs.empty() && h.runs.back().action == firing.action &&
                              !h.runs.back().target.owner_before(firing.target) &&
                              !firing.target.owner_before(h.runs.back().target);
      if (sameAsLast)
        ++h.runs.back().triggers;
      else
        h.runs.push_back({firing.target, firing.action, 1});
    }
    // A hand-off that has not run within kHandOffPatienceSeconds is taken as lost and another is
    // posted. The test also runs when the trigger itself was dropped; without that, a full queue
    // whose hand-off got lost would stay full for good.
    const bool lost =
        h.posted && now - h.postedAt > std::chrono::duration<double>(kHandOffPatienceSeconds);
    if (!h.posted || lost) {
      h.posted = true;
      h.postedAt = now;
      post = true;
    }
  }
  if (report > 0) reportDroppedTriggers(report);
  return post;
}

// The posted task holds the cell weakly, so waiting in the event loop does not keep it alive. Once
// it runs, the locked pointer keeps the cell until runHandOff returns, even if an action drops the
// last other owner.
void QKButtonCell::postHandOff() {
  MainThread::post([self = weak_from_this()] {
    if (auto cell = self.lock()) cell->runHandOff();
  });
}

// Main thread. A hand-off that comes after one posted in its place (it was
// only late) finds nothing to run.
void QKButtonCell::runHandOff() {
  std::vector<PendingRun> runs;
  {
    std::lock_guard<std::mutex> lock(handOffMutex_);
    // The runs are taken out under the lock and carried out without it, so an action may trigger
    // this button again. Such a trigger finds `posted` cleared and asks for a hand-off of its own.
    runs.swap(handOff_.runs);
    handOff_.triggers = 0;
    handOff_.posted = false;
  }
  for (const PendingRun& run : runs)
    for (int i = 0; i < run.triggers; ++i) {
      // Checked before every single trigger, since an action can delete the button or release the
      // target. The break leaves just this entry; entries for another target still get their turn
      // unless the cell is deleted.
      const auto target = run.target.lock();  // held until the action returns
      if (!target || deleted()) break;
      (*run.action)(*this);
    }
  // The emptied list goes back with its room, so the input thread's next
  // triggers find it made.
  runs.clear();
  std::lock_guard<std::mutex> lock(handOffMutex_);
  // Triggers may have been queued while the actions ran. Swapping over a list that is not empty
  // would throw them away with the local one, so the old storage goes back only when nothing is
  // waiting.
  if (handOff_.runs.empty()) handOff_.runs.swap(runs);
}

// Made once per line, not per dropped trigger: a flood costs the input
// thread no text.
void QKButtonCell::reportDroppedTriggers(long dropped) const {
  Log::line(QStringLiteral("\t\terr: button %1 is triggered faster than the main thread can act: "
                           "%2 trigger(s) dropped")
                .arg(title(), QString::number(dropped)));
}

// Without a live target nothing happens at all: the value does not flip and the view is not
// redrawn. A missing action, in contrast, stops just the firing.
void QKButtonCell::toggle() {
  if (deleted()) return;
  const Firing current = firing();
  if (!current.target) return;
  toggleWith(current);
}

// Type 1 flips between 1 and 0, and -1 goes to 1. The value is stored directly, because
// setIntValue would fan it out to locked members and bang a second time. While a modal window runs
// the value still flips and the view redraws; only the action is held back.
void QKButtonCell::toggleWith(const Firing& firing) {
  if (buttonType() == 1) buttonValue_.store(buttonValue_.load() == 1 ? 0 : 1);
  if (!ModalWindowState::running()) fire(firing);
  if (firing.view) firing.view->setNeedsDisplay();
}

// --- Target, action, view ------------------------------------------------------

std::weak_ptr<const void> QKButtonCell::target() const {
  std::lock_guard<std::mutex> lock(stateMutex_);
  return target_;
}

void QKButtonCell::setTarget(std::weak_ptr<const void> target) {
  std::lock_guard<std::mutex> lock(stateMutex_);
  target_ = std::move(target);
}

void QKButtonCell::setAction(Action action) {
  // The function is wrapped once, outside the lock. After that firing() copies just a shared
  // pointer per trigger, and the pointer serves as the action's identity when queued triggers are
  // merged.
  auto shared = std::make_shared<const Action>(std::move(action));
  std::lock_guard<std::mutex> lock(stateMutex_);
  action_ = std::move(shared);
}

bool QKButtonCell::hasAction() const {
  std::lock_guard<std::mutex> lock(stateMutex_);
  return action_ && *action_;
}

void QKButtonCell::setControlView(std::shared_ptr<QKButtonCellView> view) {
  std::lock_guard<std::mutex> lock(stateMutex_);
  controlView_ = std::move(view);
}

std::shared_ptr<QKButtonCellView> QKButtonCell::controlView() const {
  std::lock_guard<std::mutex> lock(stateMutex_);
  return controlView_;
}

// controlView() returns its own shared pointer and releases the lock first, so the view may read
// title() and the like from within this call without a deadlock.
void QKButtonCell::setNeedsDisplay() const {
  if (auto view = controlView()) view->setNeedsDisplay();
}

void QKButtonCell::forceRedraw() { setNeedsDisplay(); }

// --- Locking ------------------------------------------------------------------

void QKButtonCell::lockThisButtonToMe(const std::shared_ptr<QKButtonCell>& other) {
  // Members learn their master through setLockedButtonSrc. They take over its settings only when
  // setLockedFlag(true) is called on them.
  if (deleted()) return;
  lockGroup_.lockToMe(shared_from_this(), other,
                      [](QKButtonCell& member, const std::shared_ptr<QKButtonCell>& master) {
                        member.setLockedButtonSrc(master);
                      });
}

void QKButtonCell::unlockMe() {
  lockGroup_.unlockAll(
      this, [](QKButtonCell & master) -> auto& { return master.lockGroup_; });
}

void QKButtonCell::setLockedButtonSrc(const std::shared_ptr<QKButtonCell>& master) {
  lockGroup_.setMaster(master);
}

// The cell gives up its own members first. It then takes over the master's snapshot if it has one:
// binding, threshold, trigger settings and value, but not title and key, which loadSnapshot does
// not read. The master must therefore be set before the flag.
void QKButtonCell::setLockedFlag(bool flag) {
  unlockMe();
  lockGroup_.setIsMember(flag);
  if (!flag) return;
  if (auto master = lockedButtonSrc()) loadSnapshot(master->createSnapshot());
}

// --- Registration and selection -------------------------------------------------

void QKButtonCell::setButtonManager(QKButtonManager* manager) {
  // A null manager clears just this pointer. The data-source controller stays, and unsubscribe
  // still needs it to end a binding. Learn mode is only switched on here; a manager that is not in
  // learn mode leaves the cell's flag as it was.
  buttonManager_.store(manager);
  if (manager) {
    dataSourceController_.store(manager->dataSourceController());
    showShortcut_.store(manager->showShortcutsRequested());
    if (manager->hardwareLearnMode()) hardwareLearnMode_.store(true);
  }
  setNeedsDisplay();
}

// The pointer is read after the check, so a manager that answers the notification by calling
// setButtonManager is returned by this same call. It may still be null when nobody answered.
QKButtonManager* QKButtonCell::buttonManager() {
  buttonManagerCheck();
  return buttonManager_.load();
}

void QKButtonCell::buttonManagerCheck() {
  if (!buttonManager_.load())
    NotificationCenter::defaultCenter().post(QString::fromLatin1(ControlsNotifications::BNewButton),
                                             this);
}

// A selected button has a look of its own: its view redraws.
void QKButtonCell::select() {
  selected_.store(true);
  // Selecting alone does not listen for input; that takes hardware learn mode too.
  // hardwareLearnModeUpdated covers the opposite order, where the mode changes while the button is
  // already selected.
  if (hardwareLearnMode()) startAllDetect();
  setNeedsDisplay();
}

void QKButtonCell::deselect() {
  selected_.store(false);
  if (hardwareLearnMode()) stopAllDetect();
  setNeedsDisplay();
}

void QKButtonCell::showShortcutsNotification(const Notification& notification) {
  showShortcut_.store(notification.userInfo.value(QStringLiteral("sender")).toInt() == 1);
  setNeedsDisplay();
}

void QKButtonCell::refreshInspector(bool lockedStatus) const {
  if (QKButtonManager* manager = buttonManager_.load()) manager->refreshInspector(lockedStatus);
}

// --- Plain settings ----------------------------------------------------------------

QString QKButtonCell::title() const {
  std::lock_guard<std::mutex> lock(stateMutex_);
  return title_;
}

// Stores the text without asking for a redraw, as setTitle2 does; a caller whose view is showing
// has to request it.
void QKButtonCell::setTitle(const QString& title) {
  std::lock_guard<std::mutex> lock(stateMutex_);
  title_ = title;
}

QString QKButtonCell::title2() const {
  std::lock_guard<std::mutex> lock(stateMutex_);
  return title2_;
}

void QKButtonCell::setTitle2(const QString& title) {
  std::lock_guard<std::mutex> lock(stateMutex_);
  title2_ = title;
}

QString QKButtonCell::mixedString() const {
  std::lock_guard<std::mutex> lock(stateMutex_);
  return mixedString_;
}

QString QKButtonCell::key() const {
  if (deleted()) return {};
  std::lock_guard<std::mutex> lock(stateMutex_);
  return key_;
}

void QKButtonCell::setKey(const QString& key) {
  std::lock_guard<std::mutex> lock(stateMutex_);
  key_ = key;
}

QVariant QKButtonCell::triggerOnMainNumber() const { return triggerOnMain() ? 1 : 0; }

// Has three outcomes: a missing number or 0 means off, 1 means on, and anything else, such as 2 or
// a text, leaves the setting alone.
void QKButtonCell::setTriggerOnMainNumber(const QVariant& number) {
  const std::optional<double> stored = storedNumber(number);
  if (!number.isValid() || (stored && *stored == 0)) {
    setTriggerOnMain(false);
  } else if (stored && *stored == 1) {
    setTriggerOnMain(true);
  }
}

QImage QKButtonCell::imgTiles() const {
  std::lock_guard<std::mutex> lock(stateMutex_);
  return imgTiles_;
}

QSizeF QKButtonCell::imgTileSize() const {
  std::lock_guard<std::mutex> lock(stateMutex_);
  return imgTileSize_;
}

void QKButtonCell::setImgTiles(const QImage& tiles, const QSizeF& tileSize) {
  std::lock_guard<std::mutex> lock(stateMutex_);
  imgTiles_ = tiles;
  imgTileSize_ = tileSize;
}

// The old tiles go first, so a refused image leaves the button with none. The image must be three
// tiles wide: tiles of 48 by 18 need a width of 144. The image's height is not compared.
bool QKButtonCell::useThisImageTile(const QImage& image, const QSizeF& tileSize) {
  setImgTiles({}, {});
  if (image.isNull()) return false;
  const bool emptyTile = tileSize.width() <= 0 || tileSize.height() <= 0;
  if (emptyTile || image.width() != 3 * tileSize.width()) {
    Log::line("\t\terr-button's img size doesn't match up with size of passed tile");
    return false;
  }
  setImgTiles(image, tileSize);
  setNeedsDisplay();
  return true;
}

void QKButtonCell::setDataSourceWithVal() { Log::line("err- QKButtonCell:setDataSourceWithVal:"); }

// --- Binding --------------------------------------------------------------------

KeyPath QKButtonCell::syncArray() const {
  std::lock_guard<std::mutex> lock(stateMutex_);
  return syncArray_;
}

// True means the path was accepted, not that a subscription exists. It is also returned, with this
// cell's path unchanged, when the cell is deleted or the fan-out is busy. Only an empty path gives
// false.
bool QKButtonCell::useThisSource(const KeyPath& path) {
  if (path.isEmpty()) return false;
  if (deleted()) return true;
  if (lockGroup_.fanOut([&path](QKButtonCell& other) { other.useThisSource(path); }) ==
      LockGroup::FanOut::Busy)
    return true;
  syncDeletedUnderMe_.store(false);
  const bool wasBound = syncFlag();
  // Unbinding has to come before the new path is stored, because unsubscribe works on the path
  // syncArray() returns and would otherwise leave the old subscription in place.
  if (wasBound) setSyncFlag(false);
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    syncArray_ = path;
  }
  if (wasBound) setSyncFlag(true);
  return true;
}

void QKButtonCell::setSyncFlag(bool flag) {
  // Deletion unbinds after the deleted flag is set; nothing binds afterwards.
  if (flag && deleted()) return;
  // Gives a manager the chance to adopt the cell first: setButtonManager supplies the data-source
  // controller, and subscribe fails without one.
  if (!deleted()) buttonManagerCheck();
  if (lockGroup_.fanOut([flag](QKButtonCell& other) { other.setSyncFlag(flag); }) ==
      LockGroup::FanOut::Busy)
    return;
  bool switchToEdges = false;
  if (flag != syncFlag()) {
    if (!buttonManager_.load() && !deleted()) {
      Log::line("\t\terror: buttonManager is nil");
      NotificationCenter::defaultCenter().post(
          QString::fromLatin1(ControlsNotifications::BNewButton), this);
    }
    // The flag is set ahead of the subscription and taken back when that fails. Whoever needs the
    // outcome must read syncFlag() afterwards, as this method does for the "S" toggle and for
    // syncDeletedUnderMe_.
    syncFlag_.store(flag);
    const KeyPath path = syncArray();
    if (flag) {
      if (!subscribe(path))
        syncFlag_.store(false);
      else if (dataSourceType() == 0 && triggerMode() == 0)
        switchToEdges = true;
    } else {
      unsubscribe(path);
    }
    if (selected()) refreshInspector();
    setNeedsDisplay();
    if (QKButtonCellDelegate* d = delegate()) d->QKButtonSyncFlagChanged(*this);
    // Set silently on purpose: with output the toggle would run its action, which leads back here
    // through syncToggleTriggered.
    if (auto toggleButton = syncToggle()) toggleButton->setIntValue(syncFlag() ? 1 : 0, false);
  }
  // Becomes true when binding was asked for and did not succeed, which lets
  // wasThisDataSourceDeletedOutFromUnderMe try again later. A successful bind or an unbind clears
  // it.
  syncDeletedUnderMe_.store(syncFlag() != flag);
  if (switchToEdges) setTriggerMode(1);
}

bool QKButtonCell::subscribe(const KeyPath& path) {
  DataSourceController* controller = dataSourceController_.load();
  if (!controller) return false;
  // The subscription gets a weak pointer, so the button can go away while subscribed. The callback
  // captures nothing and receives its target as an argument; that target is the cell passed here,
  // which is what makes the static_cast valid.
  return controller->subscribeObject(
      std::weak_ptr<DataSourceTarget>(shared_from_this()),
      [](DataSourceTarget& target, DataSource* source) {
        static_cast<QKButtonCell&>(target).dataSourceUpdated(source);
      },
      path);
}

void QKButtonCell::unsubscribe(const KeyPath& path) {
  if (DataSourceController* controller = dataSourceController_.load())
    controller->unsubscribeObject(this, path);
}

// Answers -2 when there is no controller, when the path has fewer than two parts, or when no
// source is found. This must stay distinct from 0, a real source type that setSyncFlag and
// setTriggerMode test for.
int QKButtonCell::dataSourceType() const {
  const KeyPath path = syncArray();
  DataSourceController* controller = dataSourceController_.load();
  if (!controller || path.size() < 2) return -2;
  const std::shared_ptr<DataSource> source = controller->dataSourceForKeyArray(path);
  return source ? source->sourceType() : -2;
}

// False only for an infrequent float source that has not received a value yet. Where nothing can
// be told, as with no source or another type, the answer is true, and loadSnapshot then lets the
// binding decide instead of the stored value.
bool QKButtonCell::validDataSourceValAvailable() const {
  const KeyPath path = syncArray();
  DataSourceController* controller = dataSourceController_.load();
  if (!controller || path.size() < 2) return true;
  const std::shared_ptr<DataSource> source = controller->dataSourceForKeyArray(path);
  if (!source) return true;
  const int type = source->sourceType();
  if (type < DSType::FloatInfrequent || type > DSType::ButtonFloat) return true;
  const auto* infrequent = dynamic_cast<const DSFloatInfrequent*>(source.get());
  return !infrequent || infrequent->valReceived();
}

bool QKButtonCell::triggersOn(DataSource* source, float* newValue) {
  const int type = source->sourceType();
  float current = 0;
  float previous = 0;
  if (type == 0) {
    // Type 0 has no value of its own, so a full edge is made up: 0 to 1 for rise, or 1 to 0 for
    // fall. With threshold 0.5 either one crosses it. When both flags are set, rise wins.
    if (triggerOnRise()) {
      current = 1;
    } else if (triggerOnFall()) {
      previous = 1;
    } else {
      return false;
    }
  } else if (type >= DSType::FloatFrequent && type <= DSType::ButtonFloat) {
    const DSFloatFrequent* floatSource = source->asFloatFrequent();
    if (!floatSource) return false;
    current = floatSource->value();
    previous = floatSource->lastValue();
  } else {
    // Deleted sources, holders and unknown kinds carry no value to follow.
    return false;
  }
  *newValue = current;
  const float threshold = threshVal();
  // Mode 0 makes the button follow the level: with threshold 0.5, a source at 0.7 wants 1 and
  // triggers only if the button is not at 1 already. A source exactly at the threshold wants 0.
  if (triggerMode() == 0) {
    const int wanted = current > threshold ? 1 : 0;
    return intValue() != wanted;
  }
  // The other modes look for a crossing between the last two values. With threshold 0.5, going
  // from 0.3 to 0.6 is a rise and from 0.6 to 0.3 a fall. Both ends include the threshold, so 0.3
  // to 0.5 already counts, and so does the next step from 0.5 to 0.6.
  return (triggerOnRise() && previous <= threshold && threshold <= current) ||
         (triggerOnFall() && previous >= threshold && threshold >= current);
}

void QKButtonCell::dataSourceUpdated(DataSource* source) {
  if (deleted() || !source) return;
  // One read of the guarded state serves the whole update: an update comes
  // with every message of the bound source, on its input thread.
  const Firing current = firing();
  if (!current.target || !current.action) return;
  modifiersOnClick_.store(0);
  float newValue = 0;
  // With a view the trigger goes through it, so that it can show the press as well as toggle the
  // cell; a view that does not respond to toggle gets nothing. A cell without a view toggles
  // itself, reusing the state read above.
  if (triggersOn(source, &newValue)) {
    if (current.view) {
      if (current.view->respondsToToggle()) current.view->toggle();
    } else {
      toggleWith(current);
    }
  }
  // Runs whether or not the update triggered, so a selected button's manager sees each value. It
  // is 0 when triggersOn found no value to read.
  if (selected())
    if (QKButtonManager* manager = buttonManager_.load()) manager->showIncomingValue(newValue);
}

void QKButtonCell::dataSourceTypeChanged(DataSource* source) {
  if (source && source->sourceType() == DSType::Plain && triggerMode() == 0) setTriggerMode(1);
}

void QKButtonCell::dataSourceNameChanged(DataSource* source) {
  // Only the stored path changes; the subscription and syncFlag_ are left alone. A null source
  // empties the path.
  const KeyPath path = source ? source->pathArray() : KeyPath();
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    syncArray_ = path;
  }
  setNeedsDisplay();
}

void QKButtonCell::currentDataSourceDeletedUnderMe() {
  // The source itself is going, so this bypasses setSyncFlag and does not unsubscribe. syncArray_
  // is kept, because wasThisDataSourceDeletedOutFromUnderMe compares it with the path it is given
  // before binding again.
  syncFlag_.store(false);
  syncDeletedUnderMe_.store(true);
  setNeedsDisplay();
  if (selected()) refreshInspector(true);
}

void QKButtonCell::wasThisDataSourceDeletedOutFromUnderMe(const KeyPath& path) {
  if (path.isEmpty() || !syncDeletedUnderMe() || deleted()) return;
  const KeyPath own = syncArray();
  if (!own.isEmpty() && own == path) setSyncFlag(true);
}

// --- Trigger settings ---------------------------------------------------------------

void QKButtonCell::setTriggerMode(int mode) {
  if (deleted()) return;
  // A source of type 0 has no level to follow, so mode 0 is refused while the path leads to one.
  // The refusal comes before the fan-out, so locked members keep their mode too.
  if (mode == 0 && dataSourceType() == 0) return;
  if (lockGroup_.fanOut([mode](QKButtonCell& other) { other.setTriggerMode(mode); }) ==
      LockGroup::FanOut::Busy)
    return;
  triggerMode_.store(mode);
}

void QKButtonCell::setThreshVal(float threshold) {
  // NaN would make every comparison in triggersOn false: edges would stop firing, and mode 0 would
  // want 0 whatever the source sent.
  if (deleted() || !std::isfinite(threshold)) return;
  if (lockGroup_.fanOut([threshold](QKButtonCell& other) { other.setThreshVal(threshold); }) ==
      LockGroup::FanOut::Busy)
    return;
  threshVal_.store(threshold);
  if (QKButtonCellDelegate* d = delegate()) d->QKButtonThreshValChanged(*this);
}

void QKButtonCell::setTriggerOnRise(bool rise) {
  triggerOnRise_.store(rise);
  if (QKButtonCellDelegate* d = delegate()) d->QKButtonThreshValChanged(*this);
}

void QKButtonCell::setTriggerOnFall(bool fall) {
  triggerOnFall_.store(fall);
  if (QKButtonCellDelegate* d = delegate()) d->QKButtonThreshValChanged(*this);
}

// --- Learn -------------------------------------------------------------------------

void QKButtonCell::startDetect(DetectKind kind) {
  if (deleted()) return;
  // The handler captures the bare cell and does not keep it alive, which is why prepareToBeDeleted
  // closes all these switches before the cell can go.
  detect_[kind].turnOn([this, kind](const Notification& n) { handleDetect(kind, n); });
}

void QKButtonCell::stopDetect(DetectKind kind) { detect_[kind].turnOff(); }

void QKButtonCell::startMIDIDetect() { startDetect(kMIDI); }
void QKButtonCell::startOSCDetect() { startDetect(kOSC); }
void QKButtonCell::startKeyDetect() { startDetect(kKey); }
void QKButtonCell::startButtonDetect() { startDetect(kButton); }
void QKButtonCell::stopMIDIDetect() { stopDetect(kMIDI); }
void QKButtonCell::stopOSCDetect() { stopDetect(kOSC); }
void QKButtonCell::stopKeyDetect() { stopDetect(kKey); }
void QKButtonCell::stopButtonDetect() { stopDetect(kButton); }

void QKButtonCell::startAllDetect() {
  for (DetectKind kind : {kMIDI, kOSC, kKey, kButton}) startDetect(kind);
}

void QKButtonCell::stopAllDetect() {
  for (DetectKind kind : {kMIDI, kOSC, kKey, kButton}) stopDetect(kind);
}

// The notification's own name says which kind of input it names.
void QKButtonCell::handleDetect(DetectKind, const Notification& notification) {
  if (const std::optional<KeyPath> path = DetectPaths::named(notification, notification.name))
    learnSource(*path);
}

void QKButtonCell::learnSource(const KeyPath& path) {
  if (deleted() || path.isEmpty()) return;
  buttonManagerCheck();
  DataSourceController* controller = dataSourceController_.load();
  QKButtonManager* manager = buttonManager_.load();
  if (manager && !manager->isThisDetectedSrcArraySafe(path)) return;
  // A refused path is no lesson: the button keeps listening.
  if (path != syncArray() && !useThisSource(path)) return;
  // Outside hardware learn mode one accepted path ends the listening. In learn mode the button
  // goes on listening, and a later input replaces this one.
  if (!hardwareLearnMode()) stopAllDetect();
  if (ControlSelectionInterface* selection = ControlSelectionInterface::of(controller))
    if (preventClickSelect()) selection->deselectThisButton(this);
  // Needed even after useThisSource, which only binds again if the button was bound before. If the
  // button still is not bound, also when setSyncFlag returned early, the mark below keeps the wish
  // to bind.
  setSyncFlag(true);
  if (!syncFlag()) syncDeletedUnderMe_.store(true);
}

void QKButtonCell::hardwareLearnModeUpdated(bool mode) {
  if (mode == hardwareLearnMode_.load()) return;
  hardwareLearnMode_.store(mode);
  if (selected()) {
    if (mode)
      startAllDetect();
    else
      stopAllDetect();
  }
  setNeedsDisplay();
}

// --- "S" sync toggle --------------------------------------------------------------------

std::shared_ptr<QKButtonCell> QKButtonCell::syncToggle() const {
  std::lock_guard<std::mutex> lock(stateMutex_);
  return syncToggle_;
}

void QKButtonCell::setSyncToggleState(bool shown) {
  // Without a view this does nothing, because the toggle's size comes from the view's bounds.
  // Asking for the state already present is ignored as well.
  if (!controlView() || (syncToggle() != nullptr) == shown) return;
  if (shown)
    addSyncToggle();
  else
    removeSyncToggle();
}

// Taken out of syncToggle_ first, so that syncToggle() already answers null while the view and the
// inspector update. The toggle is prepared for deletion before its view goes, so it can no longer
// fire.
void QKButtonCell::removeSyncToggle() {
  std::shared_ptr<QKButtonCell> toggleButton;
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    toggleButton.swap(syncToggle_);
  }
  if (!toggleButton) return;
  toggleButton->prepareToBeDeleted();
  if (auto view = controlView()) view->removeSubButton(toggleButton);
  if (selected()) refreshInspector();
  setNeedsDisplay();
}

void QKButtonCell::addSyncToggle() {
  if (preventSyncToggle() || deleted()) return;
  const auto view = controlView();
  if (!view) return;
  auto toggleButton = create();
  toggleButton->setTitle(QStringLiteral("S"));
  toggleButton->setTitle2(QStringLiteral("S"));
  toggleButton->setButtonType(1);
  toggleButton->setTriggerOnMain(true);
  // The toggle is a full button cell; this keeps it from getting an "S" toggle of its own.
  toggleButton->setPreventSyncToggle(true);
  // Held weakly because this cell owns the toggle and the toggle owns its action; a shared pointer
  // in there would form a cycle and neither would be freed.
  std::weak_ptr<QKButtonCell> self = weak_from_this();
  toggleButton->setTarget(self);
  toggleButton->setAction([self](QKButtonCell& sender) {
    if (auto cell = self.lock()) cell->syncToggleTriggered(sender);
  });
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    syncToggle_ = toggleButton;
  }
  const double height = view->bounds().height();
  // Takes the left end of the view, a little less than half as wide as high: at a height of 18 the
  // width is 18 / 2 - 1 = 8.
  view->addSubButton(toggleButton, QRectF(0, 0, height / 2 - 1, height));
  const QVariantMap stored = syncToggleDict();
  if (!stored.isEmpty()) toggleButton->loadSnapshot(stored);
  // Comes after the stored snapshot, which may carry an older value, so that the toggle shows the
  // real binding. It is silent, because nothing is to be bound or unbound here.
  toggleButton->setIntValue(syncFlag() ? 1 : 0, false);
  if (selected()) refreshInspector();
  if (QKButtonCellDelegate* d = delegate()) d->QKButtonUIStateChanged(*this);
  setNeedsDisplay();
}

void QKButtonCell::syncToggleTriggered(QKButtonCell& sender) {
  // The toggle's value is read when the action runs, not when it was triggered. After several
  // quick clicks the latest state counts, and runs that find the binding as wanted do nothing.
  const bool wanted = sender.intValue() == 1;
  if (wanted != syncFlag()) setSyncFlag(wanted);
}

// The snapshot is kept even while no toggle is shown: addSyncToggle applies it later, and
// createSnapshot writes it out again meanwhile.
void QKButtonCell::setSyncToggleDict(const QVariantMap& snapshot) {
  std::shared_ptr<QKButtonCell> toggleButton;
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    syncToggleDict_ = snapshot;
    toggleButton = syncToggle_;
  }
  if (toggleButton && !snapshot.isEmpty()) toggleButton->loadSnapshot(snapshot);
}

QVariantMap QKButtonCell::syncToggleDict() const {
  std::lock_guard<std::mutex> lock(stateMutex_);
  return syncToggleDict_;
}

// --- Snapshot -----------------------------------------------------------------------------

const QString& QKButtonCell::snapshotValueKey() { return kButtonValue; }

QVariantMap QKButtonCell::createSnapshot() const {
  if (deleted()) {
    Log::line("\t\terr- snapping while deleted");
    return {};
  }
  QVariantMap snapshot;
  std::shared_ptr<QKButtonCell> toggleButton;
  QVariantMap storedToggle;
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    if (!syncArray_.isEmpty()) snapshot.insert(kSyncArray, syncArray_);
    snapshot.insert(kTitle, title_);
    if (!key_.isNull()) snapshot.insert(kKeyEntry, key_);
    toggleButton = syncToggle_;
    storedToggle = syncToggleDict_;
  }
  snapshot.insert(kSyncFlag, syncFlag());
  snapshot.insert(kThreshVal, static_cast<double>(threshVal()));
  snapshot.insert(kTriggerMode, triggerMode());
  snapshot.insert(kTriggerOnRise, triggerOnRise());
  snapshot.insert(kTriggerOnFall, triggerOnFall());
  snapshot.insert(kSyncToggleFlag, toggleButton != nullptr);
  // A shown toggle is asked for its current state; otherwise the stored snapshot is passed on, so
  // its settings survive saving while it is hidden. This runs after the lock is released, as it
  // calls into another cell.
  const QVariantMap toggleSnapshot = toggleButton ? toggleButton->createSnapshot() : storedToggle;
  if (!toggleSnapshot.isEmpty()) snapshot.insert(kSyncToggle, toggleSnapshot);
  snapshot.insert(kButtonValue, intValue());
  return snapshot;
}

// Entries that are missing or of the wrong kind leave their setting alone, except the binding: it
// is dropped below and comes back only if the syncFlag entry asks for it. Title and key are not
// read, so the cell keeps its own.
void QKButtonCell::loadSnapshot(const QVariantMap& snapshot, bool andOutput) {
  if (deleted()) return;
  // The mode has to be in place before binding, because setSyncFlag looks at it to decide whether
  // a type 0 source needs the switch to mode 1.
  if (auto mode = storedNumber(snapshot.value(kTriggerMode)))
    setTriggerMode(static_cast<int>(*mode));
  if (auto rise = storedNumber(snapshot.value(kTriggerOnRise))) setTriggerOnRise(*rise != 0);
  if (auto fall = storedNumber(snapshot.value(kTriggerOnFall))) setTriggerOnFall(*fall != 0);
  // Shown before its snapshot is handed over, so that setSyncToggleDict finds the toggle and can
  // load it. Without a view no toggle appears and the snapshot is just stored.
  if (auto shown = storedNumber(snapshot.value(kSyncToggleFlag))) setSyncToggleState(*shown != 0);
  if (snapshot.value(kSyncToggle).typeId() == QMetaType::QVariantMap)
    setSyncToggleDict(snapshot.value(kSyncToggle).toMap());
  if (auto threshold = storedNumber(snapshot.value(kThreshVal)))
    setThreshVal(static_cast<float>(*threshold));
  // Unbinds from the old path first. useThisSource then only stores the new path, and the one
  // binding is made below, if wanted.
  setSyncFlag(false);
  if (auto path = KeyPathAdditions::fromStored(snapshot.value(kSyncArray))) {
    useThisSource(*path);
  } else if (snapshot.contains(kSyncGen) && snapshot.contains(kSyncSpec)) {
    const QString generator = snapshot.value(kSyncGen).toString();
    const QString specifier = snapshot.value(kSyncSpec).toString();
    // "Hardware" is accepted with an empty specifier; any other generator needs both parts to make
    // a path.
    if (generator == QStringLiteral("Hardware") || (!generator.isEmpty() && !specifier.isEmpty()))
      useThisSource(KeyPathAdditions::fromLegacy(generator, specifier));
  }
  const std::optional<double> wantedBinding = storedNumber(snapshot.value(kSyncFlag));
  if (wantedBinding) setSyncFlag(*wantedBinding != 0);
  // The value comes last because the binding, mode and source decide whether it applies. For
  // example, a stored 1 is skipped when the button is bound in mode 0 and its source already has a
  // value, but is set when an infrequent source has received nothing yet.
  if (auto value = storedNumber(snapshot.value(kButtonValue))) {
    // In straight sync a source that has a value decides the button's value.
    const bool sourceDecides = syncFlag() && triggerMode() == 0 && validDataSourceValAvailable();
    if (!sourceDecides) setIntValue(static_cast<int>(*value), andOutput);
  }
  // Repeats the mark for the case where setSyncFlag returned early on a busy fan-out and could not
  // set it itself.
  if (wantedBinding && *wantedBinding != 0 && !syncFlag()) syncDeletedUnderMe_.store(true);
}
