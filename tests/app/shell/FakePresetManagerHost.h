/*
 * Lets preset saving and loading run against plain fields in place of a whole application. A test
 * sets the public fields, runs the code that talks to the host, then reads `calls` and `restored`.
 * Snapshot getters leave no entry in `calls`, while the load methods and the layer effect matchers
 * go through restore(). What they receive is kept apart from the fields the getters read, so a
 * snapshot taken after a load still shows the test's own values.
 */
#pragma once

#include "app/shell/PresetManagerHost.h"
#include "platform/foundation/NotificationCenter.h"
#include "framework/media/MediaNotifications.h"

#include <QStringList>

#include <map>
#include <stdexcept>

// The preset manager's host in tests: snapshots from fields, and every
// restore, File New step and loader call recorded in `calls`, in order.
class FakePresetManagerHost : public PresetManagerHost {
 public:
  // A test sets the field to nullopt to have no snapshot at all, which differs from the default, a
  // map with an empty page list.
  std::optional<QVariantMap> pageControllerSnapshot() override { return pages; }
  std::optional<QVariantMap> sequenceGrabberSnapshot() override { return grabber; }
  std::optional<QVariantList> layerChainManagerSnapshot() override { return layerChains; }
  std::optional<QVariantList> behaviorChainManagerSnapshot() override { return behaviorChains; }
  void saveChainPresetsToDisk() override { calls << QStringLiteral("saveChains"); }
  QVariantMap compositorSnapshot() override { return compositorState; }
  QVariantList pluginManagerSnapshot() override { return pluginState; }
  // An unknown key gives null and adds no entry, since find is used and not the map's index
  // operator.
  QKWindowContentView* paletteContentView(const QString& key) override {
    const auto found = palettes.find(key);
    return found == palettes.end() ? nullptr : found->second;
  }
  // Owners other than "masterClock" leave the dictionary untouched.
  void putPaletteSnapInDict(const QString& owner, QVariantMap& dict) override {
    if (owner == QLatin1String("masterClock"))
      dict.insert(QStringLiteral("listenForMIDIClock"), clockFollowsMIDI);
  }
  // Every owner is logged, but only "masterClock" changes state. A dictionary without the key
  // reads as false, so matching an empty one turns clockFollowsMIDI off.
  void matchThisPaletteShortcutSnapshot(const QString& owner, const QVariantMap& dict) override {
    calls << QStringLiteral("match ") + owner;
    if (owner == QLatin1String("masterClock"))
      clockFollowsMIDI = dict.value(QStringLiteral("listenForMIDIClock")).toBool();
  }
  bool interfaceLock() override { return lock; }
  bool interfaceLockAll() override { return lockAll; }
  // The log keeps the arguments as given, while the stored flags exclude each other: setLock(true,
  // true) logs "setLock 1 1" and leaves lock false and lockAll true.
  void setLock(bool newLock, bool newLockAll) override {
    calls << QStringLiteral("setLock %1 %2").arg(newLock).arg(newLockAll);
    lock = newLock && !newLockAll;
    lockAll = newLockAll;
  }
  bool fullscreenWouldHideAModal() override { return fullscreen; }
  void leaveFullscreen() override {
    calls << QStringLiteral("leaveFullscreen");
    // After this fullscreenWouldHideAModal() answers false, so a caller that asks again can go on.
    fullscreen = false;
  }
  void cancelFileLoading() override { calls << QStringLiteral("cancelFileLoading"); }
  void dropFileLoading() override { calls << QStringLiteral("dropFileLoading"); }
  void deleteAllLayers() override { calls << QStringLiteral("deleteAllLayers"); }
  void deleteAllPlugins() override { calls << QStringLiteral("deleteAllPlugins"); }
  void clearRootFolder() override { calls << QStringLiteral("clearRootFolder"); }
  void clearOutInPrepForLoad() override { calls << QStringLiteral("clearOutInPrepForLoad"); }
  QString bundleVersion() override { return QStringLiteral("5.0.1"); }

  // The restorers record their calls in `calls`; a throwing one throws.
  void loadCompositorSnapshot(const QVariantMap& snapshot) override {
    restore(QStringLiteral("compositor"), snapshot);
  }
  void loadPluginManagerSnapshot(const QVariantList& snapshot) override {
    restore(QStringLiteral("plugins"), snapshot);
  }
  QVariantMap layerFXSnapshot() override { return {{QStringLiteral("Layer 1"), fxChain}}; }
  // Uses the same "Layer 1" key as layerFXSnapshot(), so the two snapshots describe one layer.
  QVariantMap layerFXShortcutSnapshot() override {
    return {{QStringLiteral("Layer 1"), fxShortcut}};
  }
  void matchLayerFXSnapshot(const QVariantMap& snapshot) override {
    restore(QStringLiteral("layerFX"), snapshot);
  }
  // Takes any QVariant and stores it unconverted, so a test can check the type as well as the
  // content.
  void matchLayerFXShortcutSnapshot(const QVariant& snapshot) override {
    restore(QStringLiteral("layerFXShortcuts"), snapshot);
  }
  void loadSequenceGrabberSnapshot(const QVariantMap& snapshot) override {
    restore(QStringLiteral("capture"), snapshot);
  }
  void loadLayerChainManagerSnapshot(const QVariantList& snapshot) override {
    restore(QStringLiteral("layerChains"), snapshot);
  }
  void loadBehaviorChainManagerSnapshot(const QVariant& snapshot) override {
    restore(QStringLiteral("behaviorChains"), snapshot);
  }
  void loadPageControllerSnapshot(const QVariantMap& snapshot) override {
    restore(QStringLiteral("pages"), snapshot);
    // Runs after restore(), so if "pages" is the throwing restorer the flag keeps its earlier
    // value. Being an assignment, it also clears a busy loader when withMedia is false.
    loaderBusy = withMedia;
  }
  void loadAppControllerSnapshot(const QVariant& snapshot) override {
    restore(QStringLiteral("appController"), snapshot);
  }
  bool fileLoaderLoading() override { return loaderBusy; }
  // The entry is logged before the post, so calls made by an observer during the post come after
  // it. loaderBusy is left alone; a test that wants the loader idle clears it itself.
  void finishedBatchOfFiles() override {
    calls << QStringLiteral("finishedBatchOfFiles");
    NotificationCenter::defaultCenter().post(MediaNotifications::kFileLoaderFinishedLoad);
  }
  void openMissingFilesWindow(bool search) override {
    calls << QStringLiteral("missingFilesWindow %1").arg(search);
  }
  void updateMissingFilesWindow() override { calls << QStringLiteral("updateMissingFiles"); }

  // Both records are made before the throw, so a failing step still shows up. `calls` gains an
  // entry each time, while `restored` keeps only the latest snapshot for a key.
  void restore(const QString& what, const QVariant& snapshot) {
    calls << what;
    restored[what] = snapshot;
    if (what == throwingRestorer) throw std::runtime_error("restorer failed");
  }

  std::optional<QVariantMap> pages = QVariantMap{{QStringLiteral("pages"), QVariantList()}};
  std::optional<QVariantMap> grabber =
      QVariantMap{{QStringLiteral("seqSnapArray"), QVariantList()}};
  std::optional<QVariantList> layerChains = QVariantList();
  std::optional<QVariantList> behaviorChains = QVariantList();
  // Plain pointers that this class never deletes; the views must outlive their use through the
  // host.
  std::map<QString, QKWindowContentView*> palettes;
  bool clockFollowsMIDI = false;
  bool lock = false;
  bool lockAll = false;
  bool fullscreen = false;
  QStringList calls;
  std::map<QString, QVariant> restored;
  // Compared with the key passed to restore(), not with a method name: "capture" makes
  // loadSequenceGrabberSnapshot() throw.
  QString throwingRestorer;
  QVariantMap compositorState{{QStringLiteral("layerSnapArray"), QVariantList()}};
  QVariantList pluginState;
  QVariant fxChain = QStringLiteral("chain A");
  QVariant fxShortcut = QStringLiteral("shortcut A");
  bool withMedia = false;  // a page load leaves the loader busy
  bool loaderBusy = false;
};
