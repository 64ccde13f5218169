/*
 * Feeds audio from a chosen input device to an analysis engine, draws the resulting levels on a
 * timer and can pass the sound on to an output device. Controls write their settings to the
 * engine, while audio starts by subscribing to a device, whose controller then calls
 * setAudioSource or setAudioDest to attach the engine. From then on the two registered callbacks
 * move buffers through the engine, and the timer collects its band peaks for the wave view. The
 * device menus decide which device is opened, and the last selected names tell a real change from
 * a repeat. Restoring a snapshot first sets the controls quietly and then runs their handlers in a
 * fixed order.
 */
#include "app/plugins/audioanalysis/AudioAnalysis.h"
#include "app/plugins/manager/BuiltInPlugins.h"
#include "app/plugins/manager/PluginWindowBuilder.h"

#include "app/plugins/audioanalysis/QKAAOpenGLWaveView.h"
#include "framework/audio/QKAudioDeviceController.h"
#include "framework/audio/QKAudioDeviceThreadController.h"
#include "framework/controls/QKButton.h"
#include "framework/controls/QKLogSliderControl.h"
#include "framework/datasource/DataSourceController.h"
#include "framework/datasource/DataSourceHolder.h"
#include "framework/toolkit/BlackTranslucentPanel.h"
#include "framework/toolkit/QKNSTableView.h"
#include "framework/toolkit/QKWindow.h"
#include "framework/toolkit/QKWindowContentView.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/VariantNumbers.h"
#include "framework/toolkit/PaletteNotifications.h"
#include "platform/foundation/AppNotifications.h"
#include "framework/audio/AudioNotifications.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <set>

const QString AudioAnalysis::kTypeName = QStringLiteral("AudioAnalysis");
ZAPH_BUILT_IN_PLUGIN(AudioAnalysis);

namespace {

// These strings are the keys of saved snapshots, shared by the writing and the reading code.
// Changing one makes existing snapshots lose that setting, because a key that is not found is
// skipped or replaced by a default.
const QString kSuperSnapKey = QStringLiteral("superSnap");
const QString kGainSlider = QStringLiteral("gainSlider");
const QString kNormalizeLevels = QStringLiteral("normalizeLevels");
const QString kComponentArray = QStringLiteral("componentArray");
const QString kComponentName = QStringLiteral("componentName");
const QString kRestore = QStringLiteral("restore");
const QString kInputSettings = QStringLiteral("input settings");
const QString kOutputSettings = QStringLiteral("output settings");
const QString kPreviewSettings = QStringLiteral("preview settings");
const QString kChannelSettings = QStringLiteral("channel mapping settings");
const QString kAnalysisBands = QStringLiteral("analysis bands");
const QString kMasterOnOff = QStringLiteral("master on/off");
const QString kKeyboardShortcuts = QStringLiteral("keyboard shortcuts");
const QString kInputDeviceName = QStringLiteral("inputDeviceName");
const QString kInputGain = QStringLiteral("input gain");
const QString kOutputDeviceName = QStringLiteral("outputDeviceName");
const QString kPassThruAudio = QStringLiteral("passThruAudio");
const QString kPreviewQuality = QStringLiteral("preview quality");
const QString kPreviewSpeed = QStringLiteral("preview speed");
const QString kPreviewToggleButton = QStringLiteral("previewToggleButton");
// Read as a fallback when the preview component carries no snapshot of the toggle button itself.
const QString kPreviewRunning = QStringLiteral("preview running");
const QString kInputChannelCount = QStringLiteral("inputChannelCount");
const QString kMaxPreviewSpeed = QStringLiteral("1.0");

QKButton* makeAnalysisButton(const QString& title, int type, QWidget* parent) {
  QKButton* button = PluginWindowBuilder::button(title, type, parent);
  // The actions change widgets, so they have to run on the main thread.
  button->setTriggerOnMain(true);
  return button;
}

QLabel* whiteLabel(const QString& text) {
  auto* label = new QLabel(text);
  label->setStyleSheet(QStringLiteral("color: white"));
  return label;
}

// Gives no value for an absent key, a non-number, a NaN or an infinity. Callers can thus treat the
// result as a finite number, though they still have to limit its range themselves.
std::optional<double> number(const QVariantMap& map, const QString& key) {
  const auto found = map.constFind(key);
  if (found == map.constEnd() || !VariantNumbers::isNumber(*found, true)) return std::nullopt;
  const double value = found->toDouble();
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

// Accepts a stored string and nothing else; a number is not converted to text, so it cannot pass
// for a device or component name.
std::optional<QString> text(const QVariantMap& map, const QString& key) {
  const auto found = map.constFind(key);
  if (found == map.constEnd() || found->typeId() != QMetaType::QString) return std::nullopt;
  return found->toString();
}

// Takes the map by value, so the name goes into a copy and the caller's map is unchanged.
QVariantMap withName(QVariantMap map, const QString& name) {
  map.insert(kComponentName, name);
  return map;
}

}  // namespace

AudioAnalysis::AudioAnalysis(const QString& type, const QString& name, std::int32_t uniqueID)
    : QKAudioPlugin(type, name, uniqueID) {
  // The data source is filed under the plug-in's name. setPluginName has to move it on a rename,
  // and prepareToBeDeleted removes it under the title current at that time.
  if (DataSourceController* dsc = dataSourceController())
    dsc->setDataSource(DataSourceHolder::createWithName(name), {name});
  // The callback captures nothing and finds its instance through the plug-in argument. The cast
  // holds because the callback is registered by this class on its own object.
  setInputCallback([](std::uint32_t, double, const AudioStreamBuffer* input, AudioStreamBuffer*,
                      QKAudioPlugin* plugin) -> std::int32_t {
    return static_cast<AudioAnalysis*>(plugin)->engine_.inputCycle(input);
  });
  setOutputCallback([](std::uint32_t, double, const AudioStreamBuffer*, AudioStreamBuffer* output,
                       QKAudioPlugin* plugin) -> std::int32_t {
    return static_cast<AudioAnalysis*>(plugin)->engine_.outputCycle(output);
  });
  // A preset restore is bracketed by two notifications. The engine is told that loading is under
  // way until the second one arrives, and the options panel is closed at the start.
  observers_.observe(QString::fromLatin1(AppNotifications::PMRestoreStart), nullptr,
                     [this](const Notification&) {
                       engine_.setPresetIsLoading(true);
                       closeOptionsPanel();
                     });
  observers_.observe(QString::fromLatin1(AppNotifications::PMRestoreEnd), nullptr,
                     [this](const Notification&) { engine_.setPresetIsLoading(false); });
  // The handler does not look at which plug-in was deleted; the panel closes for whichever one it
  // was.
  observers_.observe(QString::fromLatin1(PaletteNotifications::PluginDeleted), nullptr,
                     [this](const Notification&) { closeOptionsPanel(); });
}

AudioAnalysis::~AudioAnalysis() {
  // The teardown must happen here and not in the base destructor, since by then the engine and the
  // other members would be gone. The test avoids doing it a second time.
  if (!deleted()) prepareToBeDeleted();
}

PluginClass AudioAnalysis::pluginClass() {
  return PluginClass::of<AudioAnalysis>(&AudioAnalysis::buildWindow);
}

// --- Window --------------------------------------------------------------------------------

std::unique_ptr<QWidget> AudioAnalysis::buildWindow(QObject* owner) {
  auto window = std::make_unique<QKWindow>(QRectF(320, 320, 420, 200));
  auto* content = new QKWindowContentView;
  window->setContentView(content);
  content->setAllowResize(true);
  // An owner of another type gets a window with an empty body. waveView_ then stays null, which is
  // what awakeFromNib and loadSnapshot test before touching the controls.
  if (auto* self = qobject_cast<AudioAnalysis*>(owner)) self->buildBody(content->body());
  return window;
}

// The wave view is created before buildOptions runs because the band table there takes its model
// from it.
void AudioAnalysis::buildBody(QWidget* body) {
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(2, 2, 2, 2);
  column->setSpacing(2);
  waveView_ = new QKAAOpenGLWaveView(*this, body);
  column->addWidget(waveView_, 1);
  auto* row = new QHBoxLayout;
  onOffToggle_ = makeAnalysisButton(QStringLiteral("On"), 1, body);
  previewToggle_ = makeAnalysisButton(QStringLiteral("Spectrum"), 1, body);
  newAnalysisBandButton_ = makeAnalysisButton(QStringLiteral("+"), 0, body);
  deleteAnalysisBandButton_ = makeAnalysisButton(QStringLiteral("-"), 0, body);
  showOptionsButton_ = makeAnalysisButton(QStringLiteral("Options"), 0, body);
  for (QKButton* button : {onOffToggle_, previewToggle_, newAnalysisBandButton_,
                           deleteAnalysisBandButton_, showOptionsButton_})
    row->addWidget(button);
  column->addLayout(row);
  buildOptions(body);
  bind(onOffToggle_, &AudioAnalysis::onOffToggleUsed);
  bind(previewToggle_, &AudioAnalysis::previewToggleUsed);
  bind(showOptionsButton_, &AudioAnalysis::openOptionsPanel);
  newAnalysisBandButton_->setTarget(lifetime_.target());
  newAnalysisBandButton_->setAction([this](QKButtonCell&) {
    setPause(true);
    waveView_->createWaveViewSlice();
    setPause(false);
  });
  deleteAnalysisBandButton_->setTarget(lifetime_.target());
  deleteAnalysisBandButton_->setAction([this](QKButtonCell&) {
    // The rows are collected first and passed on as one set. With nothing selected the set is
    // empty, and the wave view is still asked.
    std::set<int> rows;
    if (bandTable_)
      for (const QModelIndex& index : bandTable_->selectionModel()->selectedRows())
        rows.insert(index.row());
    waveView_->deleteSelectedWaveViewSlice(rows);
  });
}

void AudioAnalysis::buildOptions(QWidget* body) {
  optionsPanel_ = new BlackTranslucentPanel(body);
  optionsPanel_->hide();
  auto* column = new QVBoxLayout(optionsPanel_);
  column->setContentsMargins(6, 6, 6, 6);
  auto* devices = new QHBoxLayout;
  devices->addWidget(whiteLabel(QStringLiteral("In")));
  audioInputDevices_ = new QComboBox;
  devices->addWidget(audioInputDevices_, 1);
  devices->addWidget(whiteLabel(QStringLiteral("Out")));
  audioOutputDevices_ = new QComboBox;
  devices->addWidget(audioOutputDevices_, 1);
  audioPassThruToggle_ = makeAnalysisButton(QStringLiteral("Thru"), 1, optionsPanel_);
  devices->addWidget(audioPassThruToggle_);
  column->addLayout(devices);

  auto* levels = new QHBoxLayout;
  inputGainSlider_ = QKLogSliderControl::createWithFrame(QRectF(0, 0, 120, 16), optionsPanel_);
  inputGainSlider_->setFixedHeight(16);
  levels->addWidget(inputGainSlider_, 1);
  normalizeLevelsButton_ = new QCheckBox(QStringLiteral("Normalise"));
  normalizeLevelsButton_->setStyleSheet(QStringLiteral("color: white"));
  normalizeLevelsButton_->setChecked(true);
  levels->addWidget(normalizeLevelsButton_);
  column->addLayout(levels);

  auto* preview = new QHBoxLayout;
  preview->addWidget(whiteLabel(QStringLiteral("Bands")));
  previewQualitySlider_ = new QSlider(Qt::Horizontal);
  previewQualitySlider_->setRange(1, AudioAnalysisEngine::kMaxPreviewBands);
  preview->addWidget(previewQualitySlider_, 1);
  preview->addWidget(whiteLabel(QStringLiteral("Period")));
  // In milliseconds: a QSlider holds integers.
  previewFrequencySlider_ = new QSlider(Qt::Horizontal);
  // The limits correspond to 0.03 and 1 second; previewFrequencySliderUsed divides by 1000.
  previewFrequencySlider_->setRange(30, 1000);
  preview->addWidget(previewFrequencySlider_, 1);
  column->addLayout(preview);

  auto* tables = new QHBoxLayout;
  channelTableView_ = new QTableWidget(0, 2);
  channelTableView_->setHorizontalHeaderLabels(
      {QStringLiteral("Channel"), QStringLiteral("Active")});
  channelTableView_->verticalHeader()->hide();
  channelTableView_->setMaximumWidth(120);
  tables->addWidget(channelTableView_);
  bandTable_ = new QKNSTableView;
  // The table shows the wave view's own model, so the rows selected in it can be passed straight
  // back to the wave view for deletion.
  bandTable_->setModel(waveView_->tableModel());
  bandTable_->verticalHeader()->hide();
  bandTable_->setSelectionBehavior(QAbstractItemView::SelectRows);
  bandTable_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  tables->addWidget(bandTable_, 1);
  column->addLayout(tables, 1);
  closeOptionsButton_ = makeAnalysisButton(QStringLiteral("Done"), 0, optionsPanel_);
  column->addWidget(closeOptionsButton_);

  bind(audioPassThruToggle_, &AudioAnalysis::audioPassThruToggleUsed);
  bind(closeOptionsButton_, &AudioAnalysis::closeOptionsPanel);
  inputGainSlider_->setAction([this](QKSliderCell&) { gainSliderUsed(); });
  connect(normalizeLevelsButton_, &QCheckBox::toggled, this,
          [this] { normalizeLevelsButtonUsed(); });
  connect(previewQualitySlider_, &QSlider::valueChanged, this,
          [this] { previewQualitySliderUsed(); });
  connect(previewFrequencySlider_, &QSlider::valueChanged, this,
          [this] { previewFrequencySliderUsed(); });
  // activated is emitted for a choice by the user, not for one made by code. That is why callers
  // of selectTitle run the matching device handler themselves when they want the choice to take
  // effect.
  connect(audioInputDevices_, &QComboBox::activated, this, [this] { inputDeviceSelected(); });
  connect(audioOutputDevices_, &QComboBox::activated, this, [this] { outputDeviceSelected(); });
  connect(channelTableView_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    // Column 0 holds the channel's label. In column 1 the table row equals the engine's channel
    // index, and text that is not a number leaves the engine's weight as it was.
    if (item->column() != 1) return;
    bool ok = false;
    const float weight = item->text().toFloat(&ok);
    if (ok) engine_.setChannelWeight(item->row(), weight);
  });
}

// The action captures this object directly, so it is tied to the lifetime target that
// prepareToBeDeleted ends.
void AudioAnalysis::bind(QKButton* button, void (AudioAnalysis::*action)()) {
  button->setTarget(lifetime_.target());
  button->setAction([this, action](QKButtonCell&) { (this->*action)(); });
}

// The cast is needed because window() is not const. Without a window or a content view the answer
// is false, so the preview counts as visible.
bool AudioAnalysis::windowCollapsed() const {
  QKWindow* shown = const_cast<AudioAnalysis*>(this)->window();
  return shown && shown->contentView() && shown->contentView()->collapsed();
}

// --- Wake-up -------------------------------------------------------------------------------

void AudioAnalysis::awakeFromNib() {
  QKAudioPlugin::awakeFromNib();
  if (!waveView_) return;
  waveView_->awakeFromNib();
  engine_.setPassThruAudio(false);
  audioPassThruToggle_->setIntValue(0, false);
  engine_.setPreviewRunning(false);
  // The toggle is shown as on while the engine's preview is still off. onOffToggleUsed runs the
  // preview handler when analysis is switched on, and that handler then finds the toggle at 1.
  previewToggle_->setIntValue(1, false);
  {
    // With the signal blocked the handler does not run, so the engine is given the same 40 bands
    // explicitly below. The speed slider follows the same pattern: 70 milliseconds there, 0.07
    // seconds in the period.
    const QSignalBlocker quality(previewQualitySlider_);
    previewQualitySlider_->setValue(40);
  }
  engine_.setPreviewBandCount(40);
  drawingTimerPeriod_ = 0.07f;
  {
    const QSignalBlocker speed(previewFrequencySlider_);
    previewFrequencySlider_->setValue(70);
  }
  engine_.setGain(1.0f);
  inputGainSlider_->setMinRange(0.0f);
  inputGainSlider_->setMaxRange(16.0f);
  inputGainSlider_->setSliderName(QStringLiteral("Gain"));
  // The range has to be set before the value, which is interpreted within it. The handler call
  // that follows replaces the gain of 1 set above with the slider's value.
  inputGainSlider_->setValueWithRangedValue(2.0f, true);
  gainSliderUsed();
  fillAudioDeviceMenu(audioInputDevices_, true);
  fillAudioDeviceMenu(audioOutputDevices_, false);
  if (QKAudioDeviceThreadController* registry = audioDeviceThreadController()) {
    if (!registry->defaultInputDeviceName().isEmpty()) {
      // Selecting the title does not announce itself, so the handler is called by hand. If the
      // default device is not in the menu, the selection becomes empty and the handler returns
      // without doing anything.
      selectTitle(audioInputDevices_, registry->defaultInputDeviceName());
      inputDeviceSelected();
    }
    if (!registry->defaultOutputDeviceName().isEmpty()) {
      selectTitle(audioOutputDevices_, registry->defaultOutputDeviceName());
      outputDeviceSelected();
    }
  }
  observers_.observe(QString::fromLatin1(AudioNotifications::AudioHardwareChanged), nullptr,
                     [this](const Notification&) { audioHardwareChanged(); });
  previewQualitySliderUsed();
}

// --- Controls ------------------------------------------------------------------------------

void AudioAnalysis::onOffToggleUsed() {
  const bool on = onOffToggle_->intValue() == 1;
  // Records what the user wants, apart from whether the engine really runs. It is stored before
  // the early return so that audioHardwareChanged can restart analysis when a lost device comes
  // back.
  shouldBeRunning_ = on;
  if (on == engine_.running()) return;
  if (!on) {
    setRunning(false);
    invalidateTimer();
    drawingTimerRunning_ = false;
    return;
  }
  // Period and preview are brought up to date before the audio is started, so the display is ready
  // when the first buffers arrive.
  previewFrequencySliderUsed();
  previewToggleUsed();
  setRunning(true);
}

void AudioAnalysis::previewToggleUsed() {
  if (previewToggle_->intValue() == 0) {
    engine_.setPreviewRunning(false);
    drawingTimerRunning_ = false;
    invalidateTimer();
    return;
  }
  previewQualitySliderUsed();
  engine_.setPreviewRunning(true);
  // An existing timer is kept and merely marked for a new period. Its next tick picks up the
  // change, which avoids having two timers.
  if (drawingTimer_) {
    drawingTimerRefresh_ = true;
    return;
  }
  drawingTimerRefresh_ = false;
  drawingTimerRunning_ = true;
  startTimer();
}

void AudioAnalysis::previewQualitySliderUsed() {
  engine_.setPreviewBandCount(previewQualitySlider_->value());
}

void AudioAnalysis::previewFrequencySliderUsed() {
  // The slider's milliseconds become seconds with a lower limit, so 70 gives 0.07 unless the limit
  // is higher. The flag lets a running timer adopt the value at its next tick.
  drawingTimerPeriod_ =
      std::max(kMinTimerPeriod, float(previewFrequencySlider_->value()) / 1000.0f);
  drawingTimerRefresh_ = true;
}

void AudioAnalysis::gainSliderUsed() { engine_.setGain(inputGainSlider_->rangedValue()); }

void AudioAnalysis::audioPassThruToggleUsed() {
  // Goes through this class's method instead of straight to the engine, since the output device
  // has to be subscribed or released as well.
  setPassThruAudio(audioPassThruToggle_->intValue() != 0);
}

void AudioAnalysis::normalizeLevelsButtonUsed() {
  engine_.setNormalizeLevels(normalizeLevelsButton_->isChecked());
}

void AudioAnalysis::openOptionsPanel() {
  if (!optionsPanel_) return;
  // Refreshed at each opening, because the channel count follows the input device and may have
  // changed while the panel was hidden.
  reloadChannelTable();
  // The sheet is a window of its own: it covers the body where it is on screen.
  const QWidget* body = optionsPanel_->parentWidget();
  optionsPanel_->setGeometry(QRect(body->mapToGlobal(QPoint(0, 0)), body->size()));
  optionsPanel_->show();
  optionsPanel_->raise();
}

void AudioAnalysis::closeOptionsPanel() {
  if (optionsPanel_) optionsPanel_->hide();
}

void AudioAnalysis::reloadChannelTable() {
  if (!channelTableView_) return;
  // Filling cells emits itemChanged, whose handler writes weights to the engine. Blocking it keeps
  // a plain redisplay from altering them.
  const QSignalBlocker blocker(channelTableView_);
  const int channels = engine_.inputChannelCount();
  channelTableView_->setRowCount(channels);
  for (int row = 0; row < channels; ++row) {
    // Labels count from 1 while engine channels count from 0, so a stereo input shows rows 1 and 2
    // for channels 0 and 1.
    auto* name = new QTableWidgetItem(QString::number(row + 1));
    name->setFlags(name->flags() & ~Qt::ItemIsEditable);
    channelTableView_->setItem(row, 0, name);
    channelTableView_->setItem(
        row, 1, new QTableWidgetItem(QString::number(int(engine_.channelWeight(row)))));
  }
}

// --- Devices -------------------------------------------------------------------------------

void AudioAnalysis::fillAudioDeviceMenu(QComboBox* popUp, bool isInput) {
  if (!popUp) return;
  const QSignalBlocker blocker(popUp);
  popUp->clear();
  QKAudioDeviceThreadController* registry = audioDeviceThreadController();
  if (!registry) return;
  const auto& devices =
      isInput ? registry->inputDeviceDictionary() : registry->outputDeviceDictionary();
  for (auto it = devices.constBegin(); it != devices.constEnd(); ++it) popUp->addItem(it.key());
  // A QComboBox selects its first item when it is filled from empty. Undoing that leaves the menu
  // without a choice, so no device is picked by accident and the caller selects one by name.
  popUp->setCurrentIndex(-1);
}

// A title that is not in the menu gives index -1 and so clears the selection. selectedTitle then
// returns an empty string, for which deviceNamed finds no device.
void AudioAnalysis::selectTitle(QComboBox* popUp, const QString& title) {
  const QSignalBlocker blocker(popUp);
  popUp->setCurrentIndex(popUp->findText(title));
}

QString AudioAnalysis::selectedTitle(QComboBox* popUp) const {
  return popUp && popUp->currentIndex() >= 0 ? popUp->currentText() : QString();
}

QKAudioDeviceController* AudioAnalysis::deviceNamed(const QString& name, bool isInput) const {
  QKAudioDeviceThreadController* registry = audioDeviceThreadController();
  return registry && !name.isEmpty() ? registry->ptrToAudioDeviceNamed(name, isInput) : nullptr;
}

void AudioAnalysis::inputDeviceSelected() {
  const QString title = selectedTitle(audioInputDevices_);
  QKAudioDeviceController* device = deviceNamed(title, true);
  if (!device) return;
  // Choosing the attached device again changes nothing. Code that needs the full procedure for the
  // same name clears lastSelectedInputName_ first.
  if (audioSource() && title == lastSelectedInputName_) return;
  // The state is remembered because the input is stopped while the format changes and is restarted
  // afterwards only if it ran before.
  const bool wasRunning = engine_.running();
  setRunning(false);
  lastSelectedInputName_ = title;
  // Channel count and sample rate must be in the engine before the wave view, the channel table
  // and the band count are refreshed, as these depend on them.
  engine_.setInputFormat(device->inputChannelCount(), float(device->deviceSampleRate()));
  waveView_->sampleRateChanged();
  reloadChannelTable();
  previewQualitySliderUsed();
  if (wasRunning) setRunning(true);
}

void AudioAnalysis::outputDeviceSelected() {
  const QString title = selectedTitle(audioOutputDevices_);
  QKAudioDeviceController* device = deviceNamed(title, false);
  if (!device || title == lastSelectedOutputName_) return;
  // Turning pass-through off releases the old output device. The second call below follows the
  // toggle again and subscribes to the device now shown in the menu, if the input is running and a
  // channel is on.
  setPassThruAudio(false);
  lastSelectedOutputName_ = title;
  setPassThruAudio(audioPassThruToggle_->intValue() != 0);
}

// One non-zero weight is enough. setPassThruAudio uses this to avoid holding an output device open
// when no channel would be heard.
bool AudioAnalysis::anyChannelOn() const {
  for (int c = 0; c < engine_.inputChannelCount(); ++c)
    if (engine_.channelWeight(c) != 0.0f) return true;
  return false;
}

void AudioAnalysis::setRunning(bool run) {
  if (run) {
    setPause(true);
    QKAudioDeviceController* device = deviceNamed(selectedTitle(audioInputDevices_), true);
    if (device) {
      // Subscribing leads the device controller to call setAudioSource, which attaches the engine.
      // That is why the engine's running state can be checked right afterwards to see whether the
      // device opened.
      if (audioSource() != device) device->subscribeObject(this, true);
      if (!engine_.running())
        Log::line(QStringLiteral("\t\terr: the audio device %1 could not be opened for analysis")
                      .arg(device->deviceName()));
    }
    // Pass-through depends on whether the engine runs, so it is evaluated again after the attempt,
    // with the toggle as the user's wish.
    setPassThruAudio(audioPassThruToggle_->intValue() != 0);
    return;
  }
  if (!engine_.running()) return;
  setPause(true);
  // The device is released before pass-through is looked at again. With the engine no longer
  // running, the call below keeps the toggle's setting but lets go of the output device.
  if (QKAudioDeviceController* source = audioSource()) source->unsubscribeObject(this, true);
  setPassThruAudio(audioPassThruToggle_->intValue() != 0);
}

void AudioAnalysis::setPassThruAudio(bool on) {
  // With the input running, the output subscription is made to match the channel weights: it is
  // opened if a channel is on and no device is attached, and dropped if one is attached but every
  // weight is zero.
  if (on && engine_.running()) {
    engine_.setPassThruAudio(true);
    if (!audioDest()) {
      if (anyChannelOn())
        if (QKAudioDeviceController* device =
                deviceNamed(selectedTitle(audioOutputDevices_), false))
          device->subscribeObject(this, false);
    } else if (!anyChannelOn()) {
      audioDest()->unsubscribeObject(this, false);
    }
    return;
  }
  // Also reached when pass-through is wanted but the input is stopped. The wish is stored in the
  // engine, the output is released, and the next setRunning(true) tries again.
  engine_.setPassThruAudio(on);
  if (QKAudioDeviceController* dest = audioDest()) dest->unsubscribeObject(this, false);
}

// The device controllers call these under their callback lock.
void AudioAnalysis::setAudioSource(QKAudioDeviceController* device) {
  // Being told of the same device twice has no effect. This matters at teardown, where the source
  // is cleared explicitly even if its controller has already done so.
  if (device == audioSource()) return;
  // The base class stores the pointer first, so audioSource() agrees with the engine once it is
  // attached or detached.
  QKAudioPlugin::setAudioSource(device);
  if (!device) {
    engine_.detachInput();
    return;
  }
  engine_.attachInput(device->inputFrameCount());
}

void AudioAnalysis::setAudioDest(QKAudioDeviceController* device) {
  if (device == audioDest()) return;
  QKAudioPlugin::setAudioDest(device);
  if (!device) {
    engine_.detachOutput();
    return;
  }
  // The engine receives the output's own channel count, rate and buffer size, which need not equal
  // those of the input.
  engine_.attachOutput(device->outputChannelCount(), float(device->deviceSampleRate()),
                       device->outputFrameCount());
}

void AudioAnalysis::audioHardwareChanged() {
  // Refilling leaves both menus without a selection, so the branches below have to select the
  // remembered devices again where they still exist.
  fillAudioDeviceMenu(audioInputDevices_, true);
  fillAudioDeviceMenu(audioOutputDevices_, false);
  QKAudioDeviceThreadController* registry = audioDeviceThreadController();
  if (!registry) return;
  if (!lastSelectedInputName_.isEmpty()) {
    if (!registry->inputDeviceDictionary().contains(lastSelectedInputName_)) {
      // The device has disappeared. Its name is deliberately kept, so that a later hardware change
      // can recognise it and resume.
      setPause(true);
      engine_.detachInput();
    } else if (!engine_.running() && shouldBeRunning_) {
      selectTitle(audioInputDevices_, lastSelectedInputName_);
      // The device is back under the same name. Clearing the remembered name makes
      // inputDeviceSelected go through its whole procedure, including reading the format, which
      // may differ now.
      lastSelectedInputName_.clear();
      inputDeviceSelected();
      // inputDeviceSelected restarts only what was running when it was called, and here nothing
      // was, so the start is requested separately.
      setRunning(true);
    } else {
      selectTitle(audioInputDevices_, lastSelectedInputName_);
    }
  }
  if (!lastSelectedOutputName_.isEmpty()) {
    if (!registry->outputDeviceDictionary().contains(lastSelectedOutputName_)) {
      engine_.detachOutput();
    } else if (shouldBeRunning_ && engine_.passThruAudio() && !engine_.passThruRunning()) {
      selectTitle(audioOutputDevices_, lastSelectedOutputName_);
      // Same reasoning as for the input: without clearing it, outputDeviceSelected would see an
      // unchanged name and return.
      lastSelectedOutputName_.clear();
      outputDeviceSelected();
      setPassThruAudio(true);
    } else {
      selectTitle(audioOutputDevices_, lastSelectedOutputName_);
    }
  }
}

// --- Preview timer -------------------------------------------------------------------------

void AudioAnalysis::startTimer() {
  drawingTimer_ = std::make_unique<QTimer>();
  connect(drawingTimer_.get(), &QTimer::timeout, this, [this] { drawingTimerCallback(); });
  // Rounds to whole milliseconds, so a product that falls just below one, as floating point can
  // give, does not lose a millisecond. A period of 0.07 starts a 70 millisecond timer.
  drawingTimer_->start(int(std::lround(drawingTimerPeriod_ * 1000)));
}

// Leaves the pointer null, which is how previewToggleUsed knows that it has to start a new timer.
void AudioAnalysis::invalidateTimer() { drawingTimer_.reset(); }

void AudioAnalysis::drawingTimerCallback() {
  const bool collapsed = windowCollapsed();
  // The engine hears of the collapsed state at each tick, and retired bands are released even when
  // the window is collapsed. Only the collecting and drawing of points is skipped then.
  engine_.setCollapsed(collapsed);
  engine_.releaseRetiredBands();
  if (!collapsed && waveView_) {
    // Holds one point per preview band in band order; the vector is then moved into the wave view
    // without a copy.
    std::vector<float> points(std::size_t(engine_.previewBandCount()));
    for (std::size_t i = 0; i < points.size(); ++i)
      points[i] = engine_.previewBQ().takePeak(int(i));
    waveView_->setNewPoints(std::move(points));
  }
  if (!drawingTimerRunning_) {
    // Not from inside the timer's own signal: it goes once the call returns.
    QTimer::singleShot(0, this, [this] {
      // Tested again because the preview may have been restarted before this deferred call runs,
      // and the new timer must then survive.
      if (!drawingTimerRunning_) invalidateTimer();
    });
    return;
  }
  if (drawingTimerRefresh_) {
    drawingTimerRefresh_ = false;
    // Calling start on an active QTimer restarts it with the new interval, so the connection made
    // in startTimer remains in use.
    drawingTimer_->start(int(std::lround(drawingTimerPeriod_ * 1000)));
  }
}

// --- Names, deletion -----------------------------------------------------------------------

void AudioAnalysis::setPluginName(const QString& name) {
  // The old name is taken from windowTitle(), so this has to precede the base call that changes
  // the name.
  if (DataSourceController* dsc = dataSourceController())
    dsc->changeNameFrom({windowTitle()}, {name});
  QKAudioPlugin::setPluginName(name);
}

// The order goes from the outside in. The devices let go first so that they stop delivering
// buffers, then the engine is detached, and the timer is removed before the wave view it draws
// into is prepared. The lifetime ends the button actions, and the base class comes last.
void AudioAnalysis::prepareToBeDeleted() {
  if (QKAudioDeviceController* source = audioSource()) source->deleteObject(this);
  if (QKAudioDeviceController* dest = audioDest()) dest->deleteObject(this);
  if (inputGainSlider_) inputGainSlider_->prepareToBeDeleted();
  setAudioSource(nullptr);
  setAudioDest(nullptr);
  drawingTimerRunning_ = false;
  invalidateTimer();
  if (waveView_) waveView_->prepareToBeDeleted();
  // Setting a null source under the current title takes the constructor's entry out again.
  if (DataSourceController* dsc = dataSourceController())
    dsc->setDataSource(nullptr, {windowTitle()});
  lifetime_.end();
  QKAudioPlugin::prepareToBeDeleted();
}

// --- Snapshot ------------------------------------------------------------------------------

QVariantMap AudioAnalysis::createSnapshot() const {
  // Settings are stored as a list of maps, each carrying its component name, which loadSnapshot
  // passes to restoreComponent. Controls are tested for null because a plug-in without a built
  // window has none.
  QVariantMap snapshot;
  snapshot.insert(kSuperSnapKey, QKAudioPlugin::createSnapshot());
  if (inputGainSlider_) snapshot.insert(kGainSlider, inputGainSlider_->createSnapshot());
  snapshot.insert(kNormalizeLevels, engine_.normalizeLevels() ? 1 : 0);
  QVariantList components;
  QVariantMap input{{kInputGain, double(engine_.gain())}};
  // With no device selected the key is left out, and restoring then falls back to the default
  // device.
  if (!selectedTitle(audioInputDevices_).isEmpty())
    input.insert(kInputDeviceName, selectedTitle(audioInputDevices_));
  components.append(withName(input, kInputSettings));
  QVariantMap output{{kPassThruAudio, engine_.passThruAudio()}};
  if (!selectedTitle(audioOutputDevices_).isEmpty())
    output.insert(kOutputDeviceName, selectedTitle(audioOutputDevices_));
  components.append(withName(output, kOutputSettings));
  QVariantMap preview{{kPreviewQuality, engine_.previewBandCount()},
                      {kPreviewSpeed, double(drawingTimerPeriod_)}};
  if (previewToggle_) preview.insert(kPreviewToggleButton, previewToggle_->createSnapshot());
  components.append(withName(preview, kPreviewSettings));
  // The count is saved next to the weights so that the reader knows how many keys to look for. Two
  // channels with weights 1 and 0 give a count of 2, channelMapping[0] as 1 and channelMapping[1]
  // as 0.
  QVariantMap channels{{kInputChannelCount, engine_.inputChannelCount()}};
  for (int c = 0; c < engine_.inputChannelCount(); ++c)
    channels.insert(QStringLiteral("channelMapping[%1]").arg(c), double(engine_.channelWeight(c)));
  components.append(withName(channels, kChannelSettings));
  if (waveView_) components.append(withName(waveView_->createSnapshot(), kAnalysisBands));
  if (onOffToggle_) components.append(withName(onOffToggle_->createSnapshot(), kMasterOnOff));
  QVariantMap shortcuts;
  const std::pair<const char*, QKButton*> buttons[] = {
      {"closeOptionsButton", closeOptionsButton_},
      {"showOptionsButton", showOptionsButton_},
      {"newAnalysisBandButton", newAnalysisBandButton_},
      {"deleteAnalysisBandButton", deleteAnalysisBandButton_}};
  for (const auto& [key, button] : buttons)
    if (button) shortcuts.insert(QString::fromLatin1(key), button->createSnapshot());
  components.append(withName(shortcuts, kKeyboardShortcuts));
  snapshot.insert(kComponentArray, components);
  return snapshot;
}

// Applies one saved component to the controls and, where needed, the engine, but does not open
// devices. Channel weights are handed back through the last argument because the device that
// decides the channel count has not been applied yet. Unknown names are ignored.
void AudioAnalysis::restoreComponent(const QString& name, const QVariantMap& component,
                                     std::optional<std::vector<float>>& weights) {
  QKAudioDeviceThreadController* registry = audioDeviceThreadController();
  if (name == kPreviewSettings) {
    if (const auto quality = number(component, kPreviewQuality)) {
      const QSignalBlocker blocker(previewQualitySlider_);
      // A saved count outside the slider's range is limited to it, so 0 becomes 1. The handlers
      // are called once below, after both sliders are set.
      previewQualitySlider_->setValue(
          std::clamp(int(*quality), 1, AudioAnalysisEngine::kMaxPreviewBands));
    }
    if (const auto speed = number(component, kPreviewSpeed)) {
      const QSignalBlocker blocker(previewFrequencySlider_);
      // Seconds back to milliseconds: 0.07 becomes 70. QSlider itself confines the value to its
      // range, so 5 seconds ends up as 1000.
      previewFrequencySlider_->setValue(int(std::lround(*speed * 1000)));
    }
    previewQualitySliderUsed();
    previewFrequencySliderUsed();
    const QVariant toggle = component.value(kPreviewToggleButton);
    if (toggle.typeId() == QMetaType::QVariantMap)
      previewToggle_->loadSnapshot(toggle.toMap(), false);
    else if (const auto running = number(component, kPreviewRunning))
      previewToggle_->setIntValue(*running != 0 ? 1 : 0, false);
  } else if (name == kOutputSettings) {
    if (const auto thru = number(component, kPassThruAudio)) {
      engine_.setPassThruAudio(*thru != 0);
      audioPassThruToggle_->setIntValue(*thru != 0 ? 1 : 0, false);
    }
    const std::optional<QString> device = text(component, kOutputDeviceName);
    // A saved device is used if the menu lists it; otherwise the default output is selected when
    // there is one. The selection takes effect when loadSnapshot calls the device handler.
    if (device && audioOutputDevices_->findText(*device) >= 0) {
      selectTitle(audioOutputDevices_, *device);
    } else if (registry && !registry->defaultOutputDeviceName().isEmpty()) {
      selectTitle(audioOutputDevices_, registry->defaultOutputDeviceName());
      if (lastSelectedOutputName_ != registry->defaultOutputDeviceName())
        lastSelectedOutputName_.clear();
    }
  } else if (name == kInputSettings) {
    const std::optional<QString> device = text(component, kInputDeviceName);
    if (device && audioInputDevices_->findText(*device) >= 0) {
      selectTitle(audioInputDevices_, *device);
    } else if (registry && !registry->defaultInputDeviceName().isEmpty()) {
      selectTitle(audioInputDevices_, registry->defaultInputDeviceName());
      if (lastSelectedInputName_ != registry->defaultInputDeviceName())
        lastSelectedInputName_.clear();
    }
    if (const auto gain = number(component, kInputGain)) {
      // Components are restored after the gain slider's own snapshot, so when both are present
      // this value is the one that remains.
      engine_.setGain(float(*gain));
      inputGainSlider_->setValueWithRangedValue(float(*gain), false);
    }
  } else if (name == kAnalysisBands) {
    waveView_->loadSnapshot(component);
  } else if (name == kChannelSettings) {
    if (const auto count = number(component, kInputChannelCount)) {
      std::vector<float> saved;
      // The limit keeps a damaged count from driving a huge loop. A channel whose key is absent
      // gets weight 0, which keeps the later ones at their own index.
      for (int d = 0; d < std::clamp(int(*count), 0, AudioAnalysisEngine::kMaxChannels); ++d)
        saved.push_back(
            float(number(component, QStringLiteral("channelMapping[%1]").arg(d)).value_or(0)));
      weights = std::move(saved);
    }
  } else if (name == kMasterOnOff) {
    onOffToggle_->loadSnapshot(component, false);
  } else if (name == kKeyboardShortcuts) {
    const std::pair<const char*, QKButton*> buttons[] = {
        {"closeOptionsButton", closeOptionsButton_},
        {"showOptionsButton", showOptionsButton_},
        {"newAnalysisBandButton", newAnalysisBandButton_},
        {"deleteAnalysisBandButton", deleteAnalysisBandButton_}};
    for (const auto& [key, button] : buttons) {
      const QVariant entry = component.value(QString::fromLatin1(key));
      if (button && entry.typeId() == QMetaType::QVariantMap)
        button->loadSnapshot(entry.toMap(), false);
    }
  }
}

// Runs in three stages: the controls are set from the saved values, the chosen devices and channel
// weights are applied, and the toggle handlers are run. A plug-in without its window restores just
// the base class part.
void AudioAnalysis::loadSnapshot(const QVariantMap& snapshot) {
  const QVariant super = snapshot.value(kSuperSnapKey);
  if (super.typeId() == QMetaType::QVariantMap) QKAudioPlugin::loadSnapshot(super.toMap());
  if (!waveView_) return;
  if (const auto normalize = number(snapshot, kNormalizeLevels)) {
    // The handler is kept silent and the engine is set directly, so the value arrives once.
    const QSignalBlocker blocker(normalizeLevelsButton_);
    normalizeLevelsButton_->setChecked(*normalize != 0);
    engine_.setNormalizeLevels(*normalize != 0);
  }
  const QVariant gain = snapshot.value(kGainSlider);
  if (gain.typeId() == QMetaType::QVariantMap) inputGainSlider_->loadSnapshot(gain.toMap());
  std::optional<std::vector<float>> weights;
  const QVariant components = snapshot.value(kComponentArray);
  if (components.typeId() == QMetaType::QVariantList)
    for (const QVariant& entry : components.toList()) {
      const QVariantMap component = entry.toMap();
      const auto restore = number(component, kRestore);
      const std::optional<QString> name = text(component, kComponentName);
      // A component is applied only if it has a name and its restore number, cut to an integer, is
      // 1. Others leave the current settings alone.
      if (!restore || int(*restore) != 1 || !name) continue;
      restoreComponent(*name, component, weights);
    }
  // Done after the whole list has been read, so the order of the components does not matter. The
  // input's channel count is settled here, before the weights are used.
  inputDeviceSelected();
  outputDeviceSelected();
  if (weights) {
    float savedSum = 0, appliedSum = 0;
    for (float w : *weights) savedSum += w;
    for (int c = 0; c < engine_.inputChannelCount(); ++c) {
      // Saved and present channel counts may differ. A saved list holding just 1 on a stereo
      // device gives weights 1 and 0; surplus saved weights are dropped.
      const float w = std::size_t(c) < weights->size() ? (*weights)[std::size_t(c)] : 0.0f;
      engine_.setChannelWeight(c, w);
      appliedSum += w;
    }
    // Prevents silence after a move to a smaller device. Saved weights 0, 0, 0, 1 on two channels
    // apply as 0 and 0 although the saved sum is 1, so both channels are set to 1. If the saved
    // sum is below 1, the applied weights stand.
    if (int(savedSum) > 0 && appliedSum == 0)
      for (int c = 0; c < engine_.inputChannelCount(); ++c) engine_.setChannelWeight(c, 1.0f);
    reloadChannelTable();
  }
  // The toggles were restored without acting, so their handlers run now. The master switch goes
  // last, when device, weights, preview and pass-through are in place for the audio to start.
  previewToggleUsed();
  audioPassThruToggleUsed();
  onOffToggleUsed();
}
