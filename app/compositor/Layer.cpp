#include "app/compositor/Layer.h"

#include "app/compositor/Compositor.h"
#include "app/compositor/LayerChainInterface.h"
#include "app/compositor/LayerCompContext.h"
#include "app/compositor/LayerFXShortcuts.h"
#include "app/compositor/LayerWidgetsInterface.h"
#include "app/compositor/LayerPicture.h"
#include "app/compositor/LayerSizeController.h"
#include "app/compositor/LayerSnapshots.h"
#include "app/compositor/LayerWindowController.h"
#include "app/effects/LayerChainManager.h"
#include "app/compositor/VidSourceObject.h"
#include "framework/datasource/DSFloatFrequent.h"
#include "framework/datasource/DataSourceController.h"
#include "framework/datasource/DataSourceHolder.h"
#include "framework/datasource/LifetimeCallTarget.h"
#include "framework/media/QKFile.h"
#include "framework/media/QKImageFile.h"
#include "framework/taps/QKTapManager.h"
#include "framework/render/DeferredReleaseArrays.h"
#include "framework/render/QCUtils.h"
#include "framework/filters/QKFilterAlpha.h"
#include "framework/taps/QKRTapStub.h"
#include "framework/taps/QKSTap.h"
#include "platform/foundation/Alert.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/gl/RenderThread.h"
#include "platform/gl/TexturePool.h"
#include "platform/image/Filter.h"
#include "platform/image/FilterKeys.h"
#include "platform/image/FilterRegistry.h"
#include "platform/image/ImageContext.h"
#include "app/compositor/CompositorNotifications.h"
#include "framework/media/MediaNotifications.h"
#include "framework/toolkit/RenameNotifications.h"
#include "platform/foundation/AppNotifications.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <thread>
#include <utility>

const QString Layer::kOpacitiesHolder = QStringLiteral("Layer Opacities");
const QString Layer::kMovie = QStringLiteral("Movie");
const QString Layer::kQCPatch = QStringLiteral("QC patch");
const QString Layer::kVideoTap = QStringLiteral("Video Tap");
const QString Layer::kImage = QStringLiteral("Image");
const QString Layer::kWeb = QStringLiteral("Web");
const QString Layer::kNil = QStringLiteral("nil");

namespace {

// How soon a trigger that found a frame under way tries the render lock again.

const QString kDefaultCompFilter = QStringLiteral("CIAdditionCompositing");
const QString kMoviePosFormat = QStringLiteral("%1 moviePos");
const QString kZAPH = QStringLiteral("ZAPH");

const QStringList& classKeys() {
  static const QStringList keys{VidSourceObject::kQCSource, VidSourceObject::kMovieSource,
                                VidSourceObject::kTapSource, VidSourceObject::kImageSource,
                                VidSourceObject::kWebSource};
  return keys;
}

QSizeF clampedLayerSize(QSizeF size) {
  const double limit = std::max(1, gl::TexturePool::shared().maxTextureSize());
  auto side = [limit](double v) {
    if (!std::isfinite(v) || v < 1) return 1.0;
    return std::min(v, limit);
  };
  return QSizeF(side(size.width()), side(size.height()));
}

// Set as the program loads, before any layer is made; read on the main thread.
std::function<std::unique_ptr<LayerWidgetsInterface>()>& installedWidgetsMaker() {
  static std::function<std::unique_ptr<LayerWidgetsInterface>()> maker;
  return maker;
}

}  // namespace

void Layer::setWidgetsMaker(std::function<std::unique_ptr<LayerWidgetsInterface>()> maker) {
  installedWidgetsMaker() = std::move(maker);
}

const QStringList& Layer::sourceNames() {
  static const QStringList names{Layer::kQCPatch, Layer::kMovie, Layer::kVideoTap, Layer::kImage,
                                 Layer::kWeb};
  return names;
}

// --- Creation --------------------------------------------------------------------------------

Layer::Ptr Layer::create(const QString& name, Compositor* compositor,
                         LayerWindowController* window) {
  Ptr layer(new Layer(name, compositor, window));
  layer->awake();
  return layer;
}

Layer::Layer(const QString& name, Compositor* compositor, LayerWindowController* window)
    : uniqueID_(compositor->getUniqueID()),
      compositor_(compositor),
      name_(name),
      compName_(QStringLiteral("OpenGL Add")),
      compFilterName_(kDefaultCompFilter),
      parentWindow_(window),
      picture_(std::make_unique<LayerPicture>(*this)) {
  alphaFilter_ = image::FilterRegistry::shared().filterWithName(QKFilterAlpha::kName);
  if (alphaFilter_)
    alphaFilter_->setDefaults();
  else
    Log::line("\t\terr: couldn't create alpha filter");
  qcCompContext_ = LayerCompContext::create(compositor->canvasSize());
  ciCompFilter_ = image::FilterRegistry::shared().filterWithName(kDefaultCompFilter);
}

void Layer::awake() {
  if (const auto& maker = installedWidgetsMaker()) controls_ = maker();
  sTap_ = QKSTap::create(this);
  loadSources();
  chain_ = compositor_->makeLayerChain(*this);
  shortcuts_ = std::make_unique<LayerFXShortcuts>(
      [this](const QString& name) { useFXChainPresetNamed(name); },
      [this] {
        if (parentWindow_ && !parentWindow_->deleted()) parentWindow_->reloadPresetShortcuts();
      });
  observers_.observe(QString::fromLatin1(AppNotifications::PMRestoreStart), nullptr,
                     [this](const Notification&) { observeDeletedFiles(false); });
  observers_.observe(QString::fromLatin1(AppNotifications::PMRestoreEnd), nullptr,
                     [this](const Notification&) { observeDeletedFiles(true); });
  observeDeletedFiles(true);
  sizeController_ =
      std::make_unique<LayerSizeController>([this](const QRectF& canvas, const QRectF& window) {
        setCanvasActiveRect(canvas);
        setWindowActiveRect(window);
      });
  if (controls_) controls_->keep(sizeController_->view());
  sizeController_->setCanvasSize(compositor_->canvasSize());
  sizeController_->setDisplaySize(compositor_->displaySize());
  sizeController_->setCanvasPresentationMode(compositor_->canvasPresentationMode());
  setLayerSize(QSizeF(320, 240));
  if (controls_) controls_->makeOpacityControls(*this, lifetime_);
  NotificationCenter::defaultCenter().post(
      QString::fromLatin1(CompositorNotifications::LayerCreate), this);
  makeOpacityDataSource();
  if (controls_) controls_->makeLocalPresetView(*this);
}

void Layer::loadSources() {
  const auto& factories = compositor_->sourceClassDict();
  for (int i = 0; i < classKeys().size(); ++i) {
    const QString& key = classKeys()[i];
    auto it = factories.find(key);
    std::shared_ptr<VidSourceObject> source;
    if (it != factories.end() && it->second) source = it->second(key, *this);
    if (!source) source = std::make_shared<VidSourceObject>(key, this);
    sources_[i] = std::move(source);
  }
}

void Layer::makeOpacityDataSource() {
  DataSourceController* dsc = compositor_->dataSourceController();
  if (!dsc) return;
  if (!dsc->dataSourceForKeyArray({kOpacitiesHolder}))
    dsc->setDataSource(DataSourceHolder::createWithName(kOpacitiesHolder), {kOpacitiesHolder});
  opacityTarget_ = LifetimeCallTarget::create(opacityLifetime_, [this](DataSource* source) {
    if (source) source->setValue(alphaVal_.load());
  });
  auto source =
      DSFloatFrequent::createWithName(layerName(), opacityTarget_, LifetimeCallTarget::action());
  dsc->setDataSource(source, {kOpacitiesHolder, layerName()});
}

Layer::~Layer() {
  prepareToBeDeleted();
  observers_.clear();
  fileObservers_.clear();
  opacityLifetime_.end();
  if (moviePosLifetime_) moviePosLifetime_->end();
  compositor_->layerSizeChangedFrom(layerSize(), QSizeF());
  if (current_.load() == sources_[MovieIdx].get())
    if (DataSourceController* dsc = compositor_->dataSourceController())
      dsc->setDataSource(nullptr, {kZAPH, kMoviePosFormat.arg(layerName())});
  picture_.reset();  // what a frame drew with goes after the frame
  auto& arrays = DeferredReleaseArrays::shared();
  arrays.addRenderer(std::move(alphaFilter_));
  arrays.addRenderer(std::move(ciCompFilter_));
  sizeController_.reset();
  controls_.reset();
}

QString Layer::description() const { return QStringLiteral("<Layer %1>").arg(layerName()); }

QString Layer::layerName() const {
  std::lock_guard<std::mutex> lock(nameMutex_);
  return name_;
}

QSizeF Layer::layerSize() const {
  std::lock_guard<std::mutex> lock(geometryMutex_);
  return geometry_.layerSize;
}

QKSliderControl* Layer::alphaSlider() const {
  return controls_ ? controls_->alphaSlider() : nullptr;
}
QKButton* Layer::alphaButton() const { return controls_ ? controls_->alphaButton() : nullptr; }
QKLocalPresetView* Layer::localPresetView() const {
  return controls_ ? controls_->localPresetView() : nullptr;
}
QWidget* Layer::controlHolder() const { return controls_ ? controls_->controlHolder() : nullptr; }

// --- Opacity
// ---------------------------------------------------------------------------------------

// The slider moves on whichever thread delivers its value (MIDI, OSC, the
// tick): the value is taken from its cell, and the button follows on the
// main thread.
void Layer::alphaSliderUsed(float value) {
  alphaVal_.store(value);
  if (MainThread::isMainThread())
    showOpacityOnButton();
  else
    MainThread::coalesce(&alphaVal_, lifetime_, [this] { showOpacityOnButton(); });
}

void Layer::showOpacityOnButton() {
  if (controls_) controls_->showOpacityOnButton(alphaVal_.load());
}

void Layer::alphaButtonUsed() {
  if (!controls_) return;
  if (const std::optional<float> value = controls_->alphaButtonUsed()) alphaVal_.store(*value);
}

// --- Effects
// -------------------------------------------------------------------------------------------

bool Layer::addQCFXFromPath(const QString& path) {
  return addQCFXNamed(QFileInfo(path).fileName());
}

bool Layer::addQCFXNamed(const QString& name) {
  if (!chain_) return false;
  return chain_->appendEffect(LayerChainInterface::EffectKind::Composition, name,
                              QRectF(QPointF(0, 0), layerSize()));
}

bool Layer::addCIFXNamed(const QString& name) {
  if (!chain_) return false;
  return chain_->appendEffect(LayerChainInterface::EffectKind::Filter, name,
                              QRectF(QPointF(0, 0), layerSize()));
}

// --- Comp and rendering modes -------------------------------------------------------------------

void Layer::lockSpin() {
  while (!renderLock_.try_lock()) std::this_thread::yield();
}

// What the layer's lock guards (its comp objects, its tap) is part of the
// picture: letting it go after a change asks the render thread for a frame.
void Layer::unlockAfterChange() {
  renderLock_.unlock();
  gl::RenderThread::requestFrame();
}

void Layer::useCompModeNamed(const QString& name) {
  lockSpin();
  unlockedUseCompModeNamed(name);
  unlockAfterChange();
}

// An unknown name keeps the filter the layer has (the comp step would
// otherwise drop everything below) but keeps the name, so that a save
// writes back what was asked for.
void Layer::unlockedUseCompModeNamed(const QString& name) {
  {
    std::lock_guard<std::mutex> lock(nameMutex_);
    compFilterName_ = name;
  }
  std::shared_ptr<image::Filter> filter = image::FilterRegistry::shared().filterWithName(name);
  if (!filter) {
    Log::limited(
        QStringLiteral("Layer.compFilter.") + name,
        QStringLiteral("\t\terr: no comp filter named %1: the layer keeps its own").arg(name), 1e9);
    return;
  }
  DeferredReleaseArrays::shared().addRenderer(std::move(ciCompFilter_));
  ciCompFilter_ = std::move(filter);
  if (groupRenderingMode() == 0 && compRenderingMode() == 0) setCompName(filterDisplayName());
}

QString Layer::compFilterName() const {
  std::lock_guard<std::mutex> lock(nameMutex_);
  return compFilterName_;
}

void Layer::useQCCompModeNamed(const QString& name) {
  lockSpin();
  unlockedUseQCCompModeNamed(name);
  unlockAfterChange();
}

void Layer::unlockedUseQCCompModeNamed(const QString& name) {
  const QString path = QCUtils::pathForQCCompModeNamed(name);
  if (path.isEmpty()) return;
  if (!qcCompContext_) qcCompContext_ = LayerCompContext::create(compositor_->canvasSize());
  if (!qcCompContext_) return;
  qcCompContext_->useFile(path);
  if (groupRenderingMode() == 0 && compRenderingMode() == 1) setCompName(name);
}

CompModeContext* Layer::qcCompContext() { return qcCompContext_.get(); }

QString Layer::filterDisplayName() const {
  return image::FilterRegistry::shared().localizedNameForFilterName(
      ciCompFilter_ ? ciCompFilter_->name() : compFilterName());
}

QString Layer::compositionName() const {
  return qcCompContext_ ? QFileInfo(qcCompContext_->rendererPath()).fileName() : QString();
}

QString Layer::glCompName(GLenum factor) const {
  if (factor == kAddFactor) return QStringLiteral("OpenGL Add");
  if (factor == kOverFactor) return QStringLiteral("OpenGL Over");
  return {};
}

void Layer::setSFactor(GLenum factor) { sFactor_.store(factor); }

void Layer::setDFactor(GLenum factor) {
  if (!dFactor_.store(factor)) return;
  if (groupRenderingMode() != 1) return;
  const QString name = glCompName(factor);
  if (!name.isEmpty()) setCompName(name);
}

bool Layer::setContentsRenderingMode(int mode) {
  if (mode != 0 && mode != 1) {
    Log::line(QStringLiteral("\t\terr: rendering mode %1 refused").arg(mode));
    return false;
  }
  if (!contentsMode_.store(mode)) return true;
  for (const Ptr& child : children_) child->setGroupRenderingMode(mode);
  return true;
}

void Layer::setGroupRenderingMode(int mode) {
  if (mode != 0 && mode != 1) {
    Log::line(QStringLiteral("\t\terr: rendering mode %1 refused").arg(mode));
    return;
  }
  if (!groupMode_.store(mode)) return;
  if (mode == 0 && compRenderingMode() == 0) {
    setCompName(filterDisplayName());
  } else if (mode == 0) {
    const QString name = compositionName();
    setCompName(name.isEmpty() ? std::nullopt : std::optional<QString>(name));
  } else {
    const QString name = glCompName(dFactor());
    if (!name.isEmpty()) setCompName(name);
  }
}

bool Layer::setCompRenderingMode(int mode) {
  if (mode != 0 && mode != 1) {
    Log::line(QStringLiteral("\t\terr: comp rendering mode %1 refused").arg(mode));
    return false;
  }
  if (!compMode_.store(mode)) return true;
  if (groupRenderingMode() != 0) return true;
  if (mode == 0) {
    setCompName(filterDisplayName());
  } else {
    const QString name = compositionName();
    if (!name.isEmpty()) setCompName(name);
  }
  return true;
}

void Layer::setCompName(const std::optional<QString>& name) {
  {
    std::lock_guard<std::mutex> lock(nameMutex_);
    compName_ = name;
  }
  if (!name) return;
  NotificationCenter::defaultCenter().post(
      QString::fromLatin1(CompositorNotifications::LayerCompModeChange), this);
  if (parentWindow_ && !parentWindow_->deleted() && MainThread::isMainThread())
    parentWindow_->updateSourceCompUI();
}

std::optional<QString> Layer::compName() const {
  std::lock_guard<std::mutex> lock(nameMutex_);
  return compName_;
}

// --- Tree
// ------------------------------------------------------------------------------------------------

void Layer::addThisLayer(const Ptr& layer) { addThisLayer(layer, int(children_.size())); }

void Layer::addThisLayer(const Ptr& layer, int index) {
  index = std::clamp(index, 0, int(children_.size()));
  children_.insert(children_.begin() + index, layer);
  layer->setParentLayer(this);
  layer->setGroupRenderingMode(contentsRenderingMode());
}

int Layer::parentContentsRenderingMode() const {
  return parent_ ? parent_->contentsRenderingMode() : compositor_->contentsRenderingMode();
}

bool Layer::deleteThisLayer(Layer* layer) {
  if (layer == this) {
    const Ptr self = compositor_->sharedLayer(this);  // alive to the end of this call
    prepareToBeDeleted();
    const int mode = parentContentsRenderingMode();
    if (parent_) {
      auto& siblings = parent_->children_;
      auto self = std::find_if(siblings.begin(), siblings.end(),
                               [this](const Ptr& p) { return p.get() == this; });
      const Ptr keep = self != siblings.end() ? *self : nullptr;  // until we are done
      const int index = int(self - siblings.begin());
      Layer* parent = parent_;
      parent_ = nullptr;
      for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
        siblings.insert(siblings.begin() + index, *it);
        (*it)->setParentLayer(parent);
        (*it)->setGroupRenderingMode(mode);
      }
      children_.clear();
      siblings.erase(std::remove(siblings.begin(), siblings.end(), keep), siblings.end());
      return true;
    } else {
      compositor_->unlockedReplaceTopLevel(this, children_);
      for (const Ptr& child : children_) {
        child->setParentLayer(nullptr);
        child->setGroupRenderingMode(mode);
      }
      children_.clear();
    }
    parent_ = nullptr;
    return true;
  }
  if (!groupFlag()) return false;
  for (const Ptr& child : std::vector<Ptr>(children_))
    if (child->deleteThisLayer(layer)) return true;
  return false;
}

Layer::Ptr Layer::removeChild(const Layer* layer) {
  auto it = std::find_if(children_.begin(), children_.end(),
                         [layer](const Ptr& child) { return child.get() == layer; });
  if (it == children_.end()) return nullptr;
  Ptr child = *it;
  children_.erase(it);
  child->setParentLayer(nullptr);
  return child;
}

bool Layer::isThisMyChild(const Layer* layer) const {
  return std::any_of(children_.begin(), children_.end(),
                     [layer](const Ptr& child) { return child.get() == layer; });
}

bool Layer::containsThisLayer(const Layer* layer) const {
  if (layer == this) return true;
  bool found = false;
  for (const Ptr& child : children_) found = child->containsThisLayer(layer) || found;
  return found;
}

bool Layer::containsLayer(const Layer* layer) const {
  if (!layer) return false;
  if (layer == this) return true;
  if (children_.empty()) return false;
  if (isThisMyChild(layer)) return true;
  return std::any_of(children_.begin(), children_.end(),
                     [layer](const Ptr& child) { return child->containsLayer(layer); });
}

Layer* Layer::findLayerByUniqueID(long id) {
  if (uniqueID_ == id) return this;
  for (const Ptr& child : children_)
    if (Layer* found = child->findLayerByUniqueID(id)) return found;
  return nullptr;
}

Layer* Layer::findLayerByName(const QString& name) {
  if (layerName() == name) return this;
  for (const Ptr& child : children_)
    if (Layer* found = child->findLayerByName(name)) return found;
  return nullptr;
}

bool Layer::checkForName(const QString& name) const {
  for (const Ptr& child : children_) {
    if (child->layerName() == name) return true;
    if (child->groupFlag() && child->checkForName(name)) return true;
  }
  return false;
}

int Layer::returnNumberOfSublayersInWindow() const {
  int count = 1;
  for (const Ptr& child : children_)
    if (child->parentWindow() == parentWindow_) count += child->returnNumberOfSublayersInWindow();
  return count;
}

void Layer::setGroupFlag(bool flag) {
  if (groupFlag_.load() == flag) return;
  if (flag) {
    // The sources are ejected but kept: a layer made a group and back can
    // play again.
    for (int i : {MovieIdx, QC, ImageIdx, WebIdx}) sources_[i]->eject();
    setLayerSize(compositor_->canvasSize());
    useSourceNamed(kNil);
    groupFlag_.store(true);
    picture_->enterGroup();
    picture_->askForReshape();
  } else {
    groupFlag_.store(false);
    picture_->leaveGroup();
  }
}

bool Layer::setLayerName(const QString& name) {
  if (name.isEmpty()) {
    Log::line("\t\terr: a layer cannot be renamed to an empty name");
    return false;
  }
  if (compositor_->isLayerNameUsed(name)) return false;
  const QString old = layerName();
  if (DataSourceController* dsc = compositor_->dataSourceController()) {
    dsc->changeNameFrom({kOpacitiesHolder, old}, {kOpacitiesHolder, name});
    if (current_.load() == sources_[MovieIdx].get())
      dsc->changeNameFrom({kZAPH, kMoviePosFormat.arg(old)}, {kZAPH, kMoviePosFormat.arg(name)});
  }
  {
    std::lock_guard<std::mutex> lock(nameMutex_);
    name_ = name;
  }
  if (sTap_) sTap_->changeTapNameTo(name);
  NotificationCenter::defaultCenter().post(
      QString::fromLatin1(CompositorNotifications::LayerNameChange), nullptr,
      {{RenameNotifications::kNewNameKey, name}, {RenameNotifications::kOldNameKey, old}});
  if (parentWindow_ && !parentWindow_->deleted()) parentWindow_->reloadTabRects();
  compositor_->updateLayerView();
  return true;
}

void Layer::addToThisWindow(LayerWindowController* window) {
  if (parentWindow_ || !window) return;
  window->layerArray().push_back(this);
  parentWindow_ = window;
  for (const Ptr& child : children_)
    if (!child->parentWindow()) child->addToThisWindow(window);
}

void Layer::removeFromParentWindow() {
  if (!parentWindow_) return;
  auto& layers = parentWindow_->layerArray();
  layers.erase(std::remove(layers.begin(), layers.end(), this), layers.end());
  for (const Ptr& child : children_)
    if (child->parentWindow() == parentWindow_) child->removeFromParentWindow();
  parentWindow_ = nullptr;
}

void Layer::prepareToBeDeleted() {
  if (lifetime_.ended()) return;
  lifetime_.end();
  if (parentWindow_) parentWindow_->layerDeleted(this);
  if (DataSourceController* dsc = compositor_->dataSourceController())
    dsc->setDataSource(nullptr, {kOpacitiesHolder, layerName()});
  opacityLifetime_.end();
  if (chain_) chain_->prepareToBeDeleted();
  if (shortcuts_) shortcuts_->prepareToBeDeleted();
  if (sTap_) {
    sTap_->prepareToBeDeleted();
    // A frame may be reading it: let go under the layer's lock.
    // A control thread moving the layer copies it under the geometry mutex.
    std::shared_ptr<QKSTap> tap;
    lockSpin();
    {
      std::lock_guard<std::mutex> geometryLock(geometryMutex_);
      tap.swap(sTap_);
    }
    unlockAfterChange();
  }
  for (int i : {QC, TapIdx, WebIdx, ImageIdx, MovieIdx}) sources_[i]->eject();
  for (int i : {MovieIdx, WebIdx, QC, ImageIdx, TapIdx}) sources_[i]->prepareToBeDeleted();
  if (qcCompContext_) qcCompContext_->prepareToBeDeleted();
  if (controls_) controls_->prepareToBeDeleted();
  if (sizeController_) sizeController_->prepareToBeDeleted();
}

// --- Sources
// -------------------------------------------------------------------------------------------

VidSourceObject* Layer::sourceOfKind(const QString& classKey) const {
  const int index = int(classKeys().indexOf(classKey));
  return index < 0 ? nullptr : sources_[index].get();
}

QString Layer::currentSourceAsString() const {
  VidSourceObject* current = current_.load();
  for (int i = 0; i < 5; ++i)
    if (sources_[i].get() == current) return sourceNames()[i];
  return kNil;
}

void Layer::useSourceNamed(const QString& name) {
  VidSourceObject* current = current_.load();
  if (current && name != kNil && name == currentSourceAsString()) return;
  const int index = int(sourceNames().indexOf(name));
  // An unknown name changes nothing: winding the current source down first
  // would leave it current but stopped and ejected, its movie position gone,
  // and announce a switch that never happened.
  if (name != kNil && index < 0) {
    Log::line(QStringLiteral("\t\terr: layer %1 has no source named %2").arg(layerName(), name));
    return;
  }
  DataSourceController* dsc = compositor_->dataSourceController();
  if (current) {
    if (current == sources_[MovieIdx].get() || current == sources_[TapIdx].get()) current->stop();
    current->eject();
    if (current == sources_[MovieIdx].get()) {
      if (moviePosLifetime_) moviePosLifetime_->end();
      if (dsc) dsc->setDataSource(nullptr, {kZAPH, kMoviePosFormat.arg(layerName())});
    }
  }
  if (name == kNil) {
    current_.store(nullptr);
  } else {
    VidSourceObject* next = sources_[index].get();
    if (index == WebIdx) next->refresh();
    current_.store(next);
    if (index == TapIdx) next->start();
    if (index == MovieIdx && dsc) {
      VidSourceObject* source = next;
      moviePosLifetime_ = std::make_unique<Lifetime>();
      moviePosTarget_ = LifetimeCallTarget::create(
          *moviePosLifetime_, [source](DataSource* s) { source->setDataSource(s); });
      dsc->setDataSource(
          DSFloatFrequent::createWithName(kMoviePosFormat.arg(layerName()), moviePosTarget_,
                                          LifetimeCallTarget::action()),
          {kZAPH, kMoviePosFormat.arg(layerName())});
    }
  }
  updateFXChainFilePath();
  MainThread::post(lifetime_, [this] { displayGeneralSource(); });
  NotificationCenter::defaultCenter().post(
      QString::fromLatin1(CompositorNotifications::LayerSourceChange), this);
}

QString Layer::sourceNameForFile(const QKFile& file) const {
  switch (file.qkFileType()) {
    case QKFile::kMovieKind:
      return kMovie;
    case QKFile::kCompositionKind:
    case QKFile::kTextKind:
      return kQCPatch;
    case QKFile::kTapKind:
      return kVideoTap;
    case QKFile::kWebKind:
      return kWeb;
    case QKFile::kImageKind:
      break;
    default:
      return {};
  }
  const auto* image = dynamic_cast<const QKImageFile*>(&file);
  switch (image ? image->useImageSource() : 0) {
    case 1:
      return kQCPatch;
    case 2: {
      const QString style = sources_[QC]->lastImageStyleName();
      return style.isNull() || style == QKImageFile::kBuiltInPlayer ? kImage : kQCPatch;
    }
    default:
      return kImage;
  }
}

void Layer::triggerFile(const std::shared_ptr<QKFile>& file) {
  if (!file) {
    updateFXChainFilePath();
    return;
  }
  VidSourceObject* current = current_.load();
  if (auto playing = std::dynamic_pointer_cast<VidSourceObject>(file->currentSource());
      playing && playing.get() != current) {
    playing->cancelLoad();
    playing->eject();
  }
  const std::shared_ptr<QKFile> oldFile = current ? current->currentFile() : nullptr;
  const QString target = sourceNameForFile(*file);
  if (!target.isEmpty()) {
    if (target != currentSourceAsString()) {
      const bool replacedShowedPicture = current && !current->blackFrame();
      useSourceNamed(target);
      if (replacedShowedPicture && current_.load()) current_.load()->setBlackFrame(false);
    }
    if (target == kImage) sources_[QC]->setLastImageStyleName(QKImageFile::kBuiltInPlayer);
    if (VidSourceObject* now = current_.load()) now->loadThisFile(file);
  }
  if (sTap_)
    if (const auto stub = sTap_->stub()) stub->boundsChanged();
  QVariantMap info{{QStringLiteral("newFile"), QVariant::fromValue(file)}};
  if (oldFile) info.insert(QStringLiteral("oldFile"), QVariant::fromValue(oldFile));
  NotificationCenter::defaultCenter().post(
      QString::fromLatin1(CompositorNotifications::LayerTriggerFile), this, info);
  updateFXChainFilePath();
}

void Layer::unlockedTriggerFile(const std::shared_ptr<QKFile>& file) {
  if (deleted()) {
    Log::line("\t\terr- attempted to unlock trigger on deleted layer");
    return;
  }
  // A source restored from a snapshot triggers its file here while the
  // restore already holds the render lock.
  if (loadingSourceUnderRenderLock_) {
    triggerFile(file);
    checkVideoInput();
    return;
  }
  // A frame under way leaves the trigger waiting its turn, in order behind
  // the triggers, edits and recalls asked for before it.
  // The work runs on the main thread, where a layer is ended and deleted: it
  // looks whether the layer is still there rather than wait for the render
  // lock inside the layer's turn (a recall under the render lock takes that
  // turn through the layer's controls: the opposite order).
  compositor_->runBetweenFrames([this, alive = lifetime_.weak(), file] {
    if (alive.expired()) return;
    compositor_->lockForRender();
    triggerFile(file);
    compositor_->unlockRender();
    checkVideoInput();
  });
}

void Layer::checkVideoInput() {
  VidSourceObject* current = current_.load();
  if (!current || current != sources_[QC].get() || !current->refusedVideoInput()) return;
  current->eject();
  if (compositor_->willFullscreenHideAModal()) return;
  MainThread::post([] {
    Alert::show(QStringLiteral("Hang on a second...."),
                QStringLiteral("This Quartz Composer composition can't be loaded because it "
                               "contains a video input object- please remove the input from the "
                               "patch and try again."),
                {QStringLiteral("Okay")});
  });
}

void Layer::updateFXChainFilePath() {
  if (!chain_) return;
  VidSourceObject* now = current_.load();
  const QString path = now ? now->currentPath() : QString();
  chain_->setLayerFilePathForQCFX(path.isEmpty() ? QStringLiteral(" ") : path);
}

bool Layer::useTapNamed(const QString& name) {
  VidSourceObject* current = current_.load();
  const bool bound =
      current && current->name() == VidSourceObject::kTapSource && current->useTapNamed(name);
  updateFXChainFilePath();
  if (parentWindow_ && !parentWindow_->deleted()) parentWindow_->reloadTabRects();
  return bound;
}

bool Layer::checkForSourceNamed(const QString& name) const {
  std::vector<const Layer*> visited;
  return checkForSourceNamed(name, visited);
}

// The visited list ends the walk should a restore or a rename ever close a
// loop of taps.
bool Layer::checkForSourceNamed(const QString& name, std::vector<const Layer*>& visited) const {
  if (std::find(visited.begin(), visited.end(), this) != visited.end()) return false;
  visited.push_back(this);
  VidSourceObject* current = current_.load();
  if (!current || current != sources_[TapIdx].get()) return false;
  const QString tapped = current->receivingTapName();
  if (tapped == name) return true;
  QKTapManager* taps = compositor_->tapManager();
  const auto* sender = taps ? dynamic_cast<const Layer*>(taps->layerForSTapNamed(tapped)) : nullptr;
  return sender && sender->checkForSourceNamed(name, visited);
}

QImage Layer::layerThumb() const {
  std::vector<const Layer*> visited;
  return layerThumb(visited);
}

QImage Layer::layerThumb(std::vector<const Layer*>& visited) const {
  if (std::find(visited.begin(), visited.end(), this) != visited.end()) return {};
  visited.push_back(this);
  if (groupFlag()) return compositor_->layerTabGroupImage();
  VidSourceObject* current = current_.load();
  if (!current) return {};
  if (current == sources_[TapIdx].get()) {
    const auto* sender = dynamic_cast<const Layer*>(current->tappedLayer());
    return sender ? sender->layerThumb(visited) : QImage();
  }
  const std::shared_ptr<QKFile> file = current->currentFile();
  return file ? file->posterImage() : QImage();
}

void Layer::fxChainModified() {
  if (parentWindow_ && !parentWindow_->deleted()) parentWindow_->reloadTabRects();
}

void Layer::displayGeneralSource() {
  if (deleted()) {
    Log::line("err:\t\tattempted display general source after layer was deleted");
    return;
  }
  if (!parentWindow_ || parentWindow_->deleted()) return;
  if (parentWindow_->currentlyDisplayedLayer() == this) parentWindow_->updateSourceCompUI();
  parentWindow_->reloadTabRects();
}

void Layer::observeDeletedFiles(bool observe) {
  fileObservers_.clear();
  if (!observe) return;
  fileObservers_.observe(MediaNotifications::kFileFolderDeleted, nullptr,
                         [this](const Notification& n) { fileFolderDeleted(n); });
}

// The notification comes on the poster's thread: the switch happens on the
// main thread, between frames, under the render lock. Like a trigger, it
// looks whether the layer is still there rather than wait for the render
// lock inside the layer's turn: a control moving the layer on the MIDI or
// OSC thread would wait for that turn as long as a frame held the lock.
void Layer::fileFolderDeleted(const Notification& notification) {
  const void* file = notification.object;
  Compositor* compositor = compositor_;
  MainThread::run(compositor->lifetime(), [this, compositor, alive = lifetime_.weak(), file] {
    compositor->runBetweenFrames([this, alive, file] {
      if (alive.expired()) return;
      VidSourceObject* current = current_.load();
      if (!current || !current->currentFile() || current->currentFile().get() != file) return;
      compositor_->spinRenderLock();
      useSourceNamed(kNil);
      compositor_->unlockRenderLock();
    });
  });
}

// --- Frame
// -----------------------------------------------------------------------------------------

void Layer::lockForRender() { picture_->lockForRender(); }
bool Layer::tryLockForRender() { return picture_->tryLockForRender(); }
void Layer::unlockRender() { picture_->unlockRender(); }
bool Layer::needsToBeProcessed() const { return picture_->needsToBeProcessed(); }
void Layer::render(const gl::DisplayLink::Frame& frame) { picture_->render(frame); }
void Layer::drawToBuffer() { picture_->drawToBuffer(); }
void Layer::drawGLContent() { picture_->drawGLContent(); }
image::Image Layer::drawAndGetCIContentForCanvas() {
  return picture_->drawAndGetCIContentForCanvas();
}
PictureStamp Layer::pictureStamp() { return picture_->pictureStamp(); }
bool Layer::wantsNextFrame() { return picture_->wantsNextFrame(); }
float Layer::renderAlphaVal() const { return picture_->renderAlphaVal(); }
const gl::TextureHandle& Layer::postFXTextureRef() const { return picture_->postFXTextureRef(); }
const gl::TextureHandle& Layer::pBufferARef() const { return picture_->pBufferARef(); }
const gl::TextureHandle& Layer::altABufferRef() const { return picture_->altABufferRef(); }
const gl::TextureHandle& Layer::pBufferBRef() const { return picture_->pBufferBRef(); }
int Layer::bufferGeneration() const { return picture_->bufferGeneration(); }

// --- Size and position
// -------------------------------------------------------------------------------

void Layer::setLayerSize(QSizeF size) {
  size = clampedLayerSize(size);
  changeGeometry([&](Geometry& geometry) {
    const QSizeF old = geometry.layerSize;
    geometry.layerSize = size;
    compositor_->layerSizeChangedFrom(old, size);
    picture_->askForReshape();
  });
  if (chain_) chain_->setActiveRect(QRectF(QPointF(0, 0), size));
  if (sizeController_) sizeController_->setLayerSize(size);
}

void Layer::canvasSizeChanged(QSizeF size) {
  if (groupFlag()) {
    for (const Ptr& child : children_) child->canvasSizeChanged(size);
    setLayerSize(size);
  }
  if (sizeController_) sizeController_->setCanvasSize(size);
  if (qcCompContext_) qcCompContext_->setSize(parent_ ? parent_->layerSize() : size);
}

void Layer::setCanvasActiveRect(const QRectF& rect) {
  if (deleted()) return;
  // Any thread may move the layer (a position slider), also while the main
  // thread deletes it: the tap is copied under the geometry mutex, which the
  // deletion holds to let go of it.
  std::shared_ptr<QKSTap> tap;
  changeGeometry([&](Geometry& geometry) {
    geometry.canvasActiveRect = rect;
    const QSizeF size = geometry.layerSize;
    if (size.width() > 0 && size.height() > 0)
      geometry.canvasPositionTransform = QTransform(
          rect.width() / size.width(), 0, 0, rect.height() / size.height(), rect.x(), rect.y());
    tap = sTap_;
  });
  if (tap) tap->boundsChanged();
  NotificationCenter::defaultCenter().post(
      QString::fromLatin1(CompositorNotifications::LayerBoundsChanged), this);
}

QRectF Layer::canvasActiveRect() const {
  std::lock_guard<std::mutex> lock(geometryMutex_);
  return geometry_.canvasActiveRect;
}

void Layer::setWindowActiveRect(const QRectF& rect) {
  changeGeometry([&](Geometry& geometry) { geometry.windowActiveRect = rect; });
}

// Every change of the size and the rectangles passes here: the frame takes
// a copy when it locks the layer, and the sleeping render thread is asked.
void Layer::changeGeometry(const std::function<void(Geometry&)>& change) {
  {
    std::lock_guard<std::mutex> lock(geometryMutex_);
    change(geometry_);
  }
  gl::RenderThread::requestFrame();
}

QRectF Layer::windowActiveRect() const {
  std::lock_guard<std::mutex> lock(geometryMutex_);
  return geometry_.windowActiveRect;
}

QTransform Layer::canvasPositionTransform() const {
  std::lock_guard<std::mutex> lock(geometryMutex_);
  return geometry_.canvasPositionTransform;
}

void Layer::setDisplaySize(QSizeF size) {
  if (sizeController_) sizeController_->setDisplaySize(size);
  for (const Ptr& child : children_) child->setDisplaySize(size);
}

void Layer::setCanvasPresentationMode(long mode) {
  if (sizeController_) sizeController_->setCanvasPresentationMode(mode);
  for (const Ptr& child : children_) child->setCanvasPresentationMode(mode);
}

int Layer::setOrderedLayerIndex(int index, int depth, bool recompute) {
  orderedIndex_.store(index);
  depth_.store(depth);
  if (recompute) recomputeRects();
  int next = index + 1;
  for (const Ptr& child : children_) next = child->setOrderedLayerIndex(next, depth + 1, recompute);
  return next;
}

void Layer::recomputeRects() {
  if (sizeController_) sizeController_->buttonUsed(nullptr);
}

bool Layer::idleCallback() {
  std::unique_lock<std::mutex> lock(renderLock_, std::try_to_lock);
  if (!lock.owns_lock()) return true;  // a frame draws the layer: again at the next pass
  if (groupFlag()) {
    bool work = false;
    for (const Ptr& child : children_) work = child->idleCallback() || work;
    return work;
  }
  VidSourceObject* current = current_.load();
  // A movie source without a file has nothing to do (what is pending waits
  // for the file).
  if (current && current == sources_[MovieIdx].get() && current->hasFile()) {
    std::weak_ptr<VidSourceObject> movie = sources_[MovieIdx];
    MainThread::post([movie] {
      if (auto source = movie.lock()) source->movieTaskNow();
    });
    return current->wantsQuickIdleSteps();
  }
  return false;
}

// --- Snapshots
// ------------------------------------------------------------------------------------

QVariantMap Layer::createSnapshot() const {
  QVariantMap snapshot = LayerSnapshots::create(*this);
  if (controls_) controls_->addToSnapshot(snapshot);
  return snapshot;
}

void Layer::loadMiscellaneaFromSnapshot(const QVariantMap& snapshot) {
  if (deleted()) return;
  if (const std::optional<float> alpha =
          controls_ ? controls_->loadOpacityFromSnapshot(snapshot) : std::nullopt)
    alphaSliderUsed(*alpha);
  LayerSnapshots::loadMiscellanea(*this, snapshot);
  if (controls_) controls_->loadStripFromSnapshot(snapshot);
}

void Layer::loadSourceFromSnapshot(const QVariantMap& snapshot) {
  LayerSnapshots::loadSource(*this, snapshot);
}

void Layer::loadChainFromSnapshot(const QVariant& chainSnapshot) {
  if (deleted() || !chain_ || !chainSnapshot.isValid()) return;
  chain_->loadSnapshot(chainSnapshot);
}

QVariantMap Layer::createLayerFXSnapshot() const { return LayerSnapshots::createLayerFX(*this); }

void Layer::matchThisLayerFXSnapshot(const QVariantMap& snapshot) {
  LayerSnapshots::matchLayerFX(*this, snapshot);
}

QVariantMap Layer::createLayerFXShortcutSnapshot() const {
  return LayerSnapshots::createLayerFXShortcuts(*this);
}

void Layer::matchThisLayerFXShortcutSnapshot(const QVariantMap& snapshot) {
  LayerSnapshots::matchLayerFXShortcuts(*this, snapshot);
}

QVariantMap Layer::createLocalSnapshot() { return createLayerFXSnapshot(); }

// A pad of the strip swaps the subtree's effects between frames, as a chain
// preset does: a frame under way puts the swap off rather than make the main
// thread wait for it.
void Layer::loadLocalSnapshot(const QVariantMap& snapshot) {
  if (deleted()) return;
  compositor_->runBetweenFrames([this, alive = lifetime_.weak(), snapshot] {
    if (!alive.expired()) matchThisLayerFXSnapshot(snapshot);
  });
}

// --- Chain presets and shortcuts
// -----------------------------------------------------------------

void Layer::useFXChainPresetNamed(const QString& name) {
  if (deleted() || !chain_) return;
  LayerChainManager* manager = compositor_->chainManager();
  const QVariantMap preset = manager ? manager->findPresetNamed(name) : QVariantMap();
  if (preset.isEmpty()) {
    Log::line(QStringLiteral("\t\terr: there is no chain preset named %1").arg(name));
    return;
  }
  const QVariant snapshot = preset.value(FXChainManager::kPresetSnapshotKey);
  if (const qsizetype count = snapshot.toList().size(); count > LayerChainInterface::kMaxEffects) {
    Alert::postWarning(
        QStringLiteral("The chain preset %1 holds %2 effects; a layer's chain "
                       "holds at most %3. The layer keeps its effects.")
            .arg(name, QString::number(count), QString::number(LayerChainInterface::kMaxEffects)));
    return;
  }
  // A shortcut recalls a preset as the window's pop-up does: the chain is
  // rebuilt between frames, which wait meanwhile. A frame under way puts the
  // swap off to a later turn of the main loop, in order behind the triggers,
  // edits and recalls asked for before it, rather than make the main thread
  // wait for the frame; a layer deleted meanwhile takes no preset.
  compositor_->runBetweenFrames([this, alive = lifetime_.weak(), name, snapshot] {
    if (alive.expired() || !chain_) return;
    chain_->loadSnapshot(snapshot);
    if (parentWindow_ && !parentWindow_->deleted()) parentWindow_->fxChainPresetApplied(this, name);
  });
}

QString Layer::shortcutStringForFXChainPresetNamed(const QString& name) const {
  return shortcuts_->shortcutString(name);
}

void Layer::startDetectForFXChainShortcutNamed(const QString& name) {
  shortcuts_->startDetect(name);
}

void Layer::clearShortcutForFXChainNamed(const QString& name) { shortcuts_->clear(name); }

void Layer::cancelDetect() { shortcuts_->cancelDetect(); }
