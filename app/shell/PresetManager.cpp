#include "app/shell/PresetManager.h"

#include "app/shell/PMTableDelegate.h"
#include "app/shell/PMTableView.h"
#include "app/shell/PresetManagerHost.h"
#include "app/shell/PresetRecords.h"
#include "app/shell/PresetWindow.h"
#include "app/shell/ProjectBackup.h"
#include "app/shell/ProjectLoadingPanel.h"
#include "framework/media/MediaNotifications.h"
#include "platform/foundation/DelayedCalls.h"
#include "framework/controls/QKButton.h"
#include "framework/toolkit/PaletteNotifications.h"
#include "framework/toolkit/QKPaletteWindow.h"
#include "framework/toolkit/QKWindowContentView.h"
#include "platform/foundation/Alert.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/AppNotifications.h"
#include "platform/foundation/MainThread.h"

#include <QFileInfo>
#include <QScopeGuard>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace {

const QString kTriggerPresetKey = QStringLiteral("startingPointTriggerPreset");
const QString kPresetsKey = QStringLiteral("presets");
constexpr char kOlderProjectWarning[] =
    "There have been a lot of changes and additions to ZAPH since this project file was made, "
    "and your presets may not restore the same way they did with older versions of ZAPH!";

void post(const char* name) { NotificationCenter::defaultCenter().post(QString::fromLatin1(name)); }

bool isMap(const QVariant& value) { return value.typeId() == QMetaType::QVariantMap; }

}  // namespace

PresetManager::PresetManager(PresetManagerHost* host)
    : host_(host), paletteStackOrder_(0), delayedCalls_(&DelayedCalls::mainThread()) {
  tableDelegate_ = std::make_unique<PMTableDelegate>(&presetArray_);
  window_ = std::make_unique<PresetWindow>(*this, tableDelegate_.get());
  filePanels_.setOwner(window_->window());
  QObject::connect(tableDelegate_.get(), &PMTableDelegate::nameEdited, this, [this] {
    presetsChangedByThePerformer();
    updateTempSetFile();
  });
  QObject::connect(tableDelegate_.get(), &QAbstractItemModel::modelReset, this, [this] {
    if (selectedRow_ >= tableDelegate_->rowCount()) selectedRow_ = -1;
    if (selectedRow_ >= 0) selectRow(selectedRow_);
  });
  observeNotifications();
}

PresetManager::PresetManager() : delayedCalls_(&DelayedCalls::mainThread()) {
  tableDelegate_ = std::make_unique<PMTableDelegate>(&presetArray_);
  observeNotifications();
}

PresetManager::~PresetManager() {
  lifetime_.end();
  observers_.clear();
  stopObservingLoader();
  delayedCalls_->cancel(this);
  delayedCalls_->cancel(&pendingOpen_);
  delayedCalls_->cancel(&pendingEmptying_);
  delayedCalls_->cancel(&triggerWhenDoneLoading_);
  window_.reset();
}

void PresetManager::setDelayedCalls(DelayedCalls* calls) {
  delayedCalls_->cancel(this);
  delayedCalls_->cancel(&pendingOpen_);
  delayedCalls_->cancel(&pendingEmptying_);
  delayedCalls_->cancel(&triggerWhenDoneLoading_);
  delayedCalls_ = calls ? calls : &DelayedCalls::mainThread();
}

void PresetManager::observeNotifications() {
  const auto handle = [this](const QString& name,
                             void (PresetManager::*handler)(const Notification&)) {
    observers_.observe(name, nullptr,
                       [this, handler](const Notification& note) { (this->*handler)(note); });
  };
  handle(QString::fromLatin1(AppNotifications::PMAboutToLoad),
         &PresetManager::aboutToLoadProjectNotification);
  handle(MediaNotifications::kFileLoaderStartedLoad, &PresetManager::aboutToLoadFilesNotification);
  for (const QString& name : {QString::fromLatin1(AppNotifications::PMRestoreStart),
                              QString::fromLatin1(PaletteNotifications::PluginDeleted)})
    observers_.observe(name, nullptr, [this](const Notification&) {
      if (optionsPanelOpen()) closeOptionsPanel();
    });
}

void PresetManager::awakeFromNib() {
  if (!window_) return;
  window_->window()->awakeFromNib();
  NotificationCenter::defaultCenter().post(
      QString::fromLatin1(PaletteNotifications::AddPaletteWindow), window_->window());
}

void PresetManager::showWindow() {
  if (!window_) return;
  window_->window()->show();
  window_->window()->raise();
}

QKPaletteWindow* PresetManager::window() const { return window_ ? window_->window() : nullptr; }

QKWindowContentView* PresetManager::contentView() const {
  return window_ ? window_->contentView() : nullptr;
}

PMTableView* PresetManager::tableView() const { return window_ ? window_->tableView() : nullptr; }

QKButton* PresetManager::paletteButton(const QString& key) const {
  return window_ ? window_->paletteButton(key) : nullptr;
}

void PresetManager::setNameField(const QString& text) {
  if (window_) window_->setNameField(text);
}

QString PresetManager::setNameFieldText() const {
  return window_ ? window_->nameFieldText() : QString();
}

// --- The project file -----------------------------------------------------------------------

std::optional<QVariantMap> PresetManager::createProjectFileDictionary(
    const std::optional<QVariantList>& pages) {
  QVariantMap root;
  const QString version = host_ ? host_->bundleVersion() : QString();
  if (!version.isEmpty()) root.insert(QStringLiteral("projectVersion"), version);
  root.insert(QStringLiteral("presets"), presetArray_);
  if (!host_) return std::nullopt;
  bool failed = false;
  if (pages) {
    root.insert(QStringLiteral("pageControllerSetup"),
                QVariantMap{{QStringLiteral("pages"), *pages}});
  } else if (const auto all = host_->pageControllerSnapshot()) {
    root.insert(QStringLiteral("pageControllerSetup"), *all);
  } else {
    Log::line(QStringLiteral("\t\terror creating snap for pageController"));
    failed = true;
  }
  if (const auto grabber = host_->sequenceGrabberSnapshot()) {
    root.insert(QStringLiteral("sequenceGrabberSetup"), *grabber);
  } else {
    Log::line(QStringLiteral("\t\terror creating snap for SGController"));
    failed = true;
  }
  if (failed) return std::nullopt;
  root.insert(QStringLiteral("paletteShortcutSnapshot"), createPaletteShortcutSnapshot());
  const auto layerChains = host_->layerChainManagerSnapshot();
  if (!layerChains) {
    Log::line(QStringLiteral("\t\terror creating the snap for the layer chain manager"));
    return std::nullopt;
  }
  root.insert(QStringLiteral("layerChainManagerSnapshot"), *layerChains);
  const auto behaviorChains = host_->behaviorChainManagerSnapshot();
  if (!behaviorChains) {
    Log::line(QStringLiteral("\t\terror creating the snap for the behavior chain manager"));
    return std::nullopt;
  }
  root.insert(QStringLiteral("behaviorChainManagerSnapshot"), *behaviorChains);
  return root;
}

QString PresetManager::writePresetsToVerifiedPath(const QString& path, const QString& backupOf) {
  const QString target = verifiedPath(path);
  setNameField(QFileInfo(path).completeBaseName());
  if (host_) host_->saveChainPresetsToDisk();
  // Clips are stored relative to the file written, only while it is gathered.
  std::optional<QVariantMap> root = [&] {
    writingTo_ = target;
    const auto written = qScopeGuard([this] { writingTo_.clear(); });
    return createProjectFileDictionary();
  }();
  if (!root) {
    Log::line(QStringLiteral("\t\terr: writing presets failed!"));
    return target + QStringLiteral(": a part of the project could not be gathered");
  }
  if (!backupOf.isEmpty()) root->insert(ProjectBackup::kBackupOfKey, backupOf);
  const QString error = PropertyList::write(*root, target);
  if (!error.isEmpty()) Log::line(QStringLiteral("\t\terr: writing presets failed: ") + error);
  // The set is as written: its backup is not its file.
  else if (backupOf.isEmpty()) {
    ++setsWritten_;
    setChanges_.rememberWritten(*root);
    // The set as written is the set as read, gathered.
    if (readGathering_.gathering()) {
      readGathering_.stop();
      setChanges_.readIsIn(std::nullopt, true);
    }
  }
  return error;
}

bool PresetManager::writeReportingFailure(const QString& path) {
  const QString error = writePresetsToVerifiedPath(path);
  if (error.isEmpty()) return true;
  showSaveError(
      QStringLiteral("The project could not be saved to %1.\n%2").arg(verifiedPath(path), error));
  return false;
}

bool PresetManager::replaceConfirmed(const QString& path) {
  if (host_ && host_->fullscreenWouldHideAModal()) host_->leaveFullscreen();
  const int answer = Alert::show(QStringLiteral("“%1” already exists. Do you want to replace it?")
                                     .arg(QFileInfo(path).fileName()),
                                 QStringLiteral("Replacing it overwrites its contents."),
                                 {QStringLiteral("Replace"), QStringLiteral("Cancel")}, 1, 1);
  return answer == 0;
}

// An alert the fullscreen output would hide: the output leaves fullscreen
// first.
void PresetManager::showSaveError(const QString& message) {
  if (host_ && host_->fullscreenWouldHideAModal()) host_->leaveFullscreen();
  Alert::show(QStringLiteral("Error during save"), message, {QStringLiteral("OK")});
}

// --- Readiness ------------------------------------------------------------------------------

bool PresetManager::readyToCreateProjectDictionary() {
  if (busy_) {
    Log::line(QStringLiteral("err: busy on confirmPresetCount"));
    return false;
  }
  busy_ = true;
  if (!presetArray_.isEmpty()) {
    busy_ = false;
    return true;
  }
  Log::line(QStringLiteral("err: project file has no presets!"));
  const bool hidden = host_ && host_->fullscreenWouldHideAModal();
  if (!hidden) {
    const int answer = Alert::show(
        QStringLiteral("This project file contains no presets.\nWould you like to create a new "
                       "preset now before continuing?"),
        QStringLiteral("Presets can be added, removed and updated in the Preset Manager."),
        {QStringLiteral("Yes"), QStringLiteral("No"), QStringLiteral("Cancel")}, 0, 2);
    if (answer == 1) {
      Log::line(QStringLiteral(
          "\t\tuser opted out of creating a preset, but would like to continue anyway"));
      busy_ = false;
      return true;
    }
    if (answer == 2) {
      Log::line(QStringLiteral("\t\tuser cancelled"));
      busy_ = false;
      return false;
    }
  }
  Log::line(QStringLiteral("\t\tcreating full preset and continuing"));
  addFirstPreset();
  busy_ = false;
  return true;
}

void PresetManager::addFirstPreset() { presetArray_.append(firstPresetRecord()); }

QVariantMap PresetManager::firstPresetRecord() {
  QVariantMap preset;
  preset.insert(QStringLiteral("QKPMNameKey"), QStringLiteral("First Preset"));
  preset.insert(QStringLiteral("QKPMTypeKey"), QStringLiteral("Everything"));
  preset.insert(QStringLiteral("QKPMIndexKey"), static_cast<qint64>(presetArray_.size()));
  if (host_) {
    preset.insert(QStringLiteral("compositorSnapshot"), host_->compositorSnapshot());
    preset.insert(QStringLiteral("PMSnapshot"), host_->pluginManagerSnapshot());
  }
  preset.insert(QStringLiteral("windPosSnapshot"), createWindowPositionSnapshot());
  return preset;
}

// --- Save, Save As, backup --------------------------------------------------------------------

void PresetManager::saveButtonUsed() { saveNow(); }

bool PresetManager::saveNow() {
  if (busy_) {
    Log::line(QStringLiteral("\t\twas busy on save"));
    return false;
  }
  if (savePath_.isEmpty()) {
    Log::line(QStringLiteral("\t\terror: the savePath is nila"));
    saveAsButtonUsed();
    return false;
  }
  if (!readyToCreateProjectDictionary()) return false;
  if (QFileInfo(savePath_).isDir()) {
    showSaveError(
        QStringLiteral("%1 is a folder: choose a file to save the project to.").arg(savePath_));
    saveAsButtonUsed();
    return false;
  }
  const QString target = verifiedPath(savePath_);
  // The set stays as it is while the save asks about the file and writes it.
  busy_ = true;
  // A set opened from a file of another name is written beside it with the
  // extension added: a file there is another, asked about as Save As asks.
  const bool asked = target != savePath_ && QFileInfo::exists(target);
  const bool saved = (!asked || replaceConfirmed(target)) && writeReportingFailure(target);
  if (saved) {
    savePath_ = target;
    SetPaths::rememberLastSet(target);
  }
  busy_ = false;
  return saved;
}

void PresetManager::saveAsButtonUsed() {
  afterSaveAs_ = nullptr;
  if (busy_ || !readyToCreateProjectDictionary()) return;
  busy_ = true;
  filePanels_.openSaveAsPanel(saveAsDirectory(), [this](bool accepted, const QString& fileName) {
    saveAsDidEnd(accepted, fileName);
  });
  busy_ = false;
}

// The set stays as it is while the save asks about the file and writes it.
// What the unsaved-changes question asked to follow the save comes once
// the file is written.
void PresetManager::saveAsDidEnd(bool accepted, const QString& fileName) {
  const std::function<void()> then = std::exchange(afterSaveAs_, nullptr);
  if (!accepted) return;
  busy_ = true;
  const bool saved = saveAsTo(fileName);
  busy_ = false;
  if (saved && then) then();
}

bool PresetManager::saveAsTo(const QString& fileName) {
  if (fileName.isEmpty()) {
    showSaveError(QStringLiteral("The save path couldn't be recovered"));
    return false;
  }
  const QString target = verifiedPath(fileName);
  if (QFileInfo(target).isDir()) {
    showSaveError(
        QStringLiteral("%1 is a folder: choose a file to save the project to.").arg(target));
    return false;
  }
  // The panel asked about the name chosen, not about the one with the
  // extension added ("Gig.v2" is written as "Gig.v2.zaph").
  if (target != fileName && QFileInfo::exists(target) && !replaceConfirmed(target)) return false;
  if (!writeReportingFailure(target)) return false;
  savePath_ = target;
  SetPaths::rememberLastSet(target);
  return true;
}

// Written in the middle of a show: a failure is logged, never asked about.
// The name field keeps the project's name.
void PresetManager::updateTempSetFile() {
  if (savePath_.isEmpty()) return;
  // Looked for once for each project: the file chosen stays its backup.
  if (backupFor_ != savePath_) {
    backupFor_ = savePath_;
    backupTarget_ = ProjectBackup::pathFor(savePath_);
  }
  if (backupTarget_.isEmpty()) {
    Log::line(QStringLiteral("\t\terr: the backup was not written: every backup name beside %1 "
                             "holds a file that is not its backup")
                  .arg(savePath_));
    return;
  }
  const QString name = setNameFieldText();
  const QString error =
      writePresetsToVerifiedPath(backupTarget_, ProjectBackup::markFor(savePath_));
  setNameField(name);
  if (!error.isEmpty()) Log::line(QStringLiteral("\t\terr: the backup was not written: ") + error);
}

// --- File New ---------------------------------------------------------------------------------

// An open waiting for its delay is dropped: the set stays empty. So is the
// emptying of a cancelled load, done now: run later, it would empty the set
// that follows.
void PresetManager::newFileMenuUsed() {
  if (busy_) return;
  reader_.drop();
  delayedCalls_->cancel(&pendingOpen_);
  delayedCalls_->cancel(&pendingEmptying_);
  emptyTheSet();
}

void PresetManager::emptyTheSet() {
  if (busy_) return;
  // A Save As asked for the set that goes goes with it: its Save would write
  // the next set under the name chosen for this one. One already answered
  // is left alone: rejected again, it would say it was cancelled.
  filePanels_.cancelSaveAsPanel();
  setNameField(QString::fromLatin1(kNewProjectName));
  stopFollowingTheLoad();
  delayedCalls_->cancel(&triggerWhenDoneLoading_);
  post(AppNotifications::PMRestoreStart);
  presetArray_.clear();
  afterPresetsChanged(-1);
  if (host_) {
    host_->deleteAllLayers();
    host_->deleteAllPlugins();
    host_->clearRootFolder();
    host_->clearOutInPrepForLoad();
    // Once the inputs have stopped: what the loader has not placed yet,
    // the recording they finished as they stopped too, goes with the set.
    host_->dropFileLoading();
  }
  missingMedia_.clear();
  post(AppNotifications::PMRestoreEnd);
  if (host_) host_->setLock(false, false);
  post(PaletteNotifications::PalettesToDefaultLocation);
  savePath_.clear();
  untitledSource_.clear();
  readFrom_.clear();
  // The next set's backup is looked for afresh, a set reopened's too.
  backupFor_.clear();
  backupTarget_.clear();
  setChanges_.stopComingIn();
  readGathering_.stop();
  firstRecallComing_ = false;
  rememberTheSetAsSaved();
}

// --- Unsaved changes --------------------------------------------------------------------------

std::optional<QVariantMap> PresetManager::gatherAsSaveWould() {
  if (!host_) return std::nullopt;
  std::optional<QVariantMap> root;
  asSaveWould([&] { root = createProjectFileDictionary(); });
  return root;
}

// Clips are stored relative to the file a save would write.
void PresetManager::asSaveWould(const std::function<void()>& gather) {
  writingTo_ = savePath_.isEmpty() ? QString() : verifiedPath(savePath_);
  const auto gathered = qScopeGuard([this] { writingTo_.clear(); });
  gather();
}

QVariantMap PresetManager::comparedSet(QVariantMap root) {
  QVariantList presets = root.value(kPresetsKey).toList();
  if (presets.isEmpty()) {
    presets << firstPresetRecord();
  } else {
    const int row = selectedRow();
    const int position = row >= 0 ? tableDelegate_->arranged().value(row, -1) : -1;
    if (position >= 0 && position < presets.size()) {
      QVariantMap record = presets[position].toMap();
      const QVariantMap fresh = takeSnapshotsOfKind(PresetRecords::kindOf(record));
      for (auto it = fresh.begin(); it != fresh.end(); ++it) record.insert(it.key(), it.value());
      presets[position] = record;
    }
  }
  root.insert(kPresetsKey, presets);
  return root;
}

void PresetManager::rememberTheSetAsSaved() { setChanges_.remember(); }

bool PresetManager::setChangedSinceSaved() { return setChanges_.changed(); }

// Gathered in turns, from the turn after the recall on.
void PresetManager::theSetReadIsIn() {
  firstRecallComing_ = false;
  if (!setChanges_.isComingIn()) return;
  readGathering_.gatherThen(
      [this](const std::optional<QVariantMap>& root) { setChanges_.readIsIn(root, false); });
}

void PresetManager::presetsChangedByThePerformer() { setChanges_.presetsChanged(); }

QString PresetManager::setName() const {
  return QFileInfo(savePath_.isEmpty() ? untitledSource_ : savePath_).completeBaseName();
}

bool PresetManager::askToSaveChangesThen(const std::function<void()>& change,
                                         const std::function<void()>& unchanged) {
  if (busy_) {
    Log::line(QStringLiteral("\t\twas busy on a change of the set"));
    return true;
  }
  const auto asking = std::make_shared<bool>(true);
  const auto unchangedNow = std::make_shared<bool>(false);
  question_.ask([this, change, unchanged, asking, unchangedNow](Answer answer) {
    switch (answer) {
      case Answer::Unchanged:
        *unchangedNow = *asking;
        (unchanged ? unchanged : change)();
        return;
      case Answer::Cancel:
        Log::line(QStringLiteral("\t\tuser kept the changed set"));
        return;
      case Answer::DontSave:
        Log::line(QStringLiteral("\t\tuser let the changes go"));
        change();
        return;
      case Answer::Save:
        if (savePath_.isEmpty()) {
          saveAsButtonUsed();
          if (filePanels_.saveAsPanelShown()) afterSaveAs_ = change;
          return;
        }
        updatePreset();
        if (saveNow()) change();
        return;
    }
  });
  *asking = false;
  return !*unchangedNow;
}

// --- Presets ----------------------------------------------------------------------------------

int PresetManager::selectedRow() const {
  return selectedRow_ >= 0 && selectedRow_ < presetArray_.size() ? selectedRow_ : -1;
}

void PresetManager::selectRow(int row) {
  selectedRow_ = row >= 0 && row < tableDelegate_->rowCount() ? row : -1;
  if (window_) window_->showSelectedRow(selectedRow_);
}

QVariantList PresetManager::arrangedPresets() const {
  QVariantList records;
  for (int position : tableDelegate_->arranged()) records << presetArray_.value(position);
  return records;
}

// The table arranges the records again and selects `rowToSelect` (-1: none).
void PresetManager::afterPresetsChanged(int rowToSelect) {
  tableDelegate_->rearrange();
  selectRow(rowToSelect);
}

QVariantMap PresetManager::takeSnapshotsOfKind(const QString& kind) {
  QVariantMap record;
  if (!host_) return record;
  if (kind == PresetRecords::kEverything || kind == PresetRecords::kLayers)
    record.insert(PresetRecords::kCompositorSnapshotKey, host_->compositorSnapshot());
  if (kind == PresetRecords::kEverything || kind == PresetRecords::kPlugins)
    record.insert(PresetRecords::kPluginManagerSnapshotKey, host_->pluginManagerSnapshot());
  if (kind == PresetRecords::kEverything)
    record.insert(PresetRecords::kWindowPositionSnapshotKey, createWindowPositionSnapshot());
  if (kind == PresetRecords::kLayerFX) {
    record.insert(PresetRecords::kLayerFXSnapshotKey, host_->layerFXSnapshot());
    record.insert(PresetRecords::kLayerFXShortcutSnapshotKey, host_->layerFXShortcutSnapshot());
  }
  return record;
}

void PresetManager::takeSnapshot(const QString& kind) {
  if (busy_ || PresetRecords::snapshotKeys(kind).isEmpty()) return;
  busy_ = true;
  const int selected = selectedRow();
  QVariantMap record = takeSnapshotsOfKind(kind);
  record.insert(PresetRecords::kNameKey, PresetRecords::uniqueName(presetArray_));
  record.insert(PresetRecords::kTypeKey, kind);
  record.insert(PresetRecords::kIndexKey, qint64(presetArray_.size()));
  presetArray_.append(record);
  const int position = presetArray_.size() - 1;
  PresetRecords::placeBelowSelectedRow(presetArray_, position, selected);
  tableDelegate_->rearrange();
  selectRow(int(tableDelegate_->arranged().indexOf(position)));
  presetsChangedByThePerformer();
  updateTempSetFile();
  busy_ = false;
}

void PresetManager::updatePreset() {
  const int row = selectedRow();
  if (row < 0) return;
  const int position = tableDelegate_->arranged().value(row, -1);
  if (position < 0 || busy_) return;
  busy_ = true;
  QVariantMap record = presetArray_[position].toMap();
  const QVariantMap fresh = takeSnapshotsOfKind(PresetRecords::kindOf(record));
  for (auto it = fresh.begin(); it != fresh.end(); ++it) record.insert(it.key(), it.value());
  presetArray_[position] = record;
  presetsChangedByThePerformer();
  updateTempSetFile();
  busy_ = false;
}

void PresetManager::triggerPresetClicked() {
  const int row = selectedRow();
  if (row < 0) return;
  const int position = tableDelegate_->arranged().value(row, -1);
  if (position >= 0) triggerPreset(presetArray_.value(position).toMap());
}

void PresetManager::delayedTriggerPresetClicked() {
  delayedCalls_->callLater(this, 0.01, [this] { triggerPresetClicked(); });
}

// Snapshots of the wrong type are skipped: the kind's restorers get
// nothing to restore.
void PresetManager::restoreByKind(const QVariantMap& record, const QString& kind) {
  if (!host_) return;
  const QVariant layers = record.value(PresetRecords::kCompositorSnapshotKey);
  const QVariant plugins = record.value(PresetRecords::kPluginManagerSnapshotKey);
  const bool restoresLayers =
      (kind == PresetRecords::kEverything || kind == PresetRecords::kLayers) && isMap(layers);
  // A layer set beyond a bound refuses the whole preset: no window moves.
  if (restoresLayers)
    if (const QString refusal = host_->compositorSnapshotRefusal(layers.toMap());
        !refusal.isEmpty())
      throw std::runtime_error(refusal.toStdString());
  if (kind == PresetRecords::kEverything)
    matchThisWindPosSnapshot(record.value(PresetRecords::kWindowPositionSnapshotKey));
  if (restoresLayers) host_->loadCompositorSnapshot(layers.toMap());
  if ((kind == PresetRecords::kEverything || kind == PresetRecords::kPlugins) &&
      plugins.typeId() == QMetaType::QVariantList)
    host_->loadPluginManagerSnapshot(plugins.toList());
  if (kind == PresetRecords::kLayerFX) {
    const QVariant chains = record.value(PresetRecords::kLayerFXSnapshotKey);
    if (isMap(chains)) host_->matchLayerFXSnapshot(chains.toMap());
    const QVariant shortcuts = record.value(PresetRecords::kLayerFXShortcutSnapshotKey);
    if (shortcuts.isValid()) host_->matchLayerFXShortcutSnapshot(shortcuts);
  }
}

void PresetManager::triggerPreset(const QVariantMap& record) {
  if (!host_) {
    recallPreset(record);
    return;
  }
  const QString kind = PresetRecords::kindOf(record);
  const QVariant layers = record.value(PresetRecords::kCompositorSnapshotKey);
  const bool madeAhead = !busy_ &&
                         (kind == PresetRecords::kEverything || kind == PresetRecords::kLayers) &&
                         isMap(layers);
  if (madeAhead) host_->makeLayerEffectsAhead(layers.toMap());
  host_->runBetweenFrames([this, alive = lifetime_.weak(), record, madeAhead] {
    alive.run([&] {
      recallPreset(record);
      if (madeAhead) host_->dropLayerEffectsMadeAhead();
    });
  });
}

void PresetManager::recallPreset(const QVariantMap& record) {
  Log::line(QStringLiteral("PresetManager:triggerPreset:"));
  const QString kind = PresetRecords::kindOf(record);
  QVariantMap info;
  if (!kind.isEmpty()) info.insert(PresetRecords::kTypeKey, kind);
  if (busy_) {
    Log::line(QStringLiteral("\t\tPresetManager:triggerPreset: - FINISHED"));
    return;
  }
  busy_ = true;
  paletteStacking_.clear();
  NotificationCenter::defaultCenter().post(QString::fromLatin1(AppNotifications::PMRestoreStart),
                                           nullptr, info);
  // The output renders nothing between start and end, and every later
  // project operation waits for `busy`: both end however the restore ends.
  struct EndOfRestore {
    bool& busy;
    ~EndOfRestore() {
      post(AppNotifications::PMRestoreEnd);
      busy = false;
    }
  };
  QString failure;
  {
    const Log::FileScope naming(mediaProjectPath());
    EndOfRestore end{busy_};
    try {
      Log::line(
          QStringLiteral("\t\tname = %1, type = %2").arg(PresetRecords::nameOf(record), kind));
      restoreByKind(record, kind);
    } catch (const std::exception& error) {
      failure = QString::fromUtf8(error.what());
    } catch (...) {
      failure = QStringLiteral("unknown exception");
    }
  }
  const bool outputCoversMainScreen = host_ && host_->fullscreenWouldHideAModal();
  if (!failure.isEmpty()) {
    Log::line(QStringLiteral("\t\tthrew an exception while triggering preset: %1").arg(failure));
    showRecallError(failure);
  } else if (window_ && !outputCoversMainScreen) {
    window_->activate();
  }
  // The palettes placed by the recall take their stacking once the window
  // manager has been asked to activate (and so raise) our window; none is
  // raised over an output that covers the main screen.
  const QList<QKWindowContentView*> stacking = std::exchange(paletteStacking_, {});
  if (!outputCoversMainScreen) QKWindowContentView::raiseInOrder(stacking);
  // The set read is in once its first preset plays.
  if (firstRecallComing_) theSetReadIsIn();
  Log::line(QStringLiteral("\t\tPresetManager:triggerPreset: - FINISHED"));
}

// Once a session: a recall that keeps failing on stage is logged, not
// alerted every time.
void PresetManager::showRecallError(const QString& message) {
  if (recallErrorShown_) return;
  recallErrorShown_ = true;
  if (host_ && host_->fullscreenWouldHideAModal()) return;
  Alert::show(QStringLiteral("Error during preset recall"),
              QStringLiteral("The preset could not be recalled completely:\n%1").arg(message),
              {QStringLiteral("OK")});
}

void PresetManager::nextUsed(const QString& kind) {
  const int row = PresetRecords::stepToKind(presetArray_, tableDelegate_->arranged(), selectedRow(),
                                            kind, true);
  if (row >= 0) selectRow(row);
}

void PresetManager::prevUsed(const QString& kind) {
  const int row = PresetRecords::stepToKind(presetArray_, tableDelegate_->arranged(), selectedRow(),
                                            kind, false);
  if (row >= 0) selectRow(row);
}

void PresetManager::nextAnyUsed() {
  const int row = PresetRecords::stepToAny(presetArray_.size(), selectedRow(), true);
  if (row >= 0) selectRow(row);
}

void PresetManager::prevAnyUsed() {
  const int row = PresetRecords::stepToAny(presetArray_.size(), selectedRow(), false);
  if (row >= 0) selectRow(row);
}

void PresetManager::deleteKeyPressed() {
  const QList<int> rows = window_ ? window_->selectedRows()
                                  : (selectedRow() >= 0 ? QList<int>{selectedRow()} : QList<int>());
  tableDelegate_->deleteRows(rows);
  selectRow(-1);
  presetsChangedByThePerformer();
}

void PresetManager::openOptionsPanel() {
  if (window_) window_->openOptionsPanel();
}

void PresetManager::closeOptionsPanel() {
  if (window_) window_->closeOptionsPanel();
}

bool PresetManager::optionsPanelOpen() const { return window_ && window_->optionsPanelOpen(); }

QWidget* PresetManager::optionsPanel() const { return window_ ? window_->optionsPanel() : nullptr; }

// --- Opening --------------------------------------------------------------------------------

QString PresetManager::defaultProjectPath() const {
  const QString path = SetPaths::defaultSet(host_ ? host_->bundleVersion() : QString());
  return QFileInfo(path).isFile() ? path : QString();
}

// The tutorial sits in the shipped projects folder: it opens untitled, so
// neither Save nor a backup ever writes there. The last set is taken as it
// is asked for: a save asking meanwhile makes its own file the last one.
void PresetManager::loadDefaultProject() {
  const QString version = host_ ? host_->bundleVersion() : QString();
  const QString path = SetPaths::defaultSet(version);
  SetPaths::rememberVersionRun(version);
  changeSetOnceFree([this, path] {
    const QFileInfo info(path);
    if (info.isFile())
      askToSaveChangesThen([this, path] { loadPresetsFromVerifiedPath(path); });
    else if (!info.exists())
      savePath_.clear();
  });
}

void PresetManager::fileMenuOpen() {
  filePanels_.openOpenPanel(saveAsDirectory(), [this](bool accepted, const QString& fileName) {
    loadDidEnd(accepted, fileName);
  });
}

void PresetManager::loadDidEnd(bool accepted, const QString& fileName) {
  if (!accepted || fileName.isEmpty()) return;
  replaceSetWithProject(fileName, 2.0, true);
}

void PresetManager::onceNotBusy(const std::function<void()>& work) {
  if (!busy_) {
    work();
    return;
  }
  delayedCalls_->callLater(&pendingOpen_, kHeldSetRetrySeconds,
                           [this, work] { onceNotBusy(work); });
}

// The running set goes only for a project that can take its place. The
// read's answer waits for a project operation under way as it lands (a
// save's question, a recall); a Save As panel left open goes with the set.
void PresetManager::replaceSetWithProject(const QString& path, double delaySeconds,
                                          bool cancelLoadingFirst) {
  if (busy_) {
    Log::line(QStringLiteral("\t\twas busy on load"));
    return;
  }
  reader_.readThen(path, [this, path, delaySeconds,
                          cancelLoadingFirst](const ProjectReader::Read& project) {
    onceNotBusy([this, path, delaySeconds, cancelLoadingFirst, project] {
      if (!project.error.isEmpty()) {
        reader_.showCouldNotRead(path, project.error);
        return;
      }
      replaceSetOnceAsked(path, project.root, delaySeconds, cancelLoadingFirst, 2);
    });
  });
}

// The set goes once the performer has kept or let go what changed in it
// (after the Save As panel, for an untitled set saved). A save the question
// made may have written the file opened (the set open is that file, or was
// saved as it): what opens is the file as it stands then, read again, and
// the set is asked about once more (a change made while it was read); a
// second save there reads the file again and opens it without a third
// question.
void PresetManager::replaceSetOnceAsked(const QString& path, const QVariantMap& root,
                                        double delaySeconds, bool cancelLoadingFirst,
                                        int questions) {
  if (questions <= 0) {
    replaceSetWithRead(path, root, delaySeconds, cancelLoadingFirst);
    return;
  }
  const quint64 written = setsWritten_;
  askToSaveChangesThen([this, path, delaySeconds, cancelLoadingFirst, questions, written, root] {
    if (setsWritten_ == written) {
      replaceSetWithRead(path, root, delaySeconds, cancelLoadingFirst);
      return;
    }
    reader_.readThen(path, [this, path, delaySeconds, cancelLoadingFirst,
                            questions](const ProjectReader::Read& again) {
      onceNotBusy([this, path, delaySeconds, cancelLoadingFirst, questions, again] {
        if (!again.error.isEmpty())
          reader_.showCouldNotRead(path, again.error);
        else
          replaceSetOnceAsked(path, again.root, delaySeconds, cancelLoadingFirst, questions - 1);
      });
    });
  });
}

void PresetManager::replaceSetWithRead(const QString& path, const QVariantMap& root,
                                       double delaySeconds, bool cancelLoadingFirst) {
  if (cancelLoadingFirst) cancelFileLoadingClicked();
  newFileMenuUsed();  // drops an open still waiting: the last request wins
  changeSetLater(&pendingOpen_, delaySeconds, [this, path, root] { applyProjectFrom(path, root); });
}

// The set was asked for before the operation that holds it began: it waits
// for its end rather than being lost.
void PresetManager::changeSetLater(const void* key, double seconds,
                                   const std::function<void()>& work) {
  delayedCalls_->callLater(key, seconds, [this, key, work] {
    if (setHeld())
      changeSetLater(key, kHeldSetRetrySeconds, work);
    else
      work();
  });
}

bool PresetManager::setHeld() const { return busy_ || filePanels_.saveAsPanelShown(); }

void PresetManager::loadPresetsFromVerifiedPath(const QString& path) {
  if (busy_) {
    Log::line(QStringLiteral("\t\twas busy on load"));
    return;
  }
  reader_.drop();
  delayedCalls_->cancel(&pendingOpen_);
  const ProjectReader::Read project = reader_.readNow(path);
  if (!project.error.isEmpty()) {
    reader_.showCouldNotRead(path, project.error);
    loadingProject_ = false;
    return;
  }
  applyProjectFrom(path, project.root);
}

void PresetManager::loadProjectFromPath(const QString& path) {
  changeSetOnceFree([this, path] { loadPresetsFromVerifiedPath(path); });
}

void PresetManager::changeSetOnceFree(const std::function<void()>& work) {
  if (!setHeld()) {
    work();
    return;
  }
  changeSetLater(&pendingOpen_, kHeldSetRetrySeconds, work);
}

void PresetManager::applyProjectFrom(const QString& path, const QVariantMap& root) {
  loadingProject_ = true;
  delayedCalls_->cancel(&triggerWhenDoneLoading_);
  const bool untitled =
      QFileInfo(path).absoluteFilePath() == QFileInfo(tutorialProjectPath()).absoluteFilePath();
  untitledSource_ = untitled ? path : QString();
  readFrom_ = path;
  if (untitled) {
    savePath_.clear();
  } else {
    savePath_ = path;
    SetPaths::rememberLastSet(path);
  }
  setNameField(QFileInfo(path).completeBaseName());
  stopObservingLoader();
  readGathering_.stop();
  firstRecallComing_ = false;
  busy_ = true;
  {
    const Log::FileScope naming(path);
    applyProject(root, path);
  }
  busy_ = false;
}

// The load sequence: the live input, then between the restore
// notifications the presets, palette shortcuts, chains, pages and the
// application's own setup. Media arrive later, through the file loader.
void PresetManager::applyProject(const QVariantMap& root, const QString& path) {
  if (!root.contains(QStringLiteral("projectVersion"))) {
    Log::line(QStringLiteral("\t\terr: opening older project!"));
    if (host_ && host_->fullscreenWouldHideAModal()) host_->leaveFullscreen();
    Alert::show(QStringLiteral("Warning!"), QString::fromLatin1(kOlderProjectWarning),
                {QStringLiteral("OK")});
  }
  const QVariant grabber = root.value(QStringLiteral("sequenceGrabberSetup"));
  if (host_ && isMap(grabber)) host_->loadSequenceGrabberSnapshot(grabber.toMap());
  post(AppNotifications::PMRestoreStart);
  struct EndOfRestore {
    ~EndOfRestore() { post(AppNotifications::PMRestoreEnd); }
  } end;
  presetArray_ = PresetRecords::readPresets(root.value(kPresetsKey).toList(), path);
  afterPresetsChanged(presetArray_.isEmpty() ? -1 : 0);
  matchThisPaletteShortcutSnapshot(root.value(QStringLiteral("paletteShortcutSnapshot")));
  if (window_) window_->keepButtonsOnMainThread();
  const QVariant layerChains = root.value(QStringLiteral("layerChainManagerSnapshot"));
  if (host_ && layerChains.typeId() == QMetaType::QVariantList)
    host_->loadLayerChainManagerSnapshot(layerChains.toList());
  const QVariant behaviorChains = root.value(QStringLiteral("behaviorChainManagerSnapshot"));
  if (host_ && behaviorChains.isValid()) host_->loadBehaviorChainManagerSnapshot(behaviorChains);
  const QVariant trigger = UserDefaults::standard().value(kTriggerPresetKey);
  triggerWhenDoneLoading_ =
      trigger.isValid() && trigger.toLongLong() == 1 && !presetArray_.isEmpty();
  observeFinishedLoad(&PresetManager::projectFileLoadingCompleted);
  NotificationCenter::defaultCenter().post(QString::fromLatin1(AppNotifications::PMAboutToLoad));
  missingMedia_.clear();
  const QVariant pages = root.value(QStringLiteral("pageControllerSetup"));
  if (host_ && isMap(pages)) host_->loadPageControllerSnapshot(pages.toMap());
  if (host_) host_->loadAppControllerSnapshot(root.value(QStringLiteral("appControllerSetup")));
  // The set as read: its clips still queued with the loader, as the file
  // holds them.
  setChanges_.comingIn(gatherAsSaveWould().value_or(QVariantMap()));
  // Nothing to load: the loader ends at once, and the project is complete.
  if (host_ && !host_->fileLoaderLoading()) {
    Log::line(QStringLiteral("\t\terr: no files to load from project"));
    host_->finishedBatchOfFiles();
  }
}

// --- The file loader's progress -------------------------------------------------------------

void PresetManager::observeFinishedLoad(void (PresetManager::*handler)(const Notification&)) {
  NotificationCenter& center = NotificationCenter::defaultCenter();
  if (finishedLoadObserver_ != NotificationCenter::ObserverId::None)
    center.removeObserver(finishedLoadObserver_);
  finishedLoadObserver_ =
      center.addObserver(this, MediaNotifications::kFileLoaderFinishedLoad, nullptr,
                         [this, handler](const Notification& note) { (this->*handler)(note); });
}

void PresetManager::observeLoadingFile() {
  NotificationCenter& center = NotificationCenter::defaultCenter();
  if (loadingFileObserver_ != NotificationCenter::ObserverId::None) return;
  loadingFileObserver_ =
      center.addObserver(this, MediaNotifications::kFileLoaderLoadingFile, nullptr,
                         [this](const Notification& note) { fileAboutToLoadNotification(note); });
}

void PresetManager::stopObservingLoader() {
  NotificationCenter& center = NotificationCenter::defaultCenter();
  for (NotificationCenter::ObserverId* id : {&finishedLoadObserver_, &loadingFileObserver_}) {
    if (*id != NotificationCenter::ObserverId::None) center.removeObserver(*id);
    *id = NotificationCenter::ObserverId::None;
  }
}

void PresetManager::aboutToLoadProjectNotification(const Notification&) {
  loadingProject_ = true;
  if (window_) {
    ensureLoadingPanel();
    loadingPanel_->setTitle(QStringLiteral("Loading Project..."));
  }
  startLoadingProgressSheet();
  observeLoadingFile();
}

void PresetManager::aboutToLoadFilesNotification(const Notification&) {
  if (loadingProject_) return;
  observeFinishedLoad(&PresetManager::fileLoadingCompleted);
  if (window_) {
    ensureLoadingPanel();
    loadingPanel_->setTitle(QStringLiteral("Importing Media Files..."));
  }
  startLoadingProgressSheet();
  observeLoadingFile();
}

// A missing value leaves a single space in its line.
void PresetManager::fileAboutToLoadNotification(const Notification& notification) {
  if (notification.userInfo.isEmpty() || !loadingPanel_) return;
  const auto line = [&notification](const QString& key) {
    const QString text = notification.userInfo.value(key).toString();
    return text.isEmpty() ? QStringLiteral(" ") : text;
  };
  loadingPanel_->setLines(line(MediaNotifications::kLoadingStringKey),
                          line(MediaNotifications::kLoadingCountStringKey));
}

void PresetManager::ensureLoadingPanel() {
  if (!loadingPanel_)
    loadingPanel_ = std::make_unique<ProjectLoadingPanel>([this] { cancelFileLoadingClicked(); });
}

void PresetManager::startLoadingProgressSheet() {
  if (loadingPanel_) loadingPanel_->start();
}

void PresetManager::stopLoadingProgressSheet() {
  if (loadingPanel_) loadingPanel_->stop();
}

void PresetManager::projectFileLoadingCompleted(const Notification&) {
  stopObservingLoader();
  stopLoadingProgressSheet();
  if (triggerWhenDoneLoading_ && loadingProject_) {
    const QVariantMap first = arrangedPresets().value(0).toMap();
    // A recall finding a save asking about the set would be dropped as busy.
    changeSetLater(&triggerWhenDoneLoading_, 1.0, [this, first] { triggerPreset(first); });
    firstRecallComing_ = true;
  }
  // Without a first recall to wait for, the set read is in once it is ready.
  if (setChanges_.isComingIn())
    readGathering_.readyThen([this] {
      if (!firstRecallComing_) theSetReadIsIn();
    });
  loadingProject_ = false;
}

void PresetManager::fileLoadingCompleted(const Notification&) {
  stopObservingLoader();
  stopLoadingProgressSheet();
  loadingProject_ = false;
}

// A project that was loading is emptied 0.5 s later, once no save asks
// about it.
void PresetManager::cancelFileLoadingClicked() {
  if (host_) host_->cancelFileLoading();
  const bool project = loadingProject_;
  stopFollowingTheLoad();
  if (project) changeSetLater(&pendingEmptying_, 0.5, [this] { emptyTheSet(); });
}

void PresetManager::stopFollowingTheLoad() {
  stopObservingLoader();
  if (loadingProject_) {
    Log::line(QStringLiteral("\t\tcanceled loading a project"));
    loadingProject_ = false;
  }
  stopLoadingProgressSheet();
}

void PresetManager::openWindowForMissingFiles() {
  if (host_) host_->openMissingFilesWindow(false);
}

void PresetManager::openWindowForMissingFilesAndStartSpotlightSearch() {
  if (host_) host_->openMissingFilesWindow(true);
}
