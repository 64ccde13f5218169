/*
 * Builds a layer's opacity slider, its button and its preset strip, and parents them to a hidden
 * holder widget. A static initializer registers `make` with `Layer`, so the layer reaches these
 * widgets through an interface. Slider and button actions call into the layer, which calls back
 * here to bring the other control into line. The pointers stay null until the two make methods
 * have run, so the later methods test them first.
 */
#include "app/compositor/LayerOpacityControls.h"

#include "app/compositor/Layer.h"
#include "platform/foundation/Lifetime.h"

#include <QWidget>

namespace {

const QString kOpacityAlphaSlider = QStringLiteral("alphaSlider");
const QString kOpacityAlphaButton = QStringLiteral("alphaButton");
const QString kOpacityLocalPresetView = QStringLiteral("localPresetView");

std::optional<QVariantMap> storedControlMap(const QVariantMap& snapshot, const QString& key) {
  const QVariant value = snapshot.value(key);
  // A missing key gives an invalid variant, so absent and mistyped entries both come back as none
  // and the control keeps its state.
  if (value.typeId() != QMetaType::QVariantMap) return std::nullopt;
  return value.toMap();
}

void insertControlUnlessEmpty(QVariantMap& snapshot, const QString& key, const QVariantMap& value) {
  if (!value.isEmpty()) snapshot.insert(key, value);
}

// Every layer made from now on gets these widgets.
const bool opacityControlsAreTheLayersWidgets = [] {
  // Runs during static initialization, so the maker is in place before `main` starts.
  Layer::setWidgetsMaker(&LayerOpacityControls::make);
  return true;
}();

}  // namespace

std::unique_ptr<LayerWidgetsInterface> LayerOpacityControls::make() {
  return std::make_unique<LayerOpacityControls>();
}

LayerOpacityControls::LayerOpacityControls() : controlHolder_(std::make_unique<QWidget>()) {}

LayerOpacityControls::~LayerOpacityControls() {
  // A window may have taken these out of the holder, so the holder's end alone would not delete
  // them. A widget that has already gone reads as null here, and one deleted while still in the
  // holder leaves its parent first.
  delete alphaSlider_.data();
  delete alphaButton_.data();
  delete localPresetView_.data();
  controlHolder_.reset();
}

void LayerOpacityControls::makeOpacityControls(Layer& layer, Lifetime& lifetime) {
  alphaSlider_ = QKSliderControl::createWithFrame(QRectF(0, 0, 150, 25), controlHolder_.get());
  alphaSlider_->setMinRange(0.0f);
  alphaSlider_->setMaxRange(1.0f);
  alphaSlider_->setSliderName(QStringLiteral("Layer Opacity"));
  // A new layer starts fully opaque, and the button below starts at 1 to match.
  alphaSlider_->setValueWithRangedValue(1.0f, false);
  alphaButton_ = QKButton::createWithFrame(QRectF(150, 0, 50, 50), controlHolder_.get());
  alphaButton_->setButtonType(1);
  alphaButton_->setTriggerMode(1);
  alphaButton_->setTitle(QStringLiteral("Show"));
  alphaButton_->setTitle2(QStringLiteral("Hide"));
  alphaButton_->awakeFromNib();
  alphaButton_->setIntValue(1, false);
  // The controls act in turn, never on a layer that has gone.
  alphaSlider_->setTarget(lifetime.target());
  alphaButton_->setTarget(lifetime.target());
  // The layer is captured by reference, so it may be touched only inside `alive.run`.
  alphaSlider_->setAction([&layer, alive = lifetime.weak()](QKSliderCell& cell) {
    alive.run([&layer, &cell] { layer.alphaSliderUsed(cell.value()); });
  });
  alphaButton_->setAction([&layer, alive = lifetime.weak()](QKButtonCell&) {
    alive.run([&layer] { layer.alphaButtonUsed(); });
  });
}

void LayerOpacityControls::makeLocalPresetView(Layer& layer) {
  localPresetView_ = new QKLocalPresetView(controlHolder_.get());
  localPresetView_->resize(200, 15);
  localPresetView_->setCapacityTo(12);
  localPresetView_->setTarget(&layer);
}

void LayerOpacityControls::keep(QWidget* view) {
  // Reparenting also makes the holder delete the view, unless someone takes it out again.
  if (view) view->setParent(controlHolder_.get());
}

void LayerOpacityControls::showOpacityOnButton(float alpha) {
  if (!alphaButton_) return;
  // An opacity of 0.01 still counts as on; 0 and negative values count as off.
  const int wanted = alpha > 0 ? 1 : 0;  // NaN is not above 0
  if (alphaButton_->intValue() != wanted) alphaButton_->setIntValue(wanted, false);
}

std::optional<float> LayerOpacityControls::alphaButtonUsed() {
  if (!alphaButton_ || !alphaSlider_) return std::nullopt;
  const int state = alphaButton_->intValue();
  if (state != 0 && state != 1) return std::nullopt;
  const float value = state == 1 ? 1.0f : 0.0f;
  // The slider moves here, but the layer's own opacity changes only when the caller uses the
  // returned value.
  alphaSlider_->setValue(value, false);
  return value;
}

void LayerOpacityControls::addToSnapshot(QVariantMap& snapshot) const {
  if (alphaSlider_)
    insertControlUnlessEmpty(snapshot, kOpacityAlphaSlider, alphaSlider_->createSnapshot());
  if (alphaButton_)
    insertControlUnlessEmpty(snapshot, kOpacityAlphaButton, alphaButton_->createSnapshot());
  if (localPresetView_)
    insertControlUnlessEmpty(snapshot, kOpacityLocalPresetView, localPresetView_->createSnapshot());
}

std::optional<float> LayerOpacityControls::loadOpacityFromSnapshot(const QVariantMap& snapshot) {
  if (auto button = storedControlMap(snapshot, kOpacityAlphaButton); button && alphaButton_)
    alphaButton_->loadSnapshot(*button, false);
  // Only a slider entry yields an opacity; a snapshot holding just the button entry restores the
  // button and returns none.
  if (auto slider = storedControlMap(snapshot, kOpacityAlphaSlider); slider && alphaSlider_) {
    alphaSlider_->loadSnapshot(*slider);
    return alphaSlider_->value();
  }
  return std::nullopt;
}

void LayerOpacityControls::loadStripFromSnapshot(const QVariantMap& snapshot) {
  if (auto strip = storedControlMap(snapshot, kOpacityLocalPresetView); strip && localPresetView_)
    localPresetView_->loadSnapshot(*strip);
}

void LayerOpacityControls::prepareToBeDeleted() {
  if (localPresetView_) localPresetView_->prepareToBeDeleted();
  if (alphaSlider_) alphaSlider_->prepareToBeDeleted();
  if (alphaButton_) alphaButton_->prepareToBeDeleted();
}
