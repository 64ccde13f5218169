/*
 * Joins a step engine to a window, the master clock and the data-source tick. Controls call small
 * handlers that change the engine and, where the picture depends on it, refresh the display. The
 * tick comes in through StepSequencerTicker, advances the engine, publishes its value through the
 * shared source and leaves widget work to the main thread. Resuming goes through the pause button
 * when there is one, so that button and engine agree. The ticker must be fully set up before it
 * joins the controller's array and must leave it before the plug-in's parts are taken down.
 */
#include "app/plugins/stepsequencer/StepSequencer.h"

#include "app/plugins/manager/BuiltInPlugins.h"
#include "app/plugins/manager/PluginWindowBuilder.h"
#include "app/plugins/manager/SharedSourceGroup.h"
#include "app/plugins/stepsequencer/SequencerStep.h"
#include "app/plugins/stepsequencer/StepSequencerDisplay.h"
#include "app/plugins/stepsequencer/StepSequencerShortcutController.h"
#include "framework/controls/QKButton.h"
#include "framework/controls/QKLocalPresetView.h"
#include "framework/controls/QKSliderControl.h"
#include "framework/datasource/AppControllerInterface.h"
#include "framework/datasource/DSFloatInfreqRepeat.h"
#include "framework/datasource/DataSourceController.h"
#include "framework/datasource/DataSourceType.h"
#include "framework/datasource/ExternalSynchObject.h"
#include "framework/datasource/MasterClockInterface.h"
#include "framework/toolkit/BlackTranslucentPanel.h"
#include "framework/toolkit/QKNSTableView.h"
#include "framework/toolkit/QKWindow.h"
#include "framework/toolkit/QKWindowContentView.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "framework/toolkit/PaletteNotifications.h"
#include "platform/foundation/AppNotifications.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

const QString StepSequencer::kTypeName = QStringLiteral("StepSequencer");
ZAPH_BUILT_IN_PLUGIN(StepSequencer);
const QString StepSequencer::kGroupName = QStringLiteral("Step Sequencers");

// The sequencer's place in the controller's external-synch array, taken
// out before the sequencer goes (the controller waits for a tick under way);
// a tick reaches the sequencer under its lifetime. What the tick reads of
// the plug-in, then the engine.
struct StepSequencerTicker : ExternalSynchObject {
  explicit StepSequencerTicker(StepSequencer* owner) : sequencer(owner), engine(owner) {}
  void DSCProc() override {
    alive.run([this] { sequencer->tick(*this); });
  }
  void wasThisDataSourceDeletedOutFromUnderMe(const KeyPath&) override {}

  StepSequencer* const sequencer;
  Lifetime::Weak alive;
  // Plain addresses of what the plug-in owns, set before the ticks start and
  // kept until they end.
  const DataSourceController* controller = nullptr;
  DSFloatInfreqRepeat* source = nullptr;
  QKSliderCell* recordCell = nullptr;
  // The output for the record slider: the value's bits and, above them, its
  // number (counted by the tick); the number the main thread showed last;
  // the tick's own count and the number it asked a refresh for last.
  std::atomic<std::uint64_t> recordSliderOutput{0};
  std::atomic<std::uint32_t> recordSliderShown{0};
  // These two are touched by the tick alone and need no atomics, unlike the two fields above,
  // which the main thread shares.
  std::uint32_t outputNumber = 0;
  std::uint32_t refreshAskedAt = 0;
  // Set as the first step of the plug-in's teardown, so a tick that starts while the ticker is
  // still in the array returns at once.
  std::atomic<bool> deleting{false};
  // The engine lives here and the plug-in only refers to it, so whoever shares the ticker keeps
  // the engine alive with it.
  StepSequencerEngine engine;
};

namespace {

const QString kLocalPreset = QStringLiteral("localPreset");
const QString kInterpolatingVals = QStringLiteral("interpolatingVals");
const QString kLocalPresetView = QStringLiteral("localPresetView");
const QString kRecordButton = QStringLiteral("recordButton");
const QString kRecordSlider = QStringLiteral("recordSlider");
const QString kSpeedSlider = QStringLiteral("speedSlider");
const QString kNumberMeasures = QStringLiteral("numberMeasures");
const QString kLoopMode = QStringLiteral("loopMode");
const QString kStepValues = QStringLiteral("stepValues");
const QString kNumberRows = QStringLiteral("numberRows");
const QString kDrawAsBars = QStringLiteral("drawAsBars");
const QString kVertOrigin = QStringLiteral("vertOrigin");
// Indexed by loop mode, like loopModeButtons_. The strings are snapshot keys: changing one would
// lose that button's stored state.
const char* const kLoopKeys[] = {"loopModeStopButton", "loopModeLoopButton", "loopModeRLoopButton"};
// Same order as the titles below, the Jump values and the deltas in jumpButtonUsed: column, beat
// and measure back, then the same forward.
const char* const kJumpKeys[] = {"prevCol", "prevBeat", "prevMeas",
                                 "nextCol", "nextBeat", "nextMeas"};
const char* const kJumpTitles[] = {"<col", "<beat", "<meas", "col>", "beat>", "meas>"};

QSlider* makeSlider(int from, int to, QWidget* parent) {
  auto* slider = new QSlider(Qt::Horizontal, parent);
  slider->setRange(from, to);
  slider->setFixedHeight(16);
  return slider;
}

// Shows a value without valueChanged firing, which would run the handler as if the user had moved
// the slider. The earlier blocking state is put back, so a caller that had already blocked the
// signals keeps them blocked.
void setQuietly(QSlider* slider, int value) {
  if (!slider) return;
  const bool blocked = slider->blockSignals(true);
  slider->setValue(value);
  slider->blockSignals(blocked);
}

}  // namespace

StepSequencer::StepSequencer(const QString& type, const QString& name, std::int32_t uniqueID)
    : QKPlugin(type, name, uniqueID),
      ticker_(std::make_shared<StepSequencerTicker>(this)),
      engine_(ticker_->engine) {
  // The ticker gets its weak hold on the lifetime here, well before awakeFromNib hands it to the
  // controller.
  ticker_->alive = lifetime_.weak();
  // There is no display yet, so this only gives the engine its beats and subdivisions.
  copyClockLayout();
  dataSource_ = DSFloatInfreqRepeat::createWithName(name);
  ticker_->source = dataSource_.get();
  SharedSourceGroup::join(dataSourceController(), kGroupName, name, dataSource_,
                          DSType::UntickedHolder);
  observers_.observe(QString::fromLatin1(AppNotifications::PMRestoreStart), nullptr,
                     [this](const Notification&) {
                       closeOptionsPanel();
                       // A restore never leaves steps being overwritten unseen.
                       if (recordButton_) recordButton_->setIntValue(0, false);
                       // Called directly because the button was set without its action, and
                       // recordButtonUsed would ignore the change while a preset is loading.
                       setRecording(false);
                     });
  observers_.observe(QString::fromLatin1(PaletteNotifications::PluginDeleted), nullptr,
                     [this](const Notification&) { closeOptionsPanel(); });
  // The handler ends up in widgets, so it is passed to the main thread whichever thread sends the
  // notification.
  observers_.observe(QString::fromLatin1(MasterClockInterface::kUpdateParticularsNotification),
                     nullptr, [this](const Notification&) {
                       MainThread::run(lifetime_, [this] { clockDetailsUpdated(); });
                     });
}

StepSequencer::~StepSequencer() {
  if (!deleted()) prepareToBeDeleted();
}

PluginClass StepSequencer::pluginClass() {
  return PluginClass::of<StepSequencer>(&StepSequencer::buildWindow);
}

// --- Window --------------------------------------------------------------------------------

std::unique_ptr<QWidget> StepSequencer::buildWindow(QObject* owner) {
  PluginWindowBuilder builder(QRectF(320, 300, 340, 250));
  auto* self = qobject_cast<StepSequencer*>(owner);
  // With an owner of another type there is nowhere to keep the controls, and the window stays
  // bare.
  if (!self) return builder.take();
  QWidget* body = builder.body();
  QVBoxLayout* column = builder.column();
  self->display_ = new StepSequencerDisplay(body);
  column->addWidget(self->display_, 1);

  auto* transport = new QHBoxLayout;
  PluginWindowBuilder::addTransport(transport, body, self->loopModeButtons_,
                                    self->flipDirectionButton_, self->pauseButton_);
  self->syncButton_ = PluginWindowBuilder::button(QStringLiteral("sync"), 0, body);
  self->rndButton_ = PluginWindowBuilder::button(QStringLiteral("rnd"), 0, body);
  self->recordButton_ = PluginWindowBuilder::button(QStringLiteral("rec"), 1, body);
  for (QKButton* button : {self->syncButton_, self->rndButton_, self->recordButton_})
    transport->addWidget(button);
  column->addLayout(transport);

  auto* jumps = new QHBoxLayout;
  for (int i = 0; i < 6; ++i) {
    self->jumpButtons_[i] =
        PluginWindowBuilder::button(QString::fromLatin1(kJumpTitles[i]), 0, body);
    jumps->addWidget(self->jumpButtons_[i]);
  }
  column->addLayout(jumps);

  self->speedSlider_ = new QKSliderControl(body);
  self->speedSlider_->setFixedHeight(16);
  column->addWidget(self->speedSlider_);
  self->recordSlider_ = new QKSliderControl(body);
  self->recordSlider_->setFixedHeight(16);
  column->addWidget(self->recordSlider_);

  auto* bottom = new QHBoxLayout;
  self->localPresetView_ = new QKLocalPresetView(body);
  self->localPresetView_->setFixedHeight(16);
  bottom->addWidget(self->localPresetView_, 1);
  self->optionsButton_ = PluginWindowBuilder::button(QStringLiteral("Options"), 0, body);
  self->optionsButton_->setFixedWidth(52);
  bottom->addWidget(self->optionsButton_);
  column->addLayout(bottom);
  self->buildOptionsPanel(body);
  // The plug-in watches the body to fit the options panel to it and to collapse the display while
  // it is hidden; see eventFilter.
  body->installEventFilter(self);
  return builder.take();
}

void StepSequencer::buildOptionsPanel(QWidget* body) {
  optionsPanel_ = new BlackTranslucentPanel(body);
  optionsPanel_->hide();
  auto* column = new QVBoxLayout(optionsPanel_);
  column->setContentsMargins(6, 6, 6, 6);
  column->setSpacing(2);
  // Returns the label because the one for the measures changes its text later, in
  // measuresSliderUsed.
  const auto row = [&](const QString& title, QWidget* control) {
    auto* line = new QHBoxLayout;
    auto* label = PluginWindowBuilder::label(title, optionsPanel_, 9);
    label->setFixedWidth(70);
    line->addWidget(label);
    line->addWidget(control, 1);
    column->addLayout(line);
    return label;
  };
  numberRowsSlider_ =
      makeSlider(StepSequencerEngine::kMinRows, StepSequencerEngine::kMaxRows, optionsPanel_);
  row(QStringLiteral("rows"), numberRowsSlider_);
  verticalOriginSlider_ = makeSlider(0, 100, optionsPanel_);
  row(QStringLiteral("bar origin"), verticalOriginSlider_);
  numberMeasuresSlider_ = makeSlider(StepSequencerEngine::kMinMeasures,
                                     StepSequencerEngine::kMaxMeasures, optionsPanel_);
  numberMeasuresLabel_ = row(QStringLiteral("2 measures"), numberMeasuresSlider_);
  auto* toggles = new QHBoxLayout;
  drawAsBarsButton_ = PluginWindowBuilder::button(QStringLiteral("bars"), 1, optionsPanel_);
  constrainDragButton_ = PluginWindowBuilder::button(QStringLiteral("constrain"), 1, optionsPanel_);
  interpolateValsButton_ =
      PluginWindowBuilder::button(QStringLiteral("interpolate"), 1, optionsPanel_);
  for (QKButton* button : {drawAsBarsButton_, constrainDragButton_, interpolateValsButton_})
    toggles->addWidget(button);
  column->addLayout(toggles);
  // Made without a parent; adding it to the panel's layout hands it to the panel.
  shortcutTableView_ = new QKNSTableView;
  shortcutTableView_->verticalHeader()->hide();
  shortcutTableView_->horizontalHeader()->setStretchLastSection(true);
  column->addWidget(shortcutTableView_, 1);
  auto* buttons = new QHBoxLayout;
  detectionButton_ = PluginWindowBuilder::button(QStringLiteral("learn"), 1, optionsPanel_);
  clearShortcutsButton_ = PluginWindowBuilder::button(QStringLiteral("clear"), 0, optionsPanel_);
  doneButton_ = PluginWindowBuilder::button(QStringLiteral("Done"), 0, optionsPanel_);
  for (QKButton* button : {detectionButton_, clearShortcutsButton_, doneButton_})
    buttons->addWidget(button);
  column->addLayout(buttons);
}

void StepSequencer::wireControls() {
  // Ties each action to the plug-in's lifetime and passes it the button's new value, so that
  // handlers take a plain int and need not know the cell.
  const auto bind = [this](QKButton* button, std::function<void(int)> action) {
    button->setTarget(lifetime_.target());
    button->setAction(
        [action = std::move(action)](QKButtonCell& sender) { action(sender.intValue()); });
  };
  for (int i = 0; i < 3; ++i)
    bind(loopModeButtons_[i], [this, i](int value) { loopModeButtonUsed(i, value); });
  bind(flipDirectionButton_, [this](int) { flipDirectionButtonUsed(); });
  bind(pauseButton_, [this](int value) { pauseButtonUsed(value); });
  bind(syncButton_, [this](int) { syncWithMasterClockUsed(); });
  bind(rndButton_, [this](int) { rndButtonUsed(); });
  bind(recordButton_, [this](int value) { recordButtonUsed(value); });
  for (int i = 0; i < 6; ++i) bind(jumpButtons_[i], [this, i](int) { jumpButtonUsed(Jump(i)); });
  // The panel's own controls act on the main thread.
  bind(optionsButton_, [this](int) { MainThread::run(lifetime_, [this] { openOptionsPanel(); }); });
  bind(doneButton_, [this](int) { MainThread::run(lifetime_, [this] { closeOptionsPanel(); }); });
  bind(drawAsBarsButton_, [this](int value) { barsButtonUsed(value == 1); });
  bind(constrainDragButton_, [this](int value) { constrainButtonUsed(value == 1); });
  bind(interpolateValsButton_, [this](int value) { interpolateButtonUsed(value == 1); });
  connect(numberRowsSlider_, &QSlider::valueChanged, this, [this](int v) { rowsSliderUsed(v); });
  // The slider counts in hundredths: position 50 becomes an origin of 0.5. awakeFromNib and
  // openOptionsPanel convert the other way.
  connect(verticalOriginSlider_, &QSlider::valueChanged, this,
          [this](int v) { originSliderUsed(float(v) / 100.0f); });
  connect(numberMeasuresSlider_, &QSlider::valueChanged, this,
          [this](int v) { measuresSliderUsed(v); });

  // Comes after buildOptionsPanel has made the table and the detection button, which are handed
  // over here.
  shortcutController_ = new StepSequencerShortcutController(&engine_, this);
  shortcutController_->setTableView(shortcutTableView_);
  shortcutController_->setDetectionButton(detectionButton_);
  clearShortcutsButton_->setTarget(lifetime_.target());
  clearShortcutsButton_->setAction([this](QKButtonCell&) {
    MainThread::run(lifetime_, [this] {
      if (shortcutController_) shortcutController_->clearShortcutsButtonUsed();
    });
  });
}

bool StepSequencer::eventFilter(QObject* watched, QEvent* event) {
  // Of all watched objects only the body, the panel's parent, is of interest. A hidden panel is
  // not resized, since openOptionsPanel fits it when it is shown. The base class still gets the
  // event, so nothing is swallowed.
  if (optionsPanel_ && watched == optionsPanel_->parentWidget()) {
    if (event->type() == QEvent::Resize && optionsPanel_->isVisible())
      optionsPanel_->setGeometry(optionsPanel_->parentWidget()->rect());
    if (display_ && (event->type() == QEvent::Hide || event->type() == QEvent::Show))
      display_->setCollapsed(event->type() == QEvent::Hide);
  }
  return QKPlugin::eventFilter(watched, event);
}

void StepSequencer::awakeFromNib() {
  QKPlugin::awakeFromNib();
  // Without a display no window was built for this plug-in: nothing is wired, and the ticker never
  // joins the controller.
  if (!display_) return;
  // The actions have to be in place before the values set below with true, which rely on them to
  // reach the engine.
  wireControls();
  display_->setSequencer(&engine_, [this](long index) { shortcutTriggered(index); });
  display_->setDataSourceController(dataSourceController());
  recordSlider_->setSliderName(QStringLiteral("Playing"));
  // The plug-in's shared pointer keeps the cell alive for the plain address the ticker takes from
  // it.
  recordCell_ = recordSlider_->cellPtr();
  ticker_->recordCell = recordCell_.get();
  speedSlider_->setSliderName(QStringLiteral("Speed"));
  // The range comes first, as the marks and the starting value below are given in its units.
  speedSlider_->setMinRange(0.0f);
  speedSlider_->setMaxRange(32.0f);
  for (float mark : {0.5f, 1.0f, 2.0f, 4.0f, 8.0f, 16.0f, 32.0f})
    speedSlider_->addInterestingPointWithRangedValue(mark);
  speedSlider_->setTarget(lifetime_.target());
  speedSlider_->setAction([this](QKSliderCell& cell) { engine_.setSpeed(cell.rangedValue()); });
  speedSlider_->setValueWithRangedValue(1.0f, true);
  loopModeButtons_[StepSequencerEngine::Loop]->setIntValue(1, true);
  pauseButton_->setIntValue(0, true);
  setQuietly(numberRowsSlider_, engine_.rows());
  setQuietly(verticalOriginSlider_, int(std::lround(display_->vertOrigin() * 100.0f)));
  setQuietly(numberMeasuresSlider_, StepSequencerEngine::kDefaultMeasures);
  // Called by hand because the slider was set quietly. This creates the steps for the default
  // number of measures and starts playback.
  measuresSliderUsed(StepSequencerEngine::kDefaultMeasures);
  localPresetView_->setTarget(this);
  localPresetView_->setCapacityTo(8);
  copyClockLayout();
  // Joining the array comes last: a tick can arrive as soon as it is done, and reads controller,
  // source and recordCell without a lock.
  ticker_->controller = dataSourceController();
  if (DataSourceController* dsc = dataSourceController()) dsc->addToExternalSynchArray(ticker_);
}

void StepSequencer::prepareToBeDeleted() {
  // The destructor asks as well, so a second call has to do nothing.
  if (deleted()) return;
  ticker_->deleting.store(true);
  // From here on no tick runs, so the controls, the source and the steps can go. Moving this
  // further down would let a tick use plain addresses whose objects are already gone.
  if (DataSourceController* dsc = dataSourceController())
    dsc->removeFromExternalSynchArray(ticker_.get());
  // Work posted to the main thread and button actions hang on this lifetime; ending it before the
  // widgets are torn down keeps late calls away from them.
  lifetime_.end();
  observers_.clear();
  if (localPresetView_) localPresetView_->prepareToBeDeleted();
  for (QKSliderControl* slider : {speedSlider_, recordSlider_})
    if (slider) slider->prepareToBeDeleted();
  if (display_) display_->prepareToBeDeleted();
  for (QKButton* button :
       {recordButton_,       optionsButton_,       loopModeButtons_[0],  loopModeButtons_[1],
        loopModeButtons_[2], syncButton_,          detectionButton_,     clearShortcutsButton_,
        pauseButton_,        flipDirectionButton_, jumpButtons_[0],      jumpButtons_[1],
        jumpButtons_[2],     jumpButtons_[3],      jumpButtons_[4],      jumpButtons_[5],
        rndButton_,          drawAsBarsButton_,    constrainDragButton_, interpolateValsButton_,
        doneButton_})
    if (button) button->prepareToBeDeleted();
  // Needs the title the source was filed under, so it comes before the base class's own teardown.
  SharedSourceGroup::leave(dataSourceController(), kGroupName, windowTitle());
  // The ticker's plain address is cleared before the plug-in lets go of its share in the source.
  ticker_->source = nullptr;
  dataSource_.reset();
  engine_.removeAllSteps();
  QKPlugin::prepareToBeDeleted();
}

void StepSequencer::setPluginName(const QString& name) {
  // The group entry is found by the old title, which the base class replaces on the next line.
  SharedSourceGroup::rename(dataSourceController(), kGroupName, windowTitle(), name);
  QKPlugin::setPluginName(name);
}

// --- Clock -------------------------------------------------------------------------------

MasterClockInterface* StepSequencer::masterClock() const {
  AppControllerInterface* app = appController();
  return app ? app->masterClock() : nullptr;
}

double StepSequencer::clockReading() const {
  MasterClockInterface* clock = masterClock();
  // Counted in measures; without a clock the reading stays at 0.
  return clock ? clock->measures() : 0.0;
}

void StepSequencer::copyClockLayout() {
  // Without a clock the engine keeps the layout it has. The display takes its columns from the
  // engine and not from the clock, so the two agree either way.
  if (MasterClockInterface* clock = masterClock())
    engine_.setClockLayout(clock->beatsPerMeasure(), clock->quantizedSubdivisions());
  if (display_) {
    display_->setColumnsPerMeasure(engine_.stepsPerMeasure());
    display_->setColumnsPerBeat(engine_.quantizedSubdivisions());
  }
}

void StepSequencer::clockDetailsUpdated() {
  copyClockLayout();
  // Applies the same number of measures again, as the steps in each may have changed. Like a move
  // of the slider, this also ends learning and resumes playback.
  measuresSliderUsed(measures());
}

// --- Tick ----------------------------------------------------------------------------------

// The slider's display work (text, rectangles, repaint) runs once per
// event-loop pass on the main thread, not on every tick. The tick takes no
// read-modify-write for it: it numbers the values it publishes, the refresh
// tells which number it showed, and the tick, which runs again within
// 0.0222 s whatever happens, asks again while the number shown lags.
inline void StepSequencer::showOutputOnRecordSlider(StepSequencerTicker& ticker, float value) {
  // Number and value travel in one 64-bit store, so the main thread cannot pair a number with
  // another value. Number 3 with the value 1.0, whose bits are 0x3F800000, is stored as
  // 0x000000033F800000.
  ticker.recordSliderOutput.store(
      std::uint64_t(++ticker.outputNumber) << 32 | std::bit_cast<std::uint32_t>(value),
      std::memory_order_release);
}

inline void StepSequencer::followOutputOnRecordSlider(StepSequencerTicker& ticker) {
  // Nothing has been published since the last request, so there is nothing new to ask for.
  if (ticker.outputNumber == ticker.refreshAskedAt) return;
  // If 5 was asked for and 2 is shown, the difference is -3: a refresh is still on its way and no
  // second one is queued. Once 5 is shown and the output stands at 9, the next request is made for
  // 9. Taking the difference as signed keeps this right when the counter wraps, as long as the two
  // numbers stay within half its range.
  const std::uint32_t shown = ticker.recordSliderShown.load(std::memory_order_acquire);
  // The refresh asked for last shows at least the value it was asked for.
  if (std::int32_t(shown - ticker.refreshAskedAt) < 0 || shown == ticker.outputNumber) return;
  askForRecordSliderRefresh(ticker);
}

void StepSequencer::askForRecordSliderRefresh(StepSequencerTicker& ticker) {
  // A slider that follows a source of its own shows no output: the tick
  // asks nothing of the main thread then, and looks again on the next one.
  if (!ticker.recordCell || ticker.recordCell->syncFlag()) return;
  // Noted before the post, so the ticks that follow see a request pending and do not fill the main
  // thread's queue.
  ticker.refreshAskedAt = ticker.outputNumber;
  MainThread::post(lifetime_, [this] { refreshRecordSlider(); });
}

void StepSequencer::refreshRecordSlider() {
  // Takes the latest output, which may be newer than the one the refresh was asked for; several
  // ticks collapse into one update this way.
  const std::uint64_t output = ticker_->recordSliderOutput.load(std::memory_order_acquire);
  // Stored before the checks below, even when the slider is then left alone. Otherwise the tick
  // would wait for this number and never ask again, and the slider would stay frozen after
  // recording ends.
  ticker_->recordSliderShown.store(std::uint32_t(output >> 32), std::memory_order_release);
  // While recording, or when following a source, the slider is an input and must not be
  // overwritten with the output.
  if (!recordCell_ || engine_.recording() || recordCell_->syncFlag()) return;
  recordCell_->setValue(std::bit_cast<float>(std::uint32_t(output)), false);
}

void StepSequencer::DSCProc() { tick(*ticker_); }

void StepSequencer::tick(StepSequencerTicker& ticker) {
  // Covers a tick that begins after teardown has started but before the ticker has left the array.
  if (ticker.deleting.load(std::memory_order_relaxed)) return;
  const bool recording = ticker.engine.recording();
  // Outside recording the engine gets a marker for no value; while recording, the slider's cell is
  // the input, or 0 without one.
  const float recordValue = !recording          ? StepSequencerEngine::kNothingToRecord
                            : ticker.recordCell ? ticker.recordCell->value()
                                                : 0.0f;
  // The controller reads the clock once for all its objects; one without a
  // clock leaves the sequencer to read its own.
  double clock = ticker.controller ? ticker.controller->tickClockReading()
                                   : std::numeric_limits<double>::quiet_NaN();
  // Not a number means that no reading came from the controller, either because there is none or
  // because it has no clock.
  if (std::isnan(clock)) clock = clockReading();
  StepSequencerEngine::Tick tick;
  ticker.engine.advance(tick, clock, recordValue);
  // The engine decides whether this tick has a value to publish; without one the source keeps what
  // it holds.
  if (tick.publish && ticker.source) {
    ticker.source->setNow(tick.value);
    // While playing, the record slider shows the output (once the main
    // thread finds it unsynced).
    if (!recording) showOutputOnRecordSlider(ticker, ticker.source->DSFloatInfreqRepeat::value());
  }
  // Runs on every tick, also when nothing was published, because an earlier value may still be
  // waiting to be shown.
  followOutputOnRecordSlider(ticker);
  // Redraws only when the play position enters another column or a step was written; writing a
  // step changes the wave as well, so its list is rebuilt first.
  if ((tick.columnChanged || tick.recorded) && display_) {
    if (tick.recorded) display_->refreshWaveDisplayList();
    display_->requestRedraw();
  }
  // The engine has already paused itself, so the button is set without its action and only on the
  // main thread. The flag is copied because the local tick result is gone by the time the block
  // runs.
  if (tick.pausedAtEnd)
    MainThread::post(lifetime_, [this, ended = tick.recordingEnded] {
      if (pauseButton_) pauseButton_->setIntValue(1, false);
      if (ended) showRecordingEnded();
    });
}

// --- Steps ---------------------------------------------------------------------------------

long StepSequencer::indexOfStep(const SequencerStep* step) const {
  return engine_.indexOfStep(step);
}

StepSequencerShortcutController* StepSequencer::shortcutController() const {
  return shortcutController_;
}

void StepSequencer::stepLearnt(SequencerStep* step, const KeyPath& path) {
  if (shortcutController_) shortcutController_->stepLearnt(step, path);
}

void StepSequencer::shortcutTriggered(long index) {
  // A jump the engine refuses leaves the pause state alone too.
  if (!engine_.jumpToStep(index, clockReading())) return;
  if (pauseButton_)
    pauseButton_->setIntValue(0, true);
  else
    engine_.setPaused(false);
}

void StepSequencer::setStepValuesCount(long count) {
  // An unchanged count returns early and leaves display and table alone. Handlers can therefore
  // call this freely, as measuresSliderUsed does on every use.
  if (count < 0 || count == engine_.stepValuesCount()) return;
  const bool haveClock = masterClock() != nullptr;
  if (!haveClock) Log::line("\t\terr: masterClock is nil");
  // The engine is told whether there is a clock; a missing one is logged but does not stop the
  // change.
  engine_.setStepValuesCount(count, haveClock);
  refreshDisplay();
  if (shortcutController_) shortcutController_->reloadData();
}

void StepSequencer::refreshDisplay() {
  if (!display_) return;
  // The lists hold the prepared drawing, so they are rebuilt before the repaint is requested.
  display_->refreshDisplayLists();
  display_->requestRedraw();
}

// --- Controls ------------------------------------------------------------------------------

void StepSequencer::endDetection() {
  // Using another option ends learning. The check avoids running the button's action when learning
  // is already off.
  if (detectionButton_ && detectionButton_->intValue() != 0) detectionButton_->setIntValue(0, true);
}

void StepSequencer::rowsSliderUsed(int rows) {
  endDetection();
  engine_.setRows(rows);
  // The slider shows what the engine made of the number, not what was asked for, and does so
  // quietly to avoid calling this handler again.
  setQuietly(numberRowsSlider_, engine_.rows());
  refreshDisplay();
}

void StepSequencer::barsButtonUsed(bool bars) {
  endDetection();
  engine_.setDrawAsBars(bars);
  refreshDisplay();
}

void StepSequencer::originSliderUsed(float origin) {
  endDetection();
  if (display_) display_->setVertOrigin(origin);
  refreshDisplay();
}

void StepSequencer::constrainButtonUsed(bool constrain) {
  endDetection();
  if (display_) display_->setConstrainClick(constrain);
  refreshDisplay();
}

void StepSequencer::interpolateButtonUsed(bool interpolate) {
  endDetection();
  // Interpolation belongs to the engine because it changes the output, while origin and constrain
  // are settings of the display alone.
  engine_.setInterpolating(interpolate);
  refreshDisplay();
}

int StepSequencer::measures() const {
  // The slider is the only place the number of measures is kept; without a window the default
  // applies.
  return numberMeasuresSlider_ ? numberMeasuresSlider_->value()
                               : StepSequencerEngine::kDefaultMeasures;
}

QString StepSequencer::measuresLabel() const {
  return numberMeasuresLabel_ ? numberMeasuresLabel_->text() : QString();
}

void StepSequencer::measuresSliderUsed(int measures) {
  endDetection();
  // Loaded snapshots come through here as well, and an unreadable number arrives as 0, so the
  // range cannot be left to the slider.
  measures =
      std::clamp(measures, StepSequencerEngine::kMinMeasures, StepSequencerEngine::kMaxMeasures);
  setQuietly(numberMeasuresSlider_, measures);
  // Brought up to date first, since the step count below is worked out from the engine's steps per
  // measure.
  copyClockLayout();
  if (numberMeasuresLabel_)
    numberMeasuresLabel_->setText(QStringLiteral("%1 measures").arg(measures));
  // With 16 steps per measure, 2 measures give 32 steps.
  setStepValuesCount(long(engine_.stepsPerMeasure()) * measures);
  // Changing the length always resumes playback: through the button where there is one, so that it
  // shows the new state, and otherwise on the engine directly.
  if (pauseButton_)
    pauseButton_->setIntValue(0, true);
  else
    engine_.setPaused(false);
  refreshDisplay();
}

void StepSequencer::loopModeButtonUsed(int mode, int value) {
  if (mode < 0 || mode > 2) return;
  // A radio group: only a button turning on chooses; the lit one stays lit.
  if (value != 1) {
    // Clicking the lit button turns it off, so it is lit again without its action. A button of
    // another mode going off needs nothing.
    if (mode == engine_.loopMode() && loopModeButtons_[mode])
      loopModeButtons_[mode]->setIntValue(1, false);
    return;
  }
  // All three are set without their actions, which would otherwise lead back here for each button.
  for (int other = 0; other < 3; ++other)
    if (loopModeButtons_[other]) loopModeButtons_[other]->setIntValue(other == mode ? 1 : 0, false);
  engine_.setLoopMode(mode);
  // Choosing a looping mode resumes a paused sequencer; choosing Stop leaves the pause as it is.
  if (mode != StepSequencerEngine::Stop && pauseButton_) pauseButton_->setIntValue(0, true);
}

void StepSequencer::flipDirectionButtonUsed() {
  engine_.flipDirection();
  // A change of direction is meant to be heard, so a paused sequencer starts again.
  if (pauseButton_) pauseButton_->setIntValue(0, true);
}

// The buttons' resume calls end here, so the engine's pause state follows the button's value.
void StepSequencer::pauseButtonUsed(int value) { engine_.setPaused(value == 1); }

void StepSequencer::syncWithMasterClockUsed() {
  engine_.syncWithClock(clockReading());
  if (pauseButton_) pauseButton_->setIntValue(0, true);
}

void StepSequencer::jumpButtonUsed(Jump jump) {
  // Distances are in measures. With 4 beats and 16 steps per measure, a column is 0.0625 and a
  // beat 0.25, so the "<beat" button moves by -0.25.
  const double column = 1.0 / double(engine_.stepsPerMeasure());
  const double beat = 1.0 / double(engine_.beatsPerMeasure());
  const double deltas[] = {-column, -beat, -1.0, column, beat, 1.0};
  engine_.jump(deltas[jump]);
}

void StepSequencer::rndButtonUsed() {
  engine_.randomize();
  // The engine is changed at once on the calling thread; only the display work is moved to the
  // main thread.
  MainThread::run(lifetime_, [this] { refreshDisplay(); });
}

void StepSequencer::recordButtonUsed(int value) {
  // The stored state of the button must not start a recording while a preset loads; loadSnapshot
  // switches recording off itself.
  if (engine_.presetLoading()) return;
  setRecording(value == 1);
}

void StepSequencer::setRecording(bool recording) {
  // Runs the slider's part only when the engine reports a change. A second call with false would
  // overwrite the remembered follow flag with false, since the first one has already switched
  // following off.
  if (engine_.setRecording(recording)) finishRecordingChange(recording);
}

void StepSequencer::finishRecordingChange(bool recording) {
  if (!recordSlider_) return;
  // The record slider has two roles: input while recording, output display while playing.
  // Following a source suits only the first, so it is switched off for playing, remembered in
  // recordSliderSyncFlag_ and restored for the next recording.
  if (recording) {
    // A slider that never learnt a source has nothing to follow.
    if (recordSliderSyncFlag_ && !recordSlider_->syncArray().isEmpty())
      recordSlider_->setSyncFlag(true);
    recordSlider_->setSliderName(QStringLiteral("Recording"));
  } else {
    recordSliderSyncFlag_ = recordSlider_->syncFlag();
    recordSlider_->setSyncFlag(false);
    recordSlider_->setSliderName(QStringLiteral("Playing"));
  }
}

void StepSequencer::showRecordingEnded() {
  // The engine has stopped recording by itself at this point, so the button is only shown as off
  // and the slider goes back to its playing role.
  if (recordButton_) recordButton_->setIntValue(0, false);
  finishRecordingChange(false);
}

// --- Options sheet -------------------------------------------------------------------------

void StepSequencer::openOptionsPanel() {
  endDetection();
  if (!optionsPanel_) return;
  // The controls are set afresh from engine and display, which a loaded snapshot may have changed.
  // They are set quietly, so opening the panel changes nothing.
  setQuietly(numberRowsSlider_, engine_.rows());
  if (drawAsBarsButton_) drawAsBarsButton_->setIntValue(engine_.drawAsBars() ? 1 : 0, false);
  if (display_)
    setQuietly(verticalOriginSlider_, int(std::lround(display_->vertOrigin() * 100.0f)));
  if (interpolateValsButton_)
    interpolateValsButton_->setIntValue(engine_.interpolating() ? 1 : 0, false);
  if (constrainDragButton_ && display_)
    constrainDragButton_->setIntValue(display_->constrainClick() ? 1 : 0, false);
  if (shortcutController_) shortcutController_->reloadData();
  // The body may have been resized while the panel was hidden, which eventFilter passes over.
  optionsPanel_->setGeometry(optionsPanel_->parentWidget()->rect());
  optionsPanel_->show();
  optionsPanel_->raise();
}

void StepSequencer::closeOptionsPanel() {
  // Learning must not go on once the button that shows it is out of sight.
  endDetection();
  if (optionsPanel_) optionsPanel_->hide();
}

// --- Snapshots -----------------------------------------------------------------------------

QVariantMap StepSequencer::createLocalSnapshot() {
  QVariantMap snapshot;
  if (speedSlider_) {
    const QVariantMap speed = speedSlider_->createSnapshot();
    // A slider without anything to store leaves its key out, and loading then keeps the speed it
    // finds.
    if (!speed.isEmpty()) snapshot.insert(kSpeedSlider, speed);
  }
  snapshot.insert(kNumberMeasures, measures());
  snapshot.insert(kInterpolatingVals, engine_.interpolating());
  snapshot.insert(kLoopMode, engine_.loopMode());
  QVariantList steps;
  for (const auto& step : engine_.steps()) steps.append(step->createSnapshot());
  // With no steps the key is left out too, so loading such a snapshot keeps the current steps
  // instead of setting the count to 0.
  if (!steps.isEmpty()) snapshot.insert(kStepValues, steps);
  snapshot.insert(kNumberRows, engine_.rows());
  snapshot.insert(kDrawAsBars, engine_.drawAsBars());
  // Without a display the middle, 0.5, is stored.
  snapshot.insert(kVertOrigin, double(display_ ? display_->vertOrigin() : 0.5f));
  return snapshot;
}

void StepSequencer::loadLocalSnapshot(const QVariantMap& snapshot) {
  const QVariant speed = snapshot.value(kSpeedSlider);
  if (speedSlider_ && speed.typeId() == QMetaType::QVariantMap) {
    speedSlider_->loadSnapshot(speed.toMap());
    // The engine is given the speed here and does not depend on the slider's action for it.
    engine_.setSpeed(speedSlider_->rangedValue());
  }
  if (snapshot.contains(kInterpolatingVals))
    engine_.setInterpolating(snapshot.value(kInterpolatingVals).toBool());
  if (snapshot.contains(kLoopMode)) {
    bool ok = false;
    const int mode = snapshot.value(kLoopMode).toInt(&ok);
    // A number outside the three modes, or a value that is none, leaves the mode as it was; the
    // index into loopModeButtons_ below relies on this.
    if (ok && mode >= 0 && mode <= 2) {
      engine_.setLoopMode(mode);
      // Set with its action, so that loopModeButtonUsed turns the other two off.
      if (loopModeButtons_[mode]) loopModeButtons_[mode]->setIntValue(1, true);
      // A direction left over from earlier playing is reset for Stop and Loop; ReverseLoop keeps
      // the one it has.
      if (mode != StepSequencerEngine::ReverseLoop) engine_.setPlayingForward(true);
    }
  }
  if (snapshot.contains(kNumberRows)) engine_.setRows(snapshot.value(kNumberRows).toInt());
  if (snapshot.contains(kDrawAsBars)) engine_.setDrawAsBars(snapshot.value(kDrawAsBars).toBool());
  if (snapshot.contains(kVertOrigin) && display_)
    display_->setVertOrigin(snapshot.value(kVertOrigin).toFloat());
  const QVariant stored = snapshot.value(kStepValues);
  if (stored.typeId() == QMetaType::QVariantList) {
    const QVariantList steps = stored.toList();
    // The count comes first so that there is a step for each entry, and the array is read only
    // afterwards. Entries that are no map still hold their place, so the later ones reach the
    // right steps.
    setStepValuesCount(steps.size());
    const auto array = engine_.steps();
    for (qsizetype i = 0; i < steps.size() && i < qsizetype(array.size()); ++i)
      if (steps[i].typeId() == QMetaType::QVariantMap)
        array[size_t(i)]->loadSnapshot(steps[i].toMap());
  }
  // Comes after the steps because it fits their number to the current clock: 32 stored steps over
  // 2 measures stay 32 at 16 per measure, but become 24 at 12. It also resumes playback.
  if (snapshot.contains(kNumberMeasures))
    measuresSliderUsed(snapshot.value(kNumberMeasures).toInt());
  // Rows were given to the engine alone, so the slider is brought into line here.
  setQuietly(numberRowsSlider_, engine_.rows());
  refreshDisplay();
  if (shortcutController_) shortcutController_->reloadData();
}

QVariantMap StepSequencer::createSnapshot() const {
  QVariantMap snapshot{{kSuperSnap, QKPlugin::createSnapshot()}};
  // createLocalSnapshot is not const but changes no member here, so the cast alters nothing in the
  // plug-in.
  snapshot.insert(kLocalPreset, const_cast<StepSequencer*>(this)->createLocalSnapshot());
  // Also stored inside the local preset, which is loaded later and so decides when both are
  // present.
  snapshot.insert(kInterpolatingVals, engine_.interpolating());
  if (localPresetView_) {
    const QVariantMap presets = localPresetView_->createSnapshot();
    if (presets.isEmpty())
      Log::line("err: localPresetView nil");
    else
      snapshot.insert(kLocalPresetView, presets);
  }
  // A button that was not built leaves no key, and loadButton in turn skips a key that is absent.
  const auto addButton = [&snapshot](const QString& key, const QKButton* button) {
    if (button) snapshot.insert(key, button->createSnapshot());
  };
  addButton(QStringLiteral("flipDirectionButton"), flipDirectionButton_);
  for (int i = 0; i < 3; ++i) addButton(QString::fromLatin1(kLoopKeys[i]), loopModeButtons_[i]);
  addButton(QStringLiteral("pauseButton"), pauseButton_);
  addButton(kRecordButton, recordButton_);
  addButton(QStringLiteral("syncButton"), syncButton_);
  addButton(QStringLiteral("rndButton"), rndButton_);
  for (int i = 0; i < 6; ++i) addButton(QString::fromLatin1(kJumpKeys[i]), jumpButtons_[i]);
  addButton(QStringLiteral("detectionButton"), detectionButton_);
  addButton(QStringLiteral("clearShortcutsButton"), clearShortcutsButton_);
  if (recordSlider_) snapshot.insert(kRecordSlider, recordSlider_->createSnapshot());
  return snapshot;
}

void StepSequencer::loadSnapshot(const QVariantMap& snapshot) {
  // Stays on until the last line, so that loaded button states cannot start a recording. A new
  // early return in between would leave the record button dead.
  engine_.setPresetLoading(true);
  QKPlugin::loadSnapshot(snapshot.value(kSuperSnap).toMap());
  if (snapshot.contains(kInterpolatingVals))
    engine_.setInterpolating(snapshot.value(kInterpolatingVals).toBool());
  // An absent entry and one of the wrong type both give nothing, so a damaged part is passed over
  // and the rest still loads.
  const auto map = [&snapshot](const QString& key) -> std::optional<QVariantMap> {
    const QVariant value = snapshot.value(key);
    if (value.typeId() != QMetaType::QVariantMap) return std::nullopt;
    return value.toMap();
  };
  const auto loadButton = [&map](const QString& key, QKButton* button) {
    if (const auto stored = map(key); stored && button) button->loadSnapshot(*stored);
  };
  loadButton(kRecordButton, recordButton_);
  // The button's snapshot may hold it as on, so it is turned off right after loading.
  if (recordButton_) recordButton_->setIntValue(0, false);
  // Recording ends with its button: nothing goes on overwriting steps.
  setRecording(false);
  if (const auto stored = map(kRecordSlider); stored && recordSlider_) {
    recordSlider_->loadSnapshot(*stored);
    // The stored follow flag is kept for the next recording and following is switched off until
    // then. This has to come after setRecording(false), which may write the same field from the
    // slider's state before loading.
    recordSliderSyncFlag_ = recordSlider_->syncFlag();
    recordSlider_->setSyncFlag(false);
  }
  for (int i = 0; i < 3; ++i) loadButton(QString::fromLatin1(kLoopKeys[i]), loopModeButtons_[i]);
  loadButton(QStringLiteral("flipDirectionButton"), flipDirectionButton_);
  loadButton(QStringLiteral("pauseButton"), pauseButton_);
  loadButton(QStringLiteral("syncButton"), syncButton_);
  loadButton(QStringLiteral("rndButton"), rndButton_);
  for (int i = 0; i < 6; ++i) loadButton(QString::fromLatin1(kJumpKeys[i]), jumpButtons_[i]);
  loadButton(QStringLiteral("detectionButton"), detectionButton_);
  loadButton(QStringLiteral("clearShortcutsButton"), clearShortcutsButton_);
  if (const auto stored = map(kLocalPresetView); stored && localPresetView_)
    localPresetView_->loadSnapshot(*stored);
  // Loaded after the buttons, so its loop mode has the last word over what they stored.
  if (const auto stored = map(kLocalPreset)) loadLocalSnapshot(*stored);
  // A restored sequencer plays, whatever state the pause button was stored in.
  if (pauseButton_)
    pauseButton_->setIntValue(0, true);
  else
    engine_.setPaused(false);
  engine_.setPresetLoading(false);
}
