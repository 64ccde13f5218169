/*
 * Draws one effect of a layer's chain, mixes it with its input, and keeps the slider, panel and
 * snapshot that go with it. awakeFromNib() makes the controls and contexts and sets awake_ last;
 * after that render() takes the passed image, runs the render context, then the mixer unless the
 * amount is exactly 1, and puts the result back into the pass. renderLock_ keeps a frame in
 * render() apart from replacing, switching or tearing down the contexts. The amount lives in the
 * slider and in wetDry_, an atomic copy read while the effect is not awake.
 */
#include "app/effects/LayerFXObject.h"

#include "app/effects/CompModeLists.h"
#include "app/effects/LayerFXChain.h"
#include "app/effects/LayerFXHost.h"
#include "app/effects/LayerFXMixer.h"
#include "app/effects/LayerFXObjectPanel.h"
#include "app/effects/LayerFXRenderContext.h"
#include "framework/controls/QKButtonCell.h"
#include "framework/controls/QKSliderCell.h"
#include "framework/render/DeferredReleaseArrays.h"
#include "framework/render/MutableTextureObject.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/gl/RenderThread.h"

const QString LayerFXObject::kEnableDefaultKey = QStringLiteral("FXEnableDefault");
const QString LayerFXObject::kAttributeLoaderKey = QStringLiteral("attributeLoader");
const QString LayerFXObject::kBypassToggleKey = QStringLiteral("theEffectBypassToggle");
const QString LayerFXObject::kWetDrySliderKey = QStringLiteral("wetDrySlider");
const QString LayerFXObject::kCollapsedFlagKey = QStringLiteral("collapsedFlag");
const QString LayerFXObject::kWetDryContextKey = QStringLiteral("wetDryContext");

namespace {
constexpr int kFXSrcAlpha = 770;          // GL_SRC_ALPHA
constexpr int kFXOneMinusSrcAlpha = 771;  // GL_ONE_MINUS_SRC_ALPHA
constexpr int kFXDstAlpha = 772;          // GL_DST_ALPHA
}  // namespace

LayerFXObject::LayerFXObject(const QString& filterName, const QString& displayName,
                             QSizeF renderSize)
    : FXObject(displayName), filterName_(filterName), renderSize_(renderSize) {}

LayerFXObject::~LayerFXObject() {
  if (!deleted()) prepareToBeDeleted();
  // The panel goes before the contexts: its destructor hands back the parameter view it borrowed
  // from the render context. panel_ is a QPointer, so it is null if the panel is already gone.
  delete panel_.data();
  releaseContexts();
  if (wetDrySlider_) wetDrySlider_->prepareToBeDeleted();
}

void LayerFXObject::awakeFromNib() {
  FXObject::awakeFromNib();
  wetDrySlider_ = QKSliderCell::create();
  wetDrySlider_->setSliderName(QStringLiteral("wet/dry"));
  // The action holds only a weak pointer, so the slider's callback does not keep the effect alive.
  // shared_from_this() needs an owning shared_ptr, so this set-up cannot move into the
  // constructor.
  std::weak_ptr<FXObject> weakSelf = weak_from_this();
  wetDrySlider_->setTarget(std::static_pointer_cast<void>(shared_from_this()));
  wetDrySlider_->setAction([weakSelf](QKSliderCell& sender) {
    if (auto self = std::static_pointer_cast<LayerFXObject>(weakSelf.lock()))
      self->processUIElement(sender);
  });
  wetDrySlider_->setValue(1.0f, true);
  wetDry_.store(1.0f);
  const UserDefaults& defaults = UserDefaults::standard();
  // Without a stored default the button keeps the state the base gave it.
  if (defaults.contains(kEnableDefaultKey) && bypassButton()) {
    bypassButton()->setIntValue(int(defaults.integerValue(kEnableDefaultKey)), false);
    bypassToggleUsed();
  }
  makeContexts();
  // Last, because render() draws nothing until this is set and wetDrySliderValue() reads the
  // atomic copy until then.
  awake_.store(true);
}

void LayerFXObject::processUIElement(QKSliderCell& sender) {
  if (deleted() || &sender != wetDrySlider_.get()) return;
  wetDry_.store(sender.value());
}

float LayerFXObject::wetDrySliderValue() const {
  return wetDrySlider_ && awake_.load() ? wetDrySlider_->value() : wetDry_.load();
}

QSizeF LayerFXObject::renderSize() const { return renderSize_; }

void LayerFXObject::setActiveRect(const QRectF& rect) {
  std::lock_guard lock(renderLock_);
  // The size and both contexts change under one lock, so a frame does not see the effect and its
  // mix at different sizes.
  renderSize_ = rect.size();
  if (context_) context_->setSize(renderSize_);
  if (mixer_) mixer_->setSize(renderSize_);
}

void LayerFXObject::setContexts(std::shared_ptr<LayerFXRenderContext> context,
                                std::shared_ptr<LayerFXMixer> mixer) {
  std::lock_guard lock(renderLock_);
  releaseContexts();
  context_ = std::move(context);
  mixer_ = std::move(mixer);
}

// Takes no lock itself: setContexts() already holds renderLock_, a std::mutex that the same thread
// must not lock twice.
void LayerFXObject::releaseContexts() {
  // A frame may still draw from them: they go on the render thread.
  if (context_) DeferredReleaseArrays::shared().addRenderer(std::move(context_));
  if (mixer_) DeferredReleaseArrays::shared().addRenderer(std::move(mixer_));
  // Leaves both pointers null, whatever addRenderer() did with the moved ones.
  context_.reset();
  mixer_.reset();
}

LayerFXHost* LayerFXObject::host() const {
  auto* chain = dynamic_cast<LayerFXChain*>(myChain());
  return chain ? chain->host() : nullptr;
}

bool LayerFXObject::isActive() const {
  // Only an amount of exactly 0 makes the effect inactive; at 0.01 it still counts and is drawn.
  return !bypass() && !deleted() && wetDrySliderValue() != 0.0f;
}

namespace {
// The first active element from one end of the chain (the chain's lock is
// held by the caller: a pass, or the chain's own queries).
const LayerFXObject* firstActive(const FXChain& chain, bool fromEnd) {
  const auto& elements = chain.lockedFxArray();
  const size_t n = elements.size();
  // With three elements this visits 0, 1, 2 from the start and 2, 1, 0 from the end. Elements that
  // are not LayerFXObjects are passed over.
  for (size_t step = 0; step < n; ++step) {
    const auto* element =
        dynamic_cast<const LayerFXObject*>(elements[fromEnd ? n - 1 - step : step].get());
    if (element && element->isActive()) return element;
  }
  return nullptr;
}
}  // namespace

bool LayerFXObject::lastActiveObjectInChain() const {
  FXChain* chain = myChain();
  if (!chain) return false;
  chain->lockForRender();
  // In a chain of A, B and C with C bypassed, B is the last active one and so writes into the
  // layer's buffer. render() asks this during a pass, which already runs under the chain's lock,
  // so that lock must allow the same thread to take it again.
  const bool last = firstActive(*chain, true) == this;
  chain->unlockRender();
  return last;
}

bool LayerFXObject::firstActiveObjectInChain() const {
  FXChain* chain = myChain();
  if (!chain) return false;
  chain->lockForRender();
  const bool first = firstActive(*chain, false) == this;
  chain->unlockRender();
  return first;
}

void LayerFXObject::processPassedPtr(void* passed) {
  // The pointer's type is not checked: the chain must pass a MutableTextureObject here.
  if (passed) render(*static_cast<MutableTextureObject*>(passed));
}

void LayerFXObject::render(MutableTextureObject& passed) {
  // An earlier effect could not draw, so the rest of the chain leaves this pass alone too.
  if (passed.unfinished()) return;
  if (!context_ || !mixer_ || !canRender() || bypass() || deleted() ||
      wetDrySliderValue() == 0.0f || !awake_.load())
    return;
  if (!passed.textureRef() || !passed.bufferARef() || !passed.bufferBRef()) {
    Log::limited(QStringLiteral("LayerFXObject nil"),
                 QStringLiteral("\t\terr: passed texture or buffer was nil"));
    return;
  }
  // Its contexts are being made or its mix mode switched (which reads a
  // composition's file): this frame leaves the pass unfinished, and the
  // next one draws the effect.
  std::unique_lock lock(renderLock_, std::try_to_lock);
  if (!lock.owns_lock()) {
    passed.setUnfinished();
    gl::RenderThread::requestFrame();
    return;
  }
  // The first tests ran before the lock was held; the contexts may have been replaced or the
  // effect deleted since, so they are asked again.
  if (!context_ || !mixer_ || deleted()) return;
  const bool last = lastActiveObjectInChain();
  // Read once for the whole frame: the slider can move meanwhile, and the choice of buffer below
  // must agree with the later choice to mix or not.
  const float wetDry = wetDrySliderValue();
  LayerFXHost* layer = host();
  if (!layer) {
    Log::limited(QStringLiteral("LayerFXObject layer"), QLatin1String(noLayerMessage()));
    return;
  }
  // Kept because the mixer needs the untouched image as its back texture after the effect has
  // drawn.
  const gl::TextureHandle input = passed.textureRef();

  // At an amount of 1 no mix follows, so the last effect draws straight into the layer's buffer.
  // At 0.5 it draws into buffer A instead and the buffers rotate, and the mix below goes into the
  // layer's buffer. An effect that is not last rotates once at 1 and twice at 0.5.
  if (last && wetDry == 1.0f) {
    context_->setPBufferRef(layer->pBufferBRef());
  } else {
    context_->setPBufferRef(passed.bufferARef());
    passed.rotateXBuffers(1);
  }
  context_->renderEffect(input);
  // Unsets the target, since the shared buffers are used again by later steps.
  context_->setPBufferRef({});
  const gl::TextureHandle effect = context_->textureRef();

  if (wetDry == 1.0f) {
    if (effect) passed.setTextureRef(effect);
  } else {
    mixer_->setWetDryValue(wetDry);
    if (last) {
      mixer_->setPBufferRef(layer->pBufferBRef());
    } else {
      mixer_->setPBufferRef(passed.bufferARef());
      passed.rotateXBuffers(1);
    }
    mixer_->setFrontTextureRef(effect);
    mixer_->setBackTextureRef(input);
    mixer_->render();
    mixer_->draw();
    mixer_->setPBufferRef({});
    mixer_->setFrontTextureRef({});
    mixer_->setBackTextureRef({});
    // A mix that gives nothing keeps the image as it came, so the rest of
    // the chain still has a picture.
    if (const gl::TextureHandle mixed = mixer_->textureRef())
      passed.setTextureRef(mixed);
    else
      Log::limited(QStringLiteral("LayerFXObject null"),
                   QStringLiteral("\t\terr: passing null texture"));
  }
  // Reached only after the effect has run; the early returns leave the flag for a later effect.
  if (passed.questionableColors()) passed.setQuestionableColors(false);
}

// --- Mix mode ----------------------------------------------------------------

void LayerFXObject::compButtonUsed(int index) {
  LayerFXHost* layer = host();
  if (!layer) return;
  const QStringList names = layer->compFilterNames();
  const QStringList kinds = layer->compFilterKinds();
  // The values and kinds are separate lists, so the index must fit both.
  if (index < 0 || index >= names.size() || index >= kinds.size()) return;
  const QString& value = names[index];
  const QString& kind = kinds[index];
  std::lock_guard lock(renderLock_);
  if (!mixer_) return;
  if (kind == CompModeLists::kBlendKind) {
    // A blend value is two factors joined by a colon, of which only the destination is applied:
    // "770:771" passes 771. A value with more or fewer parts changes nothing.
    const QStringList factors = value.split(QLatin1Char(':'));
    if (factors.size() == 2) mixer_->useGLCompMode(factors[1].toInt());
  } else if (kind == CompModeLists::kFilterKind) {
    mixer_->useCICompMode(value);
  } else if (kind == CompModeLists::kQCKind) {
    mixer_->useQCCompMode(value);
  }
}

CompModeLists LayerFXObject::mixModeLists() const {
  CompModeLists lists;
  if (LayerFXHost* layer = host()) {
    lists.humanNames = layer->compFilterHumanNames();
    lists.names = layer->compFilterNames();
    lists.tags = layer->compFilterKinds();
  }
  return lists;
}

LayerFXObjectPanel* LayerFXObject::panel() {
  // Gives null for a deleted effect whose panel was never made.
  if (panel_ || deleted()) return panel_;
  panel_ = new LayerFXObjectPanel(*this);
  panel_->setCollapsedFlag(collapsed());
  const QSizeF natural(panel_->width(), panel_->naturalHeight());
  if (collapsed()) {
    // Unfolding later restores the panel's own height.
    FXObject::expand();
    // With a natural height of 120 the frame is first 120 while unfolded, then setCollapsed(true)
    // brings it down to 35.
    setLocalFrame(QRectF(localFrame().topLeft(), natural));
    setCollapsed(true);
  } else {
    setLocalFrame(QRectF(localFrame().topLeft(), natural));
  }
  return panel_;
}

QWidget* LayerFXObject::myPanel() const { return const_cast<LayerFXObject*>(this)->panel(); }

QByteArray LayerFXObject::copyDragData() const {
  return isMissing() ? QByteArray() : LayerFXChain::dragDataFor(*this);
}

QString LayerFXObject::compValueFor(const LayerFXMixer& mixer) {
  // A nonzero contents mode means a GL blend. Its destination is reduced to two cases: 771 stays
  // 771, and any other factor is written as 772, so that the text can match an item of the
  // compositor's lists.
  if (mixer.contentsRenderingMode() != 0)
    return CompModeLists::blendIdentifier(
        kFXSrcAlpha, mixer.dFactor() == kFXOneMinusSrcAlpha ? kFXOneMinusSrcAlpha : kFXDstAlpha);
  return mixer.compRenderingMode() == 0 ? mixer.CIFilterName() : mixer.QCFilterName();
}

int LayerFXObject::updateCompButton() const {
  LayerFXHost* layer = host();
  if (!mixer_ || !layer) return -1;
  const QString value = compValueFor(*mixer_);
  // An empty mode name is not looked up, so it cannot match an empty list item.
  const int index = value.isEmpty() ? -1 : int(layer->compFilterNames().indexOf(value));
  if (index < 0) Log::line("\t\terr: couldn't find index to select");
  return index;
}

// --- Snapshot ------------------------------------------------------------------

std::optional<QVariantMap> LayerFXObject::createSnapshot() const {
  // Parts that are absent or empty are left out, while the collapsed flag is written each time, so
  // the result is never an empty map.
  QVariantMap snapshot;
  if (context_)
    if (std::optional<QVariantMap> values = context_->createSnapshot())
      snapshot.insert(kAttributeLoaderKey, *values);
  if (bypassButton())
    if (const QVariantMap button = bypassButton()->createSnapshot(); !button.isEmpty())
      snapshot.insert(kBypassToggleKey, button);
  if (wetDrySlider_)
    if (const QVariantMap slider = wetDrySlider_->createSnapshot(); !slider.isEmpty())
      snapshot.insert(kWetDrySliderKey, slider);
  snapshot.insert(kCollapsedFlagKey, collapsed());
  if (mixer_)
    if (const QVariantMap mixer = mixer_->createSnapshot(); !mixer.isEmpty())
      snapshot.insert(kWetDryContextKey, mixer);
  return snapshot;
}

void LayerFXObject::loadSnapshot(const QVariantMap& snapshot) {
  // Frames skip the effect while its parts are being restored.
  awake_.store(false);
  if (context_) {
    const QVariant values = snapshot.value(kAttributeLoaderKey);
    // Settings may be nested under "attributeLoader" or lie at the top level; without a nested map
    // the context gets the whole snapshot.
    context_->loadSnapshot(values.typeId() == QMetaType::QVariantMap ? values.toMap() : snapshot);
  }
  const QVariant mixer = snapshot.value(kWetDryContextKey);
  if (mixer.typeId() == QMetaType::QVariantMap && mixer_) {
    std::lock_guard lock(renderLock_);
    mixer_->loadSnapshot(mixer.toMap());
  }
  const QVariant slider = snapshot.value(kWetDrySliderKey);
  if (slider.typeId() == QMetaType::QVariantMap && wetDrySlider_) {
    wetDrySlider_->loadSnapshot(slider.toMap());
    // Brings the atomic copy level with the restored slider, without relying on the load to run
    // the slider's action.
    wetDry_.store(wetDrySlider_->value());
  }
  const QVariant collapsedFlag = snapshot.value(kCollapsedFlagKey);
  if (collapsedFlag.isValid() && collapsedFlag.toBool() != collapsed())
    setCollapsed(collapsedFlag.toBool());
  const QVariant button = snapshot.value(kBypassToggleKey);
  if (bypassButton()) {
    if (button.typeId() == QMetaType::QVariantMap)
      bypassButton()->loadSnapshot(button.toMap(), false);
    // Runs even when the snapshot has no button entry, so the bypass follows whatever state the
    // button now has.
    bypassToggleUsed();
  }
  awake_.store(true);
}

void LayerFXObject::setCollapsed(bool collapse) {
  if (panel_) panel_->setCollapsedFlag(collapse);
  if (!collapse) {
    FXObject::expand();
    return;
  }
  // The base folds while the frame still has its full height; only then is the frame cut to
  // kCollapsedHeight.
  FXObject::collapse();
  QRectF frame = localFrame();
  frame.setHeight(kCollapsedHeight);
  setLocalFrame(frame);
}

void LayerFXObject::collapse() {
  setCollapsed(true);
  // The user's fold also has the chain lay itself out again, which setCollapsed() alone does not
  // do for panel() and loadSnapshot().
  if (myChain()) myChain()->resizeChain();
}

void LayerFXObject::expand() {
  setCollapsed(false);
  // The panel reports no new height while folded, so a height that changed meanwhile reaches the
  // chain here.
  if (panel_ && panel_->naturalHeight() != int(localFrame().height()))
    fxResizingHeight(panel_->naturalHeight());
}

void LayerFXObject::tellMyChainToDeleteMe() {
  if (bypassButton()) bypassButton()->setIntValue(0, false);
  bypassToggleUsed();
  FXObject::tellMyChainToDeleteMe();
}

void LayerFXObject::prepareToBeDeleted() {
  if (deleted()) return;
  // The order matters: the borrowed view leaves the panel before its context is torn down, and the
  // effect is switched off before the lock is awaited. Taking the lock waits for a frame still
  // inside render().
  if (panel_) panel_->handBackParameters();
  if (bypassButton()) bypassButton()->setIntValue(0, false);
  bypassToggleUsed();
  {
    std::lock_guard lock(renderLock_);
    if (context_) context_->prepareToBeDeleted();
    if (mixer_) mixer_->prepareToBeDeleted();
  }
  FXObject::prepareToBeDeleted();
}
