#pragma once

#include "platform/foundation/Lifetime.h"

#include "app/shell/MissingMedia.h"
#include "app/shell/PaletteSnapshots.h"
#include "app/shell/ProjectReader.h"
#include "app/shell/SaveChangesQuestion.h"
#include "app/shell/SetChanges.h"
#include "app/shell/SetFilePanels.h"
#include "app/shell/SetPaths.h"
#include "app/shell/SetReadGathering.h"
#include "framework/toolkit/QKWindowDelegate.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/NotificationObservers.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class DelayedCalls;
class PMTableDelegate;
class PMTableView;
class PresetManagerHost;
class PresetWindow;
class ProjectLoadingPanel;
class QFileDialog;
class QKButton;
class QKFile;
class QKPaletteWindow;
class QKWindowContentView;
class QWidget;

// The project: its file (an XML property list, ".zaph", written atomically),
// Save, Save As (`SetFilePanels`), the "~" backup beside it, File New,
// File Open (`ProjectReader`) and the load sequence, whether the set changed
// since (`SetChanges`), and the presets: taken, updated, recalled and
// stepped through from the preset window (`PresetWindow`), with the two
// palette snapshots (`PaletteSnapshots`). Project operations are guarded by `busy`: one that starts
// while another runs is dropped; a change of the set asked for before it (an open waiting for its
// delay, the emptying of a cancelled load) that comes due meanwhile waits for its end. A save
// reports success only with the file in place; on failure the old file, `savePath` and
// "loadPresetPath" stay as they were. A file that cannot be read changes nothing. Every delay goes
// through `DelayedCalls`. Main thread only (the buttons, however bound,
// act there).
class PresetManager : public QObject, public QKWindowDelegate {
  Q_OBJECT
 public:
  static constexpr const char* kExtension = SetPaths::kExtension;
  static constexpr char kPaletteTitle[] = "Preset Manager";
  static constexpr char kNewProjectName[] = "<new project>";
  // How often a change of the set that waits for a held set looks again.
  static constexpr double kHeldSetRetrySeconds = 0.1;

  // With a host: the preset window is made, paletteStackOrder is 0.
  explicit PresetManager(PresetManagerHost* host);
  // Without: no window, no order (a plain preset manager).
  PresetManager();
  ~PresetManager() override;
  PresetManager(const PresetManager&) = delete;
  PresetManager& operator=(const PresetManager&) = delete;

  // Announces the preset window to the Window menu and shows it.
  void awakeFromNib();
  void showWindow();

  // --- Saving ---
  void saveButtonUsed();
  void saveAsButtonUsed();
  // The end of the Save As dialog: `accepted` with the chosen file name.
  void saveAsDidEnd(bool accepted, const QString& fileName);
  // Writes the project to `path` (".zaph" appended when missing); answers
  // the error, empty when the file is in place. A backup names the project
  // it backs up in `backupOf`.
  QString writePresetsToVerifiedPath(const QString& path, const QString& backupOf = {});
  // The file's root dictionary, nullopt when a snapshot could not be made.
  // With `pages`, those are the media bin's pages (gathered before).
  std::optional<QVariantMap> createProjectFileDictionary(
      const std::optional<QVariantList>& pages = std::nullopt);
  // Makes sure the project has a preset; false means stop.
  bool readyToCreateProjectDictionary();
  // After every preset take or update: the backup "<project>~.zaph", or the
  // next name free for it (ProjectBackup).
  void updateTempSetFile();
  // File New: empties the set and drops an open, or a cancelled load's
  // emptying, still waiting for its delay.
  void newFileMenuUsed();

  // --- Unsaved changes ---
  // Whether the set differs from what was last read or written: what
  // File ▸ Update Preset and Save Project would write now (the selected
  // preset taken afresh, or a first preset for a set without one) against
  // the same gathered as the set was read (once its media are in and its
  // first preset recalled), written, or made new. The values the controls
  // show now are left out of both (a movie's place, a slider a behaviour
  // drives: a show moves them by itself), and so is where the palettes
  // stand. A set still coming in counts as changed only once the performer
  // has changed its presets.
  // Work still waiting for a frame (a recall) is not in it.
  bool setChangedSinceSaved();
  // Before a change that replaces the set (New, an open, Quit): the set is
  // compared once the work waiting for a frame has landed, and asked about
  // when changed ("Save changes to …?", `SaveChangesQuestion`), the set held
  // meanwhile as a save's question holds it. Unchanged, `unchanged` runs
  // (`change` without one). Save saves as File ▸ Update Preset and Save
  // Project does (through the Save As panel for an untitled set) and
  // `change` follows once the file is written; Don't Save runs it at once;
  // Cancel drops it. Nothing runs while a project operation is under way.
  // Answers false when the set was found unchanged at once (and `unchanged`
  // ran), true otherwise (changed, still to be compared after a frame, or
  // dropped).
  bool askToSaveChangesThen(const std::function<void()>& change,
                            const std::function<void()>& unchanged = nullptr);
  // A comparison for the question waits for a frame's work to land.
  bool setQuestionWaiting() const { return question_.waiting(); }
  // The set as it stands now is the one last read or written.
  void rememberTheSetAsSaved();

  // --- Presets ---
  // The four take buttons' kinds: "Everything", "Plugins", "Layers", "Layer FX".
  void takeSnapshot(const QString& kind);
  void updatePreset();
  void triggerPresetClicked();
  void delayedTriggerPresetClicked();
  // Recalls `record` between "QKPMRestoreStartNotification" and
  // "QKPMRestoreEndNotification"; the end is posted and `busy` cleared even
  // when a restorer throws. The recall runs between frames (the host's
  // `runBetweenFrames`): while a frame is under way, on a later turn of the
  // main loop, in order with the layers' triggers and edits.
  void triggerPreset(const QVariantMap& record);
  void nextUsed(const QString& kind);
  void prevUsed(const QString& kind);
  void nextAnyUsed();
  void prevAnyUsed();
  // The selected row of the table's arranged order, -1 for none.
  int selectedRow() const;
  void selectRow(int row);
  // The records in table order.
  QVariantList arrangedPresets() const;
  PMTableDelegate* tableDelegate() const { return tableDelegate_.get(); }
  PMTableView* tableView() const;
  void deleteKeyPressed();
  // The preset window's table made `row` (of its arranged order) current.
  void tableRowBecameCurrent(int row) { selectedRow_ = row; }
  void openOptionsPanel();
  void closeOptionsPanel();
  QWidget* optionsPanel() const;
  bool optionsPanelOpen() const;
  // Every delay (the load after Open, the first recall, File New after a
  // cancel, the name cell's trigger) is one of these.
  void setDelayedCalls(DelayedCalls* calls);

  // --- Opening ---
  // The project `loadDefaultProject` would load, when it is a file; empty
  // otherwise.
  QString defaultProjectPath() const;
  static QString tutorialProjectPath() { return SetPaths::tutorial(); }
  // Reads and applies a project: nothing changes when it cannot be read.
  // The tutorial opens untitled (no save path, "loadPresetPath" kept).
  void loadPresetsFromVerifiedPath(const QString& path);
  // The project the program was started with, once it has launched: read
  // and applied now, or, while a save asks about the set, once it is over
  // (unless an Open or File New comes first).
  void loadProjectFromPath(const QString& path);
  // A change of the set the performer chose (the starting point's New Set,
  // Open Set or Open Last Set): `work` runs now, or, while a save asks about
  // the set, once it is over (unless an Open or File New comes first).
  void changeSetOnceFree(const std::function<void()>& work);
  // The starting point's Open Last Set: the last set (or the tutorial), once
  // no save asks about the set.
  void loadDefaultProject();
  // File Open: an open dialog on the preset window; a chosen file that can
  // be read loads after File New, 2.0 s later.
  void fileMenuOpen();
  void loadDidEnd(bool accepted, const QString& fileName);
  // Open, and a project handed to the program: the file is read and parsed
  // on a worker, then checked, and one that cannot be read is reported and
  // changes nothing (the running set stays, still saveable). A readable
  // one: the loading is cancelled when asked, File New empties the set, and
  // the project read is applied `delaySeconds` later, unless another open
  // or a File New comes first (the last request wins; an earlier open, its
  // read too, is dropped whole), or once a save asking about the set
  // meanwhile (an alert, the Save As panel) is over. A set changed since it
  // was opened or saved is asked about first (askToSaveChangesThen), once
  // the file is read; when the answer's save wrote a file, the project is
  // read again (it may be the file written). Dropped when a project
  // operation is under way.
  void replaceSetWithProject(const QString& path, double delaySeconds, bool cancelLoadingFirst);
  // An open's file is being read on a worker.
  bool readingProject() const { return reader_.reading(); }
  QFileDialog* openPanel() const { return filePanels_.openPanel(); }
  void cancelFileLoadingClicked();
  ProjectLoadingPanel* loadingPanel() const { return loadingPanel_.get(); }
  // The file loader relinked these: they leave both missing lists.
  void removeRelinkedMissingFiles(const std::vector<std::shared_ptr<QKFile>>& files) {
    missingMedia_.removeRelinked(files);
  }
  void openWindowForMissingFiles();
  void openWindowForMissingFilesAndStartSpotlightSearch();

  // --- Window positions and palette shortcuts ---
  QVariantMap createWindowPositionSnapshot() { return paletteSnapshots_.windowPositions(); }
  void matchThisWindPosSnapshot(const QVariant& snapshot) {
    paletteStacking_ = paletteSnapshots_.matchWindowPositions(snapshot);
  }
  QVariantMap createPaletteShortcutSnapshot() { return paletteSnapshots_.paletteShortcuts(); }
  void matchThisPaletteShortcutSnapshot(const QVariant& snapshot) {
    paletteSnapshots_.matchPaletteShortcuts(snapshot);
  }

  // The target of a save, the backup's first choice, the folder Save As
  // starts in (`SetPaths`).
  static QString verifiedPath(const QString& path) { return SetPaths::verified(path); }
  static QString backupPath(const QString& savePath) { return SetPaths::backup(savePath); }
  static QString saveAsDirectory() { return SetPaths::saveAsFolder(); }

  bool busy() const { return busy_; }
  void setBusy(bool busy) { busy_ = busy; }
  QString savePath() const { return savePath_; }
  // The project its media are found beside: the file being written while a
  // save gathers the set (its clips are stored relative to where the file
  // goes); while the set's own clips still load, the file they were read
  // from, whatever the set has been saved as since; the save path, or the
  // file an untitled project (the tutorial) was opened from.
  QString mediaProjectPath() const {
    if (!writingTo_.isEmpty()) return writingTo_;
    if (loadingProject_ && !readFrom_.isEmpty()) return readFrom_;
    return savePath_.isEmpty() ? untitledSource_ : savePath_;
  }
  void setSavePath(const QString& path) { savePath_ = path; }
  QVariantList& presetArray() { return presetArray_; }
  std::vector<std::shared_ptr<QKFile>>& missingFileArray() { return missingMedia_.files(); }
  QVariantList& missingFileSnapArray() { return missingMedia_.snapshots(); }
  bool loadingProject() const { return loadingProject_; }
  // A set read is still coming in (its media, its files readied for its
  // gathering, its first recall): it counts as changed only once the
  // performer has changed its presets.
  bool setComingIn() const { return setChanges_.isComingIn(); }
  bool triggerWhenDoneLoading() const { return triggerWhenDoneLoading_; }
  int tempLoadCount() const { return tempLoadCount_; }
  std::optional<int> paletteStackOrder() const override { return paletteStackOrder_; }
  void setPaletteStackOrder(std::optional<int> order) { paletteStackOrder_ = order; }

  QKPaletteWindow* window() const;
  QKWindowContentView* contentView() const;
  QString setNameFieldText() const;
  QFileDialog* saveAsPanel() const { return filePanels_.saveAsPanel(); }
  // The buttons whose shortcuts the project keeps, by snapshot key.
  QKButton* paletteButton(const QString& key) const;

 private:
  void observeNotifications();
  QVariantMap takeSnapshotsOfKind(const QString& kind);
  void restoreByKind(const QVariantMap& record, const QString& kind);
  void recallPreset(const QVariantMap& record);
  void showRecallError(const QString& message);
  void afterPresetsChanged(int rowToSelect);
  void ensureLoadingPanel();
  // An open's project read, once the set open has been asked about (at
  // most `questions` times); read again when the answer's save wrote a file.
  void replaceSetOnceAsked(const QString& path, const QVariantMap& root, double delaySeconds,
                           bool cancelLoadingFirst, int questions);
  // An open's project read, once the set open may go: the loading cancelled
  // when asked, File New, and `root` applied `delaySeconds` later.
  void replaceSetWithRead(const QString& path, const QVariantMap& root, double delaySeconds,
                          bool cancelLoadingFirst);
  // `work` now, or once no project operation is under way (dropped with an
  // open waiting for its delay).
  void onceNotBusy(const std::function<void()>& work);
  void applyProject(const QVariantMap& root, const QString& path);
  // A project read from `path`: the save path, the name field, then the load.
  void applyProjectFrom(const QString& path, const QVariantMap& root);
  void observeFinishedLoad(void (PresetManager::*handler)(const Notification&));
  void observeLoadingFile();
  void stopObservingLoader();
  // The loading panel stops, and no project is loading any more.
  void stopFollowingTheLoad();
  void aboutToLoadProjectNotification(const Notification& notification);
  void aboutToLoadFilesNotification(const Notification& notification);
  void fileAboutToLoadNotification(const Notification& notification);
  void projectFileLoadingCompleted(const Notification& notification);
  void fileLoadingCompleted(const Notification& notification);
  void startLoadingProgressSheet();
  void stopLoadingProgressSheet();
  void setNameField(const QString& text);
  // Writes, and on failure tells the performer with the path and reason.
  bool writeReportingFailure(const QString& path);
  void showSaveError(const QString& message);
  // Save As's work once a file is chosen.
  bool saveAsTo(const QString& fileName);
  // Whether the user lets the save write over the file at `path`.
  bool replaceConfirmed(const QString& path);
  void addFirstPreset();
  QVariantMap firstPresetRecord();
  // Save's work once the set may be written; answers whether the file is in
  // place.
  bool saveNow();
  // `root` as compared: given the first preset a save would add, or its
  // selected preset taken afresh.
  QVariantMap comparedSet(QVariantMap root);
  // A set read has come in (its media, then its first recall): what it is
  // once gathered (`SetReadGathering`) is the set as read, unless the
  // performer changed it meanwhile.
  void theSetReadIsIn();
  std::optional<QVariantMap> gatherAsSaveWould();
  // Runs `gather` with clips stored as gatherAsSaveWould stores them.
  void asSaveWould(const std::function<void()>& gather);
  // The performer took, updated, renamed or deleted a preset.
  void presetsChangedByThePerformer();
  // A change of the set asked for earlier (an open waiting for its delay,
  // the emptying of a cancelled load, the first recall after a load): `work`
  // runs `seconds` from now, or, while the set is held, once it is no
  // longer held.
  void changeSetLater(const void* key, double seconds, const std::function<void()>& work);
  // A project operation runs (a save asking about the set among them) or
  // the Save As panel asks where to write the set: the set stays as it is
  // until they end.
  bool setHeld() const;
  // File New's work, without dropping a waiting open (the cancel's delayed
  // emptying must not undo the open that follows it).
  void emptyTheSet();
  using Answer = SaveChangesQuestion::Answer;
  // The set's name as the question gives it; empty for a new project.
  QString setName() const;

  PresetManagerHost* host_ = nullptr;
  bool busy_ = false;
  QString savePath_;
  // The project whose backup was looked for last, and the file found.
  QString backupFor_;
  QString backupTarget_;
  QString untitledSource_;
  // The file a save is writing, while it gathers the set.
  QString writingTo_;
  // The file the set was read from.
  QString readFrom_;
  // The set's files written so far (backups aside).
  quint64 setsWritten_ = 0;
  // The set as last read or written, against the set as it stands.
  SetChanges setChanges_{
      SetChanges::Gathering{[this] { return gatherAsSaveWould(); },
                            [this](QVariantMap root) { return comparedSet(std::move(root)); },
                            [this] { readGathering_.finishNow(); }}};
  // The recall of its first preset is still to come.
  bool firstRecallComing_ = false;
  SetReadGathering readGathering_{host_,
                                  {[this](const std::function<void()>& step) { asSaveWould(step); },
                                   [this]() -> std::optional<QVariantMap> {
                                     const auto root = createProjectFileDictionary(QVariantList());
                                     return root ? std::optional(comparedSet(*root)) : std::nullopt;
                                   }}};
  SaveChangesQuestion question_{host_,
                                setChanges_,
                                {[this] { return busy_; }, [this](bool held) { busy_ = held; },
                                 [this] { return setName(); }}};
  // What follows the save the unsaved-changes question asked of the Save As
  // panel, once the file is written.
  std::function<void()> afterSaveAs_;
  QVariantList presetArray_;
  MissingMedia missingMedia_{host_};
  int tempLoadCount_ = 0;
  bool triggerWhenDoneLoading_ = false;
  bool loadingProject_ = false;
  std::optional<int> paletteStackOrder_;

  std::unique_ptr<PMTableDelegate> tableDelegate_;
  // The preset window (none for a plain preset manager).
  std::unique_ptr<PresetWindow> window_;
  SetFilePanels filePanels_;
  PaletteSnapshots paletteSnapshots_{host_,
                                     [this](const QString& key) { return paletteButton(key); }};
  ProjectReader reader_{host_};
  int selectedRow_ = -1;
  std::unique_ptr<ProjectLoadingPanel> loadingPanel_;
  DelayedCalls* delayedCalls_;
  bool recallErrorShown_ = false;
  // The palettes a recall placed, bottom to top; raised once the recall
  // has asked for its own window to be activated.
  QList<QKWindowContentView*> paletteStacking_;
  // The key of the open waiting for its delay (one at most).
  const char pendingOpen_ = 0;
  // The key of a cancelled load's emptying waiting for its delay.
  const char pendingEmptying_ = 0;
  NotificationCenter::ObserverId finishedLoadObserver_ = NotificationCenter::ObserverId::None;
  NotificationCenter::ObserverId loadingFileObserver_ = NotificationCenter::ObserverId::None;
  // The buttons' target: actions stop once the manager goes.
  Lifetime lifetime_;
  NotificationObservers observers_;
};
