/*
 * Turns an image file into a poster and, when wanted, a bitmap kept in memory at a limited size.
 * Opening goes in steps: the file is probed for its size, the size is fitted to the cache limit,
 * and the pixels are decoded once, either at that size or straight at poster size. The movie
 * properties decide about caching, so they are filled in before the image is opened. A mutex
 * guards the bitmap pointer, and readers hold their own reference, so the bitmap can be replaced
 * while one of them still draws it.
 */
#include "framework/media/QKImageFile.h"

#include "framework/media/CompositorInterface.h"
#include "framework/toolkit/QKStatChecker.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/UserFile.h"

#include <QFileInfo>
#include <QImageReader>

#include <algorithm>
#include <cmath>

const QString QKImageFile::kBuiltInPlayer = QStringLiteral("<Built-In Player>");
const QString QKImageFile::kCacheImageKey = QStringLiteral("cacheImage");
const QString QKImageFile::kUseStyleKey = QStringLiteral("useStyle");
const QString QKImageFile::kStyleNameKey = QStringLiteral("styleName");

namespace {
using StoredProps::Type;

// What the reader tells of an image before decoding it: its size as shown
// (turned by its orientation), or why it cannot be read.
struct Probe {
  QSize size;
  QString error;
};

bool turnsSideways(const QImageReader& reader) {
  // The 90 degree bit is also part of the 270 degree and the mirrored quarter turns, so one test
  // covers each case that swaps width and height.
  return reader.transformation() & QImageIOHandler::TransformationRotate90;
}

Probe probe(const QString& path) {
  const QString refused = UserFile::refusal(path);
  if (!refused.isEmpty()) return {{}, refused};
  QImageReader reader(path);
  reader.setAutoTransform(true);
  if (!reader.canRead()) return {{}, reader.errorString()};
  const QSize stored = reader.size();
  if (!stored.isValid() || stored.isEmpty()) return {{}, QStringLiteral("the image has no size")};
  const qint64 limitBytes = qint64(QImageReader::allocationLimit()) * 1024 * 1024;
  // Four bytes per pixel, computed in 64 bits so that large sizes do not overflow. At a limit of
  // 256 MB, 8192 x 8192 just fits and 10000 x 10000 is refused before decoding. A limit of 0
  // switches the test off.
  if (limitBytes > 0 && qint64(stored.width()) * stored.height() * 4 > limitBytes)
    return {{},
            QStringLiteral("the image claims %1 x %2 pixels, beyond the reader's limit of %3 MB")
                .arg(stored.width())
                .arg(stored.height())
                .arg(QImageReader::allocationLimit())};
  return {turnsSideways(reader) ? stored.transposed() : stored, {}};
}

// The image decoded at `size` (as shown), stretched when its aspect differs.
QImage decode(const QString& path, QSize size, QString* error) {
  *error = UserFile::refusal(path);
  if (!error->isEmpty()) return {};
  QImageReader reader(path);
  reader.setAutoTransform(true);
  // The reader scales before it turns the image, so its size must be given unturned: an image
  // shown at 480 x 640 after a quarter turn is requested at 640 x 480.
  const QSize stored = turnsSideways(reader) ? size.transposed() : size;
  if (reader.size() != stored) reader.setScaledSize(stored);
  QImage image = reader.read();
  if (image.isNull()) {
    *error = reader.errorString();
    return {};
  }
  // Catches a result that still differs from the requested size, so callers can rely on getting
  // exactly `size`.
  if (image.size() != size)
    image = image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

void logUnreadable(const QString& path, const QString& error) {
  Log::line(QStringLiteral("\t\terr: could not read the image %1: %2").arg(path, error));
}
}  // namespace

const std::vector<StoredProps::Key>& QKImageFile::storedKeys() {
  // Saving and loading share this list, so a property missing from it is neither written nor read
  // back.
  static const std::vector<StoredProps::Key> keys{
      {QStringLiteral("allowLiveUpdating"), Type::Bool},
      {QStringLiteral("QCAttributeSnapshot"), Type::Dictionary},
      {QStringLiteral("useCustomResForQtz"), Type::Int},
      {QStringLiteral("qtzHorRes"), Type::Int},
      {QStringLiteral("qtzVertRes"), Type::Int},
      {kCacheImageKey, Type::Int},
      {kUseStyleKey, Type::Int},
      {kStyleNameKey, Type::String},
  };
  return keys;
}

bool QKImageFile::isImageFileAtPath(const QString& path) {
  if (path.isEmpty()) return false;
  const QByteArray suffix = QFileInfo(path).suffix().toLower().toUtf8();
  // Goes by the suffix alone, in any letter case; the file is not opened and need not exist.
  return !suffix.isEmpty() && QImageReader::supportedImageFormats().contains(suffix);
}

int QKImageFile::cacheLimit() {
  const int limit =
      StoredProps::userDefault(QStringLiteral("maxImageCacheSizeDefault"), kDefaultCacheLimit)
          .toInt();
  // Zero, a negative number or text that is no number falls back to the built-in limit.
  return limit > 0 ? limit : kDefaultCacheLimit;
}

QSize QKImageFile::fittedSize(QSize original, int limit) {
  if (original.isEmpty() || limit <= 0) return original;
  const double aspect = double(original.width()) / original.height();
  const auto rounded = [](double value) { return std::max(1, int(std::lround(value))); };
  // The longer side becomes the limit and the other follows the aspect: 4000 x 3000 at 2048 gives
  // 2048 x 1536. Smaller images are not enlarged, and a very thin one keeps at least 1 pixel:
  // 10000 x 2 gives 2048 x 1.
  if (aspect >= 1.0 && original.width() > limit) return {limit, rounded(limit / aspect)};
  if (aspect < 1.0 && original.height() > limit) return {rounded(limit * aspect), limit};
  return original;
}

QKImageFile::Bitmap QKImageFile::imageRepAtPath(const QString& path, QString* error) {
  QString reason;
  const Probe probed = probe(path);
  QImage image;
  if (probed.error.isEmpty())
    image = decode(path, fittedSize(probed.size, cacheLimit()), &reason);
  else
    reason = probed.error;
  if (image.isNull()) {
    // The caller may pass no error string; the null result alone then tells of the failure.
    if (error) *error = reason;
    return nullptr;
  }
  return std::make_shared<const QImage>(std::move(image));
}

// --- making ------------------------------------------------------------------

QKImageFile::QKImageFile(CompositorInterface* compositor) : QKFile(compositor) {
  qkFileType_ = kImageKind;
}

QKImageFile::QKImageFile(const QString& name, CompositorInterface* compositor)
    : QKFile(name, compositor) {
  qkFileType_ = kImageKind;
}

QKImageFile::~QKImageFile() {
  // May run on the render thread: no lock a frame holds, no wait. The
  // memory check reads /proc, so it is handed to the main thread.
  Bitmap dropped;
  {
    std::lock_guard<std::mutex> lock(bitmapMutex_);
    // Moved out under the lock, so the pixels are freed after the lock is released.
    dropped = std::move(bitmap_);
  }
  if (dropped) MainThread::post(&QKStatChecker::updateBelowMemoryThreshold);
}

std::shared_ptr<QKImageFile> QKImageFile::createWithCompositor(CompositorInterface* compositor) {
  return std::make_shared<QKImageFile>(compositor);
}

std::shared_ptr<QKImageFile> QKImageFile::createWithFilePath(const QString& path,
                                                             CompositorInterface* compositor) {
  auto file = std::make_shared<QKImageFile>(QFileInfo(path).fileName(), compositor);
  file->takeFilePath(path);
  // The path must be set first, as initWithImage reads it. An unreadable image still yields a file
  // object, marked as not valid.
  file->validFile_ = file->initWithImage();
  return file;
}

void QKImageFile::takeFilePath(const QString& path) {
  takePath(path);
  fileType_ = QFileInfo(fullPath_).suffix();
}

void QKImageFile::setMoviePropDefaults() {
  using StoredProps::userDefault;
  qkFileType_ = kImageKind;
  // The property set has to exist before single values are put in; values already there under the
  // keys below are overwritten.
  if (!hasMovieProps()) setMovieProps({});
  setMovieProp(QStringLiteral("allowLiveUpdating"),
               userDefault("imageAllowLiveUpdatingDefault", true));
  setMovieProp(QStringLiteral("useCustomResForQtz"), userDefault("useCustomResForImageDefault", 1));
  setMovieProp(QStringLiteral("qtzHorRes"), userDefault("imageHorResDefault", 640));
  setMovieProp(QStringLiteral("qtzVertRes"), userDefault("imageVertResDefault", 480));
  const QString style = StoredProps::styleNameDefault(
      QStringLiteral("imageFileStyleNameDefault"), QStringLiteral("DefaultImageSource.qtz"),
      compositor_ ? compositor_->imageSourcesPathsDict().keys() : QStringList(),
      compositor_ ? compositor_->imageSourcesNames() : QStringList());
  // Without a usable style the key stays absent, which useImageSource treats as no style.
  if (!style.isEmpty()) setMovieProp(kStyleNameKey, style);
  setMovieProp(kUseStyleKey, userDefault("useImageStyleDefault", 0));
  setMovieProp(kCacheImageKey, userDefault("cacheImagesDefault", 0));
}

bool QKImageFile::cachingWanted() {
  const bool memoryShort = QKStatChecker::checkMemoryThreshold();
  const QVariant stored = StoredProps::typed(movieProp(kCacheImageKey), Type::Int);
  int value = stored.toInt();
  // The first decision is written back, so a file opened while memory is short is stored as not
  // cached. A value already stored is left alone even when memory is short.
  if (!stored.isValid()) {
    value = memoryShort ? 0 : StoredProps::userDefault("cacheImagesDefault", 0).toInt();
    setMovieProp(kCacheImageKey, value);
  }
  return !memoryShort && value == 1;
}

bool QKImageFile::initWithImage() {
  qkFileType_ = kImageKind;
  // Defaults go in only when there are no properties yet, so those loaded from a snapshot survive.
  if (!hasMovieProps()) setMoviePropDefaults();
  const Probe probed = probe(fullPath_);
  if (!probed.error.isEmpty()) {
    logUnreadable(fullPath_, probed.error);
    return false;
  }
  originalSize_ = probed.size;
  const bool cache = cachingWanted();
  // Set in both cases: without caching it is the size a cached bitmap would have.
  actualSize_ = fittedSize(originalSize_, cacheLimit());
  QString error;
  if (cache) {
    QImage bitmap = decode(fullPath_, actualSize_, &error);
    if (bitmap.isNull()) {
      logUnreadable(fullPath_, error);
      return false;
    }
    // Scaled from the decoded bitmap to save a second read of the file, and before the move below
    // empties `bitmap`. The aspect is not kept.
    posterImage_ = bitmap.scaled(kThumbnailWidth, kThumbnailHeight, Qt::IgnoreAspectRatio,
                                 Qt::SmoothTransformation);
    setImageRep(std::make_shared<const QImage>(std::move(bitmap)));
    return true;
  }
  // Without caching the file is decoded at poster size only, and no full bitmap is kept.
  posterImage_ = decode(fullPath_, QSize(kThumbnailWidth, kThumbnailHeight), &error);
  if (posterImage_.isNull()) logUnreadable(fullPath_, error);
  return !posterImage_.isNull();
}

// --- the bitmap --------------------------------------------------------------

QKImageFile::Bitmap QKImageFile::imageRep() const {
  // The lock covers just the copying of the pointer; the copy keeps the pixels alive for the
  // caller.
  std::lock_guard<std::mutex> lock(bitmapMutex_);
  return bitmap_;
}

void QKImageFile::setImageRep(Bitmap bitmap) {
  std::unique_lock<std::mutex> lock(bitmapMutex_);
  std::swap(bitmap_, bitmap);
  lock.unlock();
  // The old bitmap goes here; a reader that still draws it keeps its own.
}

int QKImageFile::useImageSource() const {
  if (!hasMovieProps()) return 0;
  const QVariantMap props = movieProps();
  const QVariant useStyle = props.value(kUseStyleKey);
  // A stored 0 gives 2 before the style name is looked at. A missing value is not taken as 0 and
  // goes on to the style tests.
  if (useStyle.isValid() && useStyle.toInt() == 0) return 2;
  if (!props.contains(kStyleNameKey)) return 0;
  const QString style = props.value(kStyleNameKey).toString();
  if (style == kBuiltInPlayer || !compositor_) return 0;
  // A style the compositor does not list gives 0, the same as no style.
  return compositor_->imageSourcesNames().contains(style) ? 1 : 0;
}

void QKImageFile::prepareImageCacheIfNeeded() {
  if (!hasMovieProps()) return;
  const QSize target = fittedSize(originalSize_, cacheLimit());
  const QVariant stored = StoredProps::typed(movieProp(kCacheImageKey), Type::Int);
  // A missing value is stored as 0 and handled as 0 right below, so a bitmap already held is
  // dropped.
  if (!stored.isValid()) setMovieProp(kCacheImageKey, 0);
  const Bitmap current = imageRep();
  if (stored.toInt() != 1) {
    if (current) setImageRep(nullptr);
    return;
  }
  // Repeated calls cost little: a bitmap of the wanted size is kept, and one of another size, as
  // after a changed limit, is replaced.
  if (current && current->size() == target) return;
  if (current) setImageRep(nullptr);
  // By now a bitmap of the wrong size is already gone, so stopping here leaves the file without
  // one. The wish to cache stays stored, and a later call tries again.
  if (QKStatChecker::checkMemoryThreshold()) {
    Log::line(QStringLiteral("err: attempted to cache image when below memory threshold"));
    return;
  }
  QString error;
  Bitmap bitmap = imageRepAtPath(fullPath_, &error);
  if (!bitmap) {
    logUnreadable(fullPath_, error);
    return;
  }
  actualSize_ = bitmap->size();
  setImageRep(std::move(bitmap));
}

// --- snapshot ------------------------------------------------------------------

QVariantMap QKImageFile::convertPropsToDict() const {
  return StoredProps::subset(movieProps(), storedKeys());
}

void QKImageFile::convertDictToProps(const QVariant& stored) {
  // Defaults first, then the stored values over them, so that the properties exist before the
  // overlay.
  if (!hasMovieProps()) setMoviePropDefaults();
  StoredProps::overlay(*this, stored, storedKeys());
}

QVariantMap QKImageFile::createSnapshot() { return snapshotWithStoredProps(storedKeys()); }

bool QKImageFile::loadFromSnapshot(const QVariantMap& snapshot, CompositorInterface* compositor) {
  return loadWithMediaFromSnapshot(snapshot, compositor);
}

bool QKImageFile::loadFromSnapshot(const QVariantMap& snapshot, const QString& fullPath,
                                   CompositorInterface* compositor) {
  // The compositor comes before the properties, because their defaults ask it for the known
  // styles.
  compositor_ = compositor;
  qkFileType_ = kImageKind;
  takeFilePath(fullPath);
  if (snapshot.contains(StoredProps::kMoviePropsKey))
    convertDictToProps(snapshot.value(StoredProps::kMoviePropsKey));
  // The properties above must be in place by now, since initWithImage reads the caching choice
  // from them. When the media is not on disk, the image is not opened and the file is not valid.
  validFile_ = mediaOnDisk() && initWithImage();
  return validFile_;
}
