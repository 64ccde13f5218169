/*
 * Borrows the control panel of the followed layer's source, shows it inside container_ and gives
 * it back when the layer, the source or the window changes. A change runs through three steps in
 * order: updateCurrentLayer turns the pop-up's name into a weakly held layer and source,
 * updateSourceControlsView moves the panel, and updateTextStylePopUpButtonState fills the style
 * pop-up. Menu use, source changes, file triggers and the end of a preset restore lead into these
 * steps. shown_ is the shared record of what is borrowed, and the event filter on container_
 * watches for the panel being taken by another widget.
 */
#include "app/plugins/layercontrols/LayerControls.h"
#include "app/plugins/manager/BuiltInPlugins.h"
#include "app/plugins/manager/PluginWindowBuilder.h"

#include "app/compositor/Compositor.h"
#include "app/compositor/Layer.h"
#include "app/compositor/LayerPanel.h"
#include "app/sources/ImageSource.h"
#include "app/sources/QCSource.h"
#include "app/compositor/VidSourceObject.h"
#include "framework/media/QKFile.h"
#include "framework/media/QKImageFile.h"
#include "framework/taps/QKRTapLayerMenuController.h"
#include "framework/taps/QKRTapMenuController.h"
#include "framework/toolkit/QKWindow.h"
#include "framework/toolkit/QKWindowContentView.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/AppNotifications.h"
#include "app/compositor/CompositorNotifications.h"

#include <QAction>
#include <QChildEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMenu>
#include <QVBoxLayout>

const QString LayerControls::kTypeName = QStringLiteral("LayerControls");
ZAPH_BUILT_IN_PLUGIN(LayerControls);
const QSizeF LayerControls::kMinimumSize(200, 120);

namespace {

const QString kControlsLayerMenuController = QStringLiteral("layerMenuController");
const QString kEjectButton = QStringLiteral("ejectButton");
const QString kUseMostRecentLayerButton = QStringLiteral("useMostRecentLayerButton");
const QString kFollowLayerTabsButton = QStringLiteral("followLayerTabsButton");
// These two are userInfo keys of the file trigger notification, not snapshot keys. A trigger with
// newFile means a file has arrived; an eject posts oldFile alone.
const QString kNewFile = QStringLiteral("newFile");
const QString kOldFile = QStringLiteral("oldFile");
const QString kNoFontSynths =
    QStringLiteral("There are no valid QTZ text sources in the fontsynths folder");

// A missing key gives an invalid QVariant, which fails this test just as a value of another type
// does.
bool isControlsMap(const QVariant& value) { return value.typeId() == QMetaType::QVariantMap; }

const QString kWhite = QStringLiteral("color: white; font-size: 11px");

QKButton* makeControlsButton(const QString& title, QWidget* parent) {
  QKButton* button = PluginWindowBuilder::button(title, 0, parent);
  button->setTriggerOnMain(true);
  return button;
}

}  // namespace

LayerControls::LayerControls(const QString& type, const QString& name, std::int32_t uniqueID)
    : QKPlugin(type, name, uniqueID), layerMenu_(std::make_unique<QKRTapLayerMenuController>()) {
  // Posted from the constructor body, when compositor_ already has its null default, so a
  // compositor set during the post is not overwritten. The cast matters: CompositorClient is a
  // second base and may lie at another address than the plug-in itself. compositor_ may stay null,
  // so its users test it.
  NotificationCenter::defaultCenter().post(
      QString::fromLatin1(CompositorNotifications::CompositorFinder),
      static_cast<CompositorClient*>(this));
  observers_.observe(QString::fromLatin1(CompositorNotifications::LayerTriggerFile), nullptr,
                     [this](const Notification& n) { fileTriggeredNotification(n); });
  observers_.observe(
      QString::fromLatin1(CompositorNotifications::LayerDelete), nullptr,
      [this](const Notification& n) { layerDeleted(static_cast<Layer*>(n.object)); });
}

LayerControls::~LayerControls() {
  if (!deleted()) prepareToBeDeleted();
}

PluginClass LayerControls::pluginClass() {
  return PluginClass::of<LayerControls>(&LayerControls::buildWindow);
}

// --- Window --------------------------------------------------------------------------------

std::unique_ptr<QWidget> LayerControls::buildWindow(QObject* owner) {
  auto window = std::make_unique<QKWindow>(QRectF(380, 300, 340, 300));
  auto* content = new QKWindowContentView;
  window->setContentView(content);
  content->setMinSize(kMinimumSize);
  content->setAllowResize(true);
  auto* self = qobject_cast<LayerControls*>(owner);
  // An owner of another type gets a window without controls.
  if (!self) return window;
  self->buildBody(content->body());
  self->buildOptionsPanel(window.get());
  return window;
}

void LayerControls::buildBody(QWidget* body) {
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(3, 2, 3, 3);
  column->setSpacing(3);
  auto* top = new QHBoxLayout;
  layerPopUp_ = new QKNSPopUpButton(body);
  showOptionsButton_ = makeControlsButton(QStringLiteral("options"), body);
  top->addWidget(layerPopUp_, 1);
  top->addWidget(showOptionsButton_);
  column->addLayout(top);
  auto* file = new QHBoxLayout;
  filename_ = new QLabel(QStringLiteral(" "), body);
  filename_->setStyleSheet(kWhite);
  stylePopUp_ = new QKNSPopUpButton(body);
  stylePopUp_->setFixedWidth(120);
  ejectButton_ = makeControlsButton(QStringLiteral("eject"), body);
  file->addWidget(filename_, 1);
  file->addWidget(stylePopUp_);
  file->addWidget(ejectButton_);
  column->addLayout(file);
  container_ = new QWidget(body);
  // The panel and the no-source label stand in container_ without a layout, so the filter must
  // resize them by hand. It also notices when the panel leaves.
  container_->installEventFilter(this);
  column->addWidget(container_, 1);
  auto* noSource = new QLabel(QStringLiteral("no source"), container_);
  noSource->setStyleSheet(QStringLiteral("color: gray; font-size: 11px"));
  noSource->setAlignment(Qt::AlignCenter);
  noSource->setFixedHeight(24);
  noSource_ = noSource;
}

void LayerControls::buildOptionsPanel(QWidget* window) {
  optionsPanel_ = new BlackTranslucentPanel(window, Qt::Dialog | Qt::FramelessWindowHint);
  optionsPanel_->setWindowModality(Qt::WindowModal);
  optionsPanel_->resize(230, 90);
  auto* column = new QVBoxLayout(optionsPanel_);
  column->setContentsMargins(8, 8, 8, 8);
  useMostRecentLayer_ = new QCheckBox(QStringLiteral("follow the latest trigger"), optionsPanel_);
  followLayerTabs_ = new QCheckBox(QStringLiteral("follow the layer tabs"), optionsPanel_);
  for (QCheckBox* box : {useMostRecentLayer_.data(), followLayerTabs_.data()}) {
    box->setStyleSheet(kWhite);
    column->addWidget(box);
  }
  auto* close = makeControlsButton(QStringLiteral("close"), optionsPanel_);
  close->setTarget(lifetime_.target());
  close->setAction([this](QKButtonCell&) { closeOptionsPanel(); });
  column->addWidget(close, 0, Qt::AlignRight);
}

// Wires up the controls that buildWindow made, so it must run after it; without a container_ it
// stops after the base class's part. The restore observers are added here rather than in the
// constructor, so a restore is heard only once the controls exist.
void LayerControls::awakeFromNib() {
  QKPlugin::awakeFromNib();
  if (!container_) return;
  layerMenu_->setButton(layerPopUp_);
  layerMenu_->setMyAction([this] { layerMenuUsed(); });
  layerMenu_->awakeFromNib();
  // A null item becomes an empty title, which textStylePopUpButtonUsed ignores.
  connect(stylePopUp_, &QKNSPopUpButton::activated, this,
          [this](QAction* item) { textStylePopUpButtonUsed(item ? item->text() : QString()); });
  ejectButton_->setTarget(lifetime_.target());
  ejectButton_->setAction([this](QKButtonCell&) { ejectButtonUsed(); });
  showOptionsButton_->setTarget(lifetime_.target());
  showOptionsButton_->setAction([this](QKButtonCell&) { openOptionsPanel(); });
  updateSourceControlsView();
  // Without a compositor the list is empty too, and the tooltip is set. The titles put in here are
  // replaced whenever updateTextStylePopUpButtonState finds a text or image file to offer styles
  // for.
  const QStringList fontSynths = compositor_ ? compositor_->fontSynthNames() : QStringList();
  stylePopUp_->removeAllItems();
  for (const QString& title : fontSynths) stylePopUp_->addItemWithTitle(title);
  if (fontSynths.isEmpty()) stylePopUp_->setToolTip(kNoFontSynths);
  presetRestoring_ = false;
  observers_.observe(QString::fromLatin1(AppNotifications::PMRestoreStart), nullptr,
                     [this](const Notification&) { startPresetRestore(); });
  observers_.observe(QString::fromLatin1(AppNotifications::PMRestoreEnd), nullptr,
                     [this](const Notification&) { stopPresetRestore(); });
}

// Runs once, whether called directly or from the destructor. Observers go first, so that no
// notification starts following again while the parts are taken down, and the base class's
// teardown comes last, after the panel has left the window.
void LayerControls::prepareToBeDeleted() {
  if (deleted()) return;
  closeOptionsPanel();
  observers_.clear();
  sourceObserver_.clear();
  // The panel goes back before the window that holds it goes.
  handBackPanel();
  lifetime_.end();
  if (layerMenu_) layerMenu_->prepareToBeDeleted();
  for (QKButton* button : {showOptionsButton_.data(), ejectButton_.data()})
    if (button) button->prepareToBeDeleted();
  currentLayer_.reset();
  currentSource_.reset();
  QKPlugin::prepareToBeDeleted();
}

// --- Following -------------------------------------------------------------------------------

Layer* LayerControls::currentLayer() const {
  // A layer marked deleted counts as none even while something else still holds it. The local
  // shared_ptr ends with this call, so the returned pointer keeps nothing alive: use it at once
  // and do not store it.
  const std::shared_ptr<Layer> layer = currentLayer_.lock();
  return layer && !layer->deleted() ? layer.get() : nullptr;
}

// A source counts only together with a live layer, so losing the layer hides its source as well,
// even before currentSource_ is reset.
VidSourceObject* LayerControls::currentSource() const {
  if (!currentLayer()) return nullptr;
  const std::shared_ptr<VidSourceObject> source = currentSource_.lock();
  return source && !source->deleted() ? source.get() : nullptr;
}

void LayerControls::layerMenuUsed() {
  // Ignored during a preset restore; stopPresetRestore runs the same three steps once at the end.
  if (presetRestoring_) return;
  updateCurrentLayer();
  updateSourceControlsView();
  updateTextStylePopUpButtonState();
}

// Looks the layer up afresh by the name last selected in the menu. An empty name, a missing
// compositor, an unknown name or a layer marked deleted all end with no layer and no source.
void LayerControls::updateCurrentLayer() {
  const QString name = layerMenu_ ? layerMenu_->lastSelectedName() : QString();
  // Cleared before the lookup, so source changes of the layer followed before are no longer heard,
  // even when no new layer is found.
  sourceObserver_.clear();
  Layer* layer = name.isEmpty() || !compositor_ ? nullptr : compositor_->findLayerByName(name);
  currentLayer_ = layer ? compositor_->sharedLayer(layer) : nullptr;
  if (!currentLayer()) {
    currentSource_.reset();
    return;
  }
  updateCurrentSource();
  // Bound to this one layer as the sender. The source must be read again before the panel and the
  // pop-up, since both of them work from currentSource_.
  sourceObserver_.observe(QString::fromLatin1(CompositorNotifications::LayerSourceChange), layer,
                          [this](const Notification&) {
                            updateCurrentSource();
                            updateSourceControlsView();
                            updateTextStylePopUpButtonState();
                          });
}

// Each branch either sets or resets currentSource_, so a source followed earlier cannot linger. A
// group layer is treated as having no source.
void LayerControls::updateCurrentSource() {
  Layer* layer = currentLayer();
  if (!layer) {
    Log::line("\t\terr:layer was nil");
    currentSource_.reset();
  } else if (layer->groupFlag()) {
    Log::line("\t\terr:layer was group");
    currentSource_.reset();
  } else if (VidSourceObject* source = layer->currentSource()) {
    currentSource_ = source->weak_from_this();
  } else {
    currentSource_.reset();
  }
}

// A panel already shown in this plug-in has container_ as its parent and so is not free by this
// test. updateSourceControlsView therefore hands it back before asking, and
// fileTriggeredNotification does not select a layer again whose panel is already here.
bool LayerControls::panelIsFree(const QWidget* panel, const Layer* layer) {
  if (!panel) return false;
  const QWidget* parent = panel->parentWidget();
  return !parent || (layer && parent == layer->controlHolder());
}

QWidget* LayerControls::panelOf(const Layer* layer) const {
  // Reads the source from the given layer and not from currentSource_, so it also serves layers
  // that are not followed here.
  VidSourceObject* source = layer && !layer->deleted() ? layer->currentSource() : nullptr;
  return LayerPanel::viewOf(source);
}

void LayerControls::updateSourceControlsView() {
  // Must come first: it returns the old panel to its keeping place, without which the same panel
  // would look as if another window were using it.
  clearSourceControlsView();
  Layer* layer = currentLayer();
  VidSourceObject* source = currentSource();
  QWidget* panel = LayerPanel::viewOf(source);
  if (!layer || !source || !panel) {
    Log::line("\t\terr:layerSource was nil");
    showNoSourceState();
    return;
  }
  if (!panelIsFree(panel, layer)) {
    Log::line("\t\terr:layerSource was in use by another layer controller");
    showNoSourceState();
    return;
  }
  // The way back is the layer's control holder even if the panel had no parent when it was
  // borrowed.
  shownKeeper_ = layer->controlHolder();
  shown_ = panel;
  panel->setParent(container_);
  panel->setGeometry(container_->rect());
  // Qt hides a widget when its parent changes, so it has to be shown again.
  panel->show();
  // Works only after shown_ is set, because the style pop-up stays hidden unless this window shows
  // the source's panel.
  updateTextStylePopUpButtonState();
  const std::shared_ptr<QKFile> file = source->currentFile();
  filename_->setText(file ? file->name() : QStringLiteral(" "));
  ejectButton_->show();
  panel->update();
}

// Changes only the view and hands nothing back: its callers make sure beforehand that no panel is
// shown here. A single space in the label stands for no file name.
void LayerControls::showNoSourceState() {
  if (!container_) return;
  noSource_->setGeometry(0, 0, container_->width(), noSource_->height());
  noSource_->show();
  ejectButton_->hide();
  stylePopUp_->hide();
  filename_->setText(QStringLiteral(" "));
}

// Hides the no-source label as well as the panel, leaving container_ blank; the caller must then
// show one or the other.
void LayerControls::clearSourceControlsView() {
  handBackPanel();
  if (noSource_) noSource_->hide();
  if (QKWindow* w = window())
    if (QKWindowContentView* content = w->contentView()) content->setNeedsDisplay();
}

void LayerControls::handBackPanel() {
  QWidget* panel = shown_.data();
  // Cleared before the panel moves, so that the ChildRemoved event set off by setParent below is
  // not mistaken for another window taking the panel.
  shown_ = nullptr;
  // A panel that already stands elsewhere belongs to its new place and is left there.
  if (!panel || panel->parentWidget() != container_) return;
  panel->hide();
  // If the keeper is gone this passes null, and the panel ends up without a parent, which
  // panelIsFree also counts as free.
  panel->setParent(shownKeeper_.data());
}

bool LayerControls::eventFilter(QObject* watched, QEvent* event) {
  if (watched == container_) {
    if (event->type() == QEvent::ChildRemoved && shown_ &&
        static_cast<QChildEvent*>(event)->child() == shown_.data()) {
      // Taken by another window (or gone): never an empty hole.
      shown_ = nullptr;
      // Posted rather than done here, because the event arrives in the middle of the other
      // widget's reparenting. By the time it runs a new panel may have been shown, so
      // panelTakenAway looks at shown_ again.
      MainThread::post(lifetime_, [this] { panelTakenAway(); });
    } else if (event->type() == QEvent::Resize) {
      if (shown_) shown_->setGeometry(container_->rect());
      if (noSource_) noSource_->setGeometry(0, 0, container_->width(), noSource_->height());
    }
  }
  return QKPlugin::eventFilter(watched, event);
}

void LayerControls::panelTakenAway() {
  if (shown_) return;  // shown again meanwhile
  showNoSourceState();
}

void LayerControls::updateTextStylePopUpButtonState() {
  if (!stylePopUp_) return;
  // Hidden first, so each early return below leaves it hidden. It comes back only when this window
  // shows the source's panel, the layer plays a patch or an image, and the current file is a text
  // or an image.
  stylePopUp_->hide();
  Layer* layer = currentLayer();
  VidSourceObject* source = currentSource();
  if (!layer || !source || !compositor_ || shown_ != LayerPanel::viewOf(source)) return;
  const QString kind = layer->currentSourceAsString();
  if (kind != Layer::kQCPatch && kind != Layer::kImage) return;
  const std::shared_ptr<QKFile> file = source->currentFile();
  if (!file) return;
  const auto* qc = dynamic_cast<const QCSource*>(source);
  // Only the last part of the path is kept, to match against the titles: "/synths/Plain.qtz"
  // becomes "Plain.qtz". A source that is not a QCSource leaves this empty.
  const QString patch = qc ? QFileInfo(qc->currentPatchPath()).fileName() : QString();
  QStringList titles;
  QString entry;
  if (file->qkFileType() == QKFile::kTextKind) {
    titles = compositor_->fontSynthNames();
    entry = patch;
  } else if (file->qkFileType() == QKFile::kImageKind) {
    titles = compositor_->imageSourcesNames();
    // An image file can be played by the built-in player or by a patch; the layer's kind decides
    // which title is marked as current.
    entry = kind == Layer::kImage ? QKImageFile::kBuiltInPlayer : patch;
  } else {
    return;
  }
  stylePopUp_->removeAllItems();
  for (const QString& title : titles) stylePopUp_->addItemWithTitle(title);
  // A patch that is not in the list selects nothing here, but the pop-up is still shown with the
  // titles on offer.
  if (titles.contains(entry)) stylePopUp_->selectItemWithTitle(entry);
  stylePopUp_->show();
}

void LayerControls::selectThisLayer(Layer* layer) {
  if (!layer || !layerMenu_ || deleted()) return;
  const QString name = layer->layerName();
  QAction* item = nullptr;
  if (layerPopUp_ && layerPopUp_->menu())
    for (QAction* action : layerPopUp_->menu()->actions())
      if (action->data().toString() == name) item = action;
  if (item) {
    layerPopUp_->selectItem(item);
    layerMenu_->menuUsed(item);
  } else {
    // The pop-up has not heard of the layer yet: follow it by name.
    layerMenu_->setLastSelectedName(name);
    // updateCurrentLayer reads the name from layerMenu_, so the name has to be set before this
    // call.
    layerMenuUsed();
  }
}

void LayerControls::fileTriggeredNotification(const Notification& notification) {
  auto* layer = static_cast<Layer*>(notification.object);
  if (!layer || layer->deleted() || deleted()) return;
  QWidget* panel = panelOf(layer);
  // No new file means an eject, including one posted by ejectButtonUsed below. The name is blanked
  // only if that layer's panel is the one shown here.
  if (!notification.userInfo.contains(kNewFile)) {
    if (panel && panel == shown_) filename_->setText(QStringLiteral(" "));
    return;
  }
  if (useMostRecentLayer_ && useMostRecentLayer_->isChecked() && panel && panelIsFree(panel, layer))
    selectThisLayer(layer);
  // Compared with shown_ after the possible switch, so a layer that has just been followed gets
  // its file name and style pop-up refreshed too, while triggers of layers not shown here stop at
  // the test below.
  panel = panelOf(layer);
  VidSourceObject* source = currentSource();
  if (!panel || panel != shown_ || !source) return;
  updateTextStylePopUpButtonState();
  if (const std::shared_ptr<QKFile> file = source->currentFile()) filename_->setText(file->name());
}

void LayerControls::layerDeleted(Layer* layer) {
  if (!layer) return;
  // Locks the weak pointer directly, because currentLayer() returns null for a layer already
  // marked deleted and the comparison would then miss it.
  const std::shared_ptr<Layer> current = currentLayer_.lock();
  if (!current || current.get() != layer) return;
  handBackPanel();
  sourceObserver_.clear();
  currentLayer_.reset();
  currentSource_.reset();
  showNoSourceState();
}

// --- Controls --------------------------------------------------------------------------------

void LayerControls::ejectButtonUsed() {
  Layer* layer = currentLayer();
  VidSourceObject* source = currentSource();
  if (!layer || !source) {
    updateSourceControlsView();
    return;
  }
  // Taken before the eject, since the source may no longer have it afterwards. The shared pointer
  // keeps the file alive for the notification, which is posted only if there was a file.
  const std::shared_ptr<QKFile> file = source->currentFile();
  source->ejectButtonUsed();
  if (file)
    NotificationCenter::defaultCenter().post(
        QString::fromLatin1(CompositorNotifications::LayerTriggerFile), layer,
        {{kOldFile, QVariant::fromValue(file)}});
}

void LayerControls::textStylePopUpButtonUsed(const QString& title) {
  VidSourceObject* source = currentSource();
  if (!source || title.isEmpty()) return;
  // Sources of other kinds ignore the choice. The cast guards against an object whose name does
  // not match its type.
  if (source->name() == VidSourceObject::kQCSource) {
    if (auto* qc = dynamic_cast<QCSource*>(source)) qc->setTextStyleWithStyleNamed(title);
  } else if (source->name() == VidSourceObject::kImageSource) {
    if (auto* image = dynamic_cast<ImageSource*>(source)) image->setImageStyleWithStyleNamed(title);
  }
}

void LayerControls::openOptionsPanel() {
  if (optionsPanel_) optionsPanel_->showAsSheetOn(window());
}

void LayerControls::closeOptionsPanel() {
  if (optionsPanel_) optionsPanel_->closeSheet();
}

int LayerControls::followLayerTabsButtonState() const {
  return followLayerTabs_ && followLayerTabs_->isChecked() ? 1 : 0;
}

// Gives the centre of the window's frame: one at (380, 300) sized 340 by 300 gives (550, 450).
// Without a window, or once deleted, the result is (0, 0), which can't be told from a real centre
// there.
QPointF LayerControls::followerCentre() const {
  auto* self = const_cast<LayerControls*>(this);
  QKWindow* w = self->deleted() ? nullptr : self->window();
  return w ? w->frame().center() : QPointF();
}

// --- Restores --------------------------------------------------------------------------------

void LayerControls::startPresetRestore() {
  presetRestoring_ = true;
  closeOptionsPanel();
  // Source changes go unheard until the restore ends, while the followed layer and its panel stay
  // as they are.
  sourceObserver_.clear();
}

void LayerControls::stopPresetRestore() {
  presetRestoring_ = false;
  // Also needed when the layer is the same as before, as it observes the layer's source again
  // after startPresetRestore stopped that.
  updateCurrentLayer();
  updateSourceControlsView();
  updateTextStylePopUpButtonState();
}

QVariantMap LayerControls::createSnapshot() const {
  QVariantMap snapshot{{kSuperSnap, QKPlugin::createSnapshot()}};
  if (layerMenu_) snapshot.insert(kControlsLayerMenuController, layerMenu_->createSnapshot());
  if (ejectButton_) {
    const QVariantMap eject = ejectButton_->createSnapshot();
    if (!eject.isEmpty()) snapshot.insert(kEjectButton, eject);
  }
  // Both options are stored as 1 or 0, and a missing check box counts as 0.
  snapshot.insert(kUseMostRecentLayerButton,
                  useMostRecentLayer_ && useMostRecentLayer_->isChecked() ? 1 : 0);
  snapshot.insert(kFollowLayerTabsButton, followLayerTabsButtonState());
  return snapshot;
}

// Each part is loaded only if its entry has the right type, so an incomplete snapshot leaves the
// other parts unchanged.
void LayerControls::loadSnapshot(const QVariantMap& snapshot) {
  if (isControlsMap(snapshot.value(kSuperSnap)))
    QKPlugin::loadSnapshot(snapshot.value(kSuperSnap).toMap());
  if (layerMenu_ && isControlsMap(snapshot.value(kControlsLayerMenuController)))
    layerMenu_->loadSnapshot(snapshot.value(kControlsLayerMenuController).toMap());
  // A restore never ejects: the button's state comes back without its action.
  if (ejectButton_ && isControlsMap(snapshot.value(kEjectButton)))
    ejectButton_->loadSnapshot(snapshot.value(kEjectButton).toMap(), false);
  const std::pair<const QString*, QCheckBox*> switches[] = {
      {&kUseMostRecentLayerButton, useMostRecentLayer_},
      {&kFollowLayerTabsButton, followLayerTabs_}};
  for (const auto& [key, box] : switches) {
    bool ok = false;
    const int state = snapshot.value(*key).toInt(&ok);
    // A missing or non-numeric value leaves the box as it is. Otherwise 1 checks it and any other
    // number, such as 0 or 2, unchecks it.
    if (box && ok) box->setChecked(state == 1);
  }
}
