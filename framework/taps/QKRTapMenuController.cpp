/*
 * Keeps a pop-up in step with the tap manager's list of sources. Notifications and the manager's
 * adoption call are moved to the main thread, where a reload copies the menu under the manager's
 * lock, checks the selected name against it, rebuilds the button's menu and runs the action.
 * Subclasses change only which menu is copied. The selection is held as a name and not as an item,
 * because each reload makes new items.
 */
#include "framework/taps/QKRTapMenuController.h"

#include "framework/toolkit/QKNSPopUpButton.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/AppNotifications.h"
#include "framework/taps/TapsNotifications.h"
#include "framework/toolkit/RenameNotifications.h"

#include <QAction>
#include <QMenu>

#include <algorithm>

const QString QKRTapMenuController::kLastSelectedNameKey = QStringLiteral("lastSelectedName");

namespace {

// Four spaces for each level: indentation 2 gives 8 spaces before the name, and a negative one
// counts as 0.
QString titleOf(const QKTapMenuItem& item) {
  if (item.isNone()) return QKTapManager::kNoneTitle;
  return QString(4 * std::max(0, item.indentation), QLatin1Char(' ')) + item.tapName;
}

}  // namespace

QKRTapMenuController::QKRTapMenuController(QObject* parent) : QObject(parent) {}

QKRTapMenuController::~QKRTapMenuController() {
  // Ended before the observers go, so work already queued for the main thread does not run on a
  // dying controller.
  lifetime_.end();
  observers_.clear();
}

void QKRTapMenuController::awakeFromNib() {
  observers_.observe(QString::fromLatin1(TapsNotifications::TapReloadSTapList), nullptr,
                     [this](const Notification& notification) {
                       // Copied by value, because the work may run after the notification is gone.
                       const QVariantMap userInfo = notification.userInfo;
                       onMain([userInfo](QKRTapMenuController& controller) {
                         controller.reloadAvailableTapsNotification(userInfo);
                       });
                     });
  observers_.observe(
      QString::fromLatin1(AppNotifications::PMRestoreStart), nullptr, [this](const Notification&) {
        onMain(
            [](QKRTapMenuController& controller) { controller.startPresetRestoreNotification(); });
      });
  observers_.observe(
      QString::fromLatin1(AppNotifications::PMRestoreEnd), nullptr, [this](const Notification&) {
        onMain(
            [](QKRTapMenuController& controller) { controller.stopPresetRestoreNotification(); });
      });
  // Announced last: the observers are already in place when the manager adopts the controller and
  // the first reload is asked for.
  QKTapManager::announce(this);
}

// The button stays connected, but with the action cleared a later choice only records its name.
void QKRTapMenuController::prepareToBeDeleted() {
  lifetime_.end();
  observers_.clear();
  myAction_ = nullptr;
}

void QKRTapMenuController::onMain(std::function<void(QKRTapMenuController&)> work) {
  MainThread::run(lifetime_, [this, work = std::move(work)] { work(*this); });
}

void QKRTapMenuController::setTapManager(QKTapManager* manager) {
  // The link is set at once on the calling thread; only the reload is passed to the main thread.
  link_ = manager ? manager->link() : nullptr;
  onMain([](QKRTapMenuController& controller) { controller.reloadAvailableTapsMethod(); });
}

QKTapManager* QKRTapMenuController::tapManager() const {
  if (!link_) return nullptr;
  std::lock_guard<std::recursive_mutex> lock(link_->mutex);
  return link_->manager;
}

void QKRTapMenuController::setButton(QKNSPopUpButton* button) {
  // Without this the former button would go on changing the selection.
  if (button_) disconnect(button_, nullptr, this, nullptr);
  button_ = button;
  if (button_) connect(button_, &QKNSPopUpButton::activated, this, &QKRTapMenuController::menuUsed);
}

void QKRTapMenuController::menuUsed(QAction* item) {
  lastSelectedName_ = item ? item->data().toString() : QString();
  bang();
}

void QKRTapMenuController::bang() {
  if (myAction_) myAction_();
}

// Called with the manager's lock held, and so are the overrides.
QKTapManager::Menu QKRTapMenuController::menuOf(const QKTapManager& manager) const {
  return manager.sortedSTapMenu();
}

QKTapManager::Menu QKRTapMenuController::copyOfManagersMenu() const {
  // Without a manager the menu is one default item, so the pop-up is never filled from an empty
  // list.
  if (!link_) return {QKTapMenuItem{}};
  std::lock_guard<std::recursive_mutex> lock(link_->mutex);
  return link_->manager ? menuOf(*link_->manager) : QKTapManager::Menu{QKTapMenuItem{}};
}

// A selected name that is gone falls back to "<none>".
void QKRTapMenuController::reloadAvailableTapsMethod() {
  localMenu_ = copyOfManagersMenu();
  const bool listed = std::any_of(localMenu_.begin(), localMenu_.end(), [this](const auto& item) {
    return !item.isNone() && item.tapName == lastSelectedName_;
  });
  if (!listed) lastSelectedName_.clear();
  fillButton();
  // Run last, so the action sees the checked name and the new menu.
  bang();
}

void QKRTapMenuController::fillButton() {
  if (!button_) return;
  // The button is the menu's parent and so owns it.
  auto* menu = new QMenu(button_);
  const QFont font = QKTapManager::fontAttribs();
  QAction* selected = nullptr;
  for (const QKTapMenuItem& item : localMenu_) {
    QAction* action = menu->addAction(titleOf(item));
    action->setData(item.tapName);
    action->setFont(font);
    if (!selected || (!item.isNone() && item.tapName == lastSelectedName_)) selected = action;
  }
  button_->setMenu(menu);
  button_->selectItem(selected);
}

void QKRTapMenuController::reloadAvailableTapsNotification(const QVariantMap& userInfo) {
  // Deletions and renames are not followed during a restore either; the reload at its end checks
  // the name against the finished list.
  if (restoring_) return;
  const QString reason = userInfo.value(QKTapManager::kReasonKey).toString();
  // The empty test matters because a missing key also reads as an empty string and would match an
  // empty selection.
  const auto named = [&](const QString& key) {
    return !lastSelectedName_.isEmpty() && userInfo.value(key).toString() == lastSelectedName_;
  };
  // The name is corrected before the reload, which would otherwise find the old one missing and
  // clear it. With "Cam" selected and renamed to "Cam 2", the reload looks for "Cam 2".
  if (reason == QKTapManager::kDeleteTapReason && named(QKTapManager::kDeletedTapNameKey))
    lastSelectedName_.clear();
  else if (reason == QKTapManager::kChangeNameReason && named(RenameNotifications::kOldNameKey))
    lastSelectedName_ = userInfo.value(RenameNotifications::kNewNameKey).toString();
  reloadAvailableTapsMethod();
}

void QKRTapMenuController::startPresetRestoreNotification() { restoring_ = true; }

void QKRTapMenuController::stopPresetRestoreNotification() {
  // Cleared before the reload. It is a flag and not a count, so the first end resumes reloading.
  restoring_ = false;
  reloadAvailableTapsMethod();
}

QVariantMap QKRTapMenuController::createSnapshot() const {
  if (lastSelectedName_.isEmpty()) return {};
  return {{kLastSelectedNameKey, lastSelectedName_}};
}

void QKRTapMenuController::loadSnapshot(const QVariantMap& snapshot) {
  const QVariant name = snapshot.value(kLastSelectedNameKey);
  // A missing key or a value of another type clears the selection; a number is not turned into a
  // name.
  lastSelectedName_ = name.typeId() == QMetaType::QString ? name.toString() : QString();
}
