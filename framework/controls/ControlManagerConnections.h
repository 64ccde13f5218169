#pragma once

#include "framework/controls/DSMenuReloading.h"
#include "framework/controls/PaletteButtons.h"
#include "platform/foundation/MainThread.h"

#include <QString>

#include <atomic>
#include <functional>
#include <memory>

class DataSourceController;
class QKButtonCell;

// What the slider and button managers share: their connections to the
// data-source controller and to their inspector's parts (the inspector, its
// contextual menu and its source list; set at start-up, not owned), the
// inspector palette's own buttons, and the requests to those parts, which
// come from any thread and are queued for the main thread and coalesced. A
// request that runs once the manager has stopped them does nothing; nothing
// here waits for the main thread.
template <class InterfaceManager>
class ControlManagerConnections {
 public:
  ControlManagerConnections(const ControlManagerConnections&) = delete;
  ControlManagerConnections& operator=(const ControlManagerConnections&) = delete;

  void setDataSourceController(DataSourceController* controller) {
    dataSourceController_.store(controller);
  }
  DataSourceController* dataSourceController() const { return dataSourceController_.load(); }
  void setInterfaceManager(InterfaceManager* manager) { interfaceManager_.store(manager); }
  InterfaceManager* interfaceManager() const { return interfaceManager_.load(); }
  void setContextualMenuController(DSMenuReloading* c) { contextualMenuController_.store(c); }
  // A right click on a control opens its menu (a ContextualMenuProvider).
  DSMenuReloading* contextualMenuController() const { return contextualMenuController_.load(); }
  void setListController(DSMenuReloading* c) { listController_.store(c); }
  DSMenuReloading* listController() const { return listController_.load(); }

  // The inspector's parts become the manager's.
  void connectInspector(InterfaceManager* inspector, DSMenuReloading* menu, DSMenuReloading* list) {
    setInterfaceManager(inspector);
    setContextualMenuController(menu);
    setListController(list);
  }
  // Those of the parts that are still the manager's are let go.
  void disconnectInspector(InterfaceManager* inspector, DSMenuReloading* menu,
                           DSMenuReloading* list) {
    interfaceManager_.compare_exchange_strong(inspector, nullptr);
    contextualMenuController_.compare_exchange_strong(menu, nullptr);
    listController_.compare_exchange_strong(list, nullptr);
  }

  // The inspector palette's own buttons, by their keys.
  void setPaletteButton(const QString& key, const std::shared_ptr<QKButtonCell>& button) {
    paletteButtons_.set(key, button);
  }
  std::shared_ptr<QKButtonCell> paletteButton(const QString& key) const {
    return paletteButtons_.button(key);
  }

 protected:
  ControlManagerConnections() = default;
  ~ControlManagerConnections() = default;

  // From the manager's destructor, first: requests still queued do nothing.
  void stopRequests() { liveness_.reset(); }
  // The contextual menu and the source list rebuild their source menus.
  void reloadMenusOnMainThread() {
    askOnMainThread(&contextualMenuController_, [](ControlManagerConnections& manager) {
      if (DSMenuReloading* menu = manager.contextualMenuController())
        menu->reloadDSContextualMenu();
      if (DSMenuReloading* list = manager.listController()) list->reloadDSContextualMenu();
    });
  }
  void refreshInspectorOnMainThread(bool lockedStatus) {
    askInspectorOnMainThread(&interfaceManager_, [lockedStatus](InterfaceManager& inspector) {
      inspector.updateWithLockedStatus(lockedStatus);
    });
  }
  // `request` runs once on the main thread for every burst of asks under
  // the same `key`, with the inspector of the moment, if any.
  void askInspectorOnMainThread(const void* key, std::function<void(InterfaceManager&)> request) {
    askOnMainThread(key, [request = std::move(request)](ControlManagerConnections& manager) {
      if (InterfaceManager* inspector = manager.interfaceManager()) request(*inspector);
    });
  }

  PaletteButtons paletteButtons_;

 private:
  void askOnMainThread(const void* key, std::function<void(ControlManagerConnections&)> work) {
    std::weak_ptr<ControlManagerConnections*> alive = liveness_;
    MainThread::coalesce(key, [alive, work = std::move(work)] {
      if (auto manager = alive.lock()) work(**manager);
    });
  }

  std::atomic<DataSourceController*> dataSourceController_{nullptr};
  std::atomic<InterfaceManager*> interfaceManager_{nullptr};
  std::atomic<DSMenuReloading*> contextualMenuController_{nullptr};
  std::atomic<DSMenuReloading*> listController_{nullptr};
  std::shared_ptr<ControlManagerConnections*> liveness_ =
      std::make_shared<ControlManagerConnections*>(this);
};
