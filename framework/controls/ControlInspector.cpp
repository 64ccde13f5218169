/*
 * Ties an inspector to its menu and source chooser. useParts has to come before
 * setDataSourceController, layOutSourceRows and showFlag, which use both parts or one of them
 * without a null check. Choices in either part come back as refreshes through
 * updatingOnMainThread, and lifetime_ ties posted refreshes and button actions to the inspector's
 * life.
 */
#include "framework/controls/ControlInspector.h"

#include "framework/controls/ControlContextualMenu.h"
#include "framework/controls/DSListController.h"
#include "framework/controls/QKButton.h"
#include "framework/controls/TriStateAccumulator.h"
#include "framework/toolkit/FirstResponderTextField.h"
#include "framework/toolkit/QKNSPopUpButton.h"
#include "platform/foundation/MainThread.h"

#include <QGridLayout>

#include <utility>

ControlInspector::ControlInspector(QWidget* parent, QString tabLabel)
    : QWidget(parent), tabLabel_(std::move(tabLabel)) {}

// Ended before the members and the QWidget base, with its child buttons, are destroyed.
ControlInspector::~ControlInspector() { lifetime_.end(); }

void ControlInspector::useParts(ControlContextualMenu& menu, DSListController& list) {
  menu_ = &menu;
  list_ = &list;
  menu.setRefresh([this] { updatingOnMainThread(); });
  list.setRefresh([this] { refreshOnMainThread(); });
}

void ControlInspector::setDataSourceController(DataSourceController* controller) {
  // Both parts get the controller before either rebuilds, so neither reload works from the
  // previous one.
  menu_->setDataSourceController(controller);
  list_->setDataSourceController(controller);
  menu_->reloadDSContextualMenu();
  list_->reloadView();
}

QKButton* ControlInspector::makeButton(const QString& title, const QString& title2, int type,
                                       std::function<void()> action) {
  auto* button = new QKButton(this);
  button->setTitle(title);
  button->setTitle2(title2);
  button->setButtonType(type);
  button->setPreventClickSelect(true);
  button->setTriggerOnMain(true);
  if (action) {
    button->setTarget(lifetime_.target());
    button->setAction([action = std::move(action)](QKButtonCell&) { action(); });
  }
  return button;
}

QGridLayout* ControlInspector::layOutSourceRows(QKButton* syncToggle) {
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(4, 4, 4, 4);
  grid->setSpacing(3);
  grid->addWidget(syncToggle, 0, 0);
  // The grid is four columns wide: the chooser spans the last three beside the toggle, and the
  // name field fills the whole second row.
  grid->addWidget(list_->sourcePopUpButton(), 0, 1, 1, 3);
  grid->addWidget(list_->dataSourceNameTextField(), 1, 0, 1, 4);
  return grid;
}

void ControlInspector::refreshOnMainThread() {
  if (MainThread::isMainThread()) {
    updatingOnMainThread();
    return;
  }
  MainThread::post(lifetime_, [this] { updatingOnMainThread(); });
}

bool ControlInspector::showsAnotherTab() const {
  if (!inspectorTabView_) return false;
  const int selected = inspectorTabView_->currentIndex();
  // With no tab view, or no current tab (index -1), the answer is false, so the refresh is not
  // held back.
  return selected >= 0 && inspectorTabView_->tabText(selected) != tabLabel_;
}

void ControlInspector::showFlag(QKButton* control, const QString& menuTitle,
                                const TriStateAccumulator& flag) {
  control->setIntValue(flag.value(), false);
  menu_->setItemState(menuTitle, flag.value());
}

int ControlInspector::resolvedToggleValue(QKButton* toggle) {
  // Mixed (-1) is stored as 1 before the value is read back; 0 and 1 are answered unchanged.
  if (toggle->intValue() == -1) toggle->setIntValue(1, false);
  return toggle->intValue();
}
