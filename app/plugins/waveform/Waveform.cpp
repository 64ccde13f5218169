/*
 * Runs a low-frequency oscillator from the master clock. Each tick multiplies the clock's advance
 * by the rate, adds it to a stored phase, turns the phase into a level through WaveShapes and
 * hands that to the data source and the level meter. The buttons and the slider act on the tick
 * only through atomics and the mutex-guarded phase, because it may run on another thread.
 * awakeFromNib() must have run before the tick sees the slider or the meter; prepareToBeDeleted()
 * ends the lifetime before it takes the controls apart.
 */
#include "app/plugins/waveform/Waveform.h"

#include "app/plugins/manager/BuiltInPlugins.h"
#include "app/plugins/manager/PluginComponents.h"
#include "app/plugins/manager/PluginWindowBuilder.h"
#include "app/plugins/manager/SharedSourceGroup.h"
#include "app/plugins/waveform/WaveShapes.h"
#include "framework/controls/QKButton.h"
#include "framework/controls/QKSliderControl.h"
#include "framework/datasource/AppControllerInterface.h"
#include "framework/datasource/DSFloatFrequent.h"
#include "framework/datasource/LifetimeCallTarget.h"
#include "framework/datasource/DataSourceTarget.h"
#include "framework/datasource/DataSourceType.h"
#include "framework/datasource/MasterClockInterface.h"
#include "framework/toolkit/QKNSTextLabel.h"
#include "framework/toolkit/QKWindow.h"
#include "framework/toolkit/QKWindowContentView.h"
#include "framework/toolkit/TitleBarLevelView.h"

#include <cmath>

const QString Waveform::kTypeName = QStringLiteral("Waveform");
ZAPH_BUILT_IN_PLUGIN(Waveform);
const QString Waveform::kGroupName = QStringLiteral("Oscillators");

namespace {

const QString kWaveformComponentArray = QStringLiteral("componentArray");
const QString kComponentName = QStringLiteral("componentName");
const QString kSliderSettings = QStringLiteral("slider settings");
const QString kFrequencySlider = QStringLiteral("frequencySlider");
const QString kWaveSettings = QStringLiteral("wave settings");
const QString kWaveType = QStringLiteral("waveType");
const QString kResyncButton = QStringLiteral("resyncWithClockButton");

// Snapshot keys in load order, with the type each button chooses.
const struct {
  const char* key;
  int type;
} kButtonKeys[] = {
    {"triButtonSnap", WaveShapes::Triangle},  {"cosButtonSnap", WaveShapes::Cosine},
    {"sinButtonSnap", WaveShapes::Sine},      {"sawButtonSnap", WaveShapes::Saw},
    {"squareButtonSnap", WaveShapes::Square}, {"randomButtonSnap", WaveShapes::Random},
    {"drunkbuttonSnap", WaveShapes::Drunk}};

// Folds a count of cycles into 0 <= f < 1, for negative input too: 2.75 and -0.25 both give 0.75.
double fraction(double t) {
  const double f = t - std::floor(t);
  return f >= 1.0 ? 0.0 : f;  // a tiny negative t rounds up to 1
}

}  // namespace

Waveform::Waveform(const QString& type, const QString& name, std::int32_t uniqueID)
    : QKPlugin(type, name, uniqueID), random_(std::random_device{}()) {
  // The source below receives only a weak pointer to this target, so ticker_ has to hold it for as
  // long as ticks are to arrive.
  ticker_ =
      LifetimeCallTarget::create(lifetime_, [this](DataSource* s) { setDataSourceWithVal(s); });
  auto source = DSFloatFrequent::createWithName(name, std::weak_ptr<DataSourceTarget>(ticker_),
                                                LifetimeCallTarget::action());
  SharedSourceGroup::join(dataSourceController(), kGroupName, name, source, DSType::Holder);
}

Waveform::~Waveform() {
  // The teardown runs here only if it was not already requested; prepareToBeDeleted() itself also
  // returns at once on a second call.
  if (!deleted()) prepareToBeDeleted();
}

PluginClass Waveform::pluginClass() { return PluginClass::of<Waveform>(&Waveform::buildWindow); }

// --- Window ------------------------------------------------------------------------------------

std::unique_ptr<QWidget> Waveform::buildWindow(QObject* owner) {
  PluginWindowBuilder builder(QRectF(300, 300, 236, 74));
  auto* self = qobject_cast<Waveform*>(owner);
  // An owner of another type still gets a window, but without controls.
  if (!self) return builder.take();
  self->titleBarLevelView_ = new TitleBarLevelView(builder.content());
  self->titleBarLevelView_->setGeometry(120, 4, 90, 11);
  self->titleBarLevelView_->show();
  QWidget* body = builder.body();
  // Shapes in the order a performer reads them.
  const int order[] = {WaveShapes::Sine, WaveShapes::Cosine, WaveShapes::Triangle,
                       WaveShapes::Saw,  WaveShapes::Square, WaveShapes::Random,
                       WaveShapes::Drunk};
  // The buttons are 22 wide at a pitch of 24, so the seventh covers x 148 to 170 and leaves room
  // for the sync button at 176.
  for (int i = 0; i < WaveShapes::kCount; ++i) {
    QKButton* button = PluginWindowBuilder::buttonAt(QString(), QRect(4 + i * 24, 4, 22, 20), body);
    button->setButtonType(1);
    // Stored by type and not by place: the sine button stands first in the window but is kept at
    // index 3.
    self->waveButtons_[order[i]] = button;
  }
  self->resyncWithClockButton_ =
      PluginWindowBuilder::buttonAt(QStringLiteral("sync"), QRect(176, 4, 56, 20), body);
  self->frequencySlider_ = QKSliderControl::createWithFrame(QRectF(4, 28, 228, 22), body);
  return builder.take();
}

void Waveform::awakeFromNib() {
  QKPlugin::awakeFromNib();
  // A missing slider means that buildWindow() did not fill the window, so the button pointers used
  // below would be null as well.
  if (!frequencySlider_) return;
  frequencySlider_->setSliderName(QStringLiteral("rate"));
  frequencySlider_->setMinRange(0.0f);
  frequencySlider_->setMaxRange(32.0f);
  // The range is set before the value because 1.0 is given on the 0..32 scale, as one cycle per
  // measure.
  frequencySlider_->setValueWithRangedValue(1.0f, true);
  for (float mark : {0.5f, 1.0f, 2.0f, 4.0f, 8.0f, 16.0f})
    frequencySlider_->addInterestingPointWithRangedValue(mark);
  for (int type = 0; type < WaveShapes::kCount; ++type) {
    QKButton* button = waveButtons_[type];
    button->useThisImageTile(WaveShapes::buttonStrip(type), QSizeF(14, 14));
    button->setTarget(lifetime_.target());
    button->setAction([this, type](QKButtonCell&) { buttonUsed(type); });
  }
  resyncWithClockButton_->setTarget(lifetime_.target());
  resyncWithClockButton_->setAction([this](QKButtonCell&) { resyncWithClockButtonUsed(); });
  // Until these two stores a tick runs with the fallbacks of rate() and rateNormalised() and skips
  // the meter. They come after the slider's setup, so a tick never reads it half configured.
  tickRateSlider_.store(frequencySlider_);
  tickLevelView_.store(titleBarLevelView_);
  buttonUsed(WaveShapes::Sine);
  // Comes after the slider is published, since the phase is worked out from rate().
  resyncWithClockButtonUsed();
}

void Waveform::prepareToBeDeleted() {
  if (deleted()) return;
  // Waits for a tick under way; later ones reach nothing.
  lifetime_.end();
  // The entry is found by the instance's title, so the title must still be the one it was joined
  // or last renamed under.
  SharedSourceGroup::leave(dataSourceController(), kGroupName, windowTitle());
  for (int type : {WaveShapes::Triangle, WaveShapes::Cosine, WaveShapes::Sine, WaveShapes::Saw,
                   WaveShapes::Square, WaveShapes::Random, WaveShapes::Drunk})
    if (waveButtons_[type]) waveButtons_[type]->prepareToBeDeleted();
  if (frequencySlider_) frequencySlider_->prepareToBeDeleted();
  if (resyncWithClockButton_) resyncWithClockButton_->prepareToBeDeleted();
  QKPlugin::prepareToBeDeleted();
}

void Waveform::setPluginName(const QString& name) {
  // Must run before the base class takes the new name, because windowTitle() supplies the old one
  // here.
  SharedSourceGroup::rename(dataSourceController(), kGroupName, windowTitle(), name);
  QKPlugin::setPluginName(name);
}

// --- Oscillator ------------------------------------------------------------------------------

double Waveform::clockReading() const {
  AppControllerInterface* app = appController();
  MasterClockInterface* clock = app ? app->masterClock() : nullptr;
  // With no clock the reading stays at 0, so successive ticks see no advance and the phase stands
  // still.
  if (!clock) return 0.0;
  return clock->measures();
}

float Waveform::rate() const {
  const QKSliderControl* slider = tickRateSlider_.load();
  return slider ? slider->rangedValue() : 1.0f;
}

// Gives drunk its step size from the slider's own value and not from cycles per measure. Without a
// slider the step is 0, so drunk holds its last output.
float Waveform::rateNormalised() const {
  const QKSliderControl* slider = tickRateSlider_.load();
  return slider ? slider->value() : 0.0f;
}

void Waveform::setDataSourceWithVal(DataSource* source) {
  if (!source) return;
  const double clock = clockReading();
  const double cyclesPerMeasure = rate();
  const int type = waveType_.load();
  float output = 0.0f;
  {
    std::lock_guard lock(phaseMutex_);
    // Accumulating the advance lets the rate change without a jump in phase. From phase 0.9, an
    // advance of 0.05 measures at rate 4 gives 1.1, which folds to 0.1.
    if (clock >= lastClockTime_)
      currentTime_ = fraction(currentTime_ + (clock - lastClockTime_) * cyclesPerMeasure);
    else
      currentTime_ = 0.0;  // the clock went back: a restart
    lastClockTime_ = clock;
    // The generator yields 32 bits; dropping the lowest leaves 0 to 2147483647, so u lies in 0 <=
    // u < 1. A number is drawn on every tick whatever the shape, so the sequence depends on the
    // number of ticks and not on the shapes chosen.
    const double u = double(random_() >> 1) * (1.0 / 2147483648.0);
    output = WaveShapes::value(type, currentTime_, u, lastResult_.load(), rateNormalised());
  }
  lastResult_.store(output);
  // The meter pointer is null until awakeFromNib() publishes it.
  if (TitleBarLevelView* level = tickLevelView_.load()) level->setVal(output);
  source->setValue(output);
}

void Waveform::buttonUsed(int type) {
  // The type indexes waveButtons_ and is later handed to the tick, so a value outside 0..6 changes
  // nothing.
  if (type < 0 || type >= WaveShapes::kCount) return;
  waveType_.store(type);
  // Sets all the buttons and not just the one used, so exactly one of them shows as on.
  for (int other = 0; other < WaveShapes::kCount; ++other)
    if (waveButtons_[other]) waveButtons_[other]->setIntValue(other == type ? 1 : 0, false);
}

void Waveform::resyncWithClockButtonUsed() {
  const double clock = clockReading();
  const double cycles = rate();
  std::lock_guard lock(phaseMutex_);
  // Derives the phase from the absolute clock, dropping whatever earlier rate changes had
  // accumulated: 2.25 measures at rate 2 are 4.5 cycles, so the phase becomes 0.5.
  currentTime_ = fraction(clock * cycles);
  // The next tick must add only the advance made after this moment; with the old reading it would
  // count the same time twice.
  lastClockTime_ = clock;
}

void Waveform::setRandomSeed(std::uint32_t seed) {
  // The tick draws from the generator under the same mutex, so reseeding cannot fall into the
  // middle of a draw.
  std::lock_guard lock(phaseMutex_);
  random_.seed(seed);
}

double Waveform::currentTime() const {
  std::lock_guard lock(phaseMutex_);
  return currentTime_;
}

QKButton* Waveform::waveButton(int type) const {
  return type >= 0 && type < WaveShapes::kCount ? waveButtons_[type] : nullptr;
}

// --- Snapshot ------------------------------------------------------------------------------

QVariantMap Waveform::createSnapshot() const {
  QVariantMap snapshot{{kSuperSnap, QKPlugin::createSnapshot()}};
  if (resyncWithClockButton_) {
    const QVariantMap resync = resyncWithClockButton_->createSnapshot();
    // An empty button snapshot is left out, and loading then finds no map under the key and leaves
    // the button alone.
    if (!resync.isEmpty()) snapshot.insert(kResyncButton, resync);
  }
  for (const auto& entry : kButtonKeys)
    if (QKButton* button = waveButtons_[entry.type])
      snapshot.insert(QString::fromLatin1(entry.key), button->createSnapshot());
  QVariantMap slider{{kComponentName, kSliderSettings}};
  if (frequencySlider_) {
    const QVariantMap rate = frequencySlider_->createSnapshot();
    if (!rate.isEmpty()) slider.insert(kFrequencySlider, rate);
  }
  const QVariantMap wave{{kComponentName, kWaveSettings}, {kWaveType, waveType_.load()}};
  snapshot.insert(kWaveformComponentArray, QVariantList{slider, wave});
  return snapshot;
}

void Waveform::loadSnapshot(const QVariantMap& snapshot) {
  QKPlugin::loadSnapshot(snapshot.value(kSuperSnap).toMap());
  const auto loadButton = [&snapshot](const QString& key, QKButton* button) {
    const QVariant stored = snapshot.value(key);
    // A key that is missing or holds something other than a map leaves its button as it is.
    if (button && stored.typeId() == QMetaType::QVariantMap) button->loadSnapshot(stored.toMap());
  };
  loadButton(kResyncButton, resyncWithClockButton_);
  for (const auto& entry : kButtonKeys)
    loadButton(QString::fromLatin1(entry.key), waveButtons_[entry.type]);
  // The components are read after the buttons' own snapshots, so a stored wave type has the last
  // word on which button is lit, through buttonUsed().
  for (const QVariant& item : snapshot.value(kWaveformComponentArray).toList()) {
    if (item.typeId() != QMetaType::QVariantMap) continue;
    const QVariantMap component = item.toMap();
    // The plug-in manager marks the components it stored for restoring.
    if (!PluginComponents::restorable(component)) continue;
    const QString name = component.value(kComponentName).toString();
    if (name == kSliderSettings) {
      const QVariant rate = component.value(kFrequencySlider);
      if (frequencySlider_ && rate.typeId() == QMetaType::QVariantMap)
        frequencySlider_->loadSnapshot(rate.toMap());
    } else if (name == kWaveSettings) {
      const QVariant stored = component.value(kWaveType);
      bool ok = false;
      const double type = stored.toDouble(&ok);
      // Accepts whole numbers from 0 to 6 that are not stored as text: 2 and 2.0 pass, while 2.5,
      // 7 and the string "2" leave the shape unchanged. The range is checked before the conversion
      // to int.
      if (ok && stored.typeId() != QMetaType::QString && type >= 0 && type <= 6 &&
          type == std::floor(type))
        buttonUsed(int(type));
    }
  }
}
