/*
 * Turns the master clock into a repeating value and publishes it. On each tick the phase advances
 * by the clock's progress times the frequency, the wave is evaluated at the resulting position,
 * and the value goes to the level meter and the source. The controls never touch the source: they
 * change the phase, the frequency or the spline, and the next tick picks that up. The widgets are
 * built first, then wired in awakeFromNib, which only at its end publishes the two view pointers
 * the tick reads. Teardown ends the lifetime before it takes any widget down.
 */
#include "app/plugins/oscillator/Oscillator.h"

#include "app/plugins/manager/BuiltInPlugins.h"
#include "app/plugins/manager/PluginWindowBuilder.h"
#include "app/plugins/manager/SharedSourceGroup.h"
#include "framework/controls/QKButton.h"
#include "framework/controls/QKLogSliderControl.h"
#include "framework/curves/QKSingleSpline.h"
#include "framework/curves/QKSingleSplineOpenGLView.h"
#include "framework/datasource/AppControllerInterface.h"
#include "framework/datasource/DSFloatFrequent.h"
#include "framework/datasource/LifetimeCallTarget.h"
#include "framework/datasource/DataSourceController.h"
#include "framework/datasource/DataSourceTarget.h"
#include "framework/datasource/DataSourceType.h"
#include "framework/datasource/MasterClockInterface.h"
#include "framework/toolkit/BlackTranslucentPanel.h"
#include "framework/toolkit/QKWindow.h"
#include "framework/toolkit/QKWindowContentView.h"
#include "framework/toolkit/TitleBarOnlyCollapsedLevelView.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/Paths.h"
#include "framework/toolkit/PaletteNotifications.h"
#include "platform/foundation/AppNotifications.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

#include <cmath>
#include <cstdlib>

const QString Oscillator::kTypeName = QStringLiteral("Oscillator");
ZAPH_BUILT_IN_PLUGIN(Oscillator);
const QString Oscillator::kGroupName = QStringLiteral("Oscillators");

namespace {

const QString kComponentArray = QStringLiteral("componentArray");
const QString kComponentName = QStringLiteral("componentName");
const QString kWaveSettings = QStringLiteral("wave settings");
const QString kSliderSettings = QStringLiteral("slider settings");
const QString kPresetSettings = QStringLiteral("wave preset buttons settings");
const QString kTheSpline = QStringLiteral("theSpline");
const QString kWaveTypeMenu = QStringLiteral("waveTypeMenu");
const QString kFrequencySlider = QStringLiteral("frequencySlider");
const QString kResyncButton = QStringLiteral("resyncWithClockButton");
const QString kPauseButton = QStringLiteral("pauseButton");
const QString kFlipButton = QStringLiteral("flipDirectionButton");
// Indexed by Preset, so the order must follow that enum. These strings are also the keys in saved
// snapshots, and changing one would leave that button unrestored from existing data.
const char* const kPresetKeys[] = {"triButton", "cosButton", "sinButton", "sawButton",
                                   "squareButton"};
const char* const kPresetTitles[] = {"tri", "cos", "sin", "saw", "sq"};
// The index is the loop mode itself: stop, loop, reverse loop.
const char* const kLoopKeys[] = {"loopModeStopButton", "loopModeLoopButton", "loopModeRLoopButton"};

// Builds one cosine cycle scaled to 0..1: height 1 at both ends, 0.5 at a quarter, 0 at the half
// and 0.5 at three quarters. The end heights are set while only the two end points exist, so index
// 1 is the right end there; once the three points are added, index 1 in the handle calls is the
// point at 0.25.
void setCosine(QKSingleSpline& spline) {
  spline.removeAllControlPoints();
  spline.setHOffset(0.0f);
  spline.setMagnitudeForPoint(0, 1.0f);
  spline.setMagnitudeForPoint(1, 1.0f);
  spline.addControlPointAtXLoc(0.25f, 0.5f);
  spline.addControlPointAtXLoc(0.5f, 0.0f);
  spline.addControlPointAtXLoc(0.75f, 0.5f);
  spline.setHandleForPoint(0, 0.75f, 0.95f);
  spline.setHandleForPoint(1, 0.25f, 0.05f);
  spline.setHandleForPoint(2, 0.75f, 0.05f);
  spline.setHandleForPoint(3, 0.25f, 0.95f);
  spline.setHOffset(0.0f);
}

// Leaves just the two end points with zero handles and no horizontal shift, so nothing of an
// earlier preset, such as the sine's offset, carries over. The heights of the ends are not set
// here; each caller sets them.
void straighten(QKSingleSpline& spline) {
  spline.removeAllControlPoints();
  spline.setHOffset(0.0f);
  spline.setHandleForPoint(0, 0.0f, 0.0f);
  spline.setHandleForPoint(1, 0.0f, 0.0f);
}

}  // namespace

Oscillator::Oscillator(const QString& type, const QString& name, std::int32_t uniqueID)
    : QKPlugin(type, name, uniqueID) {
  // The source is given only a weak pointer to this target, so ticker_ is what keeps it alive for
  // the plug-in.
  ticker_ =
      LifetimeCallTarget::create(lifetime_, [this](DataSource* s) { setDataSourceWithVal(s); });
  // The first tick gives the phase the clock stands at, and crosses no stop.
  phase_.resync(clockReading(), frequency_.load());
  auto source = DSFloatFrequent::createWithName(name, std::weak_ptr<DataSourceTarget>(ticker_),
                                                LifetimeCallTarget::action());
  // Joining comes last, when the phase is already aligned with the clock.
  SharedSourceGroup::join(dataSourceController(), kGroupName, name, source, DSType::Holder);
}

Oscillator::~Oscillator() {
  // Covers a plug-in destroyed without an earlier prepareToBeDeleted. It has to happen here, while
  // this class's members still exist.
  if (!deleted()) prepareToBeDeleted();
}

PluginClass Oscillator::pluginClass() {
  return PluginClass::of<Oscillator>(&Oscillator::buildWindow);
}

// --- Window --------------------------------------------------------------------------------

std::unique_ptr<QWidget> Oscillator::buildWindow(QObject* owner) {
  PluginWindowBuilder builder(QRectF(300, 300, 250, 190));
  auto* self = qobject_cast<Oscillator*>(owner);
  // A null owner or one of another class gets the bare window.
  if (!self) return builder.take();
  QWidget* body = builder.body();
  QVBoxLayout* column = builder.column();
  self->waveformView_ = new QKSingleSplineOpenGLView(body);
  column->addWidget(self->waveformView_, 1);

  auto* presets = new QHBoxLayout;
  // The loop index becomes the Preset value in awakeFromNib, so the buttons are created in enum
  // order.
  for (int i = 0; i < 5; ++i) {
    self->presetButtons_[i] =
        PluginWindowBuilder::button(QString::fromLatin1(kPresetTitles[i]), 0, body);
    presets->addWidget(self->presetButtons_[i]);
  }
  column->addLayout(presets);

  auto* modes = new QHBoxLayout;
  PluginWindowBuilder::addTransport(modes, body, self->loopModeButtons_, self->flipDirectionButton_,
                                    self->pauseButton_);
  column->addLayout(modes);

  auto* frequency = new QHBoxLayout;
  self->frequencySlider_ = new QKLogSliderControl(body);
  self->frequencySlider_->setFixedHeight(16);
  frequency->addWidget(self->frequencySlider_, 1);
  self->resyncWithClockButton_ = PluginWindowBuilder::button(QStringLiteral("sync"), 0, body);
  frequency->addWidget(self->resyncWithClockButton_);
  self->optionsPanelButton_ = PluginWindowBuilder::button(QStringLiteral("options"), 0, body);
  frequency->addWidget(self->optionsPanelButton_);
  column->addLayout(frequency);

  // Placed by hand on the window content rather than in the body's column layout.
  self->titleBarLevelView_ = new TitleBarOnlyCollapsedLevelView(builder.content());
  self->titleBarLevelView_->setGeometry(110, 4, 100, 11);
  self->titleBarLevelView_->show();
  self->buildOptionsPanel(body);
  return builder.take();
}

// The frequency as a typed fraction of whole numbers: cycles over measures.
void Oscillator::buildOptionsPanel(QWidget* body) {
  optionsPanel_ = new BlackTranslucentPanel(body);
  optionsPanel_->hide();
  auto* column = new QVBoxLayout(optionsPanel_);
  column->setContentsMargins(8, 8, 8, 8);
  auto* fraction = new QHBoxLayout;
  auto* label = new QLabel(QStringLiteral("cycles per measures"), optionsPanel_);
  label->setStyleSheet(QStringLiteral("color: white"));
  fraction->addWidget(label);
  cyclesTextField_ = new QLineEdit(optionsPanel_);
  measuresTextField_ = new QLineEdit(optionsPanel_);
  for (QLineEdit* field : {cyclesTextField_, measuresTextField_}) {
    field->setFixedWidth(40);
    // The validator lets 0 through in both fields; textFieldUsed then ignores a measure count of
    // 0.
    field->setValidator(new QIntValidator(0, 1000000, field));
  }
  auto* over = new QLabel(QStringLiteral("/"), optionsPanel_);
  over->setStyleSheet(QStringLiteral("color: white"));
  fraction->addWidget(cyclesTextField_);
  fraction->addWidget(over);
  fraction->addWidget(measuresTextField_);
  fraction->addStretch(1);
  column->addLayout(fraction);
  column->addStretch(1);
  closeOptionsButton_ = PluginWindowBuilder::button(QStringLiteral("Done"), 0, optionsPanel_);
  column->addWidget(closeOptionsButton_, 0, Qt::AlignRight);
}

void Oscillator::optionsButtonClicked() {
  if (!optionsPanel_) return;
  // The sheet is a window of its own: it covers the body where it is on screen.
  const QWidget* body = optionsPanel_->parentWidget();
  optionsPanel_->setGeometry(QRect(body->mapToGlobal(QPoint(0, 0)), body->size()));
  optionsPanel_->show();
  optionsPanel_->raise();
}

void Oscillator::closeOptionsPanelClicked() {
  if (optionsPanel_) optionsPanel_->hide();
}

bool Oscillator::optionsPanelShown() const { return optionsPanel_ && !optionsPanel_->isHidden(); }

// Each wave button draws its shape from an image strip of the resources; a
// missing strip leaves the button's title.
void Oscillator::useButtonImages() {
  // In Preset order as well. The last name is "square", unlike the button title "sq", because it
  // is part of the image's resource name.
  static const char* const kImageNames[] = {"tri", "cos", "sin", "saw", "square"};
  for (int i = 0; i < 5; ++i) {
    const QString name = QStringLiteral("images/OscillatorTypeBtn-%1").arg(kImageNames[i]);
    const QString path = Paths::resourcePath(name, QStringLiteral("png"));
    if (path.isEmpty()) {
      if (i == Saw) Log::line("\t\terror: couldn't find the path to the resource");
      continue;
    }
    // The titles are cleared only after the button has accepted the image, so an unusable image
    // leaves a labelled button.
    if (!presetButtons_[i]->useThisImageTile(QImage(path), QSizeF(14, 14))) continue;
    presetButtons_[i]->setTitle({});
    presetButtons_[i]->setTitle2({});
  }
}

void Oscillator::awakeFromNib() {
  QKPlugin::awakeFromNib();
  // Without a window there is nothing to wire. The tick's view pointers then stay null and ticks
  // publish 0.
  if (!waveformView_) return;
  useButtonImages();
  titleBarLevelView_->setActive(false);
  optionsPanelButton_->setTarget(lifetime_.target());
  // Button actions can run on the thread of a bound source, so showing and hiding the sheet is
  // passed on to the main thread.
  optionsPanelButton_->setAction(
      [this](QKButtonCell&) { MainThread::run(lifetime_, [this] { optionsButtonClicked(); }); });
  closeOptionsButton_->setTarget(lifetime_.target());
  closeOptionsButton_->setAction([this](QKButtonCell&) {
    MainThread::run(lifetime_, [this] { closeOptionsPanelClicked(); });
  });
  for (const char* name : {AppNotifications::PMRestoreStart, PaletteNotifications::PluginDeleted})
    observers_.observe(QString::fromLatin1(name), nullptr, [this](const Notification&) {
      MainThread::run(lifetime_, [this] { closeOptionsPanelClicked(); });
    });
  for (int i = 0; i < 5; ++i) {
    presetButtons_[i]->setTarget(lifetime_.target());
    presetButtons_[i]->setAction(
        [this, i](QKButtonCell&) { waveTypeButtonClicked(static_cast<Preset>(i)); });
  }
  for (int i = 0; i < 3; ++i) {
    loopModeButtons_[i]->setTarget(lifetime_.target());
    // The mode handler acts only on a switch to 1, so it needs the button's value as well as its
    // index.
    loopModeButtons_[i]->setAction(
        [this, i](QKButtonCell& sender) { loopModeButtonUsed(i, sender.intValue()); });
  }
  flipDirectionButton_->setTarget(lifetime_.target());
  flipDirectionButton_->setAction([this](QKButtonCell&) { flipDirectionButtonUsed(); });
  pauseButton_->setTarget(lifetime_.target());
  pauseButton_->setAction([this](QKButtonCell& sender) { pauseButtonUsed(sender.intValue()); });
  resyncWithClockButton_->setTarget(lifetime_.target());
  resyncWithClockButton_->setAction([this](QKButtonCell&) { resyncWithClockButtonUsed(); });

  frequencySlider_->setSliderName(QStringLiteral("frequency"));
  frequencySlider_->setMinRange(0.0f);
  frequencySlider_->setMaxRange(32.0f);
  for (float mark : {0.5f, 1.0f, 2.0f, 4.0f, 8.0f, 16.0f})
    frequencySlider_->addInterestingPointWithRangedValue(mark);
  frequencySlider_->setTarget(lifetime_.target());
  frequencySlider_->setAction([this](QKSliderCell&) {
    if (frequencySlider_) frequencySliderUsed(frequencySlider_->rangedValue());
  });
  // Matches the initial value of frequency_. It is set after the action is installed, so the
  // handler is already there for whatever this call sends out.
  frequencySlider_->setValueWithRangedValue(1.0f, true);
  // Either field submits both numbers, since a fraction needs the pair. The setText calls in
  // showFraction do not emit editingFinished, so showing a frequency does not feed back into the
  // slider.
  for (QLineEdit* field : {cyclesTextField_, measuresTextField_})
    connect(field, &QLineEdit::editingFinished, this, [this] {
      textFieldUsed(cyclesTextField_->text().toLong(), measuresTextField_->text().toLong());
    });
  loopModeButtons_[OscillatorPhase::Loop]->setIntValue(1, true);
  pauseButton_->setIntValue(0, true);
  waveChanged();
  // From here on a tick may use the two views, so these stores stay at the end of the setup.
  tickWaveformView_.store(waveformView_);
  tickLevelView_.store(titleBarLevelView_);
}

// May be called more than once; the deleted() check makes later calls return. The order matters:
// ticks are shut out first, then the source leaves its group under the current title, then the
// widgets go, and the base class comes last. The widget checks allow for a plug-in whose window
// was never built.
void Oscillator::prepareToBeDeleted() {
  if (deleted()) return;
  // Waits for a tick under way; later ones, and queued main-thread work,
  // reach nothing.
  lifetime_.end();
  observers_.clear();
  SharedSourceGroup::leave(dataSourceController(), kGroupName, windowTitle());
  if (waveformView_) waveformView_->prepareToBeDeleted();
  if (frequencySlider_) frequencySlider_->prepareToBeDeleted();
  for (QKButton* button :
       {resyncWithClockButton_, closeOptionsButton_, optionsPanelButton_, presetButtons_[0],
        presetButtons_[1], presetButtons_[2], presetButtons_[3], presetButtons_[4],
        loopModeButtons_[0], loopModeButtons_[1], loopModeButtons_[2], pauseButton_,
        flipDirectionButton_})
    if (button) button->prepareToBeDeleted();
  QKPlugin::prepareToBeDeleted();
}

void Oscillator::setPluginName(const QString& name) {
  // The old name is read from windowTitle(), so the source is renamed before the base class
  // receives the new name.
  SharedSourceGroup::rename(dataSourceController(), kGroupName, windowTitle(), name);
  QKPlugin::setPluginName(name);
}

// --- Tick ----------------------------------------------------------------------------------

double Oscillator::clockReading() const {
  // Without an application controller or clock the reading is a constant 0, which gives steps of
  // zero length and a phase that stands still.
  AppControllerInterface* app = appController();
  MasterClockInterface* clock = app ? app->masterClock() : nullptr;
  if (!clock) return 0.0;
  return clock->measures();
}

// Runs the whole path for one tick. When a cycle ends in Stop mode the function returns early and
// writes nothing, so the source is not given a value from beyond the end. While the pause button
// holds the phase, advance() still reports the held position, so the wave is evaluated there again
// and edits to it still reach the output.
void Oscillator::setDataSourceWithVal(DataSource* source) {
  if (!source) return;
  const OscillatorPhase::Tick tick = phase_.advance(clockReading(), frequency_.load());
  if (tick.paused) {
    // Paused at once; the switch shows it on the main thread.
    MainThread::run(lifetime_, [this] {
      if (pauseButton_) pauseButton_->setIntValue(1, false);
    });
    return;
  }
  // Stays 0 until awakeFromNib has published the wave view.
  float value = 0.0f;
  if (QKSingleSplineOpenGLView* wave = tickWaveformView_.load()) {
    value = wave->evaluateAt(static_cast<float>(tick.position));
    wave->requestRedraw();
  }
  // Shown only while the palette is collapsed.
  if (TitleBarOnlyCollapsedLevelView* level = tickLevelView_.load()) level->setVal(value);
  source->setValue(value);
}

// --- Controls ------------------------------------------------------------------------------

void Oscillator::applyPreset(QKSingleSpline& spline, Preset preset) {
  switch (preset) {
    case Triangle:
      straighten(spline);
      // The peak is added first, so the right end below is index 2: the line climbs from 0 to 1 at
      // the half cycle and falls back to 0.
      spline.addControlPointAtXLoc(0.5f, 1.0f);
      spline.setMagnitudeForPoint(0, 0.0f);
      spline.setMagnitudeForPoint(2, 0.0f);
      break;
    case Cosine:
      setCosine(spline);
      break;
    case Sine:
      setCosine(spline);
      // A shift of a quarter cycle makes the wave start at its middle height of 0.5 instead of at
      // the peak.
      spline.setHOffset(0.25f);
      break;
    case Saw:
      straighten(spline);
      spline.setMagnitudeForPoint(0, 0.0f);
      spline.setMagnitudeForPoint(1, 1.0f);
      spline.setHOffset(0.0f);
      break;
    case Square:
      straighten(spline);
      spline.setMagnitudeForPoint(0, 0.0f);
      spline.setMagnitudeForPoint(1, 0.0f);
      // Each edge is a pair of points 0.001 apart, because a single point cannot hold two heights.
      // The result is low up to 0.249, high from 0.25 to 0.749 and low again from 0.75, so about
      // half the cycle is high.
      spline.addControlPointAtXLoc(0.249f, 0.0f);
      spline.addControlPointAtXLoc(0.25f, 1.0f);
      spline.addControlPointAtXLoc(0.749f, 1.0f);
      spline.addControlPointAtXLoc(0.75f, 0.0f);
      spline.setHOffset(0.0f);
      break;
  }
}

void Oscillator::waveTypeButtonClicked(Preset preset) {
  if (!waveformView_ || !waveformView_->theSpline()) return;
  applyPreset(*waveformView_->theSpline(), preset);
  waveChanged();
}

// Passes the redraw to the main thread, as a preset may be chosen on a source's thread. The curve
// points are recomputed before the repaint is requested.
void Oscillator::waveChanged() {
  MainThread::run(lifetime_, [this] {
    if (!waveformView_) return;
    waveformView_->prepareCurvePoints();
    waveformView_->update();
  });
}

// Makes the three buttons exclusive. A value other than 1, such as a button being switched off,
// changes nothing, so the last mode stays in force. The range check matters because setLoopMode
// stores whatever number it is given.
void Oscillator::loopModeButtonUsed(int mode, int value) {
  if (value != 1 || mode < 0 || mode > 2) return;
  for (int other = 0; other < 3; ++other)
    if (other != mode && loopModeButtons_[other]) loopModeButtons_[other]->setIntValue(0, false);
  // Stored before the pause button is cleared, because setPaused(false) looks at the mode: with
  // Stop still set, a phase that had finished its cycle would be moved back to a start position.
  phase_.setLoopMode(mode);
  if (mode != OscillatorPhase::Stop && pauseButton_) pauseButton_->setIntValue(0, true);
}

// The direction changes before the pause is cleared, since setPaused(false) picks its restart
// point by direction: after a finished forward cycle, a flip restarts near the end at 0.99 and
// runs backward.
void Oscillator::flipDirectionButtonUsed() {
  phase_.flipDirection();
  if (pauseButton_) pauseButton_->setIntValue(0, true);
}

void Oscillator::pauseButtonUsed(int value) { phase_.setPaused(value == 1); }

// Because advance() adds steps, a change of frequency bends the phase without a jump and leaves it
// away from clock times frequency. This sets it back: at 10.25 measures and 2 cycles per measure
// the phase becomes 20.5, which is position 0.5. The direction is kept.
void Oscillator::resyncWithClockButtonUsed() {
  const double clock = clockReading();
  const double lastCurrent = phase_.lastCurrentTime();
  phase_.setState(clock * frequency_.load(), lastCurrent, clock, phase_.playingForward());
}

void Oscillator::frequencySliderUsed(float frequency) {
  // The atomic store reaches the next tick at once; only the text fields wait for the main thread.
  frequency_.store(frequency);
  MainThread::run(lifetime_, [this, frequency] { showFraction(frequency); });
}

// Rounds to thousandths, then divides by the largest common divisor of that number and 1000, found
// by counting down. For 1.5, n is 1500; 1000 does not divide it but 500 does, giving 3 over 2. For
// 0.333 no divisor above 1 fits, giving 333 over 1000.
std::pair<long, long> Oscillator::convertFreqToCycles(float frequency) {
  const long n = std::lround(double(frequency) * 1000.0);
  long g = 1;
  if (n > 1)
    for (long d = std::min(n, 1000L); d >= 2; --d)
      if (1000 % d == 0 && n % d == 0) {
        g = d;
        break;
      }
  return {n / g, 1000 / g};
}

void Oscillator::showFraction(float frequency) {
  if (!cyclesTextField_ || !measuresTextField_) return;
  // Written as a negation so that NaN also lands here, as do zero and negative values. The 0 over
  // 0 shown cannot be submitted back, since textFieldUsed rejects zero measures.
  if (!(frequency > 0.0f)) {
    cyclesTextField_->setText(QStringLiteral("0"));
    measuresTextField_->setText(QStringLiteral("0"));
    return;
  }
  const auto [cycles, measures] = convertFreqToCycles(frequency);
  cyclesTextField_->setText(QString::number(cycles));
  measuresTextField_->setText(QString::number(measures));
}

void Oscillator::textFieldUsed(long cycles, long measures) {
  if (measures <= 0 || !frequencySlider_) return;
  frequencySlider_->setValueWithRangedValue(float(cycles) / float(measures), true);
}

QString Oscillator::cyclesText() const {
  return cyclesTextField_ ? cyclesTextField_->text() : QString();
}

QString Oscillator::measuresText() const {
  return measuresTextField_ ? measuresTextField_->text() : QString();
}

QKButton* Oscillator::presetButton(Preset preset) const { return presetButtons_[preset]; }

// --- Snapshot ------------------------------------------------------------------------------

QVariantMap Oscillator::createSnapshot() const {
  QVariantList components;
  if (frequencySlider_) {
    const QVariantMap slider = frequencySlider_->createSnapshot();
    if (!slider.isEmpty())
      components.append(QVariantMap{{kComponentName, kSliderSettings}, {kFrequencySlider, slider}});
  }
  QVariantMap presets{{kComponentName, kPresetSettings}};
  for (int i = 0; i < 5; ++i)
    if (presetButtons_[i])
      presets.insert(QString::fromLatin1(kPresetKeys[i]), presetButtons_[i]->createSnapshot());
  components.append(presets);
  QVariantMap wave{{kComponentName, kWaveSettings}};
  if (waveformView_) wave.insert(kTheSpline, waveformView_->createSnapshot());
  components.append(wave);

  QVariantMap snapshot{{kSuperSnap, QKPlugin::createSnapshot()}, {kComponentArray, components}};
  const auto addButton = [&snapshot](const QString& key, const QKButton* button) {
    if (button) snapshot.insert(key, button->createSnapshot());
  };
  addButton(kResyncButton, resyncWithClockButton_);
  addButton(kPauseButton, pauseButton_);
  addButton(kFlipButton, flipDirectionButton_);
  for (int i = 0; i < 3; ++i) addButton(QString::fromLatin1(kLoopKeys[i]), loopModeButtons_[i]);
  return snapshot;
}

// Restores each part only if its entry is a map and its widget exists; anything else leaves that
// control as it is. Components are found by name, so their order in the list and unknown entries
// do not matter.
void Oscillator::loadSnapshot(const QVariantMap& snapshot) {
  QKPlugin::loadSnapshot(snapshot.value(kSuperSnap).toMap());
  const auto loadButton = [&snapshot](const QString& key, QKButton* button) {
    const QVariant stored = snapshot.value(key);
    if (button && stored.typeId() == QMetaType::QVariantMap) button->loadSnapshot(stored.toMap());
  };
  loadButton(kResyncButton, resyncWithClockButton_);
  for (const QVariant& entry : snapshot.value(kComponentArray).toList()) {
    if (entry.typeId() != QMetaType::QVariantMap) continue;
    const QVariantMap component = entry.toMap();
    const QString name = component.value(kComponentName).toString();
    if (name == kWaveSettings) {
      const QVariant spline = component.value(kTheSpline);
      if (waveformView_ && spline.typeId() == QMetaType::QVariantMap) {
        waveformView_->loadSnapshot(spline.toMap());
        waveChanged();
      }
      // The older wave menu overrides a stored curve.
      static const QStringList kMenu{"Triangle", "Cosine", "Sine", "Saw", "Square"};
      // The list follows Preset order, so the index converts straight to the enum. An unknown name
      // gives -1 and is skipped. createSnapshot does not write this key.
      const int preset = kMenu.indexOf(component.value(kWaveTypeMenu).toString());
      if (component.contains(kWaveTypeMenu) && preset >= 0)
        waveTypeButtonClicked(static_cast<Preset>(preset));
    } else if (name == kSliderSettings) {
      const QVariant slider = component.value(kFrequencySlider);
      if (frequencySlider_ && slider.typeId() == QMetaType::QVariantMap)
        frequencySlider_->loadSnapshot(slider.toMap());
    } else if (name == kPresetSettings) {
      for (int i = 0; i < 5; ++i) {
        const QVariant stored = component.value(QString::fromLatin1(kPresetKeys[i]));
        if (presetButtons_[i] && stored.typeId() == QMetaType::QVariantMap)
          presetButtons_[i]->loadSnapshot(stored.toMap());
      }
    }
  }
  loadButton(kPauseButton, pauseButton_);
  loadButton(kFlipButton, flipDirectionButton_);
  for (int i = 0; i < 3; ++i) loadButton(QString::fromLatin1(kLoopKeys[i]), loopModeButtons_[i]);
}
