/*
 * Implements what the kinds of media bin file share: identity, paths, snapshots, poster, stored
 * properties and the link to the playing source. A restore runs through loadWithMediaFromSnapshot,
 * which reads the ID and name, locates the media, hands the path to the kind's own loader and
 * reports a failure by notification. createSnapshot writes the same keys back. Properties are
 * guarded by a mutex and the source is published for lock-free reading, while the rest is
 * unguarded and belongs to the main thread.
 */
#include "framework/media/QKFile.h"

#include "framework/media/CompositorInterface.h"
#include "framework/media/MediaNotifications.h"
#include "framework/media/MediaPanels.h"
#include "framework/media/MediaPaths.h"
#include "framework/media/StoredProps.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserFile.h"

#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>

const QString QKFile::kTypeKey = QStringLiteral("qkFileType");
const QString QKFile::kUniqueIdKey = QStringLiteral("uniqueFileId");
const QString QKFile::kNameKey = QStringLiteral("name");
const QString QKFile::kUnnamed = QStringLiteral("unnamed file");

std::shared_ptr<QKFile> QKFile::createWithCompositor(CompositorInterface* compositor) {
  return std::make_shared<QKFile>(compositor);
}

std::shared_ptr<QKFile> QKFile::createWithName(const QString& name,
                                               CompositorInterface* compositor) {
  return std::make_shared<QKFile>(name, compositor);
}

QKFile::QKFile(CompositorInterface* compositor) : compositor_(compositor) {}

QKFile::QKFile(const QString& name, CompositorInterface* compositor)
    : compositor_(compositor), name_(name) {
  // Without a compositor the ID stays 0.
  if (compositor_) uniqueFileId_ = compositor_->getUniqueID();
}

QKFile::~QKFile() {
  // Never post from here: observers would be handed a file that is going.
  NotificationCenter::defaultCenter().removeObserver(this);
}

void QKFile::initNonQTFile() {
  // The cast fails in a program without a GUI application; the icon is then skipped, but the file
  // still becomes valid. The poster is assigned directly, so no poster notification is posted.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    if (const MediaPanels* panels = MediaPanels::shared())
      posterImage_ = panels->fileIconPoster(fullPath_, QSize(kThumbnailWidth, kThumbnailHeight));
  }
  validFile_ = true;
}

QString QKFile::description() const {
  return name_.isNull() ? QStringLiteral("File (nil name)")
                        : QStringLiteral("File (%1)").arg(name_);
}

// A null name is left out while an empty one is stored, so the two stay distinct. Without a full
// path the snapshot ends early, with no relative paths. Taking a snapshot can also refresh
// relPath_, which is why the method is not const.
QVariantMap QKFile::createSnapshot() {
  QVariantMap snapshot;
  snapshot.insert(kTypeKey, qkFileType_);
  snapshot.insert(kUniqueIdKey, qint64(uniqueFileId_));
  if (!name_.isNull()) snapshot.insert(kNameKey, name_);
  if (!originalPath_.isNull()) snapshot.insert(MediaPaths::kOriginalPathKey, originalPath_);
  if (fullPath_.isEmpty()) return snapshot;
  snapshot.insert(MediaPaths::kFullPathKey, fullPath_);
  // U+FFFD is the character Unicode decoding puts in place of what it cannot decode. The flag
  // records that such a path was really taken, and loadWithMediaFromSnapshot reads it back into
  // pathTaken_.
  if (pathTaken_ && fullPath_.contains(QChar(0xFFFD)))
    snapshot.insert(MediaPaths::kNamedAsTakenKey, true);

  const StoredPaths& paths = storedPaths(compositor_ ? compositor_->projectSavePath() : QString());
  if (!paths.toProject.isEmpty())
    snapshot.insert(MediaPaths::kRelPathToProjectKey, paths.toProject);
  if (!paths.toApplication.isEmpty()) {
    snapshot.insert(MediaPaths::kRelPathToApplicationKey, paths.toApplication);
    relPath_ = paths.toApplication;
  }
  if (!paths.toHome.isEmpty()) snapshot.insert(MediaPaths::kRelPathToUserFolderKey, paths.toHome);
  return snapshot;
}

const QKFile::StoredPaths& QKFile::storedPaths(const QString& project) {
  const QString application = MediaPaths::applicationBundlePath();
  const QString home = MediaPaths::homeFolder();
  // The cached paths hold only while all four inputs are unchanged; saving the project elsewhere,
  // for instance, changes `project` and has them computed again. The returned reference points
  // into the cache, so a later call may change what it shows.
  if (storedPaths_ && storedPaths_->fullPath == fullPath_ && storedPaths_->project == project &&
      storedPaths_->application == application && storedPaths_->home == home)
    return *storedPaths_;
  storedPaths_ = StoredPaths{fullPath_,
                             project,
                             application,
                             home,
                             MediaPaths::relativeToFileEscaped(project, fullPath_),
                             MediaPaths::relativeToFileEscaped(application, fullPath_),
                             MediaPaths::relativeToHomeEscaped(fullPath_)};
  return *storedPaths_;
}

QVariantMap QKFile::snapshotWithStoredProps(const std::vector<StoredProps::Key>& keys) {
  // The qualified call bypasses virtual dispatch: an override of createSnapshot that uses this
  // helper would otherwise call itself without end.
  QVariantMap snapshot = QKFile::createSnapshot();
  snapshot.insert(StoredProps::kMoviePropsKey, StoredProps::subset(movieProps(), keys));
  return snapshot;
}

bool QKFile::loadFromSnapshot(const QVariantMap& snapshot, CompositorInterface* compositor) {
  compositor_ = compositor;
  bool ok = false;
  const qlonglong stored = snapshot.value(kUniqueIdKey).toLongLong(&ok);
  if (ok) {
    uniqueFileId_ = long(stored);
    // The compositor is told of the restored ID; a snapshot without a readable one gets a fresh ID
    // instead.
    if (compositor_) compositor_->uniqueIDRecovered(uniqueFileId_);
  } else if (compositor_) {
    uniqueFileId_ = compositor_->getUniqueID();
  }
  const QVariant name = snapshot.value(kNameKey);
  // A stored name wins, then a name the file already has, and only then the placeholder.
  if (name.isValid())
    name_ = name.toString();
  else if (name_.isNull())
    name_ = kUnnamed;
  return true;
}

// The base only takes the path and answers false, as it has no media to load; a kind that can load
// overrides this.
bool QKFile::loadFromSnapshot(const QVariantMap&, const QString& fullPath, CompositorInterface*) {
  takePath(fullPath);
  return false;
}

bool QKFile::loadWithMediaFromSnapshot(const QVariantMap& snapshot,
                                       CompositorInterface* compositor) {
  // Qualified so that a kind whose override calls this method is not entered again.
  QKFile::loadFromSnapshot(snapshot, compositor);
  const QString savePath = compositor_ ? compositor_->projectSavePath() : QString();
  const MediaPaths::Located located = MediaPaths::locate(snapshot, savePath);
  const bool loaded = loadFromSnapshot(snapshot, located.path, compositor);
  // Must follow the load, because takePath sets pathTaken_ to true on the way and would overwrite
  // this answer.
  pathTaken_ = located.found || snapshot.value(MediaPaths::kNamedAsTakenKey).toBool();
  if (!loaded) {
    if (!located.refusal.isEmpty()) loadError_ = located.refusal;
    // A stored path passed over is written back as the set stored it.
    if (located.path.isEmpty() && !located.refusal.isEmpty()) keepUnloadedSnapshot(snapshot);
    reportNotLoaded(snapshot);
  }
  return loaded;
}

void QKFile::reportNotLoaded(const QVariantMap& snapshot) {
  // mediaOnDisk writes its own reason into loadError_ when it refuses, so the general message is
  // used only when the path is acceptable and the kind gave no reason.
  if (loadError_.isEmpty() && mediaOnDisk())
    loadError_ = QStringLiteral("Cannot open “%1”: it is not a file ZAPH can play.")
                     .arg(QFileInfo(fullPath_).fileName());
  NotificationCenter::defaultCenter().post(MediaNotifications::kMissingFile, this,
                                           {{MediaNotifications::kMissingFileSnapKey, snapshot}});
}

bool QKFile::mediaOnDisk() {
  const QString refused = UserFile::refusal(fullPath_);
  if (refused.isEmpty()) return true;
  const QString name = fullPath_.isEmpty() ? name_ : QFileInfo(fullPath_).fileName();
  // A refusal starting with "is " needs a subject, so "is X" reads "the path is X"; others stand
  // on their own after the colon.
  loadError_ = refused.startsWith(QLatin1String("is "))
                   ? QStringLiteral("Cannot open “%1”: the path %2.").arg(name, refused)
                   : QStringLiteral("Cannot open “%1”: %2.").arg(name, refused);
  return false;
}

QString QKFile::createRelPath() const {
  if (fullPath_.isEmpty()) return {};
  return MediaPaths::relativeToFileEscaped(MediaPaths::applicationBundlePath(), fullPath_);
}

void QKFile::refreshRelPath() {
  const QString relative = createRelPath();
  // An empty result keeps the previous relative path.
  if (!relative.isEmpty()) relPath_ = relative;
}

void QKFile::takePath(const QString& path) {
  pathTaken_ = true;
  originalPath_ = path;
  // originalPath_ keeps the link as handed in, while fullPath_ gets its target. The relative path
  // is derived from fullPath_, so it is refreshed last.
  fullPath_ = resolveAliasFilePath(path, fileIsAlias_);
  refreshRelPath();
}

QString QKFile::resolveAliasFilePath(const QString& path, bool) {
  return justResolveAliasFilePath(path);
}

QString QKFile::justResolveAliasFilePath(const QString& path) {
  if (path.isNull()) return {};
  const QFileInfo info(path);
  if (!info.isSymLink()) return path;
  // canonicalFilePath is empty for a link whose target does not exist; the link's own path is then
  // kept.
  const QString target = info.canonicalFilePath();
  return target.isEmpty() ? path : target;
}

// The image is stretched to fill the poster, without keeping its proportions. A null image gives a
// fully transparent poster, and observers are told in either case.
void QKFile::setPosterImage(const QImage& image) {
  QImage poster(kThumbnailWidth, kThumbnailHeight, QImage::Format_ARGB32);
  // A new QImage has uninitialized pixels, so it is cleared before drawing.
  poster.fill(Qt::transparent);
  if (!image.isNull()) {
    QPainter painter(&poster);
    // Source mode replaces the pixels, alpha included, instead of blending them with the
    // background.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(poster.rect(), image, image.rect());
  }
  posterImage_ = poster;
  NotificationCenter::defaultCenter().post(MediaNotifications::kPosterImageChanged, this);
}

bool QKFile::hasMovieProps() const {
  std::lock_guard<std::mutex> lock(propsMutex_);
  return hasProps_;
}

QVariantMap QKFile::movieProps() const {
  std::lock_guard<std::mutex> lock(propsMutex_);
  return props_;
}

// One lock covers both, so the count belongs to exactly these properties; separate calls could
// have a change fall between them.
QKFile::PropsAt QKFile::moviePropsAt() const {
  std::lock_guard<std::mutex> lock(propsMutex_);
  return {props_, propsChanges_};
}

QVariant QKFile::movieProp(const QString& key) const {
  std::lock_guard<std::mutex> lock(propsMutex_);
  return props_.value(key);
}

// Even an empty map counts as having properties; only clearMovieProps takes that back.
void QKFile::setMovieProps(const QVariantMap& props) {
  std::lock_guard<std::mutex> lock(propsMutex_);
  hasProps_ = true;
  props_ = props;
  ++propsChanges_;
}

void QKFile::setMovieProp(const QString& key, const QVariant& value) {
  std::lock_guard<std::mutex> lock(propsMutex_);
  hasProps_ = true;
  props_.insert(key, value);
  ++propsChanges_;
}

void QKFile::removeMovieProp(const QString& key) {
  std::lock_guard<std::mutex> lock(propsMutex_);
  props_.remove(key);
  // Counted even when the key was absent, so a higher count does not prove that the contents
  // differ.
  ++propsChanges_;
}

void QKFile::clearMovieProps() {
  std::lock_guard<std::mutex> lock(propsMutex_);
  hasProps_ = false;
  props_.clear();
  ++propsChanges_;
}

std::shared_ptr<QKFileSource> QKFile::currentSource() const {
  // Declared first so that the section outlives the use of the pointer read within it. The caller
  // gets a shared pointer, or null once the source is gone.
  const ReadGate::Section section;
  const std::weak_ptr<QKFileSource>* source = currentSource_.get(section);
  return source ? source->lock() : nullptr;
}

void QKFile::setCurrentSource(const std::shared_ptr<QKFileSource>& source) {
  // Only a weak pointer is published, so the file does not keep its source alive.
  const ReadGate::Retired replaced = currentSource_.publish(
      source ? std::make_shared<std::weak_ptr<QKFileSource>>(source) : nullptr);
}

void QKFile::prepareToBeDeleted() {
  if (deleted_) return;
  // Set before posting, so an observer that calls back into this method returns at once. The
  // source and parent are cleared after the notification, so observers can still read them.
  deleted_ = true;
  NotificationCenter::defaultCenter().removeObserver(this);
  NotificationCenter::defaultCenter().post(MediaNotifications::kFileFolderDeleted, this);
  setCurrentSource(nullptr);
  parent_ = nullptr;
}
