/*
 * Fills a pop-up with a copy of the file loader's page menu and, on each update of that menu,
 * remembers the choice, rebuilds the copy and selects the choice again.
 */
#include "framework/media/QKNSFolderListPopUpButton.h"

#include "framework/media/PageListMenuBuilder.h"
#include "framework/media/MediaNotifications.h"
#include "framework/media/QKFileLoader.h"

#include <QMenu>

QKNSFolderListPopUpButton::QKNSFolderListPopUpButton(QWidget* parent) : QKNSPopUpButton(parent) {}

QKNSFolderListPopUpButton::~QKNSFolderListPopUpButton() { menuObservers_.clear(); }

void QKNSFolderListPopUpButton::awakeFromNib() {
  fileLoader_ = nullptr;
  // The loader has to answer through setFileLoader during this post, because the next line already
  // relies on it.
  NotificationCenter::defaultCenter().post(MediaNotifications::kFindFileLoader,
                                           static_cast<QKFileLoaderClient*>(this));
  if (fileLoader_) updateContents();
  menuObservers_.clear();
  menuObservers_.observe(
      MediaNotifications::kFolderListMenuUpdated, nullptr,
      [this](const Notification& note) { folderMenuDidUpdateNotification(note); });
}

const QKPageListMenu* QKNSFolderListPopUpButton::loaderMenu() const {
  return fileLoader_ ? &fileLoader_->folderListMenu() : nullptr;
}

void QKNSFolderListPopUpButton::folderMenuDidUpdateNotification(const Notification& notification) {
  // The choice is taken before updateContents replaces the menu and its items.
  choice_.remember(selectedItem(), notification.userInfo, followsMediaBins());
  updateContents();
}

void QKNSFolderListPopUpButton::updateContents() {
  const QKPageListMenu* source = loaderMenu();
  if (!source) return;
  setMenu(PageListMenuBuilder::build(*source, this));
  selectItem(choice_.choose(menu()));
}
