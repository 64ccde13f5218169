#include "app/compositor/FXChainPresetPopUpButton.h"

#include "app/effects/LayerChainManager.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "app/effects/EffectsNotifications.h"

#include <QMenu>

FXChainPresetPopUpButton::FXChainPresetPopUpButton(QWidget* parent) : QKNSPopUpButton(parent) {}

FXChainPresetPopUpButton::~FXChainPresetPopUpButton() { prepareToBeDeleted(); }

void FXChainPresetPopUpButton::awakeFromNib() {
  // A post from another thread rebuilds on the main thread.
  observers_.observe(QString::fromLatin1(EffectsNotifications::LayerFXPresetUpdate), nullptr,
                     [this](const Notification&) {
                       if (MainThread::isMainThread()) {
                         reloadMenuNotification();
                         return;
                       }
                       MainThread::post(lifetime_, [this] { reloadMenuNotification(); });
                     });
  NotificationCenter::defaultCenter().post(
      QString::fromLatin1(EffectsNotifications::LayerChainManagerFinder),
      static_cast<LayerChainManagerClient*>(this));
}

void FXChainPresetPopUpButton::setLayerChainManager(LayerChainManager* manager) {
  manager_ = manager;
  reloadMenuNotification();
}

void FXChainPresetPopUpButton::reloadMenuNotification() {
  removeAllItems();
  if (!manager_) return;
  for (const QString& title : manager_->fxChainPresetMenu()) addItemWithTitle(title);
  if (!lastSelectedChainName_.isNull()) selectItemWithTitle(lastSelectedChainName_);
}

void FXChainPresetPopUpButton::prepareToBeDeleted() {
  observers_.clear();
  lifetime_.end();
}
