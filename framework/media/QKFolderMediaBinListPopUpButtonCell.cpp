/*
 * Finds the file loader by posting a notification that is answered through setFileLoader, then
 * rebuilds a private menu from the loader's list at each menu update and selects an item in it
 * again.
 */
#include "framework/media/QKFolderMediaBinListPopUpButtonCell.h"

#include "framework/media/PageListMenuBuilder.h"
#include "framework/media/MediaNotifications.h"
#include "framework/media/QKFileLoader.h"

#include <QMenu>

QKFolderMediaBinListPopUpButtonCell::QKFolderMediaBinListPopUpButtonCell(QObject* parent)
    : QKFallThruPopUpButtonCell(parent) {}

QKFolderMediaBinListPopUpButtonCell::~QKFolderMediaBinListPopUpButtonCell() {
  menuObservers_.clear();
}

void QKFolderMediaBinListPopUpButtonCell::awakeFromNib() {
  fileLoader_ = nullptr;
  localMenu_.reset();
  NotificationCenter::defaultCenter().post(MediaNotifications::kFindFileLoader,
                                           static_cast<QKFileLoaderClient*>(this));
  if (fileLoader_) updateContents();
  // Cleared first, so that waking twice does not leave two observers.
  menuObservers_.clear();
  menuObservers_.observe(
      MediaNotifications::kFolderListMenuUpdated, nullptr,
      [this](const Notification& note) { folderMenuDidUpdateNotification(note); });
}

void QKFolderMediaBinListPopUpButtonCell::folderMenuDidUpdateNotification(
    const Notification& notification) {
  // The choice is noted while the old menu still exists; updateContents replaces that menu and
  // looks the choice up in the new one.
  choice_.remember(selected_, notification.userInfo, true);
  updateContents();
}

void QKFolderMediaBinListPopUpButtonCell::updateContents() {
  if (!fileLoader_) return;
  localMenu_.reset(PageListMenuBuilder::build(fileLoader_->folderAndMediaBinListMenu()));
  selected_ = choice_.choose(localMenu_.get());
}
