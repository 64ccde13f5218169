/*
 * Builds a palette with a layer menu and an options sheet, and saves and restores their state.
 * buildWindow() creates the controls, and awakeFromNib() connects them and starts listening for
 * preset restores. A menu choice leads to updateCurrentLayer() except between the start and end
 * notifications of a restore, when presetRestoring_ holds it back. Teardown undoes the connections
 * before the base class is told.
 */
#include "app/plugins/layercomp/LayerCompAndPosition.h"

#include "framework/toolkit/QKWindow.h"
#include "framework/toolkit/QKWindowContentView.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/VariantNumbers.h"
#include "platform/foundation/AppNotifications.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

const QString LayerCompAndPosition::kTypeName = QStringLiteral("LayerCompAndPosition");

namespace {
// createSnapshot() and loadSnapshot() share these keys. Renaming one makes snapshots saved earlier
// lose that part, since an unknown key is passed over.
const QString kLayerMenuController = QStringLiteral("layerMenuController");
const QString kUseMostRecentLayer = QStringLiteral("useMostRecentLayerButton");
const QString kFollowLayerTabs = QStringLiteral("followLayerTabsButton");

QKButton* makeButton(const QString& title, QWidget* parent) {
  auto* button = new QKButton(parent);
  button->setTitle(title);
  button->setTitle2(title);
  button->setFixedHeight(18);
  return button;
}
}  // namespace

LayerCompAndPosition::LayerCompAndPosition(const QString& type, const QString& name,
                                           std::int32_t uniqueID)
    : QKPlugin(type, name, uniqueID) {}

// Teardown runs here only if nobody called it before; deleted() keeps it from running twice.
LayerCompAndPosition::~LayerCompAndPosition() {
  if (!deleted()) prepareToBeDeleted();
}

PluginClass LayerCompAndPosition::pluginClass() {
  return PluginClass::of<LayerCompAndPosition>(&LayerCompAndPosition::buildWindow);
}

std::unique_ptr<QWidget> LayerCompAndPosition::buildWindow(QObject* owner) {
  auto window = std::make_unique<QKWindow>(QRectF(380, 300, 260, 200));
  auto* content = new QKWindowContentView;
  window->setContentView(content);
  auto* self = qobject_cast<LayerCompAndPosition*>(owner);
  // Without an owner of this class there is nowhere to keep the controls, so the window is
  // returned empty.
  if (!self) return window;
  QWidget* body = content->body();
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(4, 4, 4, 4);
  auto* top = new QHBoxLayout;
  self->layerMenuPopUpButton_ = new QKNSPopUpButton(body);
  self->layerMenuPopUpButton_->setFixedHeight(16);
  self->showOptionsButton_ = makeButton(QStringLiteral("options"), body);
  top->addWidget(self->layerMenuPopUpButton_, 1);
  top->addWidget(self->showOptionsButton_);
  column->addLayout(top);
  self->sourceControlsView_ = new QWidget(body);
  // A child of the source area, not of the column, so the layout does not place it.
  self->noSourceView_ = new QWidget(self->sourceControlsView_);
  column->addWidget(self->sourceControlsView_, 1);
  self->layerMenuController_ = new QKRTapLayerMenuController(self);

  // The window is the dialog's parent: Qt deletes the dialog along with it, and window modality
  // blocks that window rather than the whole application.
  self->optionsPanel_ = new QDialog(window.get());
  self->optionsPanel_->setWindowModality(Qt::WindowModal);
  self->optionsPanel_->setWindowTitle(QStringLiteral("Options"));
  auto* options = new QVBoxLayout(self->optionsPanel_);
  self->useMostRecentLayerButton_ =
      new QCheckBox(QStringLiteral("Use most recent layer"), self->optionsPanel_);
  self->followLayerTabsButton_ =
      new QCheckBox(QStringLiteral("Follow layer tabs"), self->optionsPanel_);
  self->closeOptionsButton_ = makeButton(QStringLiteral("close"), self->optionsPanel_);
  options->addWidget(self->useMostRecentLayerButton_);
  options->addWidget(self->followLayerTabsButton_);
  options->addWidget(self->closeOptionsButton_);
  return window;
}

void LayerCompAndPosition::awakeFromNib() {
  QKPlugin::awakeFromNib();
  if (layerMenuController_) {
    // The controller gets its button and action before its own awakeFromNib() runs, so both are in
    // place by then.
    layerMenuController_->setButton(layerMenuPopUpButton_);
    // The callback goes through a weak handle on lifetime_, which prepareToBeDeleted() ends,
    // because the controller may outlast the point where this plug-in can still respond.
    layerMenuController_->setMyAction(
        [this, alive = lifetime_.weak()] { alive.run([this] { layerMenuUsed(); }); });
    layerMenuController_->awakeFromNib();
  }
  if (showOptionsButton_) {
    // The action opens a dialog, and Qt allows widgets to be used on the main thread only.
    showOptionsButton_->setTriggerOnMain(true);
    showOptionsButton_->setTarget(lifetime_.target());
    showOptionsButton_->setAction([this](QKButtonCell&) { openOptionsPanel(); });
  }
  if (closeOptionsButton_) {
    closeOptionsButton_->setTriggerOnMain(true);
    closeOptionsButton_->setTarget(lifetime_.target());
    closeOptionsButton_->setAction([this](QKButtonCell&) { closeOptionsPanel(); });
  }
  // Reset before the observers are added, so a restore that starts later is not overwritten.
  presetRestoring_ = false;
  // These callbacks hold a plain `this`, so prepareToBeDeleted() has to clear observers_ while the
  // object still exists.
  observers_.observe(QString::fromLatin1(AppNotifications::PMRestoreStart), nullptr,
                     [this](const Notification&) { startPresetRestoreNotification(); });
  observers_.observe(QString::fromLatin1(AppNotifications::PMRestoreEnd), nullptr,
                     [this](const Notification&) { stopPresetRestoreNotification(); });
}

// Keeps each line in consoleLines_ as well as logging it, so the calls made can be read back in
// order.
void LayerCompAndPosition::console(const QString& line) {
  consoleLines_ << line;
  Log::line(line);
}

void LayerCompAndPosition::openOptionsPanel() {
  // open() shows the sheet and returns at once; the code does not wait for it to be closed.
  if (optionsPanel_) optionsPanel_->open();
}

void LayerCompAndPosition::closeOptionsPanel() {
  if (!optionsPanel_) return;
  // Ends the dialog with result 0, which is QDialog's Rejected. The check boxes keep their state,
  // as they are read directly and not through the result.
  optionsPanel_->done(0);
  optionsPanel_->hide();
}

bool LayerCompAndPosition::optionsSheetAttached() const {
  // Visibility serves as the test for an open sheet, so a sheet the user closed in another way
  // also counts as gone.
  return optionsPanel_ && optionsPanel_->isVisible();
}

void LayerCompAndPosition::layerMenuUsed() {
  console(QStringLiteral("LayerCompAndPosition:layerMenuUsed:"));
  // Restoring a preset can set the menu through loadSnapshot(); a menu action arriving meanwhile
  // is logged but goes no further.
  if (!presetRestoring_) updateCurrentLayer();
}

void LayerCompAndPosition::updateCurrentLayer() {
  console(QStringLiteral("LayerCompAndPosition:updateCurrentLayer:"));
}
void LayerCompAndPosition::updateCompView() {
  console(QStringLiteral("LayerCompAndPosition:updateCompView:"));
}
void LayerCompAndPosition::updateSizePosView() {
  console(QStringLiteral("LayerCompAndPosition:updateSizePosView:"));
}
void LayerCompAndPosition::clearCompView() {
  console(QStringLiteral("LayerCompAndPosition:clearCompView:"));
}
void LayerCompAndPosition::clearSizePosView() {
  console(QStringLiteral("LayerCompAndPosition:clearSizePosView:"));
}

void LayerCompAndPosition::startPresetRestoreNotification() {
  // The sheet is closed first, so it is not left open over settings that are about to change
  // beneath it.
  if (optionsSheetAttached()) closeOptionsPanel();
  presetRestoring_ = true;
  // Stops following the current layer source for the restore; the end notification lowers the flag
  // but does not observe the source again.
  layerSourceObserver_.clear();
}

void LayerCompAndPosition::stopPresetRestoreNotification() { presetRestoring_ = false; }

QVariantMap LayerCompAndPosition::createSnapshot() const {
  QVariantMap snapshot;
  const QVariantMap base = QKPlugin::createSnapshot();
  // Empty parts are left out here and for the menu, and loadSnapshot() passes over a missing key.
  if (!base.isEmpty()) snapshot.insert(kSuperSnap, base);
  if (layerMenuController_) {
    const QVariantMap menu = layerMenuController_->createSnapshot();
    if (!menu.isEmpty()) snapshot.insert(kLayerMenuController, menu);
  }
  if (useMostRecentLayerButton_)
    snapshot.insert(kUseMostRecentLayer, useMostRecentLayerButton_->isChecked() ? 1 : 0);
  if (followLayerTabsButton_)
    snapshot.insert(kFollowLayerTabs, followLayerTabsButton_->isChecked() ? 1 : 0);
  return snapshot;
}

void LayerCompAndPosition::loadSnapshot(const QVariantMap& snapshot) {
  const QVariant base = snapshot.value(kSuperSnap);
  // A missing key yields an invalid QVariant, whose type is not a map, so older or partial
  // snapshots load as far as they go.
  if (base.typeId() == QMetaType::QVariantMap) QKPlugin::loadSnapshot(base.toMap());
  const QVariant menu = snapshot.value(kLayerMenuController);
  if (layerMenuController_ && menu.typeId() == QMetaType::QVariantMap)
    layerMenuController_->loadSnapshot(menu.toMap());
  // A box changes only if it exists and the stored value is a number: 0 clears it, 1 or 2 checks
  // it, and a missing key leaves it as it was.
  const auto loadBox = [&snapshot](const QString& key, QCheckBox* box) {
    const QVariant state = snapshot.value(key);
    if (box && VariantNumbers::isNumber(state, true)) box->setChecked(state.toInt() != 0);
  };
  loadBox(kUseMostRecentLayer, useMostRecentLayerButton_);
  loadBox(kFollowLayerTabs, followLayerTabsButton_);
}

void LayerCompAndPosition::prepareToBeDeleted() {
  if (deleted()) return;
  if (optionsSheetAttached()) closeOptionsPanel();
  // Taken out of the window's widget tree, so that Qt does not delete these views along with the
  // window. Either may be null.
  for (QWidget* view : {currentCompView_.data(), currentSizePosView_.data()})
    if (view) view->setParent(nullptr);
  // Notifications are cut off before lifetime_ ends and the controls are torn down, so none of
  // them finds the plug-in half dismantled.
  observers_.clear();
  layerSourceObserver_.clear();
  lifetime_.end();
  if (layerMenuController_) layerMenuController_->prepareToBeDeleted();
  if (showOptionsButton_) showOptionsButton_->prepareToBeDeleted();
  if (closeOptionsButton_) closeOptionsButton_->prepareToBeDeleted();
  // The base class comes last, after this class has let go of its own controls.
  QKPlugin::prepareToBeDeleted();
}
