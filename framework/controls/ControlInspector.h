#pragma once

#include "platform/foundation/Lifetime.h"

#include <QPointer>
#include <QString>
#include <QTabWidget>
#include <QWidget>

#include <functional>
#include <memory>

class ControlContextualMenu;
class DataSourceController;
class DSListController;
class QGridLayout;
class QKButton;
class TriStateAccumulator;

// What the slider and button inspectors share: their tab of the
// Slider/Button Inspector palette (nothing is refreshed while another tab
// shows), the contextual menu and source chooser each owns, the buttons each
// makes for itself, the sync toggle and source chooser on the first two rows
// of its grid, and a flag shown on a button and in the menu at once. Main
// thread only: a refresh asked for on another thread is queued there.
class ControlInspector : public QWidget {
 public:
  // The palette's tab view (a QKNSTabView), whose tab with this inspector's
  // label holds it.
  void setInspectorTabView(QTabWidget* tabView) { inspectorTabView_ = tabView; }
  // The menu and the chooser read the tree from the controller, and rebuild.
  void setDataSourceController(DataSourceController* controller);
  // The refresh: the manager's selection shown, unless another tab shows.
  virtual void updatingOnMainThread() = 0;

 protected:
  ControlInspector(QWidget* parent, QString tabLabel);
  ~ControlInspector() override;
  // The inspector's own menu and chooser, from its constructor on: a choice
  // in either refreshes the inspector.
  void useParts(ControlContextualMenu& menu, DSListController& list);

  // Clicks never select the inspector's own buttons, and their actions run
  // on the main thread, where the controls and menus live, while the
  // inspector lives. A button without an action belongs to someone else.
  QKButton* makeButton(const QString& title, const QString& title2, int type,
                       std::function<void()> action);
  template <class Inspector>
  QKButton* makeButton(const QString& title, const QString& title2, int type,
                       void (Inspector::*action)()) {
    auto* inspector = static_cast<Inspector*>(this);
    return makeButton(title, title2, type,
                      action
                          ? std::function<void()>([inspector, action] { (inspector->*action)(); })
                          : std::function<void()>());
  }
  // The grid, with the sync toggle and the source chooser on its first two
  // rows.
  QGridLayout* layOutSourceRows(QKButton* syncToggle);
  // Refreshes at once on the main thread, and queues the refresh elsewhere.
  void refreshOnMainThread();
  bool showsAnotherTab() const;
  // The flag on the control (without output) and on the menu's item.
  void showFlag(QKButton* control, const QString& menuTitle, const TriStateAccumulator& flag);
  // A toggle at mixed turns on first (without output); answers its value.
  static int resolvedToggleValue(QKButton* toggle);

 private:
  const QString tabLabel_;
  ControlContextualMenu* menu_ = nullptr;
  DSListController* list_ = nullptr;
  QPointer<QTabWidget> inspectorTabView_;
  // The buttons' target: their queued actions run only while it lives.
  Lifetime lifetime_;
};
