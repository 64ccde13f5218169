/*
 * Joins a layer to its effect chain in both directions. Calls from the compositor's side are
 * forwarded to the chain, and what the chain asks of its host is answered from the layer and its
 * compositor at the moment of asking, with nothing cached here. Installing puts the chain factory
 * and two effect factories into the compositor; effects made through those two have no layer
 * behind them and so get a minimal host or none.
 */
#include "app/compositor/LayerFXChainAdapter.h"

#include "app/compositor/Layer.h"
#include "app/effects/CIFXLoader.h"
#include "app/effects/LayerChainManager.h"
#include "app/effects/QCFXLoader.h"
#include "app/compositor/VidSourceObject.h"
#include "framework/fx/FXChainView.h"

// The layers' bound and their chain's are one.
static_assert(LayerChainInterface::kMaxEffects == LayerFXChain::kMaxEffects);

namespace {

// An effect made outside a layer asks only whether the output hides alerts.
class OutputOnlyHost : public LayerFXHost {
 public:
  // Size, buffer and path are empty and the render lock calls do nothing, since there is no layer
  // to take them from.
  explicit OutputOnlyHost(const Compositor& compositor) : compositor_(compositor) {}
  QSizeF layerSize() const override { return {}; }
  gl::TextureHandle pBufferBRef() const override { return {}; }
  QString currentSourcePath() const override { return {}; }
  void lockCompositorForRender() override {}
  void unlockCompositorRender() override {}
  bool willFullscreenHideAModal() const override { return compositor_.willFullscreenHideAModal(); }

 private:
  const Compositor& compositor_;
};

}  // namespace

Compositor::ChainFactory LayerFXChainAdapter::factory(std::shared_ptr<LayerChainManager> manager) {
  // The closure holds its own reference to the manager and gives a copy to each adapter, so chains
  // keep the manager alive even after the factory is replaced.
  return [manager = std::move(manager)](Layer& layer) -> std::unique_ptr<LayerChainInterface> {
    return std::make_unique<LayerFXChainAdapter>(layer, manager);
  };
}

void LayerFXChainAdapter::install(Compositor& compositor,
                                  std::shared_ptr<LayerChainManager> manager) {
  compositor.setLayerChainFactory(factory(std::move(manager)));
  compositor.setEffectFactories(
      [](const QString& name, const QRectF& rect) -> std::shared_ptr<FXObject> {
        return CIFXLoader::create(name, rect);
      },
      [&compositor](const QString& name, const QRectF& rect) -> std::shared_ptr<FXObject> {
        // The host is a local that ends with this call, so it can serve only while the effect is
        // being made.
        OutputOnlyHost host(compositor);
        return QCFXLoader::create(name, rect, &host);
      });
}

LayerFXChainAdapter::LayerFXChainAdapter(Layer& layer, std::shared_ptr<LayerChainManager> manager)
    : layer_(layer), manager_(std::move(manager)), chain_(manager_.get()) {
  // The chain is given the raw manager pointer from the member, because the parameter has been
  // moved from by then. Its host is set once the members exist.
  chain_.setHost(this);
}

LayerFXChainAdapter::~LayerFXChainAdapter() {
  // The host is still set while the chain winds down, so it can ask for the layer or the render
  // lock. It is detached only afterwards, before the members go.
  chain_.prepareToBeDeleted();
  chain_.setHost(nullptr);
}

void LayerFXChainAdapter::passPtrThruChain(MutableTextureObject& object) {
  chain_.passPtrThruChain(&object);
}

bool LayerFXChainAdapter::appendEffect(EffectKind kind, const QString& name,
                                       const QRectF& activeRect) {
  const FXChain::Element effect =
      kind == EffectKind::Filter ? FXChain::Element(CIFXLoader::create(name, activeRect))
                                 : FXChain::Element(QCFXLoader::create(name, activeRect, this));
  // A loader that makes nothing leaves the chain untouched. The index -1 becomes the largest
  // unsigned value, a position past every effect already there.
  if (!effect) return false;
  chain_.insertEffectObject(effect, static_cast<unsigned>(-1));
  return true;
}

QSizeF LayerFXChainAdapter::layerSize() const { return layer_.layerSize(); }

gl::TextureHandle LayerFXChainAdapter::pBufferBRef() const { return layer_.pBufferBRef(); }

QString LayerFXChainAdapter::currentSourcePath() const {
  VidSourceObject* source = layer_.currentSource();
  return source ? source->currentPath() : QString();
}

// Each lock must be matched by unlockCompositorRender, as both act on the one render lock of the
// compositor.
void LayerFXChainAdapter::lockCompositorForRender() { layer_.compositor()->spinRenderLock(); }

void LayerFXChainAdapter::unlockCompositorRender() { layer_.compositor()->unlockRenderLock(); }

// Names, kinds and human names are parallel lists: the same index in each describes one comp mode.
QStringList LayerFXChainAdapter::compFilterNames() const {
  return layer_.compositor()->compModeLists().names;
}

QStringList LayerFXChainAdapter::compFilterKinds() const {
  return layer_.compositor()->compModeLists().tags;
}

QStringList LayerFXChainAdapter::compFilterHumanNames() const {
  return layer_.compositor()->compModeLists().humanNames;
}

QWidget* LayerFXChainAdapter::effectsView() { return FXChainView::of(chain_).myView(); }

void LayerFXChainAdapter::setParentScrollView(QAbstractScrollArea* scrollView) {
  FXChainView::of(chain_).setParentScrollView(scrollView);
}

void LayerFXChainAdapter::fxChainModified() { layer_.fxChainModified(); }

bool LayerFXChainAdapter::willFullscreenHideAModal() const {
  return layer_.compositor()->willFullscreenHideAModal();
}
