#pragma once

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class QKFile;
class QKWindowContentView;

// What the preset manager needs of the rest of the program: the snapshots
// a project file holds, the fixed palettes, the owners of palette
// shortcuts, the interface lock and the parts File New empties. ZAPH's
// application controller answers it; tests answer with fakes. A snapshot
// that cannot be made answers nullopt. Main thread only.
class PresetManagerHost {
 public:
  virtual ~PresetManagerHost() = default;

  virtual std::optional<QVariantMap> pageControllerSnapshot() = 0;
  // Readies the files of `count` cells of the media bin, the `from`th on,
  // for pageControllerSnapshot (see QKPageController::prepareSnapshots);
  // answers whether cells lie beyond them.
  virtual bool prepareFileSnapshots(int /*from*/, int /*count*/) { return false; }
  // pageControllerSnapshot's pages in pieces: the `from`th page on, as
  // many as hold `cells` cells (one at least); `next` gets the first page
  // not taken, -1 when none is left (here: all at once).
  virtual std::optional<QVariantList> pageSnapshots(int from, int /*cells*/, int* next) {
    *next = -1;
    if (from > 0) return QVariantList();
    const std::optional<QVariantMap> all = pageControllerSnapshot();
    if (!all) return std::nullopt;
    return all->value(QStringLiteral("pages")).toList();
  }
  virtual std::optional<QVariantMap> sequenceGrabberSnapshot() = 0;
  virtual std::optional<QVariantList> layerChainManagerSnapshot() = 0;
  virtual std::optional<QVariantList> behaviorChainManagerSnapshot() = 0;
  // The chain managers write their chains to their own files.
  virtual void saveChainPresetsToDisk() = 0;
  // The snapshots an "Everything" preset holds besides the window positions.
  virtual QVariantMap compositorSnapshot() = 0;
  virtual QVariantList pluginManagerSnapshot() = 0;

  // The content view of a fixed palette by its window-position key
  // ("pluginManager", "masterClock", …); null when it does not exist.
  virtual QKWindowContentView* paletteContentView(const QString& key) = 0;
  // Palette shortcuts by owner key ("masterClock", "sliderInspector", …);
  // an owner that does not exist adds and restores nothing.
  virtual void putPaletteSnapInDict(const QString& owner, QVariantMap& dict) = 0;
  virtual void matchThisPaletteShortcutSnapshot(const QString& owner, const QVariantMap& dict) = 0;

  virtual bool interfaceLock() = 0;
  virtual bool interfaceLockAll() = 0;
  virtual void setLock(bool lock, bool lockAll) = 0;

  // The main output covers the screen a modal alert would show on.
  virtual bool fullscreenWouldHideAModal() = 0;
  virtual void leaveFullscreen() = 0;

  // The loading panel's cancel: a project's files not loaded yet keep
  // their cells.
  virtual void cancelFileLoading() = 0;
  // File New: what the loader has not placed yet goes with the set.
  virtual void dropFileLoading() = 0;
  virtual void deleteAllLayers() = 0;
  virtual void deleteAllPlugins() = 0;
  virtual void clearRootFolder() = 0;
  virtual void clearOutInPrepForLoad() = 0;

  // The application's version ("projectVersion"); empty leaves it out.
  virtual QString bundleVersion() = 0;

  // --- Recalling presets: the restorers of each kind ---
  // Runs a recall where no frame is under way (at once here; ZAPH's
  // compositor may put it off to a later turn of the main loop).
  virtual void runBetweenFrames(std::function<void()> work) { work(); }
  // Whether work put off that way (a recall, a layer's trigger or edit)
  // still waits for a frame under way.
  virtual bool workWaitsForAFrame() { return false; }
  virtual void loadCompositorSnapshot(const QVariantMap& /*snapshot*/) {}
  // Makes, before the recall waits for its turn between frames, the effects
  // `loadCompositorSnapshot` of that layer set will make, so that the output
  // goes on drawing meanwhile; the drop lets go of those the recall left.
  virtual void makeLayerEffectsAhead(const QVariantMap& /*snapshot*/) {}
  virtual void dropLayerEffectsMadeAhead() {}
  // Why that layer set is beyond a bound (logged), asked before anything of
  // a recall changes; empty when it is not.
  virtual QString compositorSnapshotRefusal(const QVariantMap& /*snapshot*/) { return {}; }
  virtual void loadPluginManagerSnapshot(const QVariantList& /*snapshot*/) {}
  virtual QVariantMap layerFXSnapshot() { return {}; }
  virtual QVariantMap layerFXShortcutSnapshot() { return {}; }
  virtual void matchLayerFXSnapshot(const QVariantMap& /*snapshot*/) {}
  virtual void matchLayerFXShortcutSnapshot(const QVariant& /*snapshot*/) {}

  // --- Loading a project: the restorers in the order the loader calls them ---
  virtual void loadSequenceGrabberSnapshot(const QVariantMap& snapshot) = 0;
  virtual void loadLayerChainManagerSnapshot(const QVariantList& /*snapshot*/) {}
  virtual void loadBehaviorChainManagerSnapshot(const QVariant& /*snapshot*/) {}
  // Replaces the pages and queues their media on the file loader.
  virtual void loadPageControllerSnapshot(const QVariantMap& /*snapshot*/) {}
  // Why the set a project holds is too large to open, checked before
  // anything of it is applied; empty when it opens.
  virtual QString projectRefusal(const QVariantMap& /*root*/) { return {}; }
  // "appControllerSetup" (invalid when the file has none): empties the root
  // folder; an older project's folder tree becomes a page.
  virtual void loadAppControllerSnapshot(const QVariant& snapshot) = 0;
  virtual bool fileLoaderLoading() { return false; }
  // Nothing to load: the file loader ends its (empty) load at once.
  virtual void finishedBatchOfFiles() {}
  // A media file by its ID: the root folder's, else the pages'.
  virtual std::shared_ptr<QKFile> fileForUniqueFileId(long /*uniqueId*/) { return nullptr; }
  // The missing-files window, with or without a search; `update` after a
  // listed file went.
  virtual void openMissingFilesWindow(bool /*startSearch*/) {}
  virtual void updateMissingFilesWindow() {}
};
