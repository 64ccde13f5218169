/*
 * Keeps a colour wheel and three sliders in step and registers a colour holder that draws on the
 * wheel's components. A slider's action goes through hsvSliderUsed to the wheel; a pick on the
 * wheel comes back through colorWheelUpdated, which sets the sliders silently, so the two
 * directions do not feed each other. xyMode_ decides whether the first two sliders mean hue and
 * saturation or X and Y. buildWindow must fill the control pointers before awakeFromNib connects
 * them.
 */
#include "app/plugins/colorswatch/ColorSwatch.h"

#include "app/plugins/colorswatch/QKColorWheel.h"
#include "app/plugins/colorswatch/SmallColorWheel.h"
#include "app/plugins/manager/BuiltInPlugins.h"
#include "framework/controls/QKButton.h"
#include "framework/controls/QKSliderControl.h"
#include "framework/datasource/DSColorHolder.h"
#include "framework/datasource/DataSourceController.h"
#include "framework/toolkit/QKWindow.h"
#include "framework/toolkit/QKWindowContentView.h"
#include "platform/foundation/MainThread.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

const QString ColorSwatch::kTypeName = QStringLiteral("ColorSwatch");
ZAPH_BUILT_IN_PLUGIN(ColorSwatch);

namespace {

const QString kHSxV = QStringLiteral("HSxV");
const QString kXYModeButton = QStringLiteral("xyModeButton");
const QString kHSlider = QStringLiteral("hSlider");
const QString kSSlider = QStringLiteral("sSlider");
const QString kVSlider = QStringLiteral("vSlider");

// A missing key yields an invalid variant, so this one test rejects both absent entries and
// entries of another type.
bool isMap(const QVariant& value) { return value.typeId() == QMetaType::QVariantMap; }

}  // namespace

ColorSwatch::ColorSwatch(const QString& type, const QString& name, std::int32_t uniqueID)
    : QKPlugin(type, name, uniqueID), colorHolder_(DSColorHolder::createWithName(name)) {
  // The holder is registered at construction, before any wheel exists; it gets its delegate only
  // in awakeFromNib.
  if (DataSourceController* dsc = dataSourceController()) dsc->setDataSource(colorHolder_, {name});
}

ColorSwatch::~ColorSwatch() {
  if (!deleted()) prepareToBeDeleted();
}

PluginClass ColorSwatch::pluginClass() {
  return PluginClass::of<ColorSwatch>(&ColorSwatch::buildWindow);
}

std::unique_ptr<QWidget> ColorSwatch::buildWindow(QObject* owner) {
  auto window = std::make_unique<QKWindow>(QRectF(320, 320, 176, 262));
  auto* content = new QKWindowContentView;
  window->setContentView(content);
  auto* self = qobject_cast<ColorSwatch*>(owner);
  // An owner of another type, or none, gets the window with an empty body.
  if (!self) return window;
  QWidget* body = content->body();
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(4, 4, 4, 4);
  column->setSpacing(3);
  // The body owns the controls as their Qt parent. The swatch keeps QPointers, which turn null
  // when the widgets are destroyed, hence the null checks in the other methods.
  self->colorWheel_ = new SmallColorWheel(body);
  self->colorWheel_->setFixedSize(150, 150);
  column->addWidget(self->colorWheel_, 1, Qt::AlignHCenter);
  for (QPointer<QKSliderControl>* slider : {&self->hSlider_, &self->sSlider_, &self->vSlider_}) {
    *slider = QKSliderControl::createWithFrame(QRectF(0, 0, 160, 18), body);
    (*slider)->setFixedHeight(18);
    column->addWidget(*slider);
  }
  self->xyModeButton_ = new QKButton(body);
  self->xyModeButton_->setButtonType(1);
  self->xyModeButton_->setTitle(QStringLiteral("XY"));
  self->xyModeButton_->setTitle2(QStringLiteral("XY"));
  self->xyModeButton_->setFixedHeight(16);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(self->xyModeButton_);
  column->addLayout(row);
  return window;
}

void ColorSwatch::awakeFromNib() {
  QKPlugin::awakeFromNib();
  // Without a built window there are no controls to connect, and the holder is left without a
  // delegate.
  if (!colorWheel_) return;
  // The holder is given the wheel's atomic components and not the widget, so a tick never has to
  // touch the wheel itself.
  colorHolder_->setDelegate(colorWheel_->components());
  colorWheel_->setDelegate([this](QKColorWheel& wheel) { colorWheelUpdated(wheel); });
  hSlider_->setSliderName(QStringLiteral("Hue"));
  sSlider_->setSliderName(QStringLiteral("Saturation"));
  vSlider_->setSliderName(QStringLiteral("Value"));
  // A fresh swatch starts on full red.
  hSlider_->setValue(0.0f, false);
  // The starting values are set before the actions are connected and with sending turned off;
  // wheelFromSliders then hands all three to the wheel together.
  sSlider_->setValue(1.0f, false);
  vSlider_->setValue(1.0f, false);
  for (QKSliderControl* slider : {hSlider_.data(), sSlider_.data(), vSlider_.data()})
    connectSlider(slider);
  xyModeButton_->setTarget(lifetime_.target());
  xyModeButton_->setAction(
      [this](QKButtonCell&) { MainThread::run(lifetime_, [this] { xyButtonUsed(); }); });
  wheelFromSliders();
}

// A bound source moves a slider on its own thread; the wheel is the main
// thread's.
void ColorSwatch::connectSlider(QKSliderControl* slider) {
  slider->setTarget(lifetime_.target());
  // The action may reach the main thread after the slider is gone. The lifetime covers the swatch,
  // and this QPointer covers the slider.
  QPointer<QKSliderControl> guarded(slider);
  slider->setAction([this, guarded](QKSliderCell&) {
    MainThread::run(lifetime_, [this, guarded] {
      if (guarded) hsvSliderUsed(guarded);
    });
  });
}

void ColorSwatch::wheelFromSliders() {
  if (!colorWheel_ || !hSlider_ || !sSlider_ || !vSlider_) return;
  // The first two sliders are read in the current mode, so xyMode_ must be settled before this is
  // called.
  if (xyMode_) {
    colorWheel_->setValue(vSlider_->value());
    colorWheel_->setX(hSlider_->value());
    colorWheel_->setY(sSlider_->value());
  } else {
    colorWheel_->setColorHSV(hSlider_->value(), sSlider_->value(), vSlider_->value());
  }
}

void ColorSwatch::prepareToBeDeleted() {
  if (deleted()) return;
  // Ended first, so that actions still on their way to the main thread no longer reach the swatch
  // while its controls are taken down.
  lifetime_.end();
  for (QKSliderControl* slider : {hSlider_.data(), sSlider_.data(), vSlider_.data()})
    if (slider) slider->prepareToBeDeleted();
  if (xyModeButton_) xyModeButton_->prepareToBeDeleted();
  // The wheel's callback captures this swatch, so it is removed in case the widget lives longer.
  if (colorWheel_) colorWheel_->setDelegate({});
  // The holder is shared and may be kept by others; it must let go of the wheel's components.
  colorHolder_->setDelegate({});
  if (DataSourceController* dsc = dataSourceController()) {
    // Only our own holder: a source of another owner at the path stays.
    if (dsc->dataSourceForKeyArray({windowTitle()}) == colorHolder_)
      dsc->setDataSource(nullptr, {windowTitle()});
  }
  // The base class goes last, after the window title has served to look up the holder's path.
  QKPlugin::prepareToBeDeleted();
}

void ColorSwatch::setPluginName(const QString& name) {
  // Read before the base class takes the new name, because the old title is the path to move from.
  // An empty or unchanged name moves nothing.
  const QString old = windowTitle();
  if (DataSourceController* dsc = dataSourceController(); dsc && !old.isEmpty() && old != name)
    dsc->changeNameFrom({old}, {name});
  QKPlugin::setPluginName(name);
}

// --- Controls --------------------------------------------------------------------------------

void ColorSwatch::hsvSliderUsed(QKSliderControl* slider) {
  if (!colorWheel_ || !slider) return;
  const float value = slider->value();
  if (slider == hSlider_) {
    if (xyMode_) {
      // X, Y, hue and saturation are passed on only when they differ from what the wheel already
      // has; the value slider is passed on each time.
      if (colorWheel_->x() != value) colorWheel_->setX(value);
    } else if (colorWheel_->h() != value) {
      colorWheel_->setHue(value);
    }
  } else if (slider == sSlider_) {
    if (xyMode_) {
      if (colorWheel_->y() != value) colorWheel_->setY(value);
    } else if (colorWheel_->s() != value) {
      colorWheel_->setSaturation(value);
    }
  } else if (slider == vSlider_) {
    colorWheel_->setValue(value);
  }
}

void ColorSwatch::xyButtonUsed() {
  if (!colorWheel_ || !xyModeButton_) return;
  // States other than 0 and 1 change neither the mode nor the slider names.
  const int value = xyModeButton_->intValue();
  if (value == 1) {
    xyMode_ = true;
    hSlider_->setSliderName(QStringLiteral("X"));
    sSlider_->setSliderName(QStringLiteral("Y"));
  } else if (value == 0) {
    xyMode_ = false;
    hSlider_->setSliderName(QStringLiteral("Hue"));
    sSlider_->setSliderName(QStringLiteral("Saturation"));
  }
}

void ColorSwatch::colorWheelUpdated(QKColorWheel& wheel) {
  if (!hSlider_ || !sSlider_ || !vSlider_) return;
  // The false argument keeps the slider from sending its action, which would otherwise come back
  // through hsvSliderUsed and set the wheel again in the middle of its own update.
  hSlider_->setValue(xyMode_ ? wheel.x() : wheel.h(), false);
  sSlider_->setValue(xyMode_ ? wheel.y() : wheel.s(), false);
  vSlider_->setValue(wheel.v(), false);
  wheel.markAppropriateAreasForDisplay();
}

// --- Snapshot --------------------------------------------------------------------------------

QVariantMap ColorSwatch::createSnapshot() const {
  QVariantMap controls;
  if (xyModeButton_) {
    const QVariantMap button = xyModeButton_->createSnapshot();
    // Empty snapshots are left out; on loading, the missing key fails isMap and that control keeps
    // its state.
    if (!button.isEmpty()) controls.insert(kXYModeButton, button);
  }
  const std::pair<const QString*, QKSliderControl*> sliders[] = {
      {&kHSlider, hSlider_}, {&kSSlider, sSlider_}, {&kVSlider, vSlider_}};
  for (const auto& [key, slider] : sliders) {
    if (!slider) continue;
    const QVariantMap snapshot = slider->createSnapshot();
    if (!snapshot.isEmpty()) controls.insert(*key, snapshot);
  }
  // The base class's snapshot is nested under its own key, so its entries cannot collide with the
  // controls'.
  return {{kSuperSnap, QKPlugin::createSnapshot()}, {kHSxV, controls}};
}

void ColorSwatch::loadSnapshot(const QVariantMap& snapshot) {
  if (isMap(snapshot.value(kSuperSnap))) QKPlugin::loadSnapshot(snapshot.value(kSuperSnap).toMap());
  const QVariant stored = snapshot.value(kHSxV);
  // A snapshot without this section restores the base class part only and leaves the controls and
  // the wheel alone.
  if (!isMap(stored)) return;
  const QVariantMap controls = stored.toMap();
  if (xyModeButton_ && isMap(controls.value(kXYModeButton))) {
    xyModeButton_->loadSnapshot(controls.value(kXYModeButton).toMap());
    // Applies the restored button state to xyMode_ now, because wheelFromSliders below reads the
    // sliders according to it.
    xyButtonUsed();
  }
  const std::pair<const QString*, QKSliderControl*> sliders[] = {
      {&kHSlider, hSlider_}, {&kSSlider, sSlider_}, {&kVSlider, vSlider_}};
  for (const auto& [key, slider] : sliders)
    if (slider && isMap(controls.value(*key))) slider->loadSnapshot(controls.value(*key).toMap());
  // Runs after the last slider is restored, so the wheel takes one complete set of values and not
  // a mix of old and new.
  wheelFromSliders();
}
