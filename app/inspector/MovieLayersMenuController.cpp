/*
 * Fills a pop-up button with the names of the layers that show a movie, below a fixed entry that
 * follows whichever of them was triggered last. Compositor notices are reduced to plain names on
 * the posting thread and then handled on the main thread, where they rebuild or adjust the menu.
 * Each change ends by telling the target the name that now applies, or none. Two remembered names,
 * the chosen title and the last triggered layer, survive a rebuild and go into the snapshot.
 */
#include "app/inspector/MovieLayersMenuController.h"

#include "app/compositor/Compositor.h"
#include "app/compositor/Layer.h"
#include "app/inspector/MovieLayersMenuTarget.h"
#include "app/sources/MovieSource.h"
#include "framework/media/QKFile.h"
#include "framework/taps/QKRTapMenuController.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/AppNotifications.h"
#include "app/compositor/CompositorNotifications.h"
#include "framework/toolkit/RenameNotifications.h"

#include <QAction>
#include <QMenu>

// This title is also the marker that the selected entry is compared with, so the menu item must
// carry exactly this text.
const QString MovieLayersMenuController::kMostRecentlyTriggered =
    QStringLiteral("Most Recently Triggered");
const QString MovieLayersMenuController::kLastSelectedItemNameKey =
    QStringLiteral("lastSelectedItemName");
const QString MovieLayersMenuController::kMostRecentlyTriggeredLayerKey =
    QStringLiteral("mostRecentlyTriggeredLayer");

namespace {

// A layer without a source, or with a source of another type, makes the cast give null and does
// not count.
bool showsMovie(const Layer& layer) {
  return dynamic_cast<MovieSource*>(layer.currentSource()) != nullptr;
}

std::optional<QString> stringIn(const QVariantMap& snapshot, const QString& key) {
  const QVariant value = snapshot.value(key);
  // A missing key gives an invalid variant, so it fails this test just as a value of another type
  // does; a number is not turned into text.
  if (value.typeId() != QMetaType::QString) return std::nullopt;
  return value.toString();
}

}  // namespace

MovieLayersMenuController::MovieLayersMenuController(QWidget* parent) : QKNSPopUpButton(parent) {}

MovieLayersMenuController::~MovieLayersMenuController() {
  // Ended before the observers are cleared, as the work they pass to the main thread captures
  // this.
  lifetime_.end();
  layerObservers_.clear();
  restoreObservers_.clear();
  MainThread::cancel(this);
}

void MovieLayersMenuController::awakeFromNib() {
  connect(this, &QKNSPopUpButton::activated, this, [this] { iAmMyOwnTarget(); });
  allQTLayers_.clear();
  lastSelectedItemName_ = kMostRecentlyTriggered;
  mostRecentlyTriggeredLayer_.reset();
  observeLayers();
  // Kept apart from the layer observers, which are cleared when a restore starts; the notice of
  // its end must still get through.
  restoreObservers_.observe(
      QString::fromLatin1(AppNotifications::PMRestoreStart), nullptr,
      [this](const Notification&) { onMain([](auto& menu) { menu.startPresetRestore(); }); });
  restoreObservers_.observe(
      QString::fromLatin1(AppNotifications::PMRestoreEnd), nullptr,
      [this](const Notification&) { onMain([](auto& menu) { menu.stopPresetRestore(); }); });
}

void MovieLayersMenuController::prepareToBeDeleted() {
  layerObservers_.clear();
  restoreObservers_.clear();
  MainThread::cancel(this);
  // Work that still arrives after this finds no target, and tellTarget does nothing.
  thingToSetLayer_ = nullptr;
}

void MovieLayersMenuController::onMain(std::function<void(MovieLayersMenuController&)> work) {
  MainThread::run(lifetime_, [this, work = std::move(work)] { work(*this); });
}

// The layer is read here, on the posting thread, which holds it.
void MovieLayersMenuController::observeLayers() {
  layerObservers_.observe(
      QString::fromLatin1(CompositorNotifications::LayerTriggerFile), nullptr,
      [this](const Notification& n) {
        const auto* layer = static_cast<const Layer*>(n.object);
        if (!layer) return;
        const QString name = layer->layerName();
        const bool movie = showsMovie(*layer);
        const auto file =
            n.userInfo.value(QStringLiteral("newFile")).value<std::shared_ptr<QKFile>>();
        // Only copied values cross to the main thread, where the layer may no longer exist.
        onMain([name, movie, file](auto& menu) { menu.layerTriggeredFile(name, movie, file); });
      });
  layerObservers_.observe(
      QString::fromLatin1(CompositorNotifications::LayerNameChange), nullptr,
      [this](const Notification& n) {
        const QString oldName = n.userInfo.value(RenameNotifications::kOldNameKey).toString();
        const QString newName = n.userInfo.value(RenameNotifications::kNewNameKey).toString();
        onMain([oldName, newName](auto& menu) { menu.layerChangedName(oldName, newName); });
      });
  layerObservers_.observe(QString::fromLatin1(CompositorNotifications::LayerDelete), nullptr,
                          [this](const Notification& n) {
                            const auto* layer = static_cast<const Layer*>(n.object);
                            if (!layer) return;
                            const QString name = layer->layerName();
                            onMain([name](auto& menu) { menu.layerDeleted(name); });
                          });
  // Either event can change which layers show a movie, so both rebuild the whole list and need no
  // details of the layer.
  for (const QString& name : {QString::fromLatin1(CompositorNotifications::LayerCreate),
                              QString::fromLatin1(CompositorNotifications::LayerSourceChange)})
    layerObservers_.observe(name, nullptr, [this](const Notification&) {
      onMain([](auto& menu) { menu.populateAllMenus(); });
    });
}

void MovieLayersMenuController::setCompositor(Compositor* compositor) {
  compositor_ = compositor;
  populateAllMenus();
}

// --- The menu --------------------------------------------------------------------------------

QStringList MovieLayersMenuController::findAllQTLayers(
    const std::vector<std::shared_ptr<Layer>>& layers) {
  QStringList names;
  for (const std::shared_ptr<Layer>& layer : layers) {
    if (!layer) continue;
    // A group adds the movie layers inside it, at any depth, in its own place in the order; the
    // group's own name is not listed.
    if (layer->groupFlag())
      names += findAllQTLayers(layer->layerArray());
    else if (showsMovie(*layer))
      names.append(layer->layerName());
  }
  return names;
}

void MovieLayersMenuController::populateAllMenus() {
  removeAllItems();
  addItemWithTitle(kMostRecentlyTriggered);
  menu()->addSeparator();
  allQTLayers_ = compositor_ ? findAllQTLayers(compositor_->topLevelLayers()) : QStringList();
  for (const QString& name : allQTLayers_) addItemWithTitle(name);
  // Must follow the new list, against which the remembered layer is checked, and come before the
  // target is told.
  forgetVanishedTrigger();
  if (lastSelectedItemName_)
    selectItemWithTitle(*lastSelectedItemName_);
  else
    selectItem(nullptr);
  // The target is told again even if the same title stays selected, because the layer behind the
  // fixed entry may have been forgotten just now.
  iAmMyOwnTarget();
}

void MovieLayersMenuController::forgetVanishedTrigger() {
  if (mostRecentlyTriggeredLayer_ && !allQTLayers_.contains(*mostRecentlyTriggeredLayer_))
    mostRecentlyTriggeredLayer_.reset();
}

void MovieLayersMenuController::iAmMyOwnTarget() {
  const std::optional<QString> title =
      selectedItem() ? std::optional<QString>(selectedItem()->text()) : std::nullopt;
  // The fixed entry stands for the last triggered layer, which may be none; another title is
  // passed on as it is. With "A" triggered last, choosing the fixed entry tells the target "A",
  // and choosing "B" tells it "B".
  tellTarget(title == kMostRecentlyTriggered ? mostRecentlyTriggeredLayer_ : title);
  // With nothing selected the remembered title is kept, so a later rebuild can try it again.
  if (title) lastSelectedItemName_ = title;
}

void MovieLayersMenuController::tellTarget(const std::optional<QString>& name) {
  if (thingToSetLayer_) thingToSetLayer_->setLayerWithName(name);
}

// --- Layer events ----------------------------------------------------------------------------

void MovieLayersMenuController::layerTriggeredFile(const QString& layerName, bool movieLayer,
                                                   const std::shared_ptr<QKFile>& file) {
  if (!movieLayer || layerName.isEmpty()) return;
  // Remembered even while another entry is selected, so that switching to the fixed entry later
  // has a layer to name.
  mostRecentlyTriggeredLayer_ = layerName;
  if (titleOfSelectedItem() != kMostRecentlyTriggered) return;
  tellTarget(layerName);
  // The file is passed on only to a target that says it takes it, and after the layer has been
  // set.
  if (thingToSetLayer_ && thingToSetLayer_->answersUpdateInterfaceForFile())
    thingToSetLayer_->updateInterfaceForFile(file);
}

// The most recently triggered layer is not renamed: the rebuild forgets it.
void MovieLayersMenuController::layerChangedName(const QString& oldName, const QString& newName) {
  // The remembered title follows the rename before the rebuild, which looks it up among the new
  // names: with "A" chosen and renamed to "B", the rebuild selects "B".
  if (lastSelectedItemName_ == oldName) lastSelectedItemName_ = newName;
  populateAllMenus();
}

void MovieLayersMenuController::layerDeleted(const QString& layerName) {
  // A layer that shows no movie is not in the list, and its deletion changes nothing here.
  if (!allQTLayers_.contains(layerName)) return;
  for (QAction* item : menu()->actions()) {
    if (item->isSeparator() || item->text() != layerName) continue;
    menu()->removeAction(item);
    delete item;
    break;
  }
  allQTLayers_.removeAll(layerName);
  if (lastSelectedItemName_ == layerName) {
    // Forgotten along with the selection, so the call below tells the target that there is no
    // layer.
    lastSelectedItemName_.reset();
    selectItem(nullptr);
  }
  forgetVanishedTrigger();
  iAmMyOwnTarget();
}

// --- Preset restore --------------------------------------------------------------------------

void MovieLayersMenuController::startPresetRestore() { layerObservers_.clear(); }

void MovieLayersMenuController::stopPresetRestore() {
  // Clearing first keeps each observer registered once, even if an end notice comes without a
  // start.
  layerObservers_.clear();
  observeLayers();
  // Scheduled under this object as its key, so the cancel calls in prepareToBeDeleted and the
  // destructor can drop it.
  MainThread::runLater(this, lifetime_, kRestoreRebuildDelay, [this] { populateAllMenus(); });
}

// --- Snapshot --------------------------------------------------------------------------------

QVariantMap MovieLayersMenuController::createSnapshot() const {
  QVariantMap snapshot;
  // A name that is not set leaves its key out of the snapshot instead of storing an empty string.
  if (lastSelectedItemName_) snapshot.insert(kLastSelectedItemNameKey, *lastSelectedItemName_);
  if (mostRecentlyTriggeredLayer_)
    snapshot.insert(kMostRecentlyTriggeredLayerKey, *mostRecentlyTriggeredLayer_);
  return snapshot;
}

void MovieLayersMenuController::loadSnapshot(const QVariantMap& snapshot) {
  // A key that is missing or not a string leaves the present name alone. The menu itself is not
  // touched here; the loaded names take effect at the next rebuild, such as the delayed one after
  // a restore.
  if (auto name = stringIn(snapshot, kLastSelectedItemNameKey)) lastSelectedItemName_ = name;
  if (auto name = stringIn(snapshot, kMostRecentlyTriggeredLayerKey))
    mostRecentlyTriggeredLayer_ = name;
}
