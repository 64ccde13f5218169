/*
 * Builds web entries from an address, a web archive, a webloc file or a local page, and restores
 * them from snapshots. An entry gets its content either from webArchive_ or from urlString_, and
 * the file's extension decides which route fills it. The factories return an entry even when
 * reading fails, so callers learn the outcome from its validity and not from a null pointer. Each
 * factory also registers the entry for thumbnail refreshes, which pass through the compositor to
 * the file loader. Defaults go in before stored properties, which then override them.
 */
#include "framework/media/QKURLFile.h"

#include "framework/media/CompositorInterface.h"
#include "framework/media/QKFileLoaderInterface.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/StorableText.h"
#include "platform/foundation/UserFile.h"
#include "framework/media/MediaNotifications.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

const QString QKURLFile::kUrlStringKey = QStringLiteral("urlString");

namespace {
using StoredProps::Type;

const QString kWebArchive = QStringLiteral("webarchive");
const QString kWebloc = QStringLiteral("webloc");
const QString kWeblocUrlKey = QStringLiteral("URL");

// HTML and Flash files are shown by their file URL, whatever the case of
// their extension.
bool isPageFileType(const QString& type) {
  return type.compare(QLatin1String("html"), Qt::CaseInsensitive) == 0 ||
         type.compare(QLatin1String("swf"), Qt::CaseInsensitive) == 0;
}

}  // namespace

// Percent-encoded, the address names the same page; one that is no URL at
// all is cleaned.
QString QKURLFile::storableAddress(const QString& address) {
  // A storable address is returned untouched, so escapes it already has are not encoded a second
  // time. An address that QUrl cannot parse encodes to an empty string and falls through to the
  // cleaning.
  if (StorableText::isStorable(address)) return address;
  const QString encoded = QUrl(address).toString(QUrl::FullyEncoded);
  if (!encoded.isEmpty() && StorableText::isStorable(encoded)) return encoded;
  return StorableText::cleaned(address);
}

const std::vector<StoredProps::Key>& QKURLFile::storedKeys() {
  static const std::vector<StoredProps::Key> keys{
      {QStringLiteral("useCustomResForURL"), Type::Int},
      {QStringLiteral("urlHorRes"), Type::Int},
      {QStringLiteral("urlVertRes"), Type::Int},
  };
  return keys;
}

bool QKURLFile::isURLFile(const QString& path) {
  // The comparison is by exact case, so "swf" and "SWF" both need a place in the list; "page.HTML"
  // is refused here, though isPageFileType accepts that extension.
  static const QStringList types{kWebloc,
                                 QStringLiteral("url"),
                                 kWebArchive,
                                 QStringLiteral("html"),
                                 QStringLiteral("SWF"),
                                 QStringLiteral("swf")};
  if (path.isEmpty()) return false;
  return types.contains(QFileInfo(path).suffix(), Qt::CaseSensitive);
}

// --- making ------------------------------------------------------------------

QKURLFile::QKURLFile(CompositorInterface* compositor) : QKFile(compositor) {
  qkFileType_ = kWebKind;
  // Only an empty property map is set; the defaults come from the factory or from
  // loadFromSnapshot.
  setMovieProps({});
}

QKURLFile::QKURLFile(const QString& name, CompositorInterface* compositor)
    : QKFile(name, compositor) {
  qkFileType_ = kWebKind;
  setDefaults();
}

std::shared_ptr<QKURLFile> QKURLFile::observed(std::shared_ptr<QKURLFile> file) {
  // The observer keeps a weak pointer because a strong one would let the notification center keep
  // the entry alive. Registration also needs an existing shared pointer, so it happens here and
  // not in the constructors.
  std::weak_ptr<QKURLFile> weak = file;
  NotificationCenter::defaultCenter().addObserver(file.get(),
                                                  MediaNotifications::kURLFileReloadThumbnails,
                                                  nullptr, [weak](const Notification& note) {
                                                    // Locking holds the entry for the length of the
                                                    // call; if its last owner has gone, the notification
                                                    // does nothing.
                                                    if (auto self = weak.lock())
                                                      self->refreshThumbnailNotification(note);
                                                  });
  return file;
}

std::shared_ptr<QKURLFile> QKURLFile::createWithCompositor(CompositorInterface* compositor) {
  return observed(std::make_shared<QKURLFile>(compositor));
}

std::shared_ptr<QKURLFile> QKURLFile::createWithName(const QString& name,
                                                     CompositorInterface* compositor) {
  return observed(std::make_shared<QKURLFile>(name, compositor));
}

std::shared_ptr<QKURLFile> QKURLFile::createWithURLString(CompositorInterface* compositor,
                                                          const QString& urlString) {
  auto file = std::make_shared<QKURLFile>(compositor);
  file->urlString_ = storableAddress(urlString);
  // The name is taken from the address as stored, so it shows any encoding or cleaning done to it.
  file->name_ = lastPathComponent(file->urlString_);
  file->setDefaults();
  file->validFile_ = true;
  return observed(std::move(file));
}

std::shared_ptr<QKURLFile> QKURLFile::createWithWebArchiveData(CompositorInterface* compositor,
                                                               const QByteArray& data,
                                                               const QString& name) {
  auto file = std::make_shared<QKURLFile>(compositor);
  file->name_ = name;
  WebArchive::Result archive = WebArchive::fromData(data, name);
  // A damaged archive still yields a named entry with defaults, but without an archive and without
  // being marked valid here.
  if (archive.ok()) {
    file->webArchive_ = std::move(archive.archive);
    file->validFile_ = true;
  } else {
    Log::line(QStringLiteral("\t\terr: %1").arg(archive.error));
  }
  file->setDefaults();
  return observed(std::move(file));
}

std::shared_ptr<QKURLFile> QKURLFile::createWithWebloc(CompositorInterface* compositor,
                                                       const QString& path) {
  const QString address = weblocAddress(path);
  // A webloc without an address still gives an entry with defaults, and createWithFilePath can
  // attach the path to it.
  if (!address.isEmpty()) return createWithURLString(compositor, address);
  auto file = std::make_shared<QKURLFile>(compositor);
  file->setDefaults();
  return observed(std::move(file));
}

std::shared_ptr<QKURLFile> QKURLFile::createWithFilePath(CompositorInterface* compositor,
                                                         const QString& path) {
  const QString type = QFileInfo(path).suffix();
  std::shared_ptr<QKURLFile> file;
  // The archive and webloc extensions must match in exact case, while page extensions match in
  // either case.
  if (type == kWebArchive) {
    const UserFile::Read archive = UserFile::readAll(path);
    if (archive.ok())
      file = createWithWebArchiveData(compositor, archive.bytes, QFileInfo(path).fileName());
    else
      Log::line(QStringLiteral("\t\terr: could not read the web archive %1").arg(archive.error));
  } else if (type == kWebloc) {
    file = createWithWebloc(compositor, path);
  } else if (isPageFileType(type)) {
    file = createWithURLString(compositor, fileUrlString(path));
  }
  // Reached for an unknown extension or an unreadable archive: the file still gets an entry, so
  // its path is not lost.
  if (!file) file = createWithCompositor(compositor);
  file->takeFilePath(path);
  return file;
}

void QKURLFile::setDefaults() {
  using StoredProps::userDefault;
  // The map must exist before single properties are set. Existing properties stay, apart from the
  // three overwritten below, so stored values have to be applied after this call.
  if (!hasMovieProps()) setMovieProps({});
  setMovieProp(QStringLiteral("useCustomResForURL"), userDefault("useCustomResForURLDefault", 1));
  setMovieProp(QStringLiteral("urlHorRes"), userDefault("urlHorResDefault", 640));
  setMovieProp(QStringLiteral("urlVertRes"), userDefault("urlVertResDefault", 480));
}

// --- paths and addresses -------------------------------------------------------

void QKURLFile::takeFilePath(const QString& path) {
  takePath(path);
  fileType_ = QFileInfo(fullPath_).suffix();
}

QString QKURLFile::fileUrlString(const QString& path) {
  QString expanded = path;
  // Only the user's own home is expanded: "~/a.html" becomes a path under it, while
  // "~other/a.html" is treated as a relative path.
  if (expanded == QLatin1String("~") || expanded.startsWith(QLatin1String("~/")))
    expanded.replace(0, 1, QDir::homePath());
  const QUrl url = QUrl::fromLocalFile(QFileInfo(expanded).absoluteFilePath());
  // Encoding makes the path fit for a URL: "/tmp/a b.html" ends in "a%20b.html".
  return url.isValid() ? url.toString(QUrl::FullyEncoded) : path;
}

QString QKURLFile::lastPathComponent(const QString& urlString) {
  QString trimmed = urlString;
  while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/'))) trimmed.chop(1);
  // For "a/b/" the loop leaves "a/b" and the result is "b". Without a slash, lastIndexOf gives -1,
  // so the copy starts at 0 and takes the whole string.
  return trimmed.mid(trimmed.lastIndexOf(QLatin1Char('/')) + 1);
}

QString QKURLFile::weblocAddress(const QString& path) {
  const PropertyList::Result list = PropertyList::read(path);
  const QVariant address = list.value.toMap().value(kWeblocUrlKey);
  // An unreadable list, a missing key, a value that is not a string and an empty string all end in
  // the same empty answer; the log line tells a read error from a missing address.
  if (address.typeId() == QMetaType::QString && !address.toString().isEmpty())
    return address.toString();
  Log::line(QStringLiteral("\t\terr: the webloc file %1 holds no address (%2)")
                .arg(path, list.ok() ? QStringLiteral("no \"URL\"") : list.error));
  return {};
}

bool QKURLFile::isLocalFile() const {
  // An archive counts as local whatever address the entry has. Otherwise the prefix decides, and
  // "http" covers "https" too; an entry with no address is not local.
  if (webArchive_) return true;
  if (urlString_.isEmpty()) return false;
  return !urlString_.startsWith(QLatin1String("http")) &&
         !urlString_.startsWith(QLatin1String("rtsp"));
}

void QKURLFile::refreshThumbnailNotification(const Notification&) {
  // An entry that already has a poster is skipped, so a refresh sent to all entries only queues
  // those still lacking one.
  if (!posterImage_.isNull() || !compositor_) return;
  if (QKFileLoaderInterface* loader = compositor_->fileLoader())
    loader->createThumbnailForURLFile(std::static_pointer_cast<QKURLFile>(shared_from_this()));
}

// --- snapshot ------------------------------------------------------------------

QVariantMap QKURLFile::convertMoviePropsToDict() const {
  return StoredProps::subset(movieProps(), storedKeys());
}

void QKURLFile::convertDictToMovieProps(const QVariant& stored) {
  StoredProps::overlay(*this, stored, storedKeys());
}

QVariantMap QKURLFile::createSnapshot() {
  QVariantMap snapshot = snapshotWithStoredProps(storedKeys());
  // The key is left out when there is no address, as with an archive, whose content is read again
  // from its file.
  if (!urlString_.isEmpty()) snapshot.insert(kUrlStringKey, urlString_);
  return snapshot;
}

bool QKURLFile::loadFromSnapshot(const QVariantMap& snapshot, CompositorInterface* compositor) {
  return loadWithMediaFromSnapshot(snapshot, compositor);
}

bool QKURLFile::loadFromSnapshot(const QVariantMap& snapshot, const QString& fullPath,
                                 CompositorInterface* compositor) {
  compositor_ = compositor;
  // Both sources are cleared first, so reloading an entry cannot leave an old address beside a new
  // archive, or the reverse.
  urlString_.clear();
  webArchive_.reset();
  const QString type = QFileInfo(fullPath).suffix();
  bool loaded = false;
  if (!fullPath.isEmpty() && type == kWebArchive)
    loaded = readWebArchive(fullPath);
  else
    loaded = loadAddress(snapshot, fullPath);
  // This follows the load because it replaces fileType_, which loadAddress consults as it stood on
  // entry.
  if (!fullPath.isEmpty()) takeFilePath(fullPath);
  setDefaults();
  // Applied after setDefaults, which would otherwise overwrite the stored resolution with the
  // user's defaults.
  convertDictToMovieProps(snapshot.value(StoredProps::kMoviePropsKey));
  validFile_ = loaded;
  return loaded;
}

bool QKURLFile::readWebArchive(const QString& path) {
  WebArchive::Result archive = WebArchive::read(path);
  if (!archive.ok()) {
    Log::line(QStringLiteral("\t\terr: %1").arg(archive.error));
    return false;
  }
  webArchive_ = std::move(archive.archive);
  return true;
}

bool QKURLFile::loadAddress(const QVariantMap& snapshot, const QString& path) {
  const QString type = QFileInfo(path).suffix();
  // The address is read anew from the webloc file, and the one in the snapshot is not used as a
  // substitute when the file is gone or holds none.
  if (!path.isEmpty() && type == kWebloc) {
    // Kept as the drop kept it, so the set opens the page its cell showed.
    urlString_ = QFileInfo::exists(path) ? storableAddress(weblocAddress(path)) : QString();
    return !urlString_.isEmpty();
  }
  // A page's URL is rebuilt from its present path, so a moved file does not keep its old URL. If
  // fileType_ names a page but no path is given, the load fails rather than trying the stored
  // address.
  if (isPageFileType(fileType_) || (!path.isEmpty() && isPageFileType(type))) {
    if (path.isEmpty() || !QFileInfo::exists(path)) return false;
    urlString_ = fileUrlString(path);
    return true;
  }
  const QVariant stored = snapshot.value(kUrlStringKey);
  // What remains is an entry known by its address alone, so a missing, empty or non-string value
  // fails the load.
  if (stored.typeId() != QMetaType::QString || stored.toString().isEmpty()) return false;
  urlString_ = stored.toString();
  return true;
}
