/*
 * Binds a receiver to a named tap and hands its texture to the layer. A tap is chosen by name or
 * through a tap file, and both ways end in useTapNamed, which checks the name before it lets go of
 * the old file. Stopping binds the receiver to a placeholder name and remembers the real one,
 * which start binds again. The black-frame flag decides whether currentTexture gives out the
 * receiver's texture or an empty handle.
 */
#include "app/sources/TapSource.h"

#include "app/compositor/Compositor.h"
#include "app/compositor/Layer.h"
#include "app/sources/SourceFileLookup.h"
#include "app/sources/SourceRouting.h"
#include "framework/media/QKTapFile.h"
#include "framework/taps/QKRTap.h"
#include "framework/taps/QKRTapStub.h"
#include "framework/taps/QKTapManager.h"
#include "platform/foundation/Log.h"
#include "app/sources/SourcesNotifications.h"

const QString TapSource::kSourceType = QStringLiteral("tapSource");
const QString TapSource::kStoppedName = QStringLiteral("<null>");
const QString TapSource::kLastSelectedTapKey = QStringLiteral("lastSelectedTapName");
const QString TapSource::kStoppedTapKey = QStringLiteral("stopedTapName");
const QString TapSource::kSourceFileIDKey = QStringLiteral("sourceFileID");

namespace {
const QString kInbred = QStringLiteral("\t\terr: tried to use an inbred tap");

bool isVideoInputName(const QString& name) {
  return name.size() > 6 && name.startsWith(QStringLiteral("VidIn"));
}

QKTapManager* tapManagerOf(Layer* layer) {
  return layer && layer->compositor() ? layer->compositor()->tapManager() : nullptr;
}
}  // namespace

TapSource::TapSource(const QString& name, Layer* layer) : VidSourceObject(name, layer) {
  rTap_ = QKRTap::create();
  rTap_->setDelegate(this);
  observers_.observe(QString::fromLatin1(SourcesNotifications::FileMoviePropsUpdated), nullptr,
                     [this](const Notification& n) { fileParamsUpdated(n.object); });
}

TapSource::~TapSource() {
  // Observers go first, so that no notification arrives during teardown. The receiver goes last,
  // because the eject in prepareToBeDeleted still rebinds it.
  observers_.clear();
  if (!deleted()) prepareToBeDeleted();
  rTap_->prepareToBeDeleted();
}

void TapSource::prepareToBeDeleted() {
  VidSourceObject::prepareToBeDeleted();
  eject();
}

QString TapSource::boundTapName() const { return rTap_->lastSelectedTapName(); }

bool TapSource::isCurrentSource() const { return layer() && layer()->currentSource() == this; }

LayerInterface* TapSource::tappedLayer() const {
  QKTapManager* manager = tapManagerOf(layer());
  return manager ? manager->layerForSTapNamed(boundTapName()) : nullptr;
}

bool TapSource::useTapNamed(const QString& tapName) {
  if (deleted()) return false;
  Layer* own = layer();
  const QString ownName = own ? own->layerName() : QString();
  auto refuse = [this](const QString& message) {
    Log::line(message);
    isVideoInput_.store(false);
    return false;
  };
  // The refusals all come before the eject below, so a refused name leaves the current file and
  // binding in place.
  if (own && tapName == ownName) return refuse(kInbred);
  QKTapManager* manager = tapManagerOf(own);
  if (!manager || !manager->sTapNamed(tapName))
    return refuse(QStringLiteral("\t\terr: sTap named %1 doesn't exist").arg(tapName));
  if (manager && own) {
    // Catches loops through other layers: if layer B already shows A, then A asking for B's tap
    // finds B as the producer, and B's check for the name A refuses it.
    if (auto* producer = dynamic_cast<Layer*>(manager->layerForSTapNamed(tapName));
        producer && producer->checkForSourceNamed(ownName))
      return refuse(kInbred);
  }
  // Drops the file of the former tap, if there is one. This also sets the black frame, which is
  // why the flag is cleared again at the end.
  eject();
  rTap_->useTapNamed(tapName);
  if (tapName != QKTapManager::kNoneTitle && isCurrentSource()) takeSourceSize();
  isVideoInput_.store(isVideoInputName(tapName));
  if (own) SourceRouting::displayGeneralSourceLater(*own);
  setBlackFrame(false);
  return true;
}

void TapSource::takeSourceSize() {
  const QSizeF size = rTap_->sourceSize();
  // A size below 1 in either direction is ignored: 0 × 480 leaves the layer as it is.
  if (layer() && size.width() >= 1 && size.height() >= 1) layer()->setLayerSize(size);
}

void TapSource::loadThisFile(const std::shared_ptr<QKFile>& file) {
  if (deleted()) return;
  if (!file) {
    eject();
    return;
  }
  if (!file->validFile() || file->qkFileType() != QKFile::kTapKind) return;
  // Must come before the file is stored: useTapNamed ejects whatever file is current, and would
  // throw the new one out again.
  if (!useTapNamed(file->name())) return;
  currentFile_.store(file);
  file->setCurrentSource(shared_from_this());
}

void TapSource::eject() {
  std::shared_ptr<QKFile> file = currentFile_.load();
  // Without a file nothing happens, so a tap bound by name alone stays bound.
  if (!file) return;
  // Binds the receiver to the placeholder name and saves the tap's name for a later start.
  stop();
  file->setCurrentSource(nullptr);
  currentFile_.store(nullptr);
  setBlackFrame(true);
}

// A second stop (the layer's, then an eject's) keeps the name the first
// one saved, so the tap comes back at the next start.
void TapSource::stop() {
  const QString bound = rTap_->lastSelectedTapName();
  if (bound == kStoppedName) return;
  stoppedTapName_ = bound;
  rTap_->useTapNamed(kStoppedName);
}

void TapSource::start() {
  // An empty name means that no tap has been stopped yet.
  if (deleted() || stoppedTapName_.isEmpty()) return;
  rTap_->useTapNamed(stoppedTapName_);
  if (isCurrentSource()) takeSourceSize();
}

void TapSource::updateTapSize() {
  if (deleted() || !isCurrentSource()) return;
  const QSizeF size = rTap_->sourceSize();
  // This can run on the render thread, so the size is queued for the main thread, where
  // takeSourceSize sets it directly.
  if (size.width() >= 1 && size.height() >= 1) SourceRouting::setLayerSizeLater(*layer(), size);
}

// The black set by an eject lasts until the next render; after that the receiver alone decides
// what is shown.
void TapSource::render(const gl::DisplayLink::Frame&) { setBlackFrame(false); }

gl::TextureHandle TapSource::currentTexture() {
  if (deleted() || blackFrame()) return {};
  return rTap_->getTextureRef();
}

std::shared_ptr<QKFile> TapSource::currentFile() const { return currentFile_.load(); }

QString TapSource::currentPath() const {
  if (!rTap_->stub()) return {};
  const QString bound = rTap_->lastSelectedTapName();
  // A single space stands for the layer's own tap, so the result differs from the empty string
  // given without a stub.
  if (layer() && bound == layer()->layerName()) return QStringLiteral(" ");
  return bound;
}

void TapSource::fileParamsUpdated(const void* object) {
  std::shared_ptr<QKFile> file = currentFile_.load();
  // The notification's object is only compared by address, never used.
  if (deleted() || !file || file.get() != object) return;
  // Loading again binds the tap under the file's present name. The local pointer keeps the file
  // alive while the reload ejects it.
  loadThisFile(file);
}

QVariantMap TapSource::createSnapshot() const {
  QVariantMap snapshot{{QStringLiteral("sourceType"), kSourceType}};
  const QString bound = rTap_->lastSelectedTapName();
  if (!bound.isEmpty()) snapshot.insert(kLastSelectedTapKey, bound);
  if (std::shared_ptr<QKFile> file = currentFile_.load())
    snapshot.insert(kSourceFileIDKey, qint64(file->uniqueFileId()));
  return snapshot;
}

void TapSource::loadSnapshot(const QVariantMap& snapshot, bool trigger) {
  bool triggered = false;
  const QVariant id = snapshot.value(kSourceFileIDKey);
  // The file ID comes first and the tap name is the fallback, used when no file is found or when
  // trigger is false.
  if (trigger && id.isValid() && layer()) {
    bool ok = false;
    const long uniqueId = long(id.toLongLong(&ok));
    if (std::shared_ptr<QKFile> file = ok ? SourceFileLookup::fileForUniqueId(uniqueId) : nullptr) {
      // Waits, so that the file has been triggered before the display refresh at the end is
      // queued.
      SourceRouting::triggerFileAndWait(*layer(), file);
      triggered = true;
    }
  }
  const QVariant name = snapshot.value(kLastSelectedTapKey);
  if (!triggered && name.typeId() == QMetaType::QString) {
    const QVariant stopped = snapshot.value(kStoppedTapKey);
    // The name is skipped only if the snapshot has a stopped name equal to the one saved here; a
    // snapshot without that key goes on to bind.
    if (!(stopped.typeId() == QMetaType::QString && stopped.toString() == stoppedTapName_))
      useTapNamed(name.toString());
  }
  if (layer()) SourceRouting::displayGeneralSourceLater(*layer());
}
