/*
 * Owns the layer tree, the canvas state and the layer windows, and makes frames and main-thread
 * edits take turns on them. A frame takes the render lock, then the capture controller and each
 * top-level layer, and copies the canvas state under a separate mutex. Creating, grouping, moving
 * and deleting layers change the tree under the render lock, renumber it, let the lock go and then
 * republish rects and refresh the view. Work that must not overlap a frame at all is queued and
 * run while the restore gate holds frames off. Drawing itself is handed to CompositorFrame.
 */
#include "app/compositor/Compositor.h"

#include "app/compositor/CanvasTransform.h"
#include "app/compositor/CaptureRenderer.h"
#include "app/compositor/CompModeContext.h"
#include "app/compositor/CompositorClient.h"
#include "app/compositor/CompositorFrame.h"
#include "app/compositor/CompositorLayer.h"
#include "app/compositor/FrameDrawer.h"
#include "app/compositor/Layer.h"
#include "app/compositor/LayerChainInterface.h"
#include "app/compositor/LayerFXShortcuts.h"
#include "app/compositor/LayerListInterface.h"
#include "app/compositor/LayerSetRestore.h"
#include "app/compositor/LayerSetRestorePlan.h"
#include "app/compositor/LayerWindowController.h"
#include "app/effects/LayerChainManager.h"
#include "app/compositor/VidSourceObject.h"
#include "platform/foundation/MainThread.h"
#include "framework/filters/CustomFilters.h"
#include "framework/render/QCUtils.h"
#include "framework/taps/QKRTapStub.h"
#include "framework/taps/QKSTap.h"
#include "framework/taps/QKTapManager.h"
#include "framework/toolkit/QKStatChecker.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/image/Filter.h"
#include "platform/image/FilterKeys.h"
#include "platform/image/FilterRegistry.h"
#include "platform/image/ImageContext.h"
#include "platform/gl/RenderThread.h"
#include "app/compositor/CompositorNotifications.h"

#include <QDir>

#include <algorithm>
#include <thread>

namespace {

// Set as the program loads, before any compositor is made.
FilterListInterface::Maker& installedFilterListMaker() {
  // A function-local static is built on first use, so a maker installed from another file's static
  // initialiser finds it ready whatever the initialisation order.
  static FilterListInterface::Maker maker;
  return maker;
}

}  // namespace

const QStringList& Compositor::sourceClassNames() {
  static const QStringList names{QStringLiteral("QCSource"), QStringLiteral("MovieSource"),
                                 QStringLiteral("TapSource"), QStringLiteral("ImageSource"),
                                 QStringLiteral("WebSource")};
  return names;
}

Compositor::Environment Compositor::Environment::fromSystem() {
  Environment environment;
  environment.gpuVendors = QKStatChecker::gpuVendorArray();
  environment.compositeFiltersFromRegistry = true;
  environment.localizedFilterName = [](const QString& name) {
    return image::FilterRegistry::shared().localizedNameForFilterName(name);
  };
  environment.applicationFolder = Paths::resourcesDir() + "/";
  // An empty preference leaves userFolder empty, and folders() then lists the application's folder
  // alone. A leading tilde is replaced by the home path, so "~/Comps" becomes the home path
  // followed by "/Comps".
  const QString user = UserDefaults::standard().stringValue(QStringLiteral("QCUserDirectoryPath"));
  if (!user.isEmpty())
    environment.userFolder = user.startsWith('~') ? QDir::homePath() + user.mid(1) : user;
  environment.isValidCompMode = &QCUtils::isValidQCCompModeAtPath;
  return environment;
}

// Answers true when the vendor list is empty or when at least one entry contains neither "NVIDIA"
// nor "ATI" (case matters). {"NVIDIA", "Intel"} therefore gives true: one other GPU is enough. The
// loop does not stop at the first such vendor, so each one is logged.
bool Compositor::eightBitForVendors(const QStringList& vendors) {
  bool eightBit = false;
  if (vendors.isEmpty()) {
    Log::line("\t\t8bit");
    eightBit = true;
  }
  for (const QString& vendor : vendors) {
    if (vendor.contains(QLatin1String("NVIDIA")) || vendor.contains(QLatin1String("ATI"))) continue;
    Log::line(QStringLiteral("\t\t3rd-party GPU: %1").arg(vendor));
    Log::line("\t\t8bit");
    eightBit = true;
  }
  return eightBit;
}

Compositor::Compositor(std::unique_ptr<QKTapManager> tapManager, Environment environment)
    : environment_(std::move(environment)),
      tapManager_(std::move(tapManager)),
      frame_(std::make_unique<CompositorFrame>(*this)) {
  eightBit_ = eightBitForVendors(environment_.gpuVendors);
  loadCustomFilters();
  // With this flag set, names passed in by the caller are overwritten. The registry is asked after
  // loadCustomFilters, so filters registered there can appear in the answer. The comp-mode lists
  // are not built here but in awake().
  if (environment_.compositeFiltersFromRegistry)
    environment_.compositeFilterNames = image::FilterRegistry::shared().filterNamesInCategories(
        {FilterKeys::kCategoryCompositeOperation, FilterKeys::kCategoryVideo});
  prepareFontSynthPathsDict();
  prepareImageSourcePathsDict();
  loadIcons();
}

// A missing icon stays null; the messages name the files as they always have.
void Compositor::loadIcons() {
  const struct {
    const char* name;
    QImage* image;
    const char* message;
  } icons[] = {
      {"groupIcon", &layerTabGroupImage_, "\t\terror: couldn't load 'groupIcon.pdf'"},
      {"tapIcon", &layerTabTapImage_, "\t\terror: couldn't load 'tapIcon.pdf'"},
      {"videoInputIcon", &layerTabVideoInputImage_,
       "\t\terror: couldn't load 'videoInputIcon.pdf'"},
      {"RecordingFileImage", &recordingFileImage_,
       "\t\terror: couldn't load 'RecordingFileImage.pdf.pdf'"},
  };
  for (const auto& icon : icons) {
    const QString path = Paths::resourcePath(QStringLiteral("images/") + QLatin1String(icon.name),
                                             QStringLiteral("png"));
    *icon.image = path.isEmpty() ? QImage() : QImage(path);
    // An empty resource path and a file that does not load both end as a null QImage, so this one
    // test reports either case.
    if (icon.image->isNull()) Log::line(QString::fromLatin1(icon.message));
  }
}

// The order matters. Closures posted against lifetime_ (the waiting-work retry, a window's
// removal) capture this, so it ends before anything they touch is torn down. The observers go next
// because their handlers reach into the canvas state and layers_. Windows go before layers, which
// they still refer to.
Compositor::~Compositor() {
  lifetime_.end();
  observers_.clear();
  filterListController_.reset();
  // The windows hand their borrowed controls back to layers still alive.
  layerWindows_.clear();
  layers_.clear();
}

// --- Set-up -------------------------------------------------------------------------

void Compositor::loadCustomFilters() { CustomFilters::initialize(); }

void Compositor::setFilterListMaker(FilterListInterface::Maker maker) {
  installedFilterListMaker() = std::move(maker);
}

// Made on first request and kept, so awakeFromNib runs once per controller. Returns null when no
// maker is installed or the maker returns nothing, and a later call then tries again. The
// compositor keeps ownership of the result.
FilterListInterface* Compositor::makeFilterListController() {
  if (!filterListController_) {
    if (const auto& maker = installedFilterListMaker()) filterListController_ = maker(*this);
    if (filterListController_) filterListController_->awakeFromNib();
  }
  return filterListController_.get();
}

void Compositor::refreshQCFXLists() {
  if (filterListController_) filterListController_->refreshQCFXLists();
}

void Compositor::awake() {
  loadSourceClassDict();
  observers_.observe(QString::fromLatin1(CompositorNotifications::CanvasSizeChanged), nullptr,
                     [this](const Notification& n) {
                       // A notification without a "canvasSize" entry yields Qt's default QSizeF of
                       // -1 x -1, which counts as empty, so the canvas transform becomes the
                       // identity.
                       canvasSizeChanged(n.userInfo.value(QStringLiteral("canvasSize")).toSizeF());
                     });
  observers_.observe(QString::fromLatin1(CompositorNotifications::CompositorFinder), nullptr,
                     [this](const Notification& n) {
                       // The cast is unchecked: whoever posts CompositorFinder must pass a
                       // CompositorClient as the notification's object.
                       if (n.object) static_cast<CompositorClient*>(n.object)->setCompositor(this);
                     });
  populateCompFilterTypes();
  // Presets are read here only if setChainManager was called before awake().
  if (chainManager_) chainManager_->loadFXChainPresetsFromDisk();
}

void Compositor::setChainManager(std::shared_ptr<LayerChainManager> manager) {
  chainManager_ = std::move(manager);
  if (chainManager_)
    chainManager_->setShortcutsClearer(
        [this](const QString& name) { clearShortcutsForFXChainNamed(name); });
}

// Rebuilds the table so that it holds exactly the names in sourceClassNames(). Factories already
// registered under those names are kept, names without one get an empty factory, and entries under
// other names are dropped. An empty factory must be tested for before it is called.
void Compositor::loadSourceClassDict() {
  std::map<QString, SourceFactory> table;
  for (const QString& name : sourceClassNames()) {
    auto it = sourceClasses_.find(name);
    table[name] = it == sourceClasses_.end() ? SourceFactory() : it->second;
  }
  sourceClasses_ = std::move(table);
}

void Compositor::registerSourceFactory(const QString& className, SourceFactory factory) {
  sourceClasses_[className] = std::move(factory);
}

// The application's folder comes first and the user's second. The application path is joined
// without a separator, so it has to end in a slash, as fromSystem() ensures; the user path gets
// its slash from the format string.
QStringList Compositor::folders(const QString& name) const {
  QStringList list{environment_.applicationFolder + name + "/"};
  if (!environment_.userFolder.isEmpty())
    list << QStringLiteral("%1/%2/").arg(environment_.userFolder, name);
  return list;
}

void Compositor::populateCompFilterTypes() {
  // Both hooks are optional. Without a validity check each path is accepted, and without a
  // localiser a filter's own name serves as its label.
  auto valid = environment_.isValidCompMode ? environment_.isValidCompMode
                                            : [](const QString&) { return true; };
  auto localized = environment_.localizedFilterName ? environment_.localizedFilterName
                                                    : [](const QString& name) { return name; };
  compModes_ = CompModeLists::build(environment_.compositeFilterNames, localized,
                                    folders(QCUtils::kCompModesFolder), valid);
  // Posted after compModes_ is assigned, since observers such as CompModeMenu read the new lists
  // from inside their handler. Passing this as the object lets them listen to one compositor only.
  NotificationCenter::defaultCenter().post(
      QString::fromLatin1(CompositorNotifications::CompModesChanged), this);
}

void Compositor::prepareFontSynthPathsDict() {
  const auto& kind = SourceFolderTable::textSources();
  fontSynth_ = SourceFolderTable::scan(kind, folders(kind.folderName));
}

void Compositor::prepareImageSourcePathsDict() {
  const auto& kind = SourceFolderTable::imageSources();
  imageSources_ = SourceFolderTable::scan(kind, folders(kind.folderName));
}

int Compositor::contentsRenderingMode() const {
  std::lock_guard<std::mutex> lock(stateMutex_);
  return contentsRenderingMode_;
}

// Setting the current mode again costs nothing: no frame is requested and no layer is told. On a
// change the layers are reached through layerArray(), which takes the render lock, so a caller
// already holding that lock must use unlockedSetContentsRenderingMode.
void Compositor::setContentsRenderingMode(int mode) {
  const bool changed = changeCanvasState([&] {
    if (mode == contentsRenderingMode_) return false;
    contentsRenderingMode_ = mode;
    return true;
  });
  if (!changed) return;
  for (const LayerPtr& layer : layerArray()) layer->setGroupRenderingMode(mode);
}

// For callers that hold the render lock already. It walks layers_ directly because layerArray()
// would lock the same non-recursive mutex a second time.
void Compositor::unlockedSetContentsRenderingMode(int mode) {
  const bool changed = changeCanvasState([&] {
    if (mode == contentsRenderingMode_) return false;
    contentsRenderingMode_ = mode;
    return true;
  });
  if (!changed) return;
  for (const LayerPtr& layer : layers_) layer->setGroupRenderingMode(mode);
}

// --- Locks ------------------------------------------------------------------------------

void Compositor::lockForRender() {
  // The render lock comes first because it keeps capture_ and layers_ from being swapped while
  // their own locks are being taken. tryLockForRender and tryLockForFrame follow the same order.
  renderLock_.lock();
  if (capture_) capture_->lock();
  for (const LayerPtr& layer : layers_) layer->lockForRender();
}

bool Compositor::tryLockForRender() {
  if (!renderLock_.try_lock()) return false;
  if (capture_ && !capture_->tryLock()) {
    renderLock_.unlock();
    return false;
  }
  // On a busy layer everything taken so far is given back, so a false result leaves no lock held.
  // If the third of three layers is busy, taken is 2: layers 0 and 1 are unlocked, then the
  // capture controller, then the render lock.
  for (size_t taken = 0; taken < layers_.size(); ++taken) {
    if (layers_[taken]->tryLockForRender()) continue;
    for (size_t i = 0; i < taken; ++i) layers_[i]->unlockRender();
    if (capture_) capture_->unlock();
    renderLock_.unlock();
    return false;
  }
  return true;
}

// Whoever took every lock of the frame may have changed what it draws.
void Compositor::unlockRender() {
  // The render lock is released last, so the list walked here is the one whose locks were taken.
  if (capture_) capture_->unlock();
  for (const LayerPtr& layer : layers_) layer->unlockRender();
  releaseRenderLockAfterChange();
}

// What the render lock guards (the layer tree, the previews, the live
// inputs, the layers' sources) is part of the picture: letting it go after
// a change asks the render thread for a frame.
void Compositor::releaseRenderLockAfterChange() {
  renderLock_.unlock();
  gl::RenderThread::requestFrame();
}

std::unique_ptr<Compositor::FrameLock> Compositor::tryLockForFrame(FrameState* state) {
  if (!renderLock_.try_lock()) return nullptr;
  // From here on the FrameLock owns the render lock. Each further lock is recorded in it only
  // after it was obtained, so an early return releases exactly what was taken and nothing more.
  auto lock = std::make_unique<FrameLock>(*this);
  if (capture_) {
    if (!capture_->tryLock()) return nullptr;  // lock's destructor lets the render lock go
    lock->capture_ = true;
  }
  for (const LayerPtr& layer : layers_) {
    if (!layer->tryLockForRender()) return nullptr;
    lock->layers_.push_back(layer);
  }
  if (state) {
    // Sizes, transform and mode are copied in one hold of stateMutex_, so the frame never mixes an
    // old size with a new transform. The state mutex is taken inside the render lock; code holding
    // it must therefore not go on to take the render lock.
    std::lock_guard<std::mutex> stateLock(stateMutex_);
    state->displaySize = displaySize_;
    state->canvasSize = canvasSize_;
    state->canvasToWindow = canvasToWindow_;
    state->contentsRenderingMode = contentsRenderingMode_;
    state->canvasSet = pool_.setFor(canvasSize_);
  }
  return lock;
}

Compositor::FrameLock::~FrameLock() { compositor_->releaseFrameLock(*this); }

void Compositor::releaseFrameLock(FrameLock& lock) {
  if (lock.capture_ && capture_) capture_->unlock();
  for (const LayerPtr& layer : lock.layers_) layer->unlockRender();
  // Let go of the layers while the lock keeps them in the tree: the last
  // reference never falls to the render thread.
  lock.layers_.clear();
  // No new frame is requested here, unlike in unlockRender: a frame that asked for another on
  // finishing would keep the render thread drawing without end.
  renderLock_.unlock();
}

// --- Layers and windows -----------------------------------------------------------------

void Compositor::setLayerArray(std::vector<LayerPtr> layers) {
  // The old layers' locks are taken by lockForRender and given back by hand.
  renderLock_.lock();
  if (capture_) capture_->lock();
  // unlockRender() cannot be used after the swap, because it would unlock the new layers, whose
  // locks were never taken. The old ones are held in this local vector, which is destroyed on
  // return, after the render lock has been let go.
  std::vector<LayerPtr> old;
  for (const LayerPtr& layer : layers_) layer->lockForRender();
  old.swap(layers_);
  layers_ = std::move(layers);
  for (const LayerPtr& layer : old) layer->unlockRender();
  if (capture_) capture_->unlock();
  releaseRenderLockAfterChange();
}

// Returns a copy, so callers can walk the layers without the lock while the shared pointers keep
// them alive. It takes the render lock itself and must not be called with it held.
std::vector<Compositor::LayerPtr> Compositor::layerArray() const {
  std::lock_guard<std::mutex> lock(renderLock_);
  return layers_;
}

// Only the render lock is taken. Going through lockForRender and unlockRender would lock the old
// controller and then unlock the new one.
void Compositor::setCaptureRenderer(CaptureRenderer* capture) {
  renderLock_.lock();
  capture_ = capture;
  releaseRenderLockAfterChange();
}

void Compositor::setMediaInspector(FrameDrawer* inspector) {
  lockForRender();
  mediaInspector_ = inspector;
  unlockRender();
}

void Compositor::registerNewPreviewWindow(FrameDrawer* window) {
  lockForRender();
  // Registering a window twice leaves one entry. The pointer is not owned, so a window has to be
  // removed before it is destroyed.
  if (std::find(previewWindows_.begin(), previewWindows_.end(), window) == previewWindows_.end())
    previewWindows_.push_back(window);
  unlockRender();
}

void Compositor::removeRegisteredPreviewWindow(FrameDrawer* window) {
  lockForRender();
  previewWindows_.erase(std::remove(previewWindows_.begin(), previewWindows_.end(), window),
                        previewWindows_.end());
  unlockRender();
}

bool Compositor::idleCallback() {
  // A frame may hold the lock for long (a first draw that compiles its
  // shaders); the interface does not wait for it, it looks again soon.
  std::unique_lock<std::mutex> lock(renderLock_, std::try_to_lock);
  // True asks the caller to come back, the same answer as when a layer still has work.
  if (!lock.owns_lock()) return true;
  bool work = false;
  // The layer's call stands left of the ||, so it runs for each layer even once work is already
  // true; the other way round, later layers would be skipped.
  for (const LayerPtr& layer : layers_) work = layer->idleCallback() || work;
  return work;
}

void Compositor::recordingToggleUsed(int value) {
  // Values other than 0 and 1 are ignored and leave the recording state as it was.
  if (value != 0 && value != 1) return;
  std::lock_guard<std::mutex> lock(renderLock_);
  recording_ = value == 1;
}

// --- Canvas ---------------------------------------------------------------------------------

void Compositor::updateCanvasToWindowTransform() {
  // Runs with stateMutex_ held, from changeCanvasState, so the transform always matches the sizes
  // and mode stored beside it.
  canvasToWindow_ = CanvasTransform::canvasToWindow(displaySize_, canvasSize_, presentationMode_);
}

// Every change of the canvas state passes here: a frame reads it when it
// locks, and a change asks the render thread for one.
bool Compositor::changeCanvasState(const std::function<bool()>& change) {
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    // The change runs under stateMutex_, so it must not call canvasSize(), displaySize() or the
    // other locking getters. Returning false means nothing was altered: the transform stays and no
    // frame is requested.
    if (!change()) return false;
    updateCanvasToWindowTransform();
  }
  gl::RenderThread::requestFrame();
  return true;
}

QSizeF Compositor::canvasSize() const {
  std::lock_guard<std::mutex> lock(stateMutex_);
  return canvasSize_;
}

QSizeF Compositor::displaySize() const {
  std::lock_guard<std::mutex> lock(stateMutex_);
  return displaySize_;
}

long Compositor::canvasPresentationMode() const {
  std::lock_guard<std::mutex> lock(stateMutex_);
  return presentationMode_;
}

// The same size set again still counts as a change. Layers are told after the state mutex is free,
// through a copy of the list that briefly takes the render lock, so the caller must hold neither.
void Compositor::setDisplaySize(QSizeF size) {
  changeCanvasState([&] {
    displaySize_ = size;
    return true;
  });
  for (const LayerPtr& layer : layerArray()) layer->setDisplaySize(size);
}

bool Compositor::setCanvasPresentationMode(long mode) {
  // Checked before any state is touched, so a refused mode leaves both the transform and the
  // layers as they were.
  if (!CanvasTransform::isValidMode(mode)) {
    Log::line(QStringLiteral("\t\terr: canvas presentation mode %1 refused").arg(mode));
    return false;
  }
  changeCanvasState([&] {
    presentationMode_ = mode;
    return true;
  });
  for (const LayerPtr& layer : layerArray()) layer->setCanvasPresentationMode(mode);
  return true;
}

void Compositor::canvasSizeChanged(QSizeF size) {
  changeCanvasState([&] {
    canvasSize_ = size;
    return true;
  });
  // Called with the render lock held (the notification is posted under it).
  for (const LayerPtr& layer : layers_) layer->canvasSizeChanged(size);
}

// --- Frame --------------------------------------------------------------------------------------

void Compositor::render(const gl::DisplayLink::Frame& frame) { frame_->render(frame); }

void Compositor::drawContent(const FrameState& state, gl::RenderTarget& target,
                             image::ImageContext& imageContext) {
  frame_->drawContent(state, target, imageContext);
}

void Compositor::tapPass() { frame_->tapPass(); }
void Compositor::compositeWithGL(gl::GLContext& context) { frame_->compositeWithGL(context); }
void Compositor::drawPreviews() { frame_->drawPreviews(); }
PictureStamp Compositor::pictureStamp(const FrameState& state) {
  return frame_->pictureStamp(state);
}
bool Compositor::wantsNextFrame() { return frame_->wantsNextFrame(); }

image::Image Compositor::compositeLayerImage(CompositorLayer& layer, const image::Image& layerImage,
                                             float opacity, const image::Image& below, QSizeF size,
                                             const NextBuffer& nextBuffer) {
  return CompositorFrame::compositeLayerImage(layer, layerImage, opacity, below, size, nextBuffer);
}

// --- Layer-set editing ------------------------------------------------------------------------

std::unique_ptr<LayerChainInterface> Compositor::makeLayerChain(Layer& layer) {
  return chainFactory_ ? chainFactory_(layer) : nullptr;
}

// The effect gets a rectangle at the origin with the display's size at this moment. Without an
// installed factory the result is null. The same holds for createQCFXLoaderInstanceNamed.
std::shared_ptr<FXObject> Compositor::createCIFXLoaderInstanceNamed(const QString& name) const {
  return filterEffectFactory_ ? filterEffectFactory_(name, QRectF(QPointF(0, 0), displaySize()))
                              : nullptr;
}

std::shared_ptr<FXObject> Compositor::createQCFXLoaderInstanceNamed(const QString& name) const {
  return compositionEffectFactory_
             ? compositionEffectFactory_(name, QRectF(QPointF(0, 0), displaySize()))
             : nullptr;
}

void Compositor::spinRenderLock() {
  while (!renderLock_.try_lock()) std::this_thread::yield();
  // The observer hears true just after the lock is taken and false just before it is released, so
  // both calls run with the lock held and must not try to take it.
  if (renderLockObserver_) renderLockObserver_(true);
}

void Compositor::unlockRenderLock() {
  if (renderLockObserver_) renderLockObserver_(false);
  releaseRenderLockAfterChange();
}

// --- Work kept apart from frames ------------------------------------------------------------

namespace {

// How soon work that found a frame under way looks again.
constexpr double kWaitingWorkRetrySeconds = 0.002;

}  // namespace

// A frame takes the gate first and holds it to its end; one drawn without
// the gate (a capture's, a test's) holds the render lock or a layer's.
bool Compositor::tryHoldFramesOff() {
  // The gate shuts out frames that honour it, and the lock attempt below finds those that do not.
  // If either fails, nothing stays held.
  if (!gate_.tryBeginRestore()) return false;
  if (!tryLockForRender()) {
    gate_.endRestore();
    return false;
  }
  // The locks served only to prove that no frame was under way. They are released at once because
  // the work that follows takes the render lock itself. On true the gate remains closed, and
  // runHoldingFramesOff opens it again.
  unlockRender();
  return true;
}

// Expects the gate to be held already. Held undoes the count and opens the gate when it goes out
// of scope, also if the work throws. While the count is above zero, nested requests run directly
// instead of waiting on a gate their own caller holds.
void Compositor::runHoldingFramesOff(std::function<void()>& work) {
  struct Held {
    Compositor& compositor;
    ~Held() {
      --compositor.framesHeldOff_;
      compositor.gate_.endRestore();
    }
  } held{*this};
  ++framesHeldOff_;
  work();
}

// Runs the work at once if frames are already held off; otherwise it joins the queue and may run
// only after this call has returned. Whatever it captures must live that long, so locals must not
// be captured by reference.
void Compositor::runBetweenFrames(std::function<void()> work) {
  if (framesHeldOff_ > 0) {
    work();
    return;
  }
  waitingWork_.push_back(std::move(work));
  runWaitingWork();
}

void Compositor::runWaitingWork() {
  // Work that serves the main loop inside (an alert) leaves the rest to the
  // loop below, which goes on once it returns.
  while (framesHeldOff_ == 0 && !waitingWork_.empty()) {
    if (!tryHoldFramesOff()) {
      // The flag allows one pending retry at a time, however many items are queued. The timer
      // clears it before looking again, so a further failure can post the next one.
      if (std::exchange(waitingWorkRetryPosted_, true)) return;
      MainThread::runLater(this, lifetime_, kWaitingWorkRetrySeconds, [this] {
        waitingWorkRetryPosted_ = false;
        runWaitingWork();
      });
      return;
    }
    // Taken off the queue before it runs, so a nested pass cannot run it twice. Each item holds
    // the gate separately, which leaves room for a frame between two of them.
    std::function<void()> work = std::move(waitingWork_.front());
    waitingWork_.pop_front();
    runHoldingFramesOff(work);
  }
}

// The work has run by the time this returns, which is why callers can capture their locals by
// reference. If frames are already held off, it runs directly, ahead of anything still queued.
void Compositor::runBetweenFramesWaiting(std::function<void()> work) {
  if (framesHeldOff_ > 0) {
    work();
    return;
  }
  waitingWork_.push_back(std::move(work));
  // The gate is closed before the spin, so no new gated frame can start while one drawn without
  // the gate finishes.
  gate_.beginRestore();
  while (!tryLockForRender()) std::this_thread::yield();
  unlockRender();
  // Drains the whole queue under one hold. Earlier work runs first, so the order of requests is
  // kept, and the new item is reached without waiting for the retry timer.
  std::function<void()> all = [this] {
    while (!waitingWork_.empty()) {
      std::function<void()> next = std::move(waitingWork_.front());
      waitingWork_.pop_front();
      next();
    }
  };
  runHoldingFramesOff(all);
}

// Entries that are not a Layer are left out. It reads layers_ without locking, which lets it be
// called while the render lock is held, as unlockedDeleteThisLayer does.
std::vector<std::shared_ptr<Layer>> Compositor::topLevelLayers() const {
  std::vector<std::shared_ptr<Layer>> layers;
  for (const LayerPtr& layer : layers_)
    if (auto real = std::dynamic_pointer_cast<Layer>(layer)) layers.push_back(std::move(real));
  return layers;
}

namespace {

// Searches depth first and compares addresses only. The wanted pointer is never dereferenced, so
// asking about a layer that is already gone just gives null.
std::shared_ptr<Layer> findShared(const std::vector<std::shared_ptr<Layer>>& layers,
                                  const Layer* wanted) {
  for (const auto& layer : layers) {
    if (layer.get() == wanted) return layer;
    if (auto found = findShared(layer->layerArray(), wanted)) return found;
  }
  return nullptr;
}

}  // namespace

std::shared_ptr<Layer> Compositor::sharedLayer(const Layer* layer) const {
  return layer ? findShared(topLevelLayers(), layer) : nullptr;
}

Layer* Compositor::findLayerByUniqueID(long id) const {
  for (const auto& layer : topLevelLayers())
    if (Layer* found = layer->findLayerByUniqueID(id)) return found;
  return nullptr;
}

Layer* Compositor::findLayerByName(const QString& name) const {
  for (const auto& layer : topLevelLayers())
    if (Layer* found = layer->findLayerByName(name)) return found;
  return nullptr;
}

bool Compositor::containsLayer(const Layer* layer) const {
  if (!layer) return false;
  for (const auto& top : topLevelLayers())
    if (top.get() == layer || top->containsLayer(layer)) return true;
  return false;
}

bool Compositor::isLayerNameUsed(const QString& name) const {
  for (const auto& layer : topLevelLayers())
    if (layer->layerName() == name || (layer->groupFlag() && layer->checkForName(name)))
      return true;
  return false;
}

// Finds the lowest free number from 1: with "Layer 1" and "Layer 3" in use, "Layer %1" gives
// "Layer 2". The format must contain %1, otherwise a name already in use would be tried for ever.
QString Compositor::freeName(const QString& format) const {
  for (long n = 1;; ++n) {
    const QString name = format.arg(n);
    if (!isLayerNameUsed(name)) return name;
  }
}

// Each top-level layer receives the next number and returns the one to go on with, so numbering
// runs on through the list. Sorting for grouping and for window tabs relies on these numbers, so a
// change to the tree must be followed by this.
void Compositor::renumberLayers() {
  int next = 0;
  for (const LayerPtr& layer : layers_)
    if (auto* real = dynamic_cast<Layer*>(layer.get()))
      next = real->setOrderedLayerIndex(next, 0, false);
}

// Visits a group before its members, so a child's rects are recomputed after its parent's. The
// editing methods call it once the render lock has been released.
void Compositor::republishLayerRects() {
  std::function<void(const std::shared_ptr<Layer>&)> publish = [&](const auto& layer) {
    layer->recomputeRects();
    for (const auto& child : layer->layerArray()) publish(child);
  };
  for (const auto& layer : topLevelLayers()) publish(layer);
}

void Compositor::updateLayerView() {
  if (layerView_) layerView_->update();
}

// The most recently activated visible window, else the first.
LayerWindowController* Compositor::windowForNewLayer() {
  LayerWindowController* chosen = nullptr;
  const std::vector<LayerWindowController*> windows = usableWindows();
  for (LayerWindowController* window : windows)
    if (window->isVisible() && (!chosen || window->lastActivation() > chosen->lastActivation()))
      chosen = window;
  // Windows on their way out are not considered, so the result can be null even while
  // layerWindows_ still has entries; callers must allow for that.
  if (!chosen && !windows.empty()) chosen = windows.front();
  return chosen;
}

std::shared_ptr<Layer> Compositor::createNewLayer() {
  std::shared_ptr<Layer> made;
  runBetweenFramesWaiting([&] { made = addNewLayer(); });
  return made;
}

std::shared_ptr<Layer> Compositor::addNewLayer() {
  const QString name = freeName(QStringLiteral("Layer %1"));
  LayerWindowController* made = nullptr;
  // Only the first layer of an empty set brings a new window with it. It is added to layerWindows_
  // before the choice below, so it can be picked, and it is shown once the layer is in it.
  if (layers_.empty() && windowFactory_) {
    if (auto window = windowFactory_(*this)) {
      made = window.get();
      layerWindows_.push_back(std::move(window));
    }
  }
  LayerWindowController* window = windowForNewLayer();
  std::shared_ptr<Layer> layer = Layer::create(name, this, window);
  layer->setGroupRenderingMode(contentsRenderingMode());
  spinRenderLock();
  // New layers go to the front of the list, index 0. The layer was created and given its rendering
  // mode beforehand, so the lock covers only the insertion and the renumbering.
  layers_.insert(layers_.begin(), layer);
  renumberLayers();
  unlockRenderLock();
  republishLayerRects();
  if (window) window->addLayerToWindow(layer.get());
  if (made) made->showWindow();
  layer->displayGeneralSource();
  updateLayerView();
  if (tapManager_) tapManager_->reloadTapsPostDict({});
  return layer;
}

// Render lock held.
std::shared_ptr<Layer> Compositor::removeFromParent(Layer* layer) {
  // A child is taken out by its parent, and only a layer without one is looked for in the
  // top-level list. Null means it was not found there.
  if (Layer* parent = layer->parentLayer()) return parent->removeChild(layer);
  for (auto it = layers_.begin(); it != layers_.end(); ++it) {
    if (it->get() != static_cast<CompositorLayer*>(layer)) continue;
    // Copied before the erase, so the layer survives leaving the list and the caller decides where
    // its last reference goes.
    auto shared = std::dynamic_pointer_cast<Layer>(*it);
    layers_.erase(it);
    return shared;
  }
  return nullptr;
}

// Render lock held.
void Compositor::insertInto(Layer* parent, int index, const std::shared_ptr<Layer>& layer) {
  if (parent) {
    parent->addThisLayer(layer, index);
    return;
  }
  // An index beyond the end appends: 9 in a list of three becomes 3. A layer arriving at the top
  // level loses its parent and takes the compositor's own rendering mode.
  index = std::clamp(index, 0, int(layers_.size()));
  layers_.insert(layers_.begin() + index, layer);
  layer->setParentLayer(nullptr);
  layer->setGroupRenderingMode(contentsRenderingMode());
}

void Compositor::unlockedReplaceTopLevel(const Layer* layer,
                                         const std::vector<std::shared_ptr<Layer>>& replacements) {
  auto it = std::find_if(layers_.begin(), layers_.end(), [layer](const LayerPtr& entry) {
    return entry.get() == static_cast<const CompositorLayer*>(layer);
  });
  if (it == layers_.end()) return;
  const LayerPtr keep = *it;  // goes with the caller's reference, not here
  // erase returns the position of the gap, so the replacements land where the layer stood:
  // replacing B by X and Y in A, B, C gives A, X, Y, C. An empty list simply removes it. Locking
  // and renumbering are left to the caller.
  it = layers_.erase(it);
  layers_.insert(it, replacements.begin(), replacements.end());
}

std::shared_ptr<Layer> Compositor::groupSelectedLayers() {
  if (!layerView_) return nullptr;
  return groupLayers(layerView_->selectedLayers());
}

std::shared_ptr<Layer> Compositor::groupLayers(std::vector<Layer*> layers) {
  // Pointers no longer in the tree are dropped first; if none is left, nothing is made and no name
  // is used up.
  layers.erase(std::remove_if(layers.begin(), layers.end(),
                              [this](Layer* layer) { return !containsLayer(layer); }),
               layers.end());
  if (layers.empty()) return nullptr;
  const QString name = freeName(QStringLiteral("Group %1"));
  std::sort(layers.begin(), layers.end(), [](const Layer* a, const Layer* b) {
    return a->orderedLayerIndex() < b->orderedLayerIndex();
  });
  Layer* first = layers.front();
  LayerWindowController* window = first->parentWindow();
  Layer* parent = first->parentLayer();
  // The group takes the place of its first member in layer order. With A, B, C, D and a selection
  // of B and D the index is 1; taking both out leaves A, C, and the group goes in between them.
  int index = 0;
  if (parent) {
    const auto& siblings = parent->layerArray();
    index = int(std::find_if(siblings.begin(), siblings.end(),
                             [first](const auto& p) { return p.get() == first; }) -
                siblings.begin());
  } else {
    index = int(std::find_if(layers_.begin(), layers_.end(),
                             [first](const LayerPtr& p) {
                               return p.get() == static_cast<CompositorLayer*>(first);
                             }) -
                layers_.begin());
  }
  // Made before the lock is taken.
  std::shared_ptr<Layer> group = Layer::create(name, this, window);
  group->setGroupFlag(true);
  // The group passes on to its contents the mode its first member had where it came from, while
  // the group itself is drawn with the mode of the place it is put into.
  group->setContentsRenderingMode(first->groupRenderingMode());
  group->setGroupRenderingMode(parent ? parent->contentsRenderingMode() : contentsRenderingMode());
  std::vector<std::shared_ptr<Layer>> members;

  spinRenderLock();
  // Members leave their old parents in sorted order and are held by the vector until the group
  // takes them. A layer that cannot be found is skipped.
  for (Layer* layer : layers)
    if (auto shared = removeFromParent(layer)) members.push_back(std::move(shared));
  insertInto(parent, index, group);
  for (const auto& member : members) group->addThisLayer(member);
  renumberLayers();
  unlockRenderLock();

  republishLayerRects();
  if (window) window->addLayerToWindow(group.get());
  // Posted after the lock is let go: an observer may take it.
  if (tapManager_) tapManager_->reloadTapsPostDict({});
  updateLayerView();
  if (layerView_) layerView_->deselectAll();
  for (const auto& each : layerWindows_) each->reloadTabRects();
  return group;
}

void Compositor::deleteSelectedLayers() {
  // Copied before deselectAll, which would otherwise clear the selection that is about to be
  // deleted.
  const std::vector<Layer*> selected =
      layerView_ ? layerView_->selectedLayers() : std::vector<Layer*>();
  if (layerView_) layerView_->deselectAll();
  deleteLayers(selected);
}

void Compositor::deleteLayers(std::vector<Layer*> layers) {
  // Frames are held off once for the whole batch. The deletions inside ask for the same and
  // therefore run directly, and the tap list is reloaded once at the end.
  runBetweenFramesWaiting([this, &layers] {
    std::reverse(layers.begin(), layers.end());
    for (Layer* layer : layers) {
      if (!containsLayer(layer)) continue;  // went with an earlier one
      // Observers are told while the layer is still in the tree, so they can still look it up and
      // let go of it.
      NotificationCenter::defaultCenter().post(
          QString::fromLatin1(CompositorNotifications::LayerDelete), layer);
      if (LayerWindowController* window = layer->parentWindow())
        window->deleteThisLayer(layer);
      else
        deleteThisLayer(layer);
    }
    if (tapManager_) tapManager_->reloadTapsPostDict({});
  });
}

void Compositor::deleteThisLayer(Layer* layer) {
  runBetweenFramesWaiting([this, layer] { deleteLayerBetweenFrames(layer); });
}

void Compositor::deleteLayerBetweenFrames(Layer* layer) {
  // Held until the lock is let go: the layer is released here, on the main
  // thread.
  const std::shared_ptr<Layer> keep = sharedLayer(layer);
  // A layer in a window leaves through it: the window lets go of it (closing
  // when left empty) and comes back here with the layer out of every window.
  if (LayerWindowController* window = keep ? keep->parentWindow() : nullptr) {
    // The window's deletion can come back through deleteThisLayer and finish the job, hence the
    // check on the next line. A window already deleted is not asked; the layer is detached from it
    // further down instead.
    if (!window->deleted()) window->deleteThisLayer(layer);
    if (!containsLayer(layer)) return;
    keep->removeFromParentWindow();
  }
  // Done before the spin, so a layer's preparation does not run under the render lock.
  if (keep) keep->prepareToBeDeleted();
  spinRenderLock();
  unlockedDeleteThisLayer(layer);
  unlockRenderLock();
  republishLayerRects();
  updateLayerView();
}

void Compositor::unlockedDeleteThisLayer(Layer* layer) {
  // The loop walks a copy of the list, so the deletion may change layers_ underneath it. It stops
  // at the first top-level layer that reports the deletion as done.
  for (const auto& top : topLevelLayers())
    if (top->deleteThisLayer(layer)) break;
  renumberLayers();
}

void Compositor::deleteAllLayers() {
  // The first top-level layer each time (a deleted group's members come up
  // in its place), through its window, else through the compositor: every
  // pass takes one layer out, so the loop ends.
  runBetweenFramesWaiting([this] {
    for (;;) {
      // Read afresh on each pass because every deletion alters the list. The copy also keeps the
      // first layer alive through the pass, so it can be compared after its window has removed it.
      // Entries that are not a Layer are left in place.
      const std::vector<std::shared_ptr<Layer>> top = topLevelLayers();
      if (top.empty()) return;
      const std::shared_ptr<Layer>& first = top.front();
      if (LayerWindowController* window = first->parentWindow())
        window->deleteThisLayer(first.get());
      if (containsLayer(first.get())) deleteThisLayer(first.get());
    }
  });
}

void Compositor::deleteThisWindow(LayerWindowController* window) {
  // The window is marked at once, so usableWindows() stops offering it, but is destroyed from a
  // posted task. A window that asks for its own removal can thus finish the call it is in.
  retiringWindows_.insert(window);
  MainThread::post(lifetime_, [this, window] {
    retiringWindows_.erase(window);
    auto it = std::find_if(layerWindows_.begin(), layerWindows_.end(),
                           [window](const auto& each) { return each.get() == window; });
    // A second request for the same window ends here, since the first task has already removed it.
    if (it == layerWindows_.end()) return;
    // Taken out of the list before prepareToBeDeleted, so code reached from there that walks
    // layerWindows_ no longer meets it. It is destroyed at the end of this task.
    std::unique_ptr<LayerWindowController> going = std::move(*it);
    layerWindows_.erase(it);
    going->prepareToBeDeleted();
  });
}

std::vector<LayerWindowController*> Compositor::usableWindows() const {
  std::vector<LayerWindowController*> windows;
  for (const auto& window : layerWindows_)
    if (!retiringWindows_.count(window.get()) && !window->deleted())
      windows.push_back(window.get());
  return windows;
}

// Checks everything before touching the tree, so false means nothing was moved. Layers not in the
// tree and duplicates are skipped. The index refers to the destination's list as it stands before
// the move, and a null destination means the top level.
bool Compositor::moveTheseLayers(const std::vector<Layer*>& layers, int index, Layer* destination) {
  std::vector<Layer*> moved;
  for (Layer* layer : layers) {
    if (!containsLayer(layer) || std::find(moved.begin(), moved.end(), layer) != moved.end())
      continue;
    if (destination && layer->containsThisLayer(destination)) {
      Log::line(QStringLiteral("\t\terr: a layer cannot move into itself"));
      return false;
    }
    moved.push_back(layer);
  }
  if (destination && !containsLayer(destination)) return false;
  if (moved.empty()) return false;
  // The index in the destination once the moved layers above it are out.
  int adjusted = std::max(0, index);
  // Moving A and C to index 3 in A, B, C, D: both stand before position 3, so the index drops from
  // 3 to 1. With them out, B, D remain, and inserting at 1 gives B, A, C, D, still just ahead of
  // D.
  int position = 0;
  if (destination) {
    for (const auto& child : destination->layerArray()) {
      if (position++ >= index) break;
      if (std::find(moved.begin(), moved.end(), child.get()) != moved.end()) --adjusted;
    }
  } else {
    for (const LayerPtr& entry : layers_) {
      if (position++ >= index) break;
      if (std::find_if(moved.begin(), moved.end(), [&](Layer* m) {
            return static_cast<CompositorLayer*>(m) == entry.get();
          }) != moved.end())
        --adjusted;
    }
  }
  std::vector<std::shared_ptr<Layer>> shared;
  spinRenderLock();
  for (Layer* layer : moved)
    if (auto each = removeFromParent(layer)) shared.push_back(std::move(each));
  // In the order given, the first at the adjusted index (clamped to the end).
  for (std::size_t i = 0; i < shared.size(); ++i)
    insertInto(destination, adjusted + int(i), shared[i]);
  renumberLayers();
  unlockRenderLock();
  republishLayerRects();
  for (const auto& layer : shared) layer->displayGeneralSource();
  updateLayerView();
  for (const auto& window : layerWindows_) {
    // A reference to the window's own list, sorted in place by the new numbers so that its tabs
    // follow the tree. This has to come after renumberLayers.
    auto& list = window->layerArray();
    std::stable_sort(list.begin(), list.end(), [](const Layer* a, const Layer* b) {
      return a->orderedLayerIndex() < b->orderedLayerIndex();
    });
    window->reloadTabRects();
  }
  if (tapManager_) tapManager_->reloadTapsPostDict({});
  return true;
}

// --- Snapshots and the differential restore ------------------------------------------------------

namespace {

// These keys are shared by writing and reading a snapshot; changing one would keep snapshots made
// earlier from being understood.
const QString kLayerSnapArray = QStringLiteral("layerSnapArray");
const QString kContentsRenderingMode = QStringLiteral("contentsRenderingMode");
const QString kLayerWindSnapArray = QStringLiteral("layerWindSnapArray");
const QString kFXChainSnapshot = QStringLiteral("fxChainSnapshot");
}  // namespace

QVariantMap Compositor::createSnapshot() const {
  QVariantList layers;
  for (const auto& layer : topLevelLayers()) {
    const QVariantMap snapshot = layer->createSnapshot();
    // A layer that returns an empty snapshot is left out of the set.
    if (!snapshot.isEmpty()) layers.append(snapshot);
  }
  // A window on its way out (its layers deleted) is no part of the set.
  QVariantList windows;
  for (LayerWindowController* window : usableWindows()) windows.append(window->createSnapshot());
  return {{kLayerSnapArray, layers},
          {kContentsRenderingMode, contentsRenderingMode()},
          {kLayerWindSnapArray, windows}};
}

// Lists the whole tree with each group directly before its members. The shared pointers keep the
// layers alive even if the tree changes while the caller walks the result.
std::vector<std::shared_ptr<Layer>> Compositor::allLayers() const {
  std::vector<std::shared_ptr<Layer>> all;
  std::function<void(const std::vector<std::shared_ptr<Layer>>&)> walk = [&](const auto& level) {
    for (const auto& layer : level) {
      all.push_back(layer);
      walk(layer->layerArray());
    }
  };
  walk(topLevelLayers());
  return all;
}

LayerWindowController* Compositor::makeLayerWindow() {
  if (!windowFactory_) return nullptr;
  std::unique_ptr<LayerWindowController> window = windowFactory_(*this);
  if (!window) return nullptr;
  layerWindows_.push_back(std::move(window));
  // The list owns the window through a unique_ptr, so this pointer stays valid when the vector
  // grows, until the window is removed. Null means there was no factory or it made nothing.
  return layerWindows_.back().get();
}

// An empty string means there is no reason to report. That includes a snapshot without a layer
// array, which loadSnapshot nevertheless turns down.
QString Compositor::refusalOf(const QVariantMap& snapshot) {
  const QVariant layerSnapArray = snapshot.value(kLayerSnapArray);
  if (layerSnapArray.typeId() != QMetaType::QVariantList) return {};
  return LayerSetRestorePlan::refusalOf(layerSnapArray.toList());
}

bool Compositor::loadSnapshot(const QVariantMap& snapshot, QString* refusal) {
  const QVariant layerSnapArray = snapshot.value(kLayerSnapArray);
  if (layerSnapArray.typeId() != QMetaType::QVariantList) {
    // Read as an empty set it would delete every live layer.
    Log::line("\t\terr: a layer set without a \"layerSnapArray\" array was refused");
    return false;
  }
  // The plan is made and checked before any live layer is touched, so a refused set leaves the
  // current one intact. Only this kind of refusal fills in the text; a missing array returns false
  // without one.
  const LayerSetRestorePlan plan(layerSnapArray.toList());
  if (!plan.refusal().isEmpty()) {
    if (refusal) *refusal = plan.refusal();
    return false;
  }
  runBetweenFramesWaiting([&] { restoreLayerSet(snapshot, plan); });
  // Effects prepared by makeChainEffectsAhead that the restore did not take up are dropped here,
  // so they do not linger in the chains.
  dropChainEffectsMadeAhead();
  return true;
}

// Prepares effects in the chains of live layers before a restore, without holding frames off or
// changing the tree. Call it before loadSnapshot with the same snapshot. A snapshot without a
// layer array is silently ignored.
void Compositor::makeChainEffectsAhead(const QVariantMap& snapshot) {
  const QVariant layerSnapArray = snapshot.value(kLayerSnapArray);
  if (layerSnapArray.typeId() != QMetaType::QVariantList) return;
  const LayerSetRestorePlan plan(layerSnapArray.toList(), LayerSetRestorePlan::Logging::Off);
  for (const LayerSetRestorePlan::Entry* entry : plan.entries()) {
    Layer* layer = findLayerByName(entry->name);
    // Live layers are matched by name, and an entry is passed over when no such layer exists, when
    // it is being deleted, or when one side is a group and the other is not.
    if (!layer || layer->deleted() || layer->groupFlag() != entry->group) continue;
    if (LayerChainInterface* chain = layer->fxChain())
      chain->makeEffectsAhead(entry->snapshot.value(kFXChainSnapshot));
  }
}

void Compositor::dropChainEffectsMadeAhead() {
  for (const auto& layer : allLayers())
    if (LayerChainInterface* chain = layer->fxChain()) chain->dropEffectsMadeAhead();
}

void Compositor::restoreLayerSet(const QVariantMap& snapshot, const LayerSetRestorePlan& plan) {
  LayerSetRestore(*this).run(snapshot, plan);
}

QVariantMap Compositor::createLayerFXSnapshot() const {
  QVariantMap snapshot;
  // Merges the layers' maps into one. If two layers supply the same key, the later one in the list
  // replaces the earlier.
  for (const auto& layer : topLevelLayers()) snapshot.insert(layer->createLayerFXSnapshot());
  return snapshot;
}

void Compositor::matchThisLayerFXSnapshot(const QVariantMap& snapshot) {
  // Holds the gate until the method returns. framesHeldOff_ is not raised, so a runBetweenFrames
  // call made from inside still goes through the queue instead of running directly.
  RestoreGate::Scope gate(gate_);
  for (const auto& layer : topLevelLayers()) layer->matchThisLayerFXSnapshot(snapshot);
}

QVariantMap Compositor::createLayerFXShortcutSnapshot() const {
  QVariantMap snapshot;
  for (const auto& layer : topLevelLayers())
    snapshot.insert(layer->createLayerFXShortcutSnapshot());
  return snapshot;
}

void Compositor::matchThisLayerFXShortcutSnapshot(const QVariant& snapshot) {
  // Anything but a map is ignored, which leaves the present shortcuts in place instead of clearing
  // them.
  if (snapshot.typeId() != QMetaType::QVariantMap) return;
  const QVariantMap shortcuts = snapshot.toMap();
  for (const auto& layer : topLevelLayers()) layer->matchThisLayerFXShortcutSnapshot(shortcuts);
}

// Reached from the chain manager through the clearer installed in setChainManager. It goes through
// nested layers too, since a shortcut to the chain may sit at any depth.
void Compositor::clearShortcutsForFXChainNamed(const QString& name) {
  for (const auto& layer : allLayers()) layer->clearShortcutForFXChainNamed(name);
}
