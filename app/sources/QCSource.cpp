/*
 * Plays compositions, and texts and images through player compositions, in one rendering context
 * that a layer's frames are drawn from. A text or image load writes back and drops the outgoing
 * file where needed, picks a player, attaches the file, loads the composition, applies panel
 * values and sets the size, all under threadLock_; a composition file skips the choice of player.
 * The layer is told about size and display only after the lock is released. Panel values travel
 * the other way on eject and when a snapshot is made: into a per-style dictionary held here and,
 * if the file allows it, into the file's own properties.
 */
#include "app/sources/QCSource.h"

#include "app/compositor/Compositor.h"
#include "app/compositor/Layer.h"
#include "app/sources/SourceFileLookup.h"
#include "app/sources/PlayerStyleChoice.h"
#include "app/sources/QKQCSrcGLAttribContext.h"
#include "app/sources/SourceRouting.h"
#include "framework/media/QKImageFile.h"
#include "framework/media/QKTextFile.h"
#include "framework/params/QCAttributeLoader.h"
#include "framework/params/QKQCScrollView.h"
#include "framework/params/QKTextUI.h"
#include "framework/render/QKQCComposition.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/VariantNumbers.h"
#include "platform/gl/RenderThread.h"
#include "platform/gl/TexturePool.h"
#include "app/sources/SourcesNotifications.h"
#include "platform/foundation/AppNotifications.h"
#include "app/compositor/CompositorNotifications.h"

#include <QFileInfo>
#include <QPushButton>

#include <cmath>
#include <thread>

const QString QCSource::kSourceType = QStringLiteral("qcSource");

namespace {
const QString kAttributeSnapshot = QStringLiteral("QCAttributeSnapshot");
const QString kAllowLiveUpdating = QStringLiteral("allowLiveUpdating");
const QString kSourceStyleName = QStringLiteral("styleName");
const QString kUseCustomRes = QStringLiteral("useCustomResForQtz");
const QString kHorRes = QStringLiteral("qtzHorRes");
const QString kVertRes = QStringLiteral("qtzVertRes");
const QString kRangeLocation = QStringLiteral("currentRange.location");
const QString kRangeLength = QStringLiteral("currentRange.length");
const QString kTrigger = QStringLiteral("trigger");
const QString kSourceFileID = QStringLiteral("sourceFileID");
const QString kSourceFileName = QStringLiteral("sourceFileName");
const QString kSnapshotsDict = QStringLiteral("attributeSnapshotsDict");
const QString kLastText = QStringLiteral("lastTextStyleName");
const QString kLastImage = QStringLiteral("lastImageStyleName");

bool isNumber(const QVariant& value) { return VariantNumbers::isNumber(value, true); }

// None stands for a missing or non-numeric property, so a comparison with == 1 is false for it and
// one with != 0 is true.
std::optional<int> qcIntProp(const QVariantMap& props, const QString& key) {
  const QVariant value = props.value(key);
  if (!isNumber(value)) return std::nullopt;
  return value.toInt();
}

std::optional<QString> stringOf(const QVariant& value) {
  if (value.typeId() != QMetaType::QString) return std::nullopt;
  return value.toString();
}

// A panel's snapshot: a dictionary with the panel's own keys (a
// dictionary of styles, a text or image file's shape, is not one).
bool isPanelSnapshot(const QVariant& value) {
  if (value.typeId() != QMetaType::QVariantMap) return false;
  const QVariantMap map = value.toMap();
  // One of the two keys is enough. A map such as {"Glow": {...}}, keyed by style, has neither at
  // its top level and is turned down.
  return map.value(QStringLiteral("attributeDicts")).typeId() == QMetaType::QVariantMap ||
         map.value(QStringLiteral("tabViewsDict")).typeId() == QMetaType::QVariantMap;
}

// A usable render size: whole, positive, finite and within the texture limit.
bool usableSize(double width, double height) {
  // The lower bound keeps the limit at 1 or more even if the pool reports 0. With a limit of
  // 16384, 1920 x 1080 passes, while 0 x 1080 and a NaN width do not.
  const double limit = std::max(1, gl::TexturePool::shared().maxTextureSize());
  auto ok = [limit](double v) { return std::isfinite(v) && v >= 1 && v <= limit; };
  return ok(width) && ok(height);
}
}  // namespace

QCSource::QCSource(const QString& name, Layer* layer,
                   std::shared_ptr<QKQCSrcGLAttribContext> context)
    : VidSourceObject(name, layer), context_(std::move(context)) {
  // A supplied context is used as it is. The one made here starts at 320 x 240, the same size
  // renderSize_ holds until a file's size is applied.
  if (!context_)
    context_ = QKQCSrcGLAttribContext::create(QString(), gl::RenderThread::instance().mainContext(),
                                              &gl::TexturePool::shared(), QSizeF(320, 240));
  canvasSize_ = layer && layer->compositor() ? layer->compositor()->canvasSize() : QSizeF();
  renderSize_ = QSizeF(320, 240);
  // The callbacks capture this, so they must not outlive the object; the destructor clears
  // observers_ before anything else for that reason. The deleted() test keeps quitting from
  // tearing the source down a second time.
  observers_.observe(QString::fromLatin1(AppNotifications::AppAboutToQuit), nullptr,
                     [this](const Notification&) {
                       if (!deleted()) prepareToBeDeleted();
                     });
  observers_.observe(QString::fromLatin1(CompositorNotifications::CanvasSizeChanged), nullptr,
                     [this](const Notification&) { canvasSizeChanged(); });
  observers_.observe(QString::fromLatin1(SourcesNotifications::FileMoviePropsUpdated), nullptr,
                     [this](const Notification& n) { paramsUpdated(n.object); });
  // Waiting for programs is what makes waitingForPrograms() meaningful in render(), which shows
  // black until they are linked.
  if (context_) {
    context_->setLiveUpdating(true);
    context_->setWaitsForPrograms(true);
  }
  makePanel();
}

QCSource::~QCSource() {
  // Notifications are cut off first, so none can reach a source that is half torn down. The scroll
  // view then lets go of the attribute loader's view while context_ still exists; scrollView_ is a
  // QPointer and reads null if the panel has already gone.
  observers_.clear();
  if (!deleted()) prepareToBeDeleted();
  if (scrollView_) scrollView_->setDocumentView(nullptr);
}

// The eject button ends at y 24 and the scroll view fills the rest of the 260-high panel, from 28
// for 232. The click is connected with the panel as context object, so the connection ends with
// the panel. Needs context_ to be set, which is why the constructor calls it last.
void QCSource::makePanel() {
  auto* panel = new QWidget;
  panel->resize(300, 260);
  auto* ejectButton = new QPushButton(QStringLiteral("eject"), panel);
  ejectButton->setGeometry(236, 4, 60, 20);
  QObject::connect(ejectButton, &QPushButton::clicked, panel, [this] { ejectButtonUsed(); });
  scrollView_ = new QKQCScrollView(panel);
  scrollView_->setFrame(QRect(0, 28, 300, 232));
  if (context_ && context_->attributeLoader()) {
    context_->setParentScrollView(scrollView_);
    scrollView_->setDocumentView(context_->attributeLoader());
  }
  setView(panel);
}

void QCSource::prepareToBeDeleted() {
  VidSourceObject::prepareToBeDeleted();
  // Ejecting comes before the context is shut down because it still reads the panel's values from
  // the context and unloads the composition there.
  eject();
  if (context_) context_->prepareToBeDeleted();
}

bool QCSource::isCurrentSource() const { return layer() && layer()->currentSource() == this; }

// Not recursive: a caller that already holds threadLock_ would spin here for ever, so code under
// the lock calls unlockedEject() instead of eject(). Nothing releases the lock automatically, so
// each return path after this call has to unlock it by hand.
void QCSource::spinLock() const {
  while (!threadLock_.try_lock()) std::this_thread::yield();
}

// Only a null string means no style; an empty but non-null one is passed on as a name.
std::optional<QString> QCSource::styleOrNone(const QString& name) {
  return name.isNull() ? std::nullopt : std::optional<QString>(name);
}

// The names have their own short lock, so they can be read and set while threadLock_ is held, as
// the loads and the write-back do. Taking threadLock_ inside this one would reverse that order and
// could deadlock.
QString QCSource::lastTextStyleName() const {
  std::lock_guard<std::mutex> lock(styleMutex_);
  return lastTextStyleName_;
}

void QCSource::setLastTextStyleName(const QString& name) {
  std::lock_guard<std::mutex> lock(styleMutex_);
  lastTextStyleName_ = name;
}

QString QCSource::lastImageStyleName() const {
  std::lock_guard<std::mutex> lock(styleMutex_);
  return lastImageStyleName_;
}

void QCSource::setLastImageStyleName(const QString& name) {
  std::lock_guard<std::mutex> lock(styleMutex_);
  lastImageStyleName_ = name;
}

QVariantMap QCSource::attributeSnapshotsDict() const { return attributeSnapshotsDict_; }

QString QCSource::currentPath() const {
  std::shared_ptr<QKFile> file = currentFile_.load();
  if (!file) return {};
  if (!file->fullPath().isEmpty()) return file->fullPath();
  // A file without a path is told apart by its id: name "Title" with id 12 gives "Title-12".
  return QStringLiteral("%1-%2").arg(file->name(), QString::number(file->uniqueFileId()));
}

QString QCSource::currentPatchPath() const {
  return context_ ? context_->rendererPath() : patchPath_;
}

// Null when the context or its loader is missing or the default input is not a text one. The
// pointer belongs to the composition loaded now, so ask again after each load instead of keeping
// it.
QKTextUI* QCSource::textInput() const {
  if (!context_ || !context_->attributeLoader()) return nullptr;
  return dynamic_cast<QKTextUI*>(context_->attributeLoader()->defaultFileInput().get());
}

// --- Loading -----------------------------------------------------------------------

void QCSource::loadThisFile(const std::shared_ptr<QKFile>& file) {
  if (deleted()) return;
  // A null file is a request to empty the source, whereas a file of an unhandled kind leaves the
  // present one playing.
  if (!file) {
    eject();
    return;
  }
  switch (file->qkFileType()) {
    case QKFile::kCompositionKind:
      loadComposition(file);
      break;
    case QKFile::kTextKind:
      loadText(file);
      break;
    case QKFile::kImageKind:
      loadImage(file);
      break;
    default:
      break;
  }
}

void QCSource::useComposition(const QString& path) {
  patchPath_ = path;
  if (context_) context_->useFile(path);
  bool refused = false;
  // A path was given but no composition resulted, so the file is read once more to learn whether a
  // live input is the reason. A file that cannot be read leaves the flag false, and so does the
  // empty path used on eject.
  if (context_ && !path.isEmpty() && !context_->composition()) {
    const auto read = QKQCComposition::compositionWithFile(path);
    refused = read && read->hasLiveInput();
  }
  refusedVideoInput_.store(refused);
}

// Sets both directions of the link, which unlockedEject() undoes together. shared_from_this()
// needs the source to be owned by a shared_ptr already, so this cannot run from the constructor.
void QCSource::attach(const std::shared_ptr<QKFile>& file) {
  currentFile_.store(file);
  file->setCurrentSource(shared_from_this());
}

// Holds threadLock_. A custom size that is not usable falls back to the
// canvas (logged). Answers the layer's new size (empty: none), which the
// caller announces once threadLock_ is let go: it reaches the tap
// manager's lock.
QSizeF QCSource::applySize(const QKFile& file) {
  useCustomRenderSize_ = false;
  const QVariantMap props = file.movieProps();
  // The switch must be 1 and both sizes numeric before the custom size is considered. With 1280
  // and 720 stored the result is 1280 x 720; with a width of 0 the canvas size is used.
  if (qcIntProp(props, kUseCustomRes) == 1 && isNumber(props.value(kHorRes)) &&
      isNumber(props.value(kVertRes))) {
    const double width = props.value(kHorRes).toDouble();
    const double height = props.value(kVertRes).toDouble();
    if (usableSize(width, height)) {
      customRenderSize_ = QSizeF(float(width), float(height));
      useCustomRenderSize_ = true;
    } else {
      Log::line(QStringLiteral("\t\terr: custom render size %1 x %2 of %3 is not usable, "
                               "the canvas size is used")
                    .arg(width)
                    .arg(height)
                    .arg(file.name()));
    }
  }
  renderSize_ = useCustomRenderSize_ ? customRenderSize_ : canvasSize_;
  // With an empty canvas and no custom size the context keeps the size it had, and the empty
  // result makes announceLayerSize() do nothing.
  if (renderSize_.isEmpty()) return {};
  if (context_) context_->setSize(renderSize_);
  return renderSize_;
}

void QCSource::announceLayerSize(QSizeF size) {
  if (layer() && !size.isEmpty()) layer()->setLayerSize(size);
}

// For style "A" with useFileValues set, the file's entry "A" is loaded if it is a panel snapshot.
// Otherwise the entry "A" kept by this source is used, and if that is missing too the player stays
// with the values it loaded with.
void QCSource::applyStyleValues(const QKFile& file, const std::optional<QString>& style,
                                bool useFileValues) {
  if (!context_ || !style) return;
  const QVariant own = file.movieProp(kAttributeSnapshot);
  if (useFileValues && own.typeId() == QMetaType::QVariantMap) {
    const QVariant entry = own.toMap().value(*style);
    if (isPanelSnapshot(entry)) {
      context_->loadSnapshot(entry.toMap());
      return;
    }
  }
  const QVariant kept = attributeSnapshotsDict_.value(*style);
  if (isPanelSnapshot(kept)) context_->loadSnapshot(kept.toMap());
}

void QCSource::loadComposition(const std::shared_ptr<QKFile>& file) {
  if (!file->validFile()) return;
  spinLock();
  std::shared_ptr<QKFile> current = currentFile_.load();
  // Compared by id, so another object for the same file counts as the same. The composition then
  // stays loaded and only its stored values and size are applied again; without an eject, the
  // panel's present values are not written back first.
  const bool same = current && current->uniqueFileId() == file->uniqueFileId();
  if (!same) unlockedEject();
  attach(file);
  if (!same) useComposition(file->fullPath());
  if (context_) {
    const QVariant values = file->movieProp(kAttributeSnapshot);
    // Stored values are loaded when they have the panel's shape. Anything else that is stored is
    // reported and left untouched, and a file with nothing stored receives the context's current
    // values as its own.
    if (isPanelSnapshot(values)) {
      context_->loadSnapshot(values.toMap());
    } else if (values.isValid()) {
      Log::line(QStringLiteral("\t\terr: the stored values of %1 are not a dictionary, ignored")
                    .arg(file->name()));
    } else if (const QVariantMap defaults = context_->createSnapshot(); !defaults.isEmpty()) {
      file->setMovieProp(kAttributeSnapshot, defaults);
    }
  }
  const QSizeF size = applySize(*file);
  threadLock_.unlock();
  announceLayerSize(size);
  if (layer()) SourceRouting::displayGeneralSourceLater(*layer());
}

void QCSource::loadText(const std::shared_ptr<QKFile>& file) {
  if (!file->validFile()) return;
  spinLock();
  // Done even when the same text is reloaded, and before the style is chosen, so that the panel's
  // values are already in the file's properties when choose() and applyStyleValues() read them.
  unlockedEject();
  const PlayerStyleChoice::Result choice = PlayerStyleChoice::choose(
      PlayerStyleChoice::Kind::Text, file->movieProps(), file->name(),
      styleOrNone(lastTextStyleName()),
      layer() ? layer()->compositor()->fontSynthTable().paths : QMap<QString, QString>());
  for (const QString& message : choice.messages) Log::line(message);
  // The previous file has been ejected by now, so a text without a player leaves the source empty.
  if (choice.path.isEmpty()) {
    threadLock_.unlock();
    return;
  }
  attach(file);
  useComposition(choice.path);
  applyStyleValues(*file, choice.style, choice.useFileValues);
  // Asked for only after useComposition(), since the input belongs to the player that was just
  // loaded.
  if (QKTextUI* text = textInput()) text->loadFile(dynamic_cast<const QKTextFile*>(file.get()));
  const QSizeF size = applySize(*file);
  // Must follow the eject, which stores the outgoing panel values under the old name. The name
  // kept is the chosen style, even when a fallback player is the one running.
  if (choice.style) setLastTextStyleName(*choice.style);
  threadLock_.unlock();
  announceLayerSize(size);
  if (layer()) SourceRouting::displayGeneralSourceLater(*layer());
}

void QCSource::loadImage(const std::shared_ptr<QKFile>& file) {
  auto image = std::dynamic_pointer_cast<QKImageFile>(file);
  if (!image || !file->validFile()) return;
  spinLock();
  // Compared by pointer. Reloading the same image object skips the eject, so its bitmap can stay
  // in the context.
  const bool isNew = currentFile_.load() != file;
  if (isNew) unlockedEject();
  const QMap<QString, QString> players =
      layer() ? layer()->compositor()->imageSourceTable().paths : QMap<QString, QString>();
  PlayerStyleChoice::Result choice =
      PlayerStyleChoice::choose(PlayerStyleChoice::Kind::Image, file->movieProps(), file->name(),
                                styleOrNone(lastImageStyleName()), players);
  // The layer's rule has the last word on which source shows an image: a
  // file it gives the image source goes there at once (it would only come
  // back here otherwise), and a file it gives this source plays its own
  // style when the last one is the built-in player.
  const bool layerSaysImage = layer() && layer()->sourceNameForFile(*file) == Layer::kImage;
  // With a last style of the built-in player and a file whose styleName is "Glow" but useStyle 0,
  // the first choice is the built-in player and this second one, made without a last style, is
  // Glow. A file that names the built-in player itself still ends up there.
  if (choice.builtInPlayer && !layerSaysImage)
    choice = PlayerStyleChoice::choose(PlayerStyleChoice::Kind::Image, file->movieProps(),
                                       file->name(), std::nullopt, players);
  if (choice.builtInPlayer || layerSaysImage) {
    Log::line(QStringLiteral(
        "\t\terror: was told to use built in image player but used QTZ player instead"));
    // Ejecting before the name changes keeps the old player's values from being filed under the
    // built-in player's name.
    unlockedEject();
    setLastImageStyleName(QKImageFile::kBuiltInPlayer);
    threadLock_.unlock();
    if (layer()) SourceRouting::triggerFileLater(*layer(), file);
    return;
  }
  for (const QString& message : choice.messages) Log::line(message);
  if (choice.path.isEmpty()) {
    // A new image has already caused an eject above; a reloaded one is dropped here, so in both
    // cases the source ends without a file.
    if (!isNew) unlockedEject();
    threadLock_.unlock();
    return;
  }
  attach(file);
  useComposition(choice.path);
  applyStyleValues(*file, choice.style, choice.useFileValues);
  image->prepareImageCacheIfNeeded();
  QKImageFile::Bitmap bitmap = image->imageRep();
  // The file's cached bitmap comes first. Without one, a reloaded image keeps the bitmap the
  // context already has, and only when that is missing too is the picture read from its path. If
  // reading fails the player still runs, without a new bitmap.
  if (!bitmap && !(!isNew && context_ && context_->imageFileBitmapImageRep())) {
    QString error;
    bitmap = QKImageFile::imageRepAtPath(image->fullPath(), &error);
    if (!bitmap)
      Log::line(QStringLiteral("\t\timage rep was nil, %1: %2").arg(image->fullPath(), error));
  }
  if (bitmap && context_ && bitmap != context_->imageFileBitmapImageRep())
    context_->setImageFileBitmapImageRep(bitmap, true);
  const QSizeF size = applySize(*file);
  if (choice.style) setLastImageStyleName(*choice.style);
  threadLock_.unlock();
  announceLayerSize(size);
  if (layer()) SourceRouting::displayGeneralSourceLater(*layer());
}

// --- Frame ---------------------------------------------------------------------------

void QCSource::render(const gl::DisplayLink::Frame&) {
  if (!currentFile_.holdsFile() || !context_) return;
  std::unique_lock<std::mutex> lock(threadLock_, std::try_to_lock);
  // Waiting here would stall the frame for as long as a load takes.
  if (!lock.owns_lock()) return;
  context_->render();
  // Its programs are still being linked off the frames: the layer shows
  // nothing of the file until they are ready.
  setBlackFrame(context_->waitingForPrograms());
  if (context_->waitingForPrograms() || !layer()) return;
  // The layer's buffer is lent to the context for this one draw and taken back straight after, so
  // the context does not hold on to it between frames.
  const gl::TextureHandle buffer = layer()->pBufferARef();
  if (!buffer) return;
  context_->setPBufferRef(buffer);
  context_->draw();
  context_->setPBufferRef({});
}

gl::TextureHandle QCSource::currentTexture() {
  return context_ ? context_->textureRef() : gl::TextureHandle();
}

// --- Eject and write-back ------------------------------------------------------------

void QCSource::eject() {
  spinLock();
  unlockedEject();
  threadLock_.unlock();
}

// The caller holds threadLock_. Values are written back first, while the file is still in its slot
// and its composition still loaded; after useComposition() with an empty path there would be no
// panel to read. Calling it again without a file does nothing.
void QCSource::unlockedEject() {
  std::shared_ptr<QKFile> file = currentFile_.load();
  if (!file) return;
  updateFileQCAttributeSnapshot();
  if (file->qkFileType() == QKFile::kImageKind && context_)
    context_->setImageFileBitmapImageRep(nullptr, true);
  useComposition(QString());
  file->setCurrentSource(nullptr);
  currentFile_.store(nullptr);
  setBlackFrame(true);
}

void QCSource::updateFileQCAttributeSnapshot() const {
  std::shared_ptr<QKFile> file = currentFile_.load();
  if (!file || !context_ || !context_->hasAttributes()) return;
  const QVariantMap values = context_->createSnapshot();
  if (values.isEmpty()) return;
  const int kind = file->qkFileType();
  const QString lastImage = lastImageStyleName();
  const QString lastText = lastTextStyleName();
  // Kept for the last style whether or not the file allows live updating, so the next file played
  // in that style can start from these values.
  if (kind == QKFile::kImageKind && !lastImage.isNull())
    attributeSnapshotsDict_.insert(lastImage, values);
  else if (kind == QKFile::kTextKind && !lastText.isNull())
    attributeSnapshotsDict_.insert(lastText, values);
  const QVariant allow = file->movieProp(kAllowLiveUpdating);
  // From here on the file itself is changed, which needs a stored non-zero number; a missing
  // property means no.
  if (!isNumber(allow) || !allow.toBool()) return;
  auto* text = const_cast<QCSource*>(this)->textInput();
  if (kind == QKFile::kTextKind || kind == QKFile::kImageKind) {
    const QVariant stored = file->movieProp(kAttributeSnapshot);
    QVariantMap perStyle =
        stored.typeId() == QMetaType::QVariantMap ? stored.toMap() : QVariantMap();
    // Without a stored style name the player's file name is the key, so a player at
    // "players/Glow.qtz" gives "Glow.qtz".
    const QString style = stringOf(file->movieProp(kSourceStyleName))
                              .value_or(QFileInfo(currentPatchPath()).fileName());
    // Only this style's entry is replaced, and values stored for other styles survive. Texts and
    // images nest panel values by style, while a composition stores the panel snapshot directly,
    // which is the shape loadComposition() expects.
    perStyle.insert(style, values);
    file->setMovieProp(kAttributeSnapshot, perStyle);
    auto* textFile = dynamic_cast<QKTextFile*>(file.get());
    // Text edited in the panel goes back to the file too, unless the file is read-only.
    if (textFile && text && !textFile->readOnlyFlag()) textFile->setMyString(text->currentString());
  } else if (kind == QKFile::kCompositionKind) {
    file->setMovieProp(kAttributeSnapshot, values);
  }
  if (text) {
    const QKStringParser::Range range = text->stringParser().currentRange();
    file->setMovieProp(kRangeLocation, qint64(range.location));
    file->setMovieProp(kRangeLength, qint64(range.length));
  }
}

// --- Style, properties and canvas ---------------------------------------------------

void QCSource::setTextStyleWithStyleNamed(const QString& style) {
  std::shared_ptr<QKFile> file = currentFile_.load();
  if (!file || style.isEmpty()) return;
  if (file->qkFileType() == QKFile::kTextKind) {
    // The reading position is taken before the eject because the text input goes with the old
    // player; it is put back into the new player's input after the load.
    std::optional<QKStringParser::Range> range;
    if (QKTextUI* text = textInput()) range = text->stringParser().currentRange();
    // The eject has to see the old style name, on the file and in this source, or the old player's
    // values would be stored under the new one. Both names are then set, so choose() arrives at
    // the new style whether useStyle is 1 or not.
    eject();
    file->setMovieProp(kSourceStyleName, style);
    setLastTextStyleName(style);
    loadThisFile(file);
    if (QKTextUI* text = textInput(); text && range) {
      text->stringParser().restoreCurrentRange(*range);
      text->updateTextHighlights();
    }
  } else if (file->qkFileType() == QKFile::kImageKind) {
    eject();
    file->setMovieProp(kSourceStyleName, style);
    setLastImageStyleName(style);
    // The built-in player is no composition, so the file goes back to the layer for routing
    // instead of being loaded here.
    if (style == QKImageFile::kBuiltInPlayer) {
      if (layer()) SourceRouting::triggerFileLater(*layer(), file);
    } else {
      loadThisFile(file);
    }
  }
}

void QCSource::paramsUpdated(const void* object) {
  std::shared_ptr<QKFile> file = currentFile_.load();
  // The notification arrives for other files as well; only the one playing here matters, compared
  // by address.
  if (deleted() || !file || file.get() != object) return;
  if (file->qkFileType() == QKFile::kTextKind) {
    QKTextUI* text = textInput();
    if (!text) return;
    const QKStringParser::Range range = text->stringParser().currentRange();
    // Reloading a text replaces the player and its input, so the pointer fetched above is not used
    // again and the range is restored through a fresh one.
    loadThisFile(file);
    if (QKTextUI* reloaded = textInput()) {
      reloaded->stringParser().restoreCurrentRange(range);
      reloaded->updateTextHighlights();
    }
    return;
  }
  // The changed properties may have moved the image to the image source. As in loadImage(), it is
  // ejected before the last style name changes.
  if (file->qkFileType() == QKFile::kImageKind && layer() &&
      layer()->sourceNameForFile(*file) == Layer::kImage) {
    eject();
    setLastImageStyleName(QKImageFile::kBuiltInPlayer);
    SourceRouting::triggerFileLater(*layer(), file);
    return;
  }
  loadThisFile(file);
}

void QCSource::canvasSizeChanged() {
  if (!layer() || !layer()->compositor()) return;
  // Stored even when no file is playing, so that the next applySize() works with the new canvas.
  canvasSize_ = layer()->compositor()->canvasSize();
  std::shared_ptr<QKFile> file = currentFile_.load();
  // Only a file whose custom size switch is stored as 0 follows the canvas at once. None compares
  // unequal to 0, so a file without that number returns here too.
  if (!file || qcIntProp(file->movieProps(), kUseCustomRes) != 0 || canvasSize_.isEmpty()) return;
  spinLock();
  renderSize_ = canvasSize_;
  if (context_) context_->setSize(canvasSize_);
  threadLock_.unlock();
  // Announced after the unlock, as the loads do, and only by the source the layer is showing, so
  // an idle one does not resize it.
  if (isCurrentSource()) layer()->setLayerSize(canvasSize_);
}

// --- Snapshot --------------------------------------------------------------------------

QVariantMap QCSource::createSnapshot() const {
  QVariantMap snapshot{{QStringLiteral("sourceType"), kSourceType}};
  // Held so that the file, its values and the per-style dictionary all describe the same moment.
  spinLock();
  std::shared_ptr<QKFile> file = currentFile_.load();
  snapshot.insert(kTrigger, file ? 1 : 0);
  if (file) {
    snapshot.insert(kSourceFileID, qint64(file->uniqueFileId()));
    snapshot.insert(kSourceFileName, file->name());
    if (context_ && context_->hasAttributes())
      snapshot.insert(kAttributeSnapshot, context_->createSnapshot());
  }
  // Comes before the dictionary is copied so that the copy includes the panel's present values.
  // Taking a snapshot can therefore also change the file's stored properties.
  updateFileQCAttributeSnapshot();
  snapshot.insert(kSnapshotsDict, attributeSnapshotsDict_);
  threadLock_.unlock();
  // Null names are left out, so loading the snapshot leaves the receiving source's names alone.
  if (const QString text = lastTextStyleName(); !text.isNull()) snapshot.insert(kLastText, text);
  if (const QString image = lastImageStyleName(); !image.isNull())
    snapshot.insert(kLastImage, image);
  return snapshot;
}

void QCSource::loadSnapshot(const QVariantMap& snapshot, bool trigger) {
  const QVariant dict = snapshot.value(kSnapshotsDict);
  if (dict.typeId() == QMetaType::QVariantMap) {
    const QVariantMap entries = dict.toMap();
    // Entries are merged: a style in the snapshot replaces the one kept here, other styles stay,
    // and values without the panel's shape are skipped.
    for (auto it = entries.begin(); it != entries.end(); ++it)
      if (isPanelSnapshot(it.value())) attributeSnapshotsDict_.insert(it.key(), it.value());
  }
  if (auto text = stringOf(snapshot.value(kLastText))) setLastTextStyleName(*text);
  if (auto image = stringOf(snapshot.value(kLastImage))) setLastImageStyleName(*image);
  // A snapshot taken from an empty source has trigger 0, so loading it restores styles and values
  // but leaves the current file playing.
  if (!trigger || qcIntProp(snapshot, kTrigger) != 1) return;
  const QVariant id = snapshot.value(kSourceFileID);
  if (!isNumber(id)) {
    eject();
    return;
  }
  std::shared_ptr<QKFile> file = SourceFileLookup::fileForUniqueId(long(id.toLongLong()));
  // The snapshot asked for a file that cannot be found or used, so the source is emptied instead
  // of going on with an unrelated one.
  if (!file || !file->validFile() || !layer()) {
    eject();
    return;
  }
  // Goes through the layer's routing rather than loadThisFile(), so the layer's rule decides which
  // source plays the file.
  SourceRouting::triggerFileAndWait(*layer(), file);
}
