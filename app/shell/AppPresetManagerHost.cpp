/*
 * Routes the preset manager's requests to the application controller's managers: taking project
 * snapshots, restoring them, clearing out before a load and finding palettes by key. Managers are
 * looked up on each call and may be absent, which gives an empty, null or false answer or a
 * skipped command; runBetweenFrames() is different and then does its work directly. The refusal
 * checks judge snapshot data through static functions, so they need no live manager, while the
 * load methods act on the live ones. The missing-files window is built here on first use and kept.
 */
#include "app/shell/AppPresetManagerHost.h"

#include "app/capture/QKSGController.h"

#include "app/compositor/CIFilterListController.h"
#include "app/compositor/Compositor.h"
#include "app/compositor/CompositorGLView.h"
#include "app/compositor/CompositorWindow.h"
#include "app/effects/LayerChainManager.h"
#include "app/inspector/MediaInspector.h"
#include "app/plugins/clock/MasterClock.h"
#include "app/plugins/clock/MasterClockUIController.h"
#include "app/plugins/manager/QKPluginManager.h"
#include "app/shell/AppController.h"
#include "app/shell/AppMissingFilesHost.h"
#include "app/shell/MissingFilesSearch.h"
#include "app/shell/PMMissingFilesController.h"
#include "app/shell/AppWindowMenuController.h"
#include "app/shell/PresetManager.h"
#include "framework/behaviors/BehaviorChainManager.h"
#include "framework/behaviors/BehaviorChainWindow.h"
#include "framework/controls/QKBMSMCoordinator.h"
#include "framework/controls/QKButtonManager.h"
#include "framework/controls/QKSliderManager.h"
#include "framework/media/QKFileLoader.h"
#include "framework/media/QKFolder.h"
#include "framework/media/QKPageController.h"
#include "framework/toolkit/QKPaletteWindow.h"
#include "platform/foundation/Log.h"

#include <stdexcept>

AppPresetManagerHost::AppPresetManagerHost(AppController& app) : app_(app) {}

AppPresetManagerHost::~AppPresetManagerHost() = default;

namespace {

// Accepts null: qobject_cast gives null for a null pointer as well as for a widget that is not a
// QKWindow, and both end as a null content view.
QKWindowContentView* contentOf(const QWidget* window) {
  const auto* palette = qobject_cast<const QKWindow*>(window);
  return palette ? palette->contentView() : nullptr;
}

// The slider manager returns its chain manager by reference to another type, so the cast can fail.
// Callers must handle null for two reasons: no slider manager, or a chain manager of a different
// class.
BehaviorChainManager* behaviorChains(AppController& app) {
  return app.sliderManager()
             ? dynamic_cast<BehaviorChainManager*>(&app.sliderManager()->behaviorChainManager())
             : nullptr;
}

}  // namespace

// Without a page controller the answer is std::nullopt and not an empty map, so the caller can
// tell that no snapshot was taken.
std::optional<QVariantMap> AppPresetManagerHost::pageControllerSnapshot() {
  if (!app_.pageController()) return std::nullopt;
  return app_.pageController()->createSnapshot();
}

std::optional<QVariantList> AppPresetManagerHost::pageSnapshots(int from, int cells, int* next) {
  *next = -1;
  // By now *next is -1, so the caller finds a defined value there even when no page controller
  // exists. The pointer itself must not be null, since it is written before this test.
  if (!app_.pageController()) return std::nullopt;
  return app_.pageController()->createPageSnapshots(from, cells, next);
}

bool AppPresetManagerHost::prepareFileSnapshots(int from, int count) {
  // False stands for a missing page controller as well as for a false from prepareSnapshots(); the
  // caller cannot tell them apart.
  return app_.pageController() && app_.pageController()->prepareSnapshots(from, count);
}

std::optional<QVariantMap> AppPresetManagerHost::sequenceGrabberSnapshot() {
  // A missing controller still yields a snapshot, with an empty list under "seqSnapArray", so the
  // key is present for whoever reads it back.
  if (!app_.SGController()) return QVariantMap{{QStringLiteral("seqSnapArray"), QVariantList()}};
  return app_.SGController()->createSnapshot();
}

std::optional<QVariantList> AppPresetManagerHost::layerChainManagerSnapshot() {
  // A missing manager counts as having no chains, not as a failure; std::nullopt can therefore
  // come only from projectSnapshot().
  if (!app_.layerChainManager()) return QVariantList();
  return app_.layerChainManager()->projectSnapshot();
}

std::optional<QVariantList> AppPresetManagerHost::behaviorChainManagerSnapshot() {
  BehaviorChainManager* chains = behaviorChains(app_);
  return chains ? chains->createSnapshot() : QVariantList();
}

// The two saves are independent: a missing behavior chain manager does not stop the layer chain
// presets from being written, nor the other way round.
void AppPresetManagerHost::saveChainPresetsToDisk() {
  if (BehaviorChainManager* chains = behaviorChains(app_)) chains->saveFXChainsToDisk();
  if (LayerChainManager* layerChains = app_.layerChainManager())
    layerChains->saveFXChainPresetsToDisk();
}

QVariantMap AppPresetManagerHost::compositorSnapshot() {
  return app_.compositorObject() ? app_.compositorObject()->createSnapshot() : QVariantMap();
}

QVariantList AppPresetManagerHost::pluginManagerSnapshot() {
  return app_.pluginManager() ? app_.pluginManager()->createSnapshot() : QVariantList();
}

// Each key is tested together with the manager it needs, so a window is never asked of a null
// manager. The keys differ from the owner names of putPaletteSnapInDict(): the slider and button
// inspectors share one window and the one key "buttonSliderInspector" here, but are two owners
// there.
QKWindowContentView* AppPresetManagerHost::paletteContentView(const QString& key) {
  if (key == QLatin1String("pluginManager") && app_.pluginManager())
    return contentOf(app_.pluginManager()->window());
  if (key == QLatin1String("masterClock") && app_.clockPalette())
    return contentOf(app_.clockPalette()->window());
  if (key == QLatin1String("buttonSliderInspector") && app_.inspectorCoordinator())
    return contentOf(app_.inspectorCoordinator()->window());
  if (key == QLatin1String("behaviorChainManager")) {
    // The first chain window's place goes with the project.
    BehaviorChainManager* chains = behaviorChains(app_);
    // Only index 0 is asked: with three chain windows open, the second and third are ignored. With
    // none, or without a chain manager, the answer is null.
    const auto first = chains ? chains->windowAt(0) : nullptr;
    return first ? contentOf(first->window()) : nullptr;
  }
  if (key == QLatin1String("compositor") && app_.compositorWindow())
    return contentOf(app_.compositorWindow()->window());
  if (key == QLatin1String("presetManager") && app_.presetManager())
    return app_.presetManager()->contentView();
  // The browser is looked up from the compositor and may not exist even when the compositor does;
  // the code then falls through to the null at the end.
  if (key == QLatin1String("fxPalette") && app_.compositorObject())
    if (CIFilterListController* browser = CIFilterListController::of(*app_.compositorObject()))
      return contentOf(browser->window());
  if (key == QLatin1String("mediaInspector") && app_.mediaInspector())
    return contentOf(app_.mediaInspector()->window());
  if (key == QLatin1String("SGController") && app_.SGController())
    return contentOf(app_.SGController()->window());
  // Reached by an unknown key and by a known key whose manager is absent, so callers must accept
  // null for valid keys too.
  return nullptr;
}

// Adds to the caller's map in place. An unknown owner, or one whose manager is absent, leaves the
// map as it was, with no error.
void AppPresetManagerHost::putPaletteSnapInDict(const QString& owner, QVariantMap& dict) {
  if (owner == QLatin1String("masterClock") && app_.masterClockObject())
    app_.masterClockObject()->putPaletteSnapInDict(dict);
  else if (owner == QLatin1String("sliderInspector") && app_.sliderManager())
    app_.sliderManager()->putPaletteSnapInDict(dict);
  else if (owner == QLatin1String("buttonInspector") && app_.buttonManager())
    app_.buttonManager()->putPaletteSnapInDict(dict);
  else if (owner == QLatin1String("compositor") && app_.compositorWindow())
    app_.compositorWindow()->putPaletteSnapInDict(dict);
}

// The reading side of putPaletteSnapInDict(). Both chains must name the same owners and pair them
// with the same managers; an owner added to only one of them would be saved and never restored, or
// the reverse.
void AppPresetManagerHost::matchThisPaletteShortcutSnapshot(const QString& owner,
                                                            const QVariantMap& dict) {
  if (owner == QLatin1String("masterClock") && app_.masterClockObject())
    app_.masterClockObject()->matchThisPaletteShortcutSnapshot(dict);
  else if (owner == QLatin1String("sliderInspector") && app_.sliderManager())
    app_.sliderManager()->matchThisPaletteShortcutSnapshot(dict);
  else if (owner == QLatin1String("buttonInspector") && app_.buttonManager())
    app_.buttonManager()->matchThisPaletteShortcutSnapshot(dict);
  else if (owner == QLatin1String("compositor") && app_.compositorWindow())
    app_.compositorWindow()->matchThisPaletteShortcutSnapshot(dict);
}

// Without a menu controller the interface counts as unlocked, and setLock() has no effect.
bool AppPresetManagerHost::interfaceLock() {
  return app_.appWindowMenuController() && app_.appWindowMenuController()->interfaceLock();
}

bool AppPresetManagerHost::interfaceLockAll() {
  return app_.appWindowMenuController() && app_.appWindowMenuController()->interfaceLockAll();
}

void AppPresetManagerHost::setLock(bool lock, bool lockAll) {
  if (app_.appWindowMenuController()) app_.appWindowMenuController()->setLock(lock, lockAll);
}

bool AppPresetManagerHost::fullscreenWouldHideAModal() {
  return app_.outputView() && app_.outputView()->willFullscreenHideAModal();
}

void AppPresetManagerHost::leaveFullscreen() {
  if (app_.outputView()) app_.outputView()->setFullscreen(false);
}

void AppPresetManagerHost::cancelFileLoading() { app_.cancelFileLoading(); }

// Goes straight to the file loader, whereas cancelFileLoading() goes through the application
// controller; the two are separate requests and not interchangeable.
void AppPresetManagerHost::dropFileLoading() {
  if (app_.fileLoaderObject()) app_.fileLoaderObject()->dropFileLoading();
}

void AppPresetManagerHost::deleteAllLayers() {
  if (app_.compositorObject()) app_.compositorObject()->deleteAllLayers();
}

void AppPresetManagerHost::deleteAllPlugins() {
  if (app_.pluginManager()) app_.pluginManager()->deleteAllPlugins();
}

void AppPresetManagerHost::clearRootFolder() { app_.clearRootFolder(); }

void AppPresetManagerHost::clearOutInPrepForLoad() {
  if (app_.SGController()) app_.SGController()->clearOutInPrepForLoad();
}

// QStringLiteral accepts only a string literal, so the macro has to expand to quoted text.
QString AppPresetManagerHost::bundleVersion() { return QStringLiteral(ZAPH_BUNDLE_VERSION); }

// With a compositor, the work is handed over and its timing is the compositor's; without one it
// runs here, before this call returns. Callers must not count on either timing, and whatever the
// work captures must live until it has run.
void AppPresetManagerHost::runBetweenFrames(std::function<void()> work) {
  if (Compositor* compositor = app_.compositorObject())
    compositor->runBetweenFrames(std::move(work));
  else
    work();
}

// False without a compositor, which agrees with runBetweenFrames(): the work has then already run
// in the call and nothing is left waiting.
bool AppPresetManagerHost::workWaitsForAFrame() {
  Compositor* compositor = app_.compositorObject();
  return compositor && compositor->hasWorkWaitingForAFrame();
}

// A set too large to restore changes nothing; the recall ends with its
// reason, which the preset manager shows.
void AppPresetManagerHost::loadCompositorSnapshot(const QVariantMap& snapshot) {
  if (!app_.compositorObject()) return;
  QString refusal;
  // Both conditions are needed to throw: loadSnapshot() returned false and also wrote a reason. A
  // false with an empty reason returns normally, so the absence of an exception does not prove
  // that the set was loaded.
  if (!app_.compositorObject()->loadSnapshot(snapshot, &refusal) && !refusal.isEmpty())
    throw std::runtime_error(refusal.toStdString());
}

void AppPresetManagerHost::makeLayerEffectsAhead(const QVariantMap& snapshot) {
  if (Compositor* compositor = app_.compositorObject()) compositor->makeChainEffectsAhead(snapshot);
}

void AppPresetManagerHost::dropLayerEffectsMadeAhead() {
  if (Compositor* compositor = app_.compositorObject()) compositor->dropChainEffectsMadeAhead();
}

// Asks a static function, so a snapshot can be judged before a compositor exists. An empty string
// means no objection; a reason is logged and returned, where loadCompositorSnapshot() would throw
// its reason.
QString AppPresetManagerHost::compositorSnapshotRefusal(const QVariantMap& snapshot) {
  const QString refusal = Compositor::refusalOf(snapshot);
  if (!refusal.isEmpty()) Log::line(QStringLiteral("\t\terr: a layer set was refused: ") + refusal);
  return refusal;
}

void AppPresetManagerHost::loadPluginManagerSnapshot(const QVariantList& snapshot) {
  if (app_.pluginManager()) app_.pluginManager()->loadSnapshot(snapshot);
}

QVariantMap AppPresetManagerHost::layerFXSnapshot() {
  return app_.compositorObject() ? app_.compositorObject()->createLayerFXSnapshot() : QVariantMap();
}

QVariantMap AppPresetManagerHost::layerFXShortcutSnapshot() {
  return app_.compositorObject() ? app_.compositorObject()->createLayerFXShortcutSnapshot()
                                 : QVariantMap();
}

void AppPresetManagerHost::matchLayerFXSnapshot(const QVariantMap& snapshot) {
  if (app_.compositorObject()) app_.compositorObject()->matchThisLayerFXSnapshot(snapshot);
}

void AppPresetManagerHost::matchLayerFXShortcutSnapshot(const QVariant& snapshot) {
  if (app_.compositorObject()) app_.compositorObject()->matchThisLayerFXShortcutSnapshot(snapshot);
}

void AppPresetManagerHost::loadSequenceGrabberSnapshot(const QVariantMap& snapshot) {
  if (app_.SGController()) app_.SGController()->loadSnapshot(snapshot);
}

void AppPresetManagerHost::loadLayerChainManagerSnapshot(const QVariantList& snapshot) {
  if (app_.layerChainManager()) app_.layerChainManager()->loadSnapshot(snapshot);
}

void AppPresetManagerHost::loadBehaviorChainManagerSnapshot(const QVariant& snapshot) {
  if (BehaviorChainManager* chains = behaviorChains(app_)) chains->loadSnapshot(snapshot);
}

void AppPresetManagerHost::loadPageControllerSnapshot(const QVariantMap& snapshot) {
  if (app_.pageController()) app_.pageController()->loadSnapshot(snapshot);
}

// Checks the pages first and then the layer chains, and returns the first reason found; an empty
// string means neither objects. A missing setup key becomes an empty map through toMap(), so both
// maps are always passed.
QString AppPresetManagerHost::projectRefusal(const QVariantMap& root) {
  // An older project's folder tree ("appControllerSetup") becomes a page too.
  if (QString refusal =
          QKPageController::refusalOf(root.value(QStringLiteral("pageControllerSetup")).toMap(),
                                      root.value(QStringLiteral("appControllerSetup")).toMap());
      !refusal.isEmpty())
    return refusal;
  const QVariant chains = root.value(QStringLiteral("layerChainManagerSnapshot"));
  // Anything but a list is let through without a check. For example, a project without
  // "layerChainManagerSnapshot" gives an invalid QVariant, whose type is not QVariantList, so the
  // result is empty and the project is not refused.
  if (chains.typeId() != QMetaType::QVariantList) return {};
  return LayerChainManager::refusalOf(chains.toList());
}

// Needs no null test, since the application controller is held by reference; the value goes on
// unconverted.
void AppPresetManagerHost::loadAppControllerSnapshot(const QVariant& snapshot) {
  app_.loadSnapshot(snapshot);
}

bool AppPresetManagerHost::fileLoaderLoading() {
  return app_.fileLoaderObject() && app_.fileLoaderObject()->loading();
}

void AppPresetManagerHost::finishedBatchOfFiles() {
  if (app_.fileLoaderObject()) app_.fileLoaderObject()->finishIdleLoad();
}

// The folder tree is searched first and wins when both places know the id. The application
// controller's own lookup also serves when there is no root folder.
std::shared_ptr<QKFile> AppPresetManagerHost::fileForUniqueFileId(long uniqueId) {
  if (app_.rootFolder())
    if (std::shared_ptr<QKFile> file = app_.rootFolder()->findFileByUniqueFileId(uniqueId).file)
      return file;
  return app_.fileForUniqueId(uniqueId);
}

PMMissingFilesController* AppPresetManagerHost::missingFilesController() {
  // The controller pointer decides whether all three objects exist. The order matters: the window
  // is built with a pointer to its host, and the search attaches to the finished window. Later
  // calls return the same window.
  if (!missingFilesController_) {
    missingFilesHost_ = std::make_unique<AppMissingFilesHost>(app_);
    missingFilesController_ = std::make_unique<PMMissingFilesController>(missingFilesHost_.get());
    missingFilesSearch_ = MissingFilesSearch::attach(*missingFilesController_);
  }
  return missingFilesController_.get();
}

// Goes through missingFilesController(), so this request is what builds the window if it is not
// there yet.
void AppPresetManagerHost::openMissingFilesWindow(bool startSearch) {
  missingFilesController()->openMissingFilePanelAndStartSpotlightSearch(startSearch);
}

void AppPresetManagerHost::updateMissingFilesWindow() {
  // Tests the member and not the accessor, because the accessor would build the window just to
  // update it.
  if (missingFilesController_) missingFilesController_->update();
}
