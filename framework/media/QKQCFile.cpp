/*
 * Makes and restores the media bin's composition clips. A new clip takes its path first and then
 * runs initQCPatch, which sets the default properties and reads the poster from the file at that
 * path. A restored clip runs the same setup if its file is on disk with the composition extension,
 * and then has its stored properties laid over the defaults. Saving and restoring pass the same
 * list, storedKeys, so a property added to the clip has to be added there as well.
 */
#include "framework/media/QKQCFile.h"

#include "platform/composition/CompositionFormat.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"

#include <QFileInfo>

const QString QKQCFile::kThumbnailKey = QStringLiteral("thumbnail");

namespace {
using StoredProps::Type;

const QString kCompositionExtension = QLatin1String(composition::kCompositionExtension);
}  // namespace

const std::vector<StoredProps::Key>& QKQCFile::storedKeys() {
  static const std::vector<StoredProps::Key> keys{
      {QStringLiteral("allowLiveUpdating"), Type::Bool},
      {QStringLiteral("QCAttributeSnapshot"), Type::Dictionary},
      {QStringLiteral("useCustomResForQtz"), Type::Int},
      {QStringLiteral("qtzHorRes"), Type::Int},
      {QStringLiteral("qtzVertRes"), Type::Int},
  };
  return keys;
}

bool QKQCFile::hasCompositionExtension(const QString& path) {
  // QFileInfo::suffix takes what follows the last dot, so "intro.v2.qtz" yields "qtz".
  const QString suffix = QFileInfo(path).suffix();
  return suffix == kCompositionExtension || suffix == kCompositionExtension.toUpper();
}

QImage QKQCFile::thumbnailForQCAtPath(const QString& path) {
  const PropertyList::Result list = PropertyList::read(path);
  const QVariant data = list.value.toMap().value(kThumbnailKey);
  // A missing key gives an invalid QVariant, which is no byte array either, so a composition
  // without a thumbnail returns here without a log line; only data that fails to decode is logged.
  if (data.typeId() != QMetaType::QByteArray) return {};
  const QImage image = QImage::fromData(data.toByteArray());
  if (image.isNull())
    Log::line(QStringLiteral("\t\terr: the thumbnail of %1 is not an image").arg(path));
  return image;
}

QKQCFile::QKQCFile(CompositorInterface* compositor) : QKFile(compositor) {
  qkFileType_ = kCompositionKind;
}

QKQCFile::QKQCFile(const QString& name, CompositorInterface* compositor)
    : QKFile(name, compositor) {
  qkFileType_ = kCompositionKind;
}

std::shared_ptr<QKQCFile> QKQCFile::createWithCompositor(CompositorInterface* compositor) {
  return std::make_shared<QKQCFile>(compositor);
}

std::shared_ptr<QKQCFile> QKQCFile::createWithPath(const QString& path, const QString& name,
                                                   CompositorInterface* compositor) {
  auto file = std::make_shared<QKQCFile>(name, compositor);
  // The path has to be in place first: the extension and the thumbnail are both read through
  // fullPath_.
  file->takePath(path);
  file->fileType_ = QFileInfo(file->fullPath_).suffix();
  file->initQCPatch();
  return file;
}

void QKQCFile::initQCPatch() {
  using StoredProps::userDefault;
  qkFileType_ = kCompositionKind;
  setMovieProps({
      {QStringLiteral("allowLiveUpdating"), userDefault("qtzAllowLiveUpdatingDefault", true)},
      {QStringLiteral("useCustomResForQtz"), userDefault("useCustomResForQtzDefault", 1)},
      {QStringLiteral("qtzHorRes"), userDefault("qtzHorResDefault", 640)},
      {QStringLiteral("qtzVertRes"), userDefault("qtzVertResDefault", 480)},
  });
  const QImage thumbnail = thumbnailForQCAtPath(fullPath_);
  // The thumbnail is stretched to the exact thumbnail size, its aspect ratio ignored. A null one
  // is not scaled and clears any earlier poster.
  posterImage_ = thumbnail.isNull() ? QImage()
                                    : thumbnail
                                          .scaled(kThumbnailWidth, kThumbnailHeight,
                                                  Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                                          .convertToFormat(QImage::Format_ARGB32);
  validFile_ = true;
}

QVariantMap QKQCFile::convertQCPropsToDict() const {
  return StoredProps::subset(movieProps(), storedKeys());
}

void QKQCFile::convertDictToQCProps(const QVariant& stored) {
  StoredProps::overlay(*this, stored, storedKeys());
}

QVariantMap QKQCFile::createSnapshot() { return snapshotWithStoredProps(storedKeys()); }

bool QKQCFile::loadFromSnapshot(const QVariantMap& snapshot, CompositorInterface* compositor) {
  return loadWithMediaFromSnapshot(snapshot, compositor);
}

bool QKQCFile::loadFromSnapshot(const QVariantMap& snapshot, const QString& fullPath,
                                CompositorInterface* compositor) {
  compositor_ = compositor;
  takePath(fullPath);
  clearMovieProps();
  const bool valid = mediaOnDisk() && hasCompositionExtension(fullPath_);
  if (valid) initQCPatch();
  // Must follow initQCPatch, whose defaults would otherwise overwrite the stored values. A missing
  // file gets its stored properties too, though it has no defaults beneath them.
  convertDictToQCProps(snapshot.value(StoredProps::kMoviePropsKey));
  validFile_ = valid;
  return valid;
}
