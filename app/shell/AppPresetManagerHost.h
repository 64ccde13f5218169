/*
 * Implements PresetManagerHost on top of one AppController. Snapshot getters have load or match
 * counterparts that take the value back: the list from pluginManagerSnapshot(), for instance,
 * suits loadPluginManagerSnapshot(). The only state held besides the controller reference is the
 * missing-files window with its host and its search, whose declaration order matters.
 */
#pragma once

#include "app/shell/PresetManagerHost.h"

#include <memory>

class AppController;
class AppMissingFilesHost;
class MissingFilesSearch;
class PMMissingFilesController;

// The preset manager's view of ZAPH: the application controller's managers.
// It owns the missing-files window, made when first opened.
class AppPresetManagerHost : public PresetManagerHost {
 public:
  explicit AppPresetManagerHost(AppController& app);
  // Defined in the source file, where the classes behind the unique_ptr members are complete; here
  // they are only forward-declared and could not be deleted.
  ~AppPresetManagerHost() override;

  // An optional result can keep "no snapshot" apart from an empty one; the plain map and list
  // results further down cannot.
  std::optional<QVariantMap> pageControllerSnapshot() override;
  bool prepareFileSnapshots(int from, int count) override;
  std::optional<QVariantList> pageSnapshots(int from, int cells, int* next) override;
  std::optional<QVariantMap> sequenceGrabberSnapshot() override;
  std::optional<QVariantList> layerChainManagerSnapshot() override;
  std::optional<QVariantList> behaviorChainManagerSnapshot() override;
  void saveChainPresetsToDisk() override;
  QVariantMap compositorSnapshot() override;
  QVariantList pluginManagerSnapshot() override;
  QKWindowContentView* paletteContentView(const QString& key) override;
  void putPaletteSnapInDict(const QString& owner, QVariantMap& dict) override;
  void matchThisPaletteShortcutSnapshot(const QString& owner, const QVariantMap& dict) override;
  bool interfaceLock() override;
  bool interfaceLockAll() override;
  void setLock(bool lock, bool lockAll) override;
  bool fullscreenWouldHideAModal() override;
  void leaveFullscreen() override;
  void cancelFileLoading() override;
  void dropFileLoading() override;
  void deleteAllLayers() override;
  void deleteAllPlugins() override;
  void clearRootFolder() override;
  void clearOutInPrepForLoad() override;
  QString bundleVersion() override;
  void runBetweenFrames(std::function<void()> work) override;
  bool workWaitsForAFrame() override;
  void loadCompositorSnapshot(const QVariantMap& snapshot) override;
  void makeLayerEffectsAhead(const QVariantMap& snapshot) override;
  void dropLayerEffectsMadeAhead() override;
  QString compositorSnapshotRefusal(const QVariantMap& snapshot) override;
  void loadPluginManagerSnapshot(const QVariantList& snapshot) override;
  QVariantMap layerFXSnapshot() override;
  QVariantMap layerFXShortcutSnapshot() override;
  void matchLayerFXSnapshot(const QVariantMap& snapshot) override;
  void matchLayerFXShortcutSnapshot(const QVariant& snapshot) override;
  void loadSequenceGrabberSnapshot(const QVariantMap& snapshot) override;
  void loadLayerChainManagerSnapshot(const QVariantList& snapshot) override;
  void loadBehaviorChainManagerSnapshot(const QVariant& snapshot) override;
  void loadPageControllerSnapshot(const QVariantMap& snapshot) override;
  QString projectRefusal(const QVariantMap& root) override;
  void loadAppControllerSnapshot(const QVariant& snapshot) override;
  bool fileLoaderLoading() override;
  void finishedBatchOfFiles() override;
  std::shared_ptr<QKFile> fileForUniqueFileId(long uniqueId) override;
  void openMissingFilesWindow(bool startSearch) override;
  void updateMissingFilesWindow() override;
  // Not part of the interface. It never returns null, and ownership stays here: the pointer is
  // valid only as long as this host.
  PMMissingFilesController* missingFilesController();

 private:
  // Not owned; it must outlive this object, as the missing-files host is built on the same
  // reference.
  AppController& app_;
  // Declared before the window, which is given a raw pointer to it. Members are destroyed in
  // reverse order, so the search goes first, then the window, and this host last.
  std::unique_ptr<AppMissingFilesHost> missingFilesHost_;
  std::unique_ptr<PMMissingFilesController> missingFilesController_;
  // Its search by name; goes before the window it searches for.
  std::unique_ptr<MissingFilesSearch> missingFilesSearch_;
};
