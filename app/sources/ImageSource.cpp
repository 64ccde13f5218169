/*
 * Shows a still image file on a layer. loadThisFile uses the file's cached bitmap or has a worker
 * decode it; either way the picture is left pending and a frame is requested, and render() uploads
 * it to the texture that currentTexture() hands out. The render lock guards the pending picture,
 * the size and the generation number, which rises when a file is ejected so that a late decode can
 * be told from a current one. Files that another kind of source should play are passed back to the
 * routing.
 */
#include "app/sources/ImageSource.h"

#include "app/compositor/Layer.h"
#include "app/sources/SourceFileLookup.h"
#include "app/sources/SourceRouting.h"
#include "framework/params/CIPositionElement.h"
#include "framework/render/DeferredReleaseArrays.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/WorkerPool.h"
#include "platform/gl/RenderThread.h"
#include "app/sources/SourcesNotifications.h"

#include <QLineEdit>

#include <algorithm>
#include <cstdint>
#include <exception>

const QString ImageSource::kSourceType = QStringLiteral("imageSource");

namespace {
const QString kPositionKey = QStringLiteral("renderPositionElement");
const QString kSourceFileIDKey = QStringLiteral("sourceFileID");

void logNoBitmap(const QString& path) {
  Log::line(QStringLiteral("\t\timage rep was nil, %1 (%2)")
                .arg(QStringLiteral("-[ImageSource pushImageToTexture]"), path));
}
}  // namespace

ImageSource::ImageSource(const QString& name, Layer* layer) : VidSourceObject(name, layer) {
  makePanel();
  observers_.observe(QString::fromLatin1(SourcesNotifications::FileMoviePropsUpdated), nullptr,
                     [this](const Notification& n) { paramsUpdated(n.object); });
}

ImageSource::~ImageSource() {
  // Cleared first, so that no notification starts a load while the source is being taken down.
  observers_.clear();
  if (!deleted()) prepareToBeDeleted();
  if (position_) position_->prepareToBeDeleted();
  // Deleting a texture needs its GL context current, which the thread running this destructor need
  // not have, so the texture is handed over.
  if (texture_)
    DeferredReleaseArrays::shared().addBuffer(
        std::make_shared<gl::TextureHandle>(std::move(texture_)));
}

void ImageSource::makePanel() {
  auto* panel = new QWidget;
  panel->resize(300, 120);
  sizeFields_.build(panel, {QRect(8, 8, 44, 20), QRect(54, 8, 60, 20), QRect(120, 8, 44, 20),
                            QRect(166, 8, 60, 20)});
  position_ = CIPositionElement::create(QRectF(8, 34, 280, 80), panel, QSizeF(1, 1));
  if (position_) position_->setPointValue(QPointF(0.5, 0));
  setView(panel);
}

void ImageSource::prepareToBeDeleted() {
  VidSourceObject::prepareToBeDeleted();
  eject();
}

bool ImageSource::isCurrentSource() const { return layer() && layer()->currentSource() == this; }

QSizeF ImageSource::renderSize() const {
  std::lock_guard<std::mutex> lock(const_cast<std::mutex&>(renderLock_));
  return renderSize_;
}

QString ImageSource::currentPath() const {
  // The local pointer keeps the file alive through the call even if it is ejected meanwhile.
  std::shared_ptr<QKFile> file = currentFile_.load();
  return file ? file->fullPath() : QString();
}

void ImageSource::loadThisFile(const std::shared_ptr<QKFile>& file) {
  if (deleted()) return;
  if (!file) {
    eject();
    return;
  }
  auto image = std::dynamic_pointer_cast<QKImageFile>(file);
  // Unlike null, which ejects, a file that is no valid image leaves the present picture in place.
  if (!image || !image->validFile()) return;
  image->prepareImageCacheIfNeeded();
  const QKImageFile::Bitmap cached = image->imageRep();
  QSizeF size = QSizeF(image->actualSize());
  long generation = 0;
  {
    std::lock_guard<std::mutex> lock(renderLock_);
    // Ejecting raises the generation before it is read below. With one file loaded at 4, loading
    // the next makes it 5; the first file's decode comes back with 4, and decoded() drops it.
    unlockedEject();
    currentFile_.store(file);
    generation = generation_;
    if (cached) takeBitmap(cached);
    if (size.isEmpty() && cached) size = QSizeF(cached->size());
    if (!size.isEmpty()) renderSize_ = size;
  }
  // Done after the lock is released: the mutex is not recursive, and a call back into renderSize()
  // would deadlock.
  if (!size.isEmpty() && isCurrentSource()) layer()->setLayerSize(size);
  // Has to follow the eject above, which clears the source of the old file; on a reload that is
  // the same file.
  image->setCurrentSource(shared_from_this());
  if (!cached) decodeLater(image->fullPath(), image->actualSize(), generation);
  if (layer()) SourceRouting::displayGeneralSourceLater(*layer());
}

// Under renderLock_.
void ImageSource::takeBitmap(const QKImageFile::Bitmap& bitmap) {
  offerPicture(bitmap ? gl::PixelUploader::toStraightRGBA(*bitmap) : QImage());
}

// Under renderLock_: every new picture passes here; the render thread is
// asked for the frame that uploads it.
void ImageSource::offerPicture(QImage straight) {
  pending_ = std::move(straight);
  needsUpdate_ = !pending_.isNull();
  if (needsUpdate_) gl::RenderThread::requestFrame();
}

void ImageSource::decodeLater(const QString& path, const QSize& size, long generation) {
  decoding_.store(true);
  // Held weakly, so a decode under way does not keep the source alive; if the source is gone by
  // the end, the picture is dropped.
  std::weak_ptr<ImageSource> self = std::static_pointer_cast<ImageSource>(shared_from_this());
  auto decode = [path, generation, self] {
    // Stays null when the decode fails or throws. The result is posted all the same, so decoded()
    // can log it and clear the decoding flag.
    QKImageFile::Bitmap straight;
    try {
      QString error;
      if (QKImageFile::Bitmap bitmap = QKImageFile::imageRepAtPath(path, &error))
        straight = std::make_shared<const QImage>(gl::PixelUploader::toStraightRGBA(*bitmap));
    } catch (const std::exception& e) {
      Log::line(
          QStringLiteral("\t\terr: image decode failed: %1").arg(QString::fromUtf8(e.what())));
    } catch (...) {
      Log::line(QStringLiteral("\t\terr: image decode failed"));
    }
    MainThread::post([self, straight, generation, path] {
      if (std::shared_ptr<ImageSource> source = self.lock())
        source->decoded(straight, generation, path);
    });
  };
  // A layer load: the decoded picture and its straight copy are the bytes it holds.
  const int64_t bytes = int64_t{2} * 4 * std::max(0, size.width()) * std::max(0, size.height());
  if (!WorkerPool::shared().post(WorkerPool::Priority::Interactive, bytes, std::move(decode))) {
    Log::line(QStringLiteral("\t\terr: no worker took the image decode of %1").arg(path));
    // No decode will report back, so the flag is cleared here; the file stays loaded without a
    // picture.
    decoding_.store(false);
  }
}

// Main thread: a decode started for load `generation` ended.
void ImageSource::decoded(QKImageFile::Bitmap bitmap, long generation, const QString& path) {
  std::shared_ptr<QKFile> file;
  QSizeF size;
  {
    std::lock_guard<std::mutex> lock(renderLock_);
    // Returns before the flag is cleared, since a newer load may have a decode of its own under
    // way.
    if (generation != generation_) return;  // ejected or loaded again since
    decoding_.store(false);
    file = currentFile_.load();
    if (!bitmap || !file) {
      if (!bitmap) logNoBitmap(path);
      return;
    }
    offerPicture(*bitmap);  // already straight
    size = QSizeF(bitmap->size());
    renderSize_ = size;
  }
  if (auto image = std::dynamic_pointer_cast<QKImageFile>(file))
    image->setActualSize(bitmap->size());
  if (isCurrentSource()) layer()->setLayerSize(size);
}

void ImageSource::render(const gl::DisplayLink::Frame&) {
  // The render thread does not wait for the main thread here. If the lock is taken, the pending
  // picture stays marked for a later frame.
  std::unique_lock<std::mutex> lock(renderLock_, std::try_to_lock);
  if (!lock.owns_lock() || !currentFile_.holdsFile() || !needsUpdate_) return;
  // Cleared before the upload, so a picture that cannot be uploaded is not tried again on every
  // frame.
  needsUpdate_ = false;
  gl::TextureHandle made = uploader_.upload(pending_);
  pending_ = QImage();
  if (!made) {
    Log::limited(QStringLiteral("ImageSource.texture"),
                 QStringLiteral("\t\terr creating texture: %1").arg(0));
    return;
  }
  ++uploads_;
  if (texture_)
    DeferredReleaseArrays::shared().addBuffer(
        std::make_shared<gl::TextureHandle>(std::move(texture_)));
  // Replaced once the new texture exists; a failed upload leaves the old one in place.
  texture_ = std::move(made);
  // The black frame set by the eject is lifted here, once the new picture can be drawn.
  setBlackFrame(false);
}

gl::TextureHandle ImageSource::currentTexture() {
  if (blackFrame()) return {};
  return texture_;
}

void ImageSource::eject() {
  bool had = false;
  {
    std::lock_guard<std::mutex> lock(renderLock_);
    // Noted before the eject clears it, so the display is refreshed just when a file was really
    // removed.
    had = currentFile_.load() != nullptr;
    unlockedEject();
  }
  if (had && layer()) SourceRouting::displayGeneralSourceLater(*layer());
}

// Under renderLock_. The texture stays until the next one is made; the
// black frame hides it meanwhile.
void ImageSource::unlockedEject() {
  std::shared_ptr<QKFile> file = currentFile_.load();
  // Without a file nothing changes, the generation included.
  if (!file) return;
  ++generation_;
  decoding_.store(false);
  pending_ = QImage();
  needsUpdate_ = false;
  file->setCurrentSource(nullptr);
  currentFile_.store(nullptr);
  setBlackFrame(true);
}

void ImageSource::paramsUpdated(const void* object) {
  std::shared_ptr<QKFile> file = currentFile_.load();
  if (deleted() || !file || file.get() != object || !layer()) return;
  // Changed properties can mean that another kind of source plays the file. It is then ejected and
  // routed again; otherwise it is reloaded here.
  if (layer()->sourceNameForFile(*file) != Layer::kImage) {
    eject();
    SourceRouting::triggerFileLater(*layer(), file);
  } else {
    loadThisFile(file);
  }
}

void ImageSource::setImageStyleWithStyleNamed(const QString& style) {
  std::shared_ptr<QKFile> file = currentFile_.load();
  if (!file || style.isEmpty() || !layer()) return;
  // Ejected before the property changes, so paramsUpdated finds no file here if that change is
  // announced at once. The local pointer keeps the file for the steps below.
  eject();
  file->setMovieProp(QKImageFile::kStyleNameKey, style);
  if (VidSourceObject* qc = layer()->sourceOfKind(VidSourceObject::kQCSource))
    qc->setLastImageStyleName(style);
  if (style == QKImageFile::kBuiltInPlayer)
    loadThisFile(file);
  else
    SourceRouting::triggerFileLater(*layer(), file);
}

QVariantMap ImageSource::createSnapshot() const {
  QVariantMap snapshot{{QStringLiteral("sourceType"), kSourceType}};
  // Without a file both keys are left out, and loadSnapshot then triggers nothing.
  if (std::shared_ptr<QKFile> file = currentFile_.load()) {
    snapshot.insert(kSourceFileIDKey, qint64(file->uniqueFileId()));
    snapshot.insert(QStringLiteral("sourceFileName"), file->name());
  }
  sizeFields_.writeTo(snapshot);
  if (position_) snapshot.insert(kPositionKey, position_->createSnapshot());
  return snapshot;
}

void ImageSource::loadSnapshot(const QVariantMap& snapshot, bool trigger) {
  sizeFields_.readFrom(snapshot);
  const QVariant position = snapshot.value(kPositionKey);
  if (position_ && position.typeId() == QMetaType::QVariantMap)
    position_->loadSnapshot(position.toMap());
  const std::optional<int> isId = SourceSizeFields::storedInt(snapshot.value(kSourceFileIDKey));
  // Without a trigger, the size fields and the position are restored and the picture stays as it
  // is.
  if (!trigger || !isId || !layer()) return;
  std::shared_ptr<QKFile> file =
      SourceFileLookup::fileForUniqueId(long(snapshot.value(kSourceFileIDKey).toLongLong()));
  // An ID that leads to no valid file leaves the current picture in place.
  if (file && file->validFile()) SourceRouting::triggerFileAndWait(*layer(), file);
}
