/*
 * Feeds media into pages and folders: imported paths, project snapshots, copies and relinks wait
 * in one queue that the main thread works off in batches. startLoadIfIdle begins a load and
 * loadNextBatchOfFiles posts threadedFileLoading, which processes the batch or stops until a movie
 * opening reports back. finishedBatchOfFiles then goes round again or calls endLoad. Movies are
 * opened ahead of their turn, and the queue item carries its opening to the step that builds the
 * file. The code also keeps the page menus current and takes in finished recordings.
 */
#include "framework/media/QKFileLoader.h"

#include "framework/media/CompositorInterface.h"
#include "framework/media/MediaNotifications.h"
#include "framework/media/MediaPanels.h"
#include "framework/media/MediaPaths.h"
#include "platform/foundation/Paths.h"
#include "framework/media/MovieOpening.h"
#include "framework/media/QKFile.h"
#include "framework/media/QKFileKindTable.h"
#include "framework/media/QKFileLoaderClient.h"
#include "framework/media/QKFolder.h"
#include "framework/media/QKMediaBinHost.h"
#include "framework/media/QKPage.h"
#include "framework/media/QKPageController.h"
#include "framework/media/QKQTFile.h"
#include "framework/media/QKImageFile.h"
#include "framework/media/QKQCFile.h"
#include "framework/media/QKQTMovie.h"
#include "framework/media/QKTextFile.h"
#include "framework/media/QKURLFile.h"
#include "framework/media/QKThumbnailGeneratorInterface.h"
#include "platform/foundation/Alert.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/foundation/UserFile.h"
#include "framework/toolkit/PaletteNotifications.h"
#include "platform/foundation/AppNotifications.h"
#include "framework/toolkit/RenameNotifications.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

const QString QKFileLoader::kImportMediaPathKey = QStringLiteral("importMediaPath");
const QString QKFileLoader::kMissingFilesTitle = QStringLiteral("Missing Files Error");
const QString QKFileLoader::kMissingFilesMessage =
    QStringLiteral("One or more media file could not be found or opened on project load.");
const QStringList QKFileLoader::kMissingFilesButtons = {QStringLiteral("Relink by Search"),
                                                        QStringLiteral("Skip File Relinking"),
                                                        QStringLiteral("Relink Manually")};

namespace {
const QString kContentArrayKey = QStringLiteral("contentArray");
const QString kAutoAddStateKey = QStringLiteral("autoAddState");
const QString kAutoAddTagValKey = QStringLiteral("autoAddTagVal");
const QString kAutoAddBinNameKey = QStringLiteral("autoAddBinName");
constexpr double kRelinkWindowDelaySeconds = 0.25;
// Movies of a project opened ahead of the item being loaded: enough that an
// opening is always waiting for the pool's loading threads (with fewer, a
// thread between two openings took a poster, the posters' decoding went
// ahead of the load and a set of 10,000 files came in a third slower), few
// enough that what they hold stays small.
constexpr int kOpensAhead = 16;
// Items looked at for an opening on each pass.
constexpr int kOpenAheadScan = 32;
const QString kReasonKey = QStringLiteral("reason");

QString lastComponent(const QString& path) { return QFileInfo(path).fileName(); }

bool hasSuffix(const QString& path, const char* suffix) {
  // The suffix is what follows the last dot, so "clip.old.MOV" counts as "mov".
  return QFileInfo(path).suffix().compare(QLatin1String(suffix), Qt::CaseInsensitive) == 0;
}
}  // namespace

QString QKFileLoader::Destination::name() const {
  if (page) return page->name();
  return folder ? folder->name() : QString();
}

QKFileLoader::QKFileLoader(QKMediaBinHost* host) : host_(host) {
  // Used by startOpening for imported files; restored, copied and relinked movies are opened with
  // the movie options directly.
  movieProbe_ = [](const QString& path, QString* error) {
    return QKQTMovie::movieWithFile(path, error, QKQTFile::movieOptions());
  };
  addDefaultPathKinds();
  observers_.observe(MediaNotifications::kExportDone, nullptr,
                     [this](const Notification& note) { recordingDidStopNotification(note); });
  for (const QString& name :
       {QString::fromLatin1(PaletteNotifications::PluginAdded),
        QString::fromLatin1(PaletteNotifications::PluginDeleted),
        QString::fromLatin1(PaletteNotifications::PluginRenamed),
        MediaNotifications::kPageListChanged, QString::fromLatin1(AppNotifications::PMRestoreEnd),
        MediaNotifications::kFolderRenamed})
    observers_.observe(name, nullptr, [this](const Notification& note) {
      updateFolderListNotificationReceived(note);
    });
  // Clients find the loader by posting this notification with themselves as its object. The cast
  // is unchecked, so the object has to be a QKFileLoaderClient pointer.
  observers_.observe(MediaNotifications::kFindFileLoader, nullptr,
                     [this](const Notification& note) {
                       if (note.object)
                         static_cast<QKFileLoaderClient*>(note.object)->setFileLoader(this);
                     });
}

QKFileLoader::~QKFileLoader() {
  // The lifetime ends first, so batches and opening callbacks still on their way find it over and
  // do not touch the dying loader. MainThread::cancel then drops the delayed relink windows, which
  // were scheduled under this object as their key.
  lifetime_.end();
  observers_.clear();
  MainThread::cancel(this);
}

// In the order files are told apart; the movie probe, which may take a while
// on a large file, is tried after all of them. QuickTime's movie type code is
// the ".mov" extension here.
void QKFileLoader::addDefaultPathKinds() {
  // Read once, during construction, and kept by the makers below, so the host must have its
  // compositor before it creates the loader.
  CompositorInterface* compositor = host_->compositor();
  pathKinds_.push_back({&QKURLFile::isURLFile,
                        [this, compositor](const QString& resolved, const QString&) {
                          std::shared_ptr<QKFile> file =
                              QKURLFile::createWithFilePath(compositor, resolved);
                          // The thumbnail is asked for here, before the file is placed; an invalid
                          // file gets none and is later turned away by processPathItem.
                          if (file && file->validFile()) thumbnailForWebFile(file);
                          return file;
                        },
                        QStringLiteral("Loading web file: %1")});
  pathKinds_.push_back({&QKImageFile::isImageFileAtPath,
                        [compositor](const QString& resolved, const QString&) {
                          return std::shared_ptr<QKFile>(
                              QKImageFile::createWithFilePath(resolved, compositor));
                        },
                        QStringLiteral("Loading image: %1")});
  // Text and QTZ files are made from the path as it was given, web and image files from the
  // resolved one. For an alias the two differ.
  pathKinds_.push_back({&QKTextFile::isTextFileType,
                        [compositor](const QString&, const QString& itemPath) {
                          return std::shared_ptr<QKFile>(QKTextFile::createWithPath(
                              itemPath, lastComponent(itemPath), compositor));
                        },
                        QStringLiteral("Loading text: %1")});
  // The maker is null because the movie flag sends classify to makeMovieFile instead. Without the
  // flag, classify would call an empty std::function, which throws.
  pathKinds_.push_back({[](const QString& path) { return hasSuffix(path, "mov"); }, nullptr,
                        QStringLiteral("Loading movie: %1"), true});
  pathKinds_.push_back({[](const QString& path) {
                          const QString suffix = QFileInfo(path).suffix();
                          // Just the all-lower and all-upper spellings match. A file ending in
                          // "Qtz" is claimed by no kind and goes to the movie probe.
                          return suffix == QLatin1String("qtz") || suffix == QLatin1String("QTZ");
                        },
                        [compositor](const QString&, const QString& itemPath) {
                          return std::shared_ptr<QKFile>(QKQCFile::createWithPath(
                              itemPath, lastComponent(itemPath), compositor));
                        },
                        QStringLiteral("Loading QTZ: %1")});
}

std::shared_ptr<QKFile> QKFileLoader::makeMovieFile(const QString& itemPath,
                                                    std::shared_ptr<QKQTMovie> movie) {
  // A null movie means the opening failed or never took place. The null file returned here makes
  // processPathItem skip the item.
  if (!movie) {
    Log::line(QStringLiteral("\t\terror loading Quicktime at %1, skipping").arg(itemPath));
    return nullptr;
  }
  return QKQTFile::createQTWithPath(itemPath, lastComponent(itemPath), std::move(movie),
                                    host_->compositor());
}

// --- feeding ------------------------------------------------------------------

long QKFileLoader::destinationId(QKFileParent* parent) {
  // Queue items hold the destination's ID, not a pointer, so a page or folder removed while they
  // wait is looked up afresh. No parent means the first page, and -1 stands for having no page at
  // all.
  if (parent) return parent->uniqueFileId();
  std::shared_ptr<QKPage> first = host_->pageController()->firstPage();
  return first ? first->uniqueFileId() : -1;
}

void QKFileLoader::queue(QKFileLoaderQueueItem item) { queue_.push_back(std::move(item)); }

void QKFileLoader::addTheseFilesToQueue(const QStringList& paths, QKFileParent* parent, int index,
                                        bool isGridIndex) {
  // Owns the first page for the rest of the call, since parent is a raw pointer into it.
  std::shared_ptr<QKPage> first;
  if (!parent) {
    first = host_->pageController()->firstPage();
    parent = first.get();
  }
  // An index of -1 is turned into a position at the end now, when the files are queued. What
  // counts as the end depends on the destination: the last filled cell for a page, the next free
  // cell or the item count for a folder.
  if (index == -1) {
    if (auto* page = dynamic_cast<QKPage*>(parent))
      index = page->lastFilledGridIndex();
    else if (auto* folder = dynamic_cast<QKFolder*>(parent))
      index = isGridIndex ? folder->lastFilledGridIndex() + 1 : int(folder->contents().size());
  }
  const long parentId = parent ? parent->uniqueFileId() : -1;
  // The items share one index, so the paths are queued last first: a, b, c goes in as c, b, a.
  // Where placing at an index pushes the present occupant along, the files end up in their given
  // order.
  for (auto it = paths.rbegin(); it != paths.rend(); ++it)
    queue(QKFileLoaderQueueItem::createWithPath(*it, parentId, index, isGridIndex));
  startLoadIfIdle();
}

void QKFileLoader::addTheseSnapshotsToQueue(const QVariantList& snapshots, QKFileParent* parent,
                                            int index, bool isGridIndex) {
  // Unlike paths, snapshots are queued in the order given and keep a negative index as it is;
  // place works out the end when each file arrives.
  const long parentId = destinationId(parent);
  const QString project = projectPath();
  for (const QVariant& snapshot : snapshots) {
    QKFileLoaderQueueItem item =
        QKFileLoaderQueueItem::createWithSnapshot(snapshot.toMap(), parentId, index, isGridIndex);
    // Remembers which project the snapshot's paths belong to. snapshotsQueuedFor needs it to
    // rebase them if the project is saved to another location before the item is loaded.
    item.projectPath = project;
    queue(std::move(item));
  }
  startLoadIfIdle();
}

void QKFileLoader::copyTheseFilesFromSnapshots(const QVariantList& snapshots, QKFileParent* parent,
                                               int index, bool isGridIndex) {
  // Copies are marked by the final true. That mark gives them a new ID in processSnapshotItem, and
  // keeps them out of the snapshots written back by a save or placed after a cancel.
  const long parentId = destinationId(parent);
  for (const QVariant& snapshot : snapshots)
    queue(QKFileLoaderQueueItem::createWithSnapshot(snapshot.toMap(), parentId, index, isGridIndex,
                                                    true));
  startLoadIfIdle();
}

void QKFileLoader::relinkTheseSnapshots(const QVariantList& snapshots, const QStringList& paths) {
  // Snapshots and paths are paired by position, and a surplus on either side is ignored. A path
  // that cannot be reached is left out, so that file stays as it was.
  for (int i = 0; i < snapshots.size() && i < paths.size(); ++i)
    if (!MediaPaths::reachingPaths({paths[i]}).isEmpty())
      queue(QKFileLoaderQueueItem::createWithRelinkingSnapshot(snapshots[i].toMap(), paths[i]));
  startLoadIfIdle();
}

// --- the work loop --------------------------------------------------------------

void QKFileLoader::startLoadIfIdle() {
  // A running load picks up the new items by itself, because finishedBatchOfFiles looks at the
  // queue after each batch. Its counters and missing list carry on rather than start over.
  if (loading_) return;
  startLoadDate_ = QDateTime::currentDateTimeUtc();
  filesLoaded_ = 0;
  missingFilesCount_ = 0;
  missingReasons_.clear();
  cancelLoadingFlag_ = false;
  // Set before the notification goes out, so a listener that queues more files adds to this load
  // instead of starting a second one inside it.
  loading_ = true;
  NotificationCenter::defaultCenter().post(MediaNotifications::kFileLoaderStartedLoad, this);
  loadNextBatchOfFiles();
}

void QKFileLoader::loadNextBatchOfFiles() {
  loading_ = true;
  if (cancelLoadingFlag_) {
    finishedBatchOfFiles();
    return;
  }
  // A batch that is still held has been posted or is waiting for a movie. Filling it again would
  // throw away its items.
  if (batch_) return;
  batch_.emplace();
  // With an empty queue the batch is empty too, but it is still posted. A load with nothing to do
  // therefore ends in the normal way and its listeners get both the start and the finish.
  while (!queue_.empty() && int(batch_->size()) < chunkSize_) {
    batch_->push_back(std::move(queue_.front()));
    queue_.pop_front();
  }
  // Posted rather than called, so the main thread can handle other events between batches. Despite
  // its name, threadedFileLoading runs on that thread.
  MainThread::post(lifetime_, [this] { threadedFileLoading(); });
}

void QKFileLoader::threadedFileLoading() {
  // Leaves batch_ as it is, so that endLoad can still place the project files in it.
  if (cancelLoadingFlag_) {
    finishedBatchOfFiles();
    return;
  }
  // The main thread neither opens a project's movies nor waits for them: an
  // opening that finishes posts `openingFinished`, and the batch goes on then.
  openAhead();
  // The flag must be set before returning: openingFinished does nothing without it, and the load
  // would stand still. The batch stays in batch_ until every opening it holds is done.
  waitingForOpening_ = batchWaitsForAnOpening();
  if (waitingForOpening_) return;
  std::vector<QKFileLoaderQueueItem> batch;
  // Moved to a local first, which leaves batch_ free for the next batch. A cancel that arrives
  // during the loop takes effect after the last of these items, in finishedBatchOfFiles.
  if (batch_) batch = std::move(*batch_);
  batch_.reset();
  for (const QKFileLoaderQueueItem& item : batch) processItem(item);
  finishedBatchOfFiles();
}

void QKFileLoader::finishedBatchOfFiles() {
  // After a cancel this goes to endLoad with the queue still full, since endLoad decides what
  // becomes of the remaining items.
  if (!queue_.empty() && !cancelLoadingFlag_) {
    loadNextBatchOfFiles();
    return;
  }
  endLoad();
}

void QKFileLoader::endLoad() {
  startLoadDate_ = QDateTime();
  if (cancelLoadingFlag_) {
    // A project's files keep their cells and their snapshots, so the next
    // save writes them back; copies, imports and relinks are dropped.
    std::vector<QKFileLoaderQueueItem> abandoned(queue_.begin(), queue_.end());
    // The held batch was taken from the front of the queue, so it goes back in front and the files
    // are placed in their original order.
    if (batch_) abandoned.insert(abandoned.begin(), batch_->begin(), batch_->end());
    queue_.clear();
    batch_.reset();
    for (const QKFileLoaderQueueItem& item : abandoned)
      if (item.isSnapshotItem() && !item.isCopy) placeUnloaded(item);
  }
  // Relinked files are reported to the host together, once per load. This also happens after a
  // cancel, because the files gathered so far have really been reconnected.
  if (!reconnectedFiles_.empty()) {
    host_->removeRelinkedMissingFiles(reconnectedFiles_, reconnectedSnaps_);
    reconnectedFiles_.clear();
    reconnectedSnaps_.clear();
  }
  // Cleared before the notification, so that files queued by a listener start a load of their own.
  // With the flag still set they would sit in the queue with nothing to work them off.
  loading_ = false;
  NotificationCenter::defaultCenter().post(MediaNotifications::kFileLoaderFinishedLoad, this);
  prepareFolderListMenu();
  prepareFolderAndMediaBinListMenu();
  NotificationCenter::defaultCenter().post(MediaNotifications::kFolderListMenuUpdated, this);
  // The count and the cancel flag are read here for the last time, so both are reset after this
  // line.
  if (missingFilesCount_ >= 1 && !cancelLoadingFlag_) showMissingFilesAlert();
  missingFilesCount_ = 0;
  missingReasons_.clear();
  cancelLoadingFlag_ = false;
}

void QKFileLoader::showMissingFilesAlert() {
  if (host_->willFullscreenHideAModal()) host_->setFullscreen(false);
  // The answer is the position in kMissingFilesButtons: 0 searches, 1 skips and 2 relinks by hand.
  // Reordering those titles means changing the tests below.
  const int answer = Alert::show(kMissingFilesTitle, missingFilesText(), kMissingFilesButtons, 0);
  // The delayed calls hold the host alone. They are scheduled under this loader, so its destructor
  // can cancel them.
  QKMediaBinHost* host = host_;
  if (answer == 0)
    MainThread::runLater(this, kRelinkWindowDelaySeconds,
                         [host] { host->openWindowForMissingFilesAndStartSearch(); });
  else if (answer == 2)
    MainThread::runLater(this, kRelinkWindowDelaySeconds,
                         [host] { host->openWindowForMissingFiles(); });
}

QString QKFileLoader::missingFilesText() const {
  // The alert names the first kMissingFilesNamed reasons and counts the others. If that limit were
  // 10, 13 reasons would give ten lines and "… and 3 more."
  QStringList lines = missingReasons_.mid(0, kMissingFilesNamed);
  if (missingReasons_.size() > kMissingFilesNamed)
    lines << QStringLiteral("… and %1 more.").arg(missingReasons_.size() - kMissingFilesNamed);
  if (lines.isEmpty()) return kMissingFilesMessage;
  return kMissingFilesMessage + QStringLiteral("\n\n") + lines.join(QLatin1Char('\n'));
}

void QKFileLoader::cancelFileLoading() {
  // Outside a load this sets the flag to false, so a stray cancel cannot stop the next load.
  // During one, a waiting batch is woken through openingFinished, and threadedFileLoading then
  // sees the flag and ends the load. When the movie does finish opening later, its callback finds
  // nothing waiting and returns.
  cancelLoadingFlag_ = loading_;
  // A batch waiting for its movie ends now rather than when the movie is open.
  if (cancelLoadingFlag_ && waitingForOpening_) MainThread::post(openingFinishedCall());
}

std::vector<std::pair<int, QVariantMap>> QKFileLoader::snapshotsQueuedFor(long parentId) const {
  std::vector<std::pair<int, QVariantMap>> queued;
  // Stored with the project being written, which may lie elsewhere than
  // the one they were read with.
  const QString project = projectPath();
  // Picks the project files that have not reached their page yet, so that a save in the middle of
  // a load does not lose them. Copies are left out, and so are snapshots with a content array,
  // which become pages of their own instead of entries in this parent.
  const auto consider = [&](const QKFileLoaderQueueItem& item) {
    if (item.isSnapshotItem() && !item.isCopy && item.parentUniqueID == parentId &&
        !item.fileSnapshot.contains(kContentArrayKey))
      queued.emplace_back(item.index,
                          MediaPaths::rebased(item.fileSnapshot, item.projectPath, project));
  };
  if (batch_) std::for_each(batch_->begin(), batch_->end(), consider);
  std::for_each(queue_.begin(), queue_.end(), consider);
  return queued;
}

void QKFileLoader::dropFileLoading() {
  cancelFileLoading();
  // Emptied along with the batch, so that endLoad finds no project files to place. This is the
  // difference from a plain cancel, which keeps their cells. The load itself still ends through
  // endLoad.
  queue_.clear();
  if (batch_) batch_->clear();
  if (MediaPanels* panels = MediaPanels::shared()) panels->closeMediaFilesPanels();
  if (thumbnails_) thumbnails_->dropQueue();
}

void QKFileLoader::createThumbnailForURLFile(const std::shared_ptr<QKURLFile>& file) {
  if (file && thumbnails_) thumbnails_->addFileToQueue(file);
}

void QKFileLoader::thumbnailForWebFile(const std::shared_ptr<QKFile>& file) {
  // Other kinds of file fall through the cast, so callers can pass whatever they have just loaded.
  if (auto web = std::dynamic_pointer_cast<QKURLFile>(file)) createThumbnailForURLFile(web);
}

// --- opening ahead ----------------------------------------------------------------

void QKFileLoader::openAhead() {
  // Counts the openings that items hold, finished ones included, since a finished movie takes up
  // memory until its item is processed.
  int open = 0;
  int scanned = 0;
  // Returns whether to go on. With movies alone the pass stops at the 16th item, and with no
  // movies at the 32nd. The batch is looked at before the queue, so a chunkSize_ of up to 16 is
  // fully covered; imports beyond the limits would reach openedMovie without an opening and be
  // skipped.
  const auto consider = [&](QKFileLoaderQueueItem& item) {
    if (!item.openingLookedAt) startOpening(item);
    if (item.opening) ++open;
    return open < kOpensAhead && ++scanned < kOpenAheadScan;
  };
  if (batch_)
    for (QKFileLoaderQueueItem& item : *batch_)
      if (!consider(item)) return;
  for (QKFileLoaderQueueItem& item : queue_)
    if (!consider(item)) return;
}

// Snapshots of movies, restored or copied, whose media are on disk, movie
// files relinked to a file on disk, and files imported that a movie kind or
// no kind claims (opened by the movie probe).
void QKFileLoader::startOpening(QKFileLoaderQueueItem& item) {
  // Set before the early returns below, so an item that needs no opening is not examined again on
  // the next pass.
  item.openingLookedAt = true;
  if (!item.isSnapshotItem() && !item.isRelinking) {
    const QString resolved = QKFile::justResolveAliasFilePath(item.fullPath);
    // Nothing is logged here because processPathItem makes the same check and reports the refusal.
    if (!UserFile::refusal(resolved).isEmpty()) return;
    // Must use the same lookup as classify. If the two disagreed, a file could be treated as a
    // movie without having been opened.
    if (const PathKind* kind = kindOf(resolved); kind && !kind->movie) return;
    item.opening = MovieOpening::start(resolved, movieProbe_, openingFinishedCall());
    return;
  }
  QString path;
  if (item.isRelinking) {
    if (!relinksAMovie(item)) return;
    path = item.fullPath;
  } else {
    if (!item.isSnapshotItem() || item.fileSnapshot.contains(kContentArrayKey)) return;
    // A snapshot without a kind gives an empty optional, which is unequal to the movie kind, so it
    // leaves here as well.
    if (QKFileKindTable::kindOfSnapshot(item.fileSnapshot) != QKFile::kMovieKind) return;
    path = MediaPaths::findMedia(item.fileSnapshot, projectPath());
  }
  path = QKFile::justResolveAliasFilePath(path);
  // Missing media gets no opening and so does not hold up the batch. The failure comes out later,
  // when the file loads from its snapshot.
  if (path.isEmpty() || !QFileInfo(path).isFile()) return;
  item.opening = MovieOpening::start(path, QKQTFile::movieOptions(), openingFinishedCall());
}

QString QKFileLoader::projectPath() const {
  return host_->compositor() ? host_->compositor()->projectSavePath() : QString();
}

bool QKFileLoader::relinksAMovie(const QKFileLoaderQueueItem& item) const {
  bool ok = false;
  const long id = long(item.fileSnapshot.value(QKFile::kUniqueIdKey).toLongLong(&ok));
  // Judged by the file now in the project and not by the snapshot's kind, because
  // processRelinkItem loads into that existing object.
  return ok && std::dynamic_pointer_cast<QKQTFile>(host_->pageController()->fileForUniqueId(id));
}

void QKFileLoader::openingFinished() {
  // Openings for items further back in the queue also report here, often while no batch is
  // waiting; those calls have nothing to do. When one does resume the batch, threadedFileLoading
  // checks again and may go on waiting for another movie.
  if (!waitingForOpening_) return;
  waitingForOpening_ = false;
  threadedFileLoading();
}

std::function<void()> QKFileLoader::openingFinishedCall() {
  // An opening can finish after the loader is gone. The weak handle is captured for that case, and
  // the body runs through it instead of using the loader directly.
  return [this, alive = lifetime_.weak()] { alive.run([&] { openingFinished(); }); };
}

bool QKFileLoader::batchWaitsForAnOpening() const {
  if (!batch_) return false;
  // Items without an opening do not hold the batch, but a single unfinished one holds all of it,
  // which keeps files arriving in queue order.
  for (const QKFileLoaderQueueItem& item : *batch_)
    if (item.opening && !item.opening->done()) return true;
  return false;
}

// --- items ------------------------------------------------------------------------

void QKFileLoader::postLoadingFile(const QString& text) {
  // filesLoaded_ already includes the current item, so the third item with seven still queued
  // reads "Item 3 of 10". The total grows if files are added during the load.
  const QString count =
      QStringLiteral("Item %1 of %2").arg(filesLoaded_).arg(filesLoaded_ + int(queue_.size()));
  NotificationCenter::defaultCenter().post(MediaNotifications::kFileLoaderLoadingFile, this,
                                           {{MediaNotifications::kLoadingCountStringKey, count},
                                            {MediaNotifications::kLoadingStringKey, text}});
}

void QKFileLoader::processItem(const QKFileLoaderQueueItem& item) {
  // Counted before processing, so the progress text starts at item 1.
  ++filesLoaded_;
  if (item.isRelinking)
    processRelinkItem(item);
  else if (item.isSnapshotItem())
    processSnapshotItem(item);
  else
    processPathItem(item);
}

QKFileLoader::Destination QKFileLoader::findDestination(long parentId, bool fallBackToFirstPage) {
  QKPageController* pages = host_->pageController();
  // Pages are tried before folders. If neither has the ID, the first page takes the file, so a
  // destination deleted during the load does not cost the user the file.
  if (std::shared_ptr<QKPage> page = pages->pageForUniqueId(parentId)) return {page, nullptr};
  if (QKFolder* root = host_->rootFolder())
    if (QKFolder* folder = root->findFolderByUniqueFileId(parentId)) return {nullptr, folder};
  if (!fallBackToFirstPage) return {};
  Log::line(QStringLiteral("\t\terr: destination %1 of a file was not found, it goes to the "
                           "first page")
                .arg(parentId));
  return {pages->firstPage(), nullptr};
}

// A negative index means the end.
void QKFileLoader::place(const std::shared_ptr<QKFile>& file, const Destination& destination,
                         int index, bool isGridIndex) {
  // A page takes precedence over a folder. With neither, as when there is no first page, nothing
  // is placed and the file goes away with its last owner.
  if (destination.page) {
    host_->pageController()->addObjects(
        {file}, destination.page, index < 0 ? destination.page->lastFilledGridIndex() : index);
  } else if (QKFolder* folder = destination.folder) {
    // A folder has two orders, its grid and its list, and the flag says which one the index
    // belongs to. The end is likewise measured in the matching one.
    if (isGridIndex)
      folder->addObjectsAtGridIndex({{file, nullptr}},
                                    index < 0 ? int(folder->gridLayout().size()) : index);
    else
      folder->addObjects({{file, nullptr}}, index < 0 ? int(folder->contents().size()) : index);
  }
}

void QKFileLoader::processRelinkItem(const QKFileLoaderQueueItem& item) {
  postLoadingFile(QStringLiteral("Attempting to relink %1").arg(lastComponent(item.fullPath)));
  if (item.fileSnapshot.isEmpty()) {
    Log::line(QStringLiteral("\t\terr: relinking was missing a snapshot"));
    return;
  }
  bool ok = false;
  const long id = long(item.fileSnapshot.value(QKFile::kUniqueIdKey).toLongLong(&ok));
  if (!ok) {
    Log::line(QStringLiteral("\t\terr: relinking failed - file ID was nil!"));
    return;
  }
  // Relinking works on the file object already in the project, so the file keeps its page and
  // cell, and place is not called.
  std::shared_ptr<QKFile> file = host_->pageController()->fileForUniqueId(id);
  if (!file) {
    Log::line(QStringLiteral("\t\terr: could not find qkfile to relink"));
    Log::line(QStringLiteral("\t\terr: attempted to relink with a non-existent file"));
    return;
  }
  // The opening has to be handed over before loadFromSnapshot, which is where the movie is needed.
  // It is null when none was started.
  if (auto movie = std::dynamic_pointer_cast<QKQTFile>(file)) movie->useOpening(item.opening);
  if (!file->loadFromSnapshot(item.fileSnapshot, item.fullPath, host_->compositor())) {
    Log::line(QStringLiteral("\t\terr: relinking failed"));
    return;
  }
  // An empty snapshot clears the one placeUnloaded may have left, as the file is loaded now.
  file->keepUnloadedSnapshot({});
  // Kept until endLoad, which passes the files and their snapshots to the host in the same order.
  reconnectedFiles_.push_back(file);
  reconnectedSnaps_.append(item.fileSnapshot);
  thumbnailForWebFile(file);
}

void QKFileLoader::processSnapshotItem(const QKFileLoaderQueueItem& item) {
  const Destination destination = findDestination(item.parentUniqueID, true);
  QVariantMap snapshot = item.fileSnapshot;
  // A copy must not share the ID of its original, since files are looked up by ID. The new one
  // goes into the local snapshot, and the queue item stays unchanged.
  if (item.isCopy)
    snapshot.insert(QKFile::kUniqueIdKey, qint64(host_->compositor()->getUniqueID()));
  // A snapshot with a content array describes a whole page, so it goes to the page controller and
  // the destination found above is not used.
  if (snapshot.contains(kContentArrayKey)) {
    host_->pageController()->addPageFromFolderSnapshot(snapshot);
    return;
  }
  std::shared_ptr<QKFile> file = QKFileKindTable::createForSnapshot(snapshot, host_->compositor());
  if (!file) {
    Log::line(QStringLiteral("\t\terr file was nil"));
    // An entry of unknown kind counts as missing and is named in the alert, but it gets no cell
    // because there is no file to put there.
    ++missingFilesCount_;
    missingReasons_ << QStringLiteral("An entry of an unknown kind was skipped.");
    return;
  }
  if (auto movie = std::dynamic_pointer_cast<QKQTFile>(file)) movie->useOpening(item.opening);
  const QString name = snapshot.value(QKFile::kNameKey).toString();
  if (item.isCopy)
    postLoadingFile(name.isEmpty()
                        ? QStringLiteral("Copying file to %1").arg(destination.name())
                        : QStringLiteral("Copying: %1 to %2").arg(name, destination.name()));
  else
    postLoadingFile(name.isEmpty() ? QStringLiteral("Loading unnamed snapshot")
                                   : QStringLiteral("Loading snapshot: %1").arg(name));
  // Loaded before it is placed: once in a page, other threads find it by ID.
  const bool loaded = file->loadFromSnapshot(snapshot, host_->compositor());
  // Placed even when loading failed, so a file with missing media keeps its cell and its ID and
  // can be relinked later.
  place(file, destination, item.index, item.isGridIndex);
  if (!loaded) {
    ++missingFilesCount_;
    // The file's own error is preferred; the general sentence with its name stands in when it
    // gives none.
    missingReasons_ << (file->loadError().isEmpty()
                            ? QStringLiteral("Cannot open “%1”.").arg(file->name())
                            : file->loadError());
  } else {
    thumbnailForWebFile(file);
  }
}

// A project file whose load was cancelled takes its cell with its ID and
// name, and keeps its snapshot until it is loaded or relinked.
void QKFileLoader::placeUnloaded(const QKFileLoaderQueueItem& item) {
  if (item.fileSnapshot.contains(kContentArrayKey)) return;
  std::shared_ptr<QKFile> file =
      QKFileKindTable::createForSnapshot(item.fileSnapshot, host_->compositor());
  if (!file) return;
  // The qualified call runs the base class version and bypasses the override, so the ID and name
  // are restored without loading the kind's media.
  file->QKFile::loadFromSnapshot(item.fileSnapshot, host_->compositor());
  file->keepUnloadedSnapshot(item.fileSnapshot);
  place(file, findDestination(item.parentUniqueID, true), item.index, item.isGridIndex);
}

void QKFileLoader::processPathItem(const QKFileLoaderQueueItem& item) {
  const Destination destination = findDestination(item.parentUniqueID, true);
  const QString resolved = QKFile::justResolveAliasFilePath(item.fullPath);
  const QFileInfo info(resolved);
  // Directories are dealt with before the refusal check, which would turn them away. One with the
  // suffix "nib" is skipped, and the others are handed to the page controller to read.
  if (info.isDir()) {
    if (!hasSuffix(resolved, "nib"))
      host_->pageController()->loadFilesFromDirectory(resolved, destination.page, item.index);
    return;
  }
  // Nothing but a regular file is opened: a named pipe would hold the loader.
  if (const QString refused = UserFile::refusal(resolved); !refused.isEmpty()) {
    Log::line(QStringLiteral("\t\terr: skipping %1: %2").arg(item.fullPath, refused));
    return;
  }
  std::shared_ptr<QKFile> file = classify(resolved, item);
  // Imports that fail are logged and left out. They take no cell and do not count towards the
  // missing files alert, unlike files from a project.
  if (file && file->validFile())
    place(file, destination, item.index, item.isGridIndex);
  else
    Log::line(QStringLiteral("\t\terror loading file at %1, skipping").arg(item.fullPath));
}

std::shared_ptr<QKFile> QKFileLoader::classify(const QString& resolved,
                                               const QKFileLoaderQueueItem& item) {
  const QString& itemPath = item.fullPath;
  const QString name = lastComponent(resolved);
  if (const PathKind* kind = kindOf(resolved)) {
    postLoadingFile(kind->text.arg(name));
    // The movie was opened in advance, so this takes the result instead of opening the file on the
    // main thread. Other kinds are made here and now.
    return kind->movie ? makeMovieFile(itemPath, openedMovie(item))
                       : kind->make(resolved, itemPath);
  }
  // No kind claimed the file, so the probe decides: a file that opened is a movie whatever its
  // suffix, and one that did not is skipped.
  std::shared_ptr<QKQTMovie> movie = openedMovie(item);
  if (!movie) {
    postLoadingFile(QStringLiteral("Skipping: %1").arg(name));
    return nullptr;
  }
  postLoadingFile(QStringLiteral("Loading movie: %1").arg(name));
  return QKQTFile::createQTWithPath(itemPath, lastComponent(itemPath), std::move(movie),
                                    host_->compositor());
}

const QKFileLoader::PathKind* QKFileLoader::kindOf(const QString& resolved) const {
  // The first match wins, so the order of pathKinds_ settles files that pass more than one test.
  // The result points into that list, which must not change while the pointer is in use.
  for (const PathKind& kind : pathKinds_)
    if (kind.test(resolved)) return &kind;
  return nullptr;
}

std::shared_ptr<QKQTMovie> QKFileLoader::openedMovie(const QKFileLoaderQueueItem& item) {
  // The batch waits for its openings, so a started one is done by now. An empty result means there
  // was no opening or it has nothing to hand over.
  std::optional<MovieOpening::Result> opened = item.opening ? item.opening->take() : std::nullopt;
  if (!opened) {
    Log::line(QStringLiteral("\t\terr: %1 was not opened: no worker took it").arg(item.fullPath));
    return nullptr;
  }
  // Can still be null when the file could not be opened; both uses in classify check for that.
  return std::move(opened->movie);
}

// --- recordings ----------------------------------------------------------------

void QKFileLoader::recordingDidStopNotification(const Notification& notification) {
  const QVariantMap& info = notification.userInfo;
  const QString path = info.value(MediaNotifications::kExportPathKey).toString();
  if (path.isEmpty() || !info.value(kAutoAddStateKey).toBool()) return;
  QKPageController* pages = host_->pageController();
  bool ok = false;
  const long tag = long(info.value(kAutoAddTagValKey).toLongLong(&ok));
  std::shared_ptr<QKPage> page;
  // A tag of 0 or more is a page ID and -1 means the page shown by the named media bin. Tag 12
  // goes to page 12, or to the first page if 12 is gone. Other negative tags and values that are
  // not numbers leave page null, and the recording is not added.
  if (ok && tag >= 0) {
    page = pages->pageForUniqueId(tag);
    if (!page) page = pages->firstPage();
  } else if (ok && tag == -1) {
    const QString bin = info.value(kAutoAddBinNameKey).toString();
    // Without a bin name there is nothing to follow, so this stops here. A named bin that shows no
    // page falls back to the first page.
    if (bin.isEmpty()) return;
    if (std::optional<long> shown = host_->currentPageIdOfMediaBin(bin))
      page = pages->pageForUniqueId(*shown);
    if (!page) page = pages->firstPage();
  }
  if (!page) return;
  // Holds just while the recording is queued. The start notification is posted inside that call if
  // the loader was idle, so its listeners can see the flag.
  loadingAutoRecording_ = true;
  addTheseFilesToQueue({path}, page.get(), page->lastFilledGridIndex(), false);
  loadingAutoRecording_ = false;
}

// --- the open panel ----------------------------------------------------------------

void QKFileLoader::loadWithOpenPanel() {
  // The shared pointer keeps the page alive while the raw pointer is passed on.
  std::shared_ptr<QKPage> first = host_->pageController()->firstPage();
  loadWithOpenPanelToFolder(first.get(), first ? first->lastFilledGridIndex() : 0, false);
}

// The remembered import's folder, else the user's "media" folder (made when
// missing): the program's own folder is no place to look for media.
QString QKFileLoader::openPanelStartFolder() {
  QString folder = Paths::userNamedFolder(QStringLiteral("media"));
  if (folder.isEmpty()) folder = QDir::homePath();
  const QString remembered = UserDefaults::standard().stringValue(kImportMediaPathKey);
  if (!remembered.isEmpty()) {
    // The stored value is a file path, so "/a/b/c.mov" leads to "/a/b". If that folder no longer
    // exists, the media folder chosen above stays.
    const QFileInfo holder(QFileInfo(remembered).absolutePath());
    if (holder.isDir()) folder = holder.absoluteFilePath();
  }
  return folder;
}

// Run without a page, the panel loads into the first page (the legacy root
// folder is not shown anywhere).
void QKFileLoader::loadWithOpenPanelToFolder(QKFileParent* page, int index, bool isGridIndex,
                                             QWidget* window) {
  if (!window) window = host_->presetManagerWindow();
  // The panel answers later, when the page may be gone, so its ID is kept and looked up again in
  // loadWithOpenPanelDidEnd. Without a page, -1 as ID and index leads to the end of the first
  // page.
  loadToMe_ = page ? page->uniqueFileId() : -1;
  loadIndex_ = page ? index : -1;
  loadIndexFlag_ = isGridIndex;
  MediaPanels* panels = MediaPanels::shared();
  if (!panels) {
    Log::line(QStringLiteral("\t\terr: no panel to import media with"));
    return;
  }
  // The panel can outlast the loader, so the answer is run through the weak handle.
  const Lifetime::Weak alive = lifetime_.weak();
  panels->askForMediaFiles(window, openPanelStartFolder(), [this, alive](const QStringList& paths) {
    alive.run([&] { loadWithOpenPanelDidEnd(paths); });
  });
}

void QKFileLoader::loadWithOpenPanelDidEnd(const QStringList& chosen) {
  // Paths that cannot be reached are dropped first, so a choice made up of nothing else is treated
  // like a cancelled panel.
  const QStringList paths = MediaPaths::reachingPaths(chosen);
  if (paths.isEmpty()) {
    Log::line(QStringLiteral("\t\terr: cancelled or no files selected"));
    return;
  }
  // Stores the first file itself; openPanelStartFolder takes the folder from it the next time.
  UserDefaults::standard().setValue(kImportMediaPathKey, paths.first());
  QKFileParent* destination = nullptr;
  std::shared_ptr<QKPage> page = host_->pageController()->pageForUniqueId(loadToMe_);
  if (page)
    destination = page.get();
  else if (QKFolder* root = host_->rootFolder())
    destination = root->findFolderByUniqueFileId(loadToMe_);
  // If the page or folder has gone, the stored index no longer means anything. A null destination
  // with -1 sends the files to the end of the first page.
  addTheseFilesToQueue(paths, destination, destination ? loadIndex_ : -1, loadIndexFlag_);
}

// --- the page menus ------------------------------------------------------------------

void QKFileLoader::prepareFolderListMenu() {
  folderListMenu_.clear();
  addPagesToMenu(&folderListMenu_, 0);
}

void QKFileLoader::prepareFolderAndMediaBinListMenu() {
  QKPageListMenu& menu = folderAndMediaBinListMenu_;
  menu.clear();
  // The entries are none, then the media bins, then the pages. Those that stand for a choice are
  // told apart by tag: a fixed one for none and for the bins, the page's ID for a page.
  menu.addItem(QStringLiteral("<none>"), QKPageListMenu::kNoneTag);
  menu.addSeparator();
  menu.addItem(QStringLiteral("Follow media bin:"), QKPageListMenu::kInertTag, 0, false);
  addMediaBinsToMenu(&menu);
  menu.addSeparator();
  menu.addItem(QStringLiteral("Page:"), QKPageListMenu::kInertTag, 0, false);
  addPagesToMenu(&menu, 0);
}

void QKFileLoader::addPagesToMenu(QKPageListMenu* menu, int depth) {
  QKPageController* pages = host_->pageController();
  if (!menu || !pages) return;
  // Held while the page list is walked, so that a thread changing it under the exclusive lock
  // cannot do so meanwhile. Other readers are not blocked.
  const std::shared_lock<std::shared_mutex> guard(pages->pagesLock());
  for (const std::shared_ptr<QKPage>& page : pages->pages())
    menu->addItem(page->name(), int(page->uniqueFileId()), depth);
}

void QKFileLoader::addMediaBinsToMenu(QKPageListMenu* menu) {
  if (!menu) return;
  // The bins share one tag, so a chosen bin is told from the others by its title.
  for (const QString& title : host_->mediaBinTitles())
    menu->addItem(title, QKPageListMenu::kFollowMediaBinTag);
}

void QKFileLoader::addFolder(const QKFolder& folder, QKPageListMenu* menu, int depth) {
  if (!menu) return;
  menu->addItem(folder.name(), int(folder.uniqueFileId()), depth);
  for (const QKFolder::Item& item : folder.contents())
    if (item.folder) addFolder(*item.folder, menu, depth + 1);
}

void QKFileLoader::updateFolderListNotificationReceived(const Notification& notification) {
  const QString& name = notification.name;
  // Empty when the notification is not about a media bin. Other plugins being added or renamed
  // then reach the final return, and the menus are not rebuilt for them.
  const std::optional<QString> bin = host_->mediaBinTitle(notification.object);
  QVariantMap reason;
  bool pageMenuToo = false;
  if (name == QLatin1String(PaletteNotifications::PluginAdded) && bin) {
    reason = {{kReasonKey, QStringLiteral("addedMediaBin")},
              {QStringLiteral("addedBinName"), *bin}};
  } else if (name == QLatin1String(PaletteNotifications::PluginDeleted)) {
    // Needs no bin title, so the deletion of any plugin rebuilds the menu.
    reason = {{kReasonKey, QStringLiteral("deletedPlugin")}};
  } else if (name == QLatin1String(PaletteNotifications::PluginRenamed) && bin) {
    reason = {{kReasonKey, QStringLiteral("changePluginName")},
              {RenameNotifications::kOldNameKey,
               notification.userInfo.value(RenameNotifications::kOldNameKey)},
              {RenameNotifications::kNewNameKey,
               notification.userInfo.value(RenameNotifications::kNewNameKey)}};
  } else if (name == MediaNotifications::kPageListChanged) {
    reason = {{kReasonKey, QStringLiteral("pagesChanged")}};
    // The folder list menu holds pages alone, so it is rebuilt when the pages or their names
    // change and not for media bins.
    pageMenuToo = true;
  } else if (name == QLatin1String(AppNotifications::PMRestoreEnd)) {
    reason = {{kReasonKey, QStringLiteral("loadedPreset")}};
  } else if (name == MediaNotifications::kFolderRenamed) {
    // A page's new name shows at once; the pop-ups keep it by its ID.
    reason = notification.userInfo;
    // Inserted after the copy, so the sender's details are passed on and this value replaces any
    // reason they already held.
    reason.insert(kReasonKey, QStringLiteral("changeFolderName"));
    pageMenuToo = true;
  } else {
    return;
  }
  // The menus are rebuilt before the notification is posted, so listeners that read them in
  // response get the new entries.
  if (pageMenuToo) prepareFolderListMenu();
  prepareFolderAndMediaBinListMenu();
  NotificationCenter::defaultCenter().post(MediaNotifications::kFolderListMenuUpdated, this,
                                           reason);
}
