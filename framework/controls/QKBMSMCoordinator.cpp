/*
 * Builds the inspector palette and wires its two inspectors, their managers and the hardware-learn
 * button together. The constructor creates the widgets and then the selection, which calls back
 * through the select methods to switch tabs. `awakeFromNib` comes later: it announces the window
 * and locks the paired buttons. The managers and the data-source controller are plain pointers
 * that the coordinator does not own.
 */
#include "framework/controls/QKBMSMCoordinator.h"

#include "framework/controls/ControlSelection.h"
#include "framework/controls/QKBMDSListController.h"
#include "framework/controls/QKButton.h"
#include "framework/controls/QKButtonCell.h"
#include "framework/controls/QKButtonInspector.h"
#include "framework/controls/QKNSTabView.h"
#include "framework/controls/QKSMDSListController.h"
#include "framework/controls/QKSliderInspector.h"
#include "framework/datasource/DataSourceController.h"
#include "framework/datasource/HardwareLearn.h"
#include "framework/toolkit/PaletteNotifications.h"
#include "framework/toolkit/QKPaletteWindow.h"
#include "framework/toolkit/QKWindowContentView.h"
#include "framework/toolkit/PaletteGeometry.h"
#include "platform/foundation/NotificationCenter.h"

#include <QLayout>
#include <QVBoxLayout>

const QString QKBMSMCoordinator::kPaletteTitle = QStringLiteral("Slider/Button Inspector");
const QString QKBMSMCoordinator::kSliderTab = QStringLiteral("Slider");
const QString QKBMSMCoordinator::kButtonTab = QStringLiteral("Button");
const QString QKBMSMCoordinator::kNoneTab = QStringLiteral("None");

QKBMSMCoordinator::QKBMSMCoordinator(QKSliderManager* sliderManager, QKButtonManager* buttonManager,
                                     DataSourceController* controller)
    : sliderManager_(sliderManager), buttonManager_(buttonManager), controller_(controller) {
  // The palette comes first: the selection receives this object, and the select methods it can
  // call need the tab view.
  buildPalette();
  if (controller_) selection_ = std::make_unique<ControlSelection>(*controller_, this);
}

QKBMSMCoordinator::~QKBMSMCoordinator() {
  // The lifetime ends first, so that the learn button's target has expired before the selection
  // and the window are taken down.
  lifetime_.end();
  selection_.reset();
  if (window_) window_->prepareToBeDeleted();
}

void QKBMSMCoordinator::buildPalette() {
  // The content view puts the palette at its default place when it wakes.
  window_ = std::make_unique<QKPaletteWindow>();
  auto* content = new QKWindowContentView;
  window_->setContentView(content);
  window_->setTitle(kPaletteTitle);
  window_->setDelegate(this);

  tabView_ = new QKNSTabView;
  sliderInspector_ = new QKSliderInspector;
  buttonInspector_ = new QKButtonInspector;
  tabView_->addTab(sliderInspector_, kSliderTab);
  tabView_->addTab(buttonInspector_, kButtonTab);
  tabView_->addTab(new QWidget, kNoneTab);
  tabView_->createButtonsForTabs();
  // Index 2 is the empty "None" tab, the third one added above; a change in the order of the tabs
  // must change this number too.
  tabView_->setCurrentIndex(2);
  sliderInspector_->setInspectorTabView(tabView_);
  buttonInspector_->setInspectorTabView(tabView_);
  sliderInspector_->setSliderManager(sliderManager_);
  sliderInspector_->setDataSourceController(controller_);
  buttonInspector_->setButtonManager(buttonManager_);
  buttonInspector_->setDataSourceController(controller_);

  // The hardware-learn button belongs to the palette: beside the tabs.
  QKButton* learn = buttonInspector_->hardwareLearnButton();
  // The inspector creates the button and still returns it from `hardwareLearnButton`, but from
  // here on it sits in the corner of the tab view.
  buttonInspector_->layout()->removeWidget(learn);
  // The action captures `this`, so its target is tied to the coordinator's lifetime.
  learn->setTarget(lifetime_.target());
  learn->setAction([this](QKButtonCell&) { hardwareLearnUsed(); });
  tabView_->setCornerWidget(learn, Qt::TopRightCorner);
  // Qt hides a widget when it gets a new parent, so it has to be shown again.
  learn->show();
  // The sides keep the Learn button and the pages off the palette's border,
  // where their last pixels would be cut off.
  constexpr int kSideRoom = 3;
  auto* column = new QVBoxLayout(content->body());
  column->setContentsMargins(kSideRoom, 0, kSideRoom, PaletteGeometry::kResizeCornerRoom);
  column->addWidget(tabView_);
}

void QKBMSMCoordinator::awakeFromNib() {
  paletteStackOrder_ = 1;
  window_->awakeFromNib();
  NotificationCenter::defaultCenter().post(
      QString::fromLatin1(PaletteNotifications::AddPaletteWindow), window_.get());
  // In each pair the slider inspector's button is the master and the button inspector's is the
  // member.
  lockSilently(sliderInspector_->syncToggle(), buttonInspector_->syncToggle());
  lockSilently(sliderInspector_->midiDetectButton(), buttonInspector_->midiDetectButton());
  lockSilently(sliderInspector_->oscDetectButton(), buttonInspector_->oscDetectButton());
}

// A button locked to another takes over its state, with output; the
// inspectors' actions must not run for that (a queued sync action would
// unbind the selected sliders, a detect action start learning), so neither
// button has a target while they lock.
void QKBMSMCoordinator::lockSilently(QKButton* master, QKButton* member) {
  // The targets are held weakly while they are off the buttons, so this adds no owner; both are
  // put back once the lock is made.
  const std::weak_ptr<const void> masterTarget = master->cell()->target();
  const std::weak_ptr<const void> memberTarget = member->cell()->target();
  master->setTarget({});
  member->setTarget({});
  master->lockThisButtonToMe(member);
  master->setTarget(masterTarget);
  member->setTarget(memberTarget);
}

// --- Tabs ------------------------------------------------------------------------------------

void QKBMSMCoordinator::selectTab(const QString& label) {
  // The index is -1 when no tab is current; the test keeps `tabText` from being asked for it.
  const int current = tabView_->currentIndex();
  if (current >= 0 && tabView_->tabText(current) == label) return;
  // Tabs are found by their text, so a label that matches none leaves the current tab showing.
  for (int i = 0; i < tabView_->count(); ++i)
    if (tabView_->tabText(i) == label) tabView_->selectTabViewItem(i);
}

void QKBMSMCoordinator::selectSlider() { selectTab(kSliderTab); }

void QKBMSMCoordinator::selectButton() { selectTab(kButtonTab); }

void QKBMSMCoordinator::selectNothing() { selectTab(kNoneTab); }

// --- Palette -----------------------------------------------------------------------------------

void QKBMSMCoordinator::QKWindowContentViewCollapsedStateChanged(QKWindowContentView* view) {
  // Only an expansion goes on; on a collapse the lists stay as they are.
  if (!view || view->collapsed()) return;
  sliderInspector_->sourceViewController()->reloadView();
  buttonInspector_->sourceViewController()->reloadView();
}

void QKBMSMCoordinator::hardwareLearnUsed() {
  // Reads the mode from the button itself, so the button must hold its new value before this runs:
  // 1 turns learning on, anything else off.
  if (controller_)
    controller_->hardwareLearn().setHardwareLearnMode(
        buttonInspector_->hardwareLearnButton()->intValue() == 1);
}
