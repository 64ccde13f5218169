/*
 * Turns one crossfader value into levels for two chosen layers and moves that value by hand, by a
 * cut, by a timed fade or when a layer gets a new file. Each of these routes ends in the
 * crossfader cell, whose action runs crossfaderUsed: it evaluates the two curves and writes the
 * results to the layers' alpha and, if wanted, movie volume cells. The menus fill the two sides
 * under a mutex, while the fader value and the flags are atomics, so the crossfader's action need
 * not run on the main thread. Window, wiring and teardown follow in that order, and snapshots
 * store and restore the controls.
 */
#include "app/plugins/mixer/TwoChannelMixer.h"
#include "app/plugins/manager/BuiltInPlugins.h"
#include "app/plugins/manager/PluginWindowBuilder.h"

#include "app/compositor/Compositor.h"
#include "app/compositor/Layer.h"
#include "app/plugins/manager/QKPluginManager.h"
#include "app/plugins/manager/PluginComponents.h"
#include "app/plugins/manager/SharedSourceGroup.h"
#include "app/plugins/mixer/TCMSplineView.h"
#include "app/sources/MovieSource.h"
#include "app/compositor/VidSourceObject.h"
#include "framework/controls/QKButton.h"
#include "framework/controls/QKButtonCell.h"
#include "framework/controls/QKSliderCell.h"
#include "framework/controls/QKSliderCellDelegate.h"
#include "framework/controls/QKSliderControl.h"
#include "framework/curves/QKSingleSpline.h"
#include "framework/datasource/AppControllerInterface.h"
#include "framework/datasource/DSFloatFrequent.h"
#include "framework/datasource/LifetimeCallTarget.h"
#include "framework/datasource/DataSourceTarget.h"
#include "framework/datasource/DataSourceType.h"
#include "framework/media/QKMediaBinHost.h"
#include "framework/taps/QKRTapMenuController.h"
#include "framework/taps/QKTapManager.h"
#include "framework/toolkit/QKNSPopUpButton.h"
#include "framework/toolkit/QKNSTextLabel.h"
#include "framework/toolkit/QKWindow.h"
#include "framework/toolkit/QKWindowContentView.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/AppNotifications.h"
#include "framework/taps/TapsNotifications.h"
#include "framework/toolkit/PaletteNotifications.h"
#include "app/compositor/CompositorNotifications.h"

#include <QCheckBox>
#include <QFrame>
#include <QLineEdit>
#include <QLocale>
#include <QTimer>

#include <chrono>
#include <cmath>

const QString TwoChannelMixer::kTypeName = QStringLiteral("TwoChannelMixer");
ZAPH_BUILT_IN_PLUGIN(TwoChannelMixer);
// The shared group is joined, renamed and left under this same name, so the three calls must keep
// agreeing on it.
const QString TwoChannelMixer::kGroupName = QStringLiteral("Mixers");

// The crossfader's delegate: a change of its binding reaches the mixer on
// the main thread.
struct MixerSliderDelegate : QKSliderCellDelegate {
  MixerSliderDelegate(TwoChannelMixer* mixer, Lifetime::Weak alive)
      : mixer(mixer), alive(std::move(alive)) {}
  // A plain pointer that owns nothing; the weak lifetime beside it decides whether it may still be
  // used.
  TwoChannelMixer* const mixer;
  const Lifetime::Weak alive;
  void QKSliderSyncFlagChanged(QKSliderCell&) override {
    // The task copies the mixer pointer instead of capturing the delegate, so a queued call does
    // not depend on the delegate still existing.
    MainThread::run(alive, [mixer = mixer] { mixer->crossfaderSyncFlagChanged(); });
  }
};

namespace {

// From here to the fade curves' name, these strings are the keys and component names that
// createSnapshot writes and loadSnapshot looks up. Changing one makes snapshots stored earlier
// lose that setting.
const QString kSourceLayers = QStringLiteral("sourceLayers");
const QString kLeftMenuController = QStringLiteral("leftMenuController");
const QString kRightMenuController = QStringLiteral("rightMenuController");
const QString kFadeNowButton = QStringLiteral("fadeNowButton");
const QString kCutNowButton = QStringLiteral("cutNowButton");
const QString kFadeTimeSlider = QStringLiteral("fadeTimeSlider");
const QString kMixerComponentArray = QStringLiteral("componentArray");
const QString kComponentName = QStringLiteral("componentName");
const QString kCrossfader = QStringLiteral("crossfader");
// Names with a question mark or a space identify an entry of the component array; the matching
// button or field string is the key of the value inside that entry.
const QString kAutoFade = QStringLiteral("Auto-Fade?");
const QString kAutoFadeButton = QStringLiteral("autoFadeButton");
const QString kAudioFade = QStringLiteral("Audio-Fade?");
const QString kAudioFadeButton = QStringLiteral("audioFadeButton");
const QString kFadeTime = QStringLiteral("Fade Time");
const QString kFadeDurationTextField = QStringLiteral("fadeDurationTextField");
const QString kFadeCurves = QStringLiteral("Fade curves");
// Not a snapshot key: layerTriggeredFile looks for it in the notification's user info.
const QString kNewFile = QStringLiteral("newFile");

// A steady clock does not jump when the system time is changed, so a running fade keeps its pace.
// The mixer calls it through now_.
double steadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

QKButton* makeButton(QWidget* parent, const QString& title, int type, const QRect& frame) {
  QKButton* button = PluginWindowBuilder::buttonAt(title, frame, parent);
  button->setButtonType(type);
  return button;
}

QCheckBox* makeCheckBox(QWidget* parent, const QString& title, const QRect& frame) {
  auto* box = new QCheckBox(title, parent);
  box->setStyleSheet(QStringLiteral("color: white; font-size: 9pt"));
  box->setGeometry(frame);
  return box;
}

// Reads an integer state from a snapshot number; nothing for other values.
std::optional<int> intOf(const QVariant& value) {
  // Strings are refused by type because QVariant would otherwise convert a text such as "1" to a
  // number. NaN and infinity are refused too, and a fraction is cut off: 1.9 gives 1.
  bool ok = false;
  const double number = value.toDouble(&ok);
  if (!ok || !std::isfinite(number) || value.typeId() == QMetaType::QString) return std::nullopt;
  return int(number);
}

// Same checks as intOf, but the fraction is kept, as a fade time of 2.5 seconds needs.
std::optional<float> finiteFloatOf(const QVariant& value) {
  bool ok = false;
  const double number = value.toDouble(&ok);
  if (!ok || !std::isfinite(number) || value.typeId() == QMetaType::QString) return std::nullopt;
  return float(number);
}

// Searches depth first: a layer is tested before its children, and its children before its next
// sibling. With duplicate names the first match in that order wins. The shared pointer keeps the
// found layer alive while the caller reads its controls.
std::shared_ptr<Layer> findLayerPtr(const std::vector<std::shared_ptr<Layer>>& layers,
                                    const QString& name) {
  for (const auto& layer : layers) {
    if (!layer) continue;
    if (layer->layerName() == name) return layer;
    if (auto found = findLayerPtr(layer->layerArray(), name)) return found;
  }
  return nullptr;
}

// A layer reference let go on a thread other than the main one is handed to
// the main thread when it may be the last: a layer is only ever destroyed
// there.
void releaseOnMain(std::shared_ptr<Layer>& layer) {
  // A count of one means this reference is the last. That can happen in applyToSide, which locks a
  // weak reference: the other owners may let go while it works.
  if (!layer) return;
  if (!MainThread::isMainThread() && layer.use_count() == 1)
    MainThread::post([last = std::move(layer)] {});
  // After the hand-over the pointer is already empty and this does nothing; otherwise it gives up
  // the reference on the current thread.
  layer.reset();
}

}  // namespace

TwoChannelMixer::TwoChannelMixer(const QString& type, const QString& name, std::int32_t uniqueID)
    : QKPlugin(type, name, uniqueID), now_(&steadySeconds) {
  sliderDelegate_ = std::make_shared<MixerSliderDelegate>(this, lifetime_.weak());
  // The data source gets a weak reference to this target, so the mixer has to hold the strong one
  // for ticks to arrive.
  ticker_ =
      LifetimeCallTarget::create(lifetime_, [this](DataSource* s) { setDataSourceWithVal(s); });
  auto source = DSFloatFrequent::createWithName(name, std::weak_ptr<DataSourceTarget>(ticker_),
                                                LifetimeCallTarget::action());
  SharedSourceGroup::join(dataSourceController(), kGroupName, name, source, DSType::Holder);
  // Kept apart from the other observers because a restore switches this one off and on again while
  // the rest stay registered.
  layerTriggerObserver_.observe(
      QString::fromLatin1(CompositorNotifications::LayerTriggerFile), nullptr,
      [this](const Notification& n) { layerTriggeredFile(n.object, n.userInfo); });
  observers_.observe(QString::fromLatin1(AppNotifications::PMRestoreStart), nullptr,
                     [this](const Notification&) {
                       // During a restore, layers receiving files must not start auto-fades, and
                       // crossfaderUsed must not push levels to the layers.
                       layerTriggerObserver_.clear();
                       preventFade_.store(true);
                       if (optionsPanelOpen()) closeOptionsPanel();
                     });
  observers_.observe(
      QString::fromLatin1(AppNotifications::PMRestoreEnd), nullptr, [this](const Notification&) {
        // Clearing first means that an end without a start, or two ends in a row, still leaves a
        // single registration. With two, each trigger would start its fade twice.
        layerTriggerObserver_.clear();
        layerTriggerObserver_.observe(
            QString::fromLatin1(CompositorNotifications::LayerTriggerFile), nullptr,
            [this](const Notification& n) { layerTriggeredFile(n.object, n.userInfo); });
        preventFade_.store(false);
      });
}

TwoChannelMixer::~TwoChannelMixer() {
  // Observers go first so that no notification can reach a mixer that is being taken apart. The
  // teardown is skipped if it has already run.
  layerTriggerObserver_.clear();
  observers_.clear();
  if (!deleted()) prepareToBeDeleted();
  invalidateTimer();
}

PluginClass TwoChannelMixer::pluginClass() {
  return PluginClass::of<TwoChannelMixer>(&TwoChannelMixer::buildWindow);
}

// --- Window ------------------------------------------------------------------------------------

std::unique_ptr<QWidget> TwoChannelMixer::buildWindow(QObject* owner) {
  // The mixer keeps plain pointers to the controls made here, while the widgets belong to the
  // window through their Qt parents.
  auto window = std::make_unique<QKWindow>(QRectF(300, 300, 260, 174));
  auto* content = new QKWindowContentView;
  window->setContentView(content);
  auto* self = qobject_cast<TwoChannelMixer*>(owner);
  // With another kind of owner the result is an empty window and no control pointers are set.
  if (!self) return window;
  QWidget* body = content->body();
  self->leftButton_ = new QKNSPopUpButton(body);
  self->leftButton_->setGeometry(4, 4, 124, 18);
  self->rightButton_ = new QKNSPopUpButton(body);
  self->rightButton_->setGeometry(132, 4, 124, 18);
  self->splineView_ = new TCMSplineView(body);
  self->splineView_->setGeometry(4, 26, 252, 72);
  self->crossfader_ = QKSliderControl::createWithFrame(QRectF(4, 102, 252, 22), body);
  self->fadeNowButton_ = makeButton(body, QStringLiteral("Fade"), 1, QRect(4, 130, 60, 18));
  self->cutNowButton_ = makeButton(body, QStringLiteral("Cut"), 1, QRect(68, 130, 60, 18));
  self->openOptionsPanelButton_ =
      makeButton(body, QStringLiteral("Options"), 0, QRect(192, 130, 64, 18));
  self->leftMenuController_ = new QKRTapMenuController(self);
  self->rightMenuController_ = new QKRTapMenuController(self);
  self->buildOptionsPanel(body);
  return window;
}

// The options sheet covers the body while it is open.
void TwoChannelMixer::buildOptionsPanel(QWidget* body) {
  optionsPanel_ = new QFrame(body);
  optionsPanel_->setObjectName(QStringLiteral("mixerOptionsSheet"));
  optionsPanel_->setFrameShape(QFrame::Box);
  // Without a filled background the mixer controls under the sheet would show through.
  optionsPanel_->setAutoFillBackground(true);
  QPalette colours = optionsPanel_->palette();
  colours.setColor(QPalette::Window, QColor(40, 40, 40));
  colours.setColor(QPalette::WindowText, QColor(140, 140, 140));
  optionsPanel_->setPalette(colours);
  optionsPanel_->setGeometry(0, 0, 260, 155);
  fadeTimeSlider_ = QKSliderControl::createWithFrame(QRectF(4, 8, 252, 22), optionsPanel_);
  auto* seconds = new QKNSTextLabel(QStringLiteral("fade time (seconds)"), optionsPanel_);
  seconds->setGeometry(4, 38, 110, 18);
  fadeDurationTextField_ = new QLineEdit(optionsPanel_);
  fadeDurationTextField_->setGeometry(118, 37, 60, 20);
  autoFadeButton_ =
      makeCheckBox(optionsPanel_, QStringLiteral("auto-fade on trigger"), QRect(4, 64, 200, 20));
  audioFadeButton_ =
      makeCheckBox(optionsPanel_, QStringLiteral("fade movie volume too"), QRect(4, 88, 200, 20));
  closeOptionsPanelButton_ =
      makeButton(optionsPanel_, QStringLiteral("Done"), 0, QRect(196, 128, 56, 18));
  optionsPanel_->hide();
}

void TwoChannelMixer::awakeFromNib() {
  QKPlugin::awakeFromNib();
  // Without a built window there is nothing to connect, and later methods test their control
  // pointers for null.
  if (!crossfader_) return;
  // Shared cells are kept so that crossfaderUsed can read and write values without going through
  // the widgets.
  crossfaderCell_ = crossfader_->cellPtr();
  fadeNowCell_ = fadeNowButton_->cell();
  cutNowCell_ = cutNowButton_->cell();
  leftCurve_ = splineView_->leftSpline();
  rightCurve_ = splineView_->rightSpline();
  splineView_->awakeFromNib();
  // Both actions stop the fade timer, and a QTimer has to be stopped in the thread it lives in.
  fadeNowButton_->setTriggerOnMain(true);
  cutNowButton_->setTriggerOnMain(true);
  connectControls();
  leftMenuController_->setButton(leftButton_);
  rightMenuController_->setButton(rightButton_);
  // The menu action is set without a lifetime target, unlike the sliders and buttons, so the check
  // is made inside the closure with a weak lifetime.
  leftMenuController_->setMyAction(
      [this, alive = lifetime_.weak()] { alive.run([this] { leftMenuUsed(); }); });
  rightMenuController_->setMyAction(
      [this, alive = lifetime_.weak()] { alive.run([this] { rightMenuUsed(); }); });
  leftMenuController_->awakeFromNib();
  rightMenuController_->awakeFromNib();
  // The cast matters: the address of the QKTapClient base can differ from that of the mixer, and
  // the observer has to get the former.
  NotificationCenter::defaultCenter().post(QString::fromLatin1(TapsNotifications::TapNewTap),
                                           static_cast<QKTapClient*>(this));
  crossfader_->setSliderName(QStringLiteral("crossfader"));
  fadeTimeSlider_->setSliderName(QStringLiteral("fade time"));
  // The range of 0 to 10 seconds is set before the value, because 1.0 is given in seconds and not
  // as a slider position.
  fadeTimeSlider_->setMinRange(0.0f);
  fadeTimeSlider_->setMaxRange(10.0f);
  fadeTimeSlider_->setValueWithRangedValue(1.0f, true);
  observers_.observe(QString::fromLatin1(PaletteNotifications::PluginDeleted), nullptr,
                     [this](const Notification&) {
                       if (optionsPanelOpen()) closeOptionsPanel();
                     });
}

void TwoChannelMixer::connectControls() {
  crossfader_->setDelegate(sliderDelegate_);
  crossfader_->setTarget(lifetime_.target());
  // Runs directly on the calling thread, so the layers follow the fader without waiting for the
  // main thread. What crossfaderUsed touches must therefore stay usable from other threads.
  crossfader_->setAction([this](QKSliderCell&) { crossfaderUsed(); });
  fadeTimeSlider_->setTarget(lifetime_.target());
  // Moved to the main thread because fadeTimeSliderUsed writes into a text field.
  fadeTimeSlider_->setAction(
      [this](QKSliderCell&) { MainThread::run(lifetime_, [this] { fadeTimeSliderUsed(); }); });
  fadeNowButton_->setTarget(lifetime_.target());
  fadeNowButton_->setAction(
      [this](QKButtonCell& sender) { fadeToggleButtonUsed(sender.intValue()); });
  cutNowButton_->setTarget(lifetime_.target());
  cutNowButton_->setAction([this](QKButtonCell& sender) { toggleButtonUsed(sender.intValue()); });
  openOptionsPanelButton_->setTarget(lifetime_.target());
  openOptionsPanelButton_->setAction(
      [this](QKButtonCell&) { MainThread::run(lifetime_, [this] { openOptionsPanel(); }); });
  closeOptionsPanelButton_->setTarget(lifetime_.target());
  closeOptionsPanelButton_->setAction(
      [this](QKButtonCell&) { MainThread::run(lifetime_, [this] { closeOptionsPanel(); }); });
  connect(fadeDurationTextField_, &QLineEdit::editingFinished, this,
          [this] { fadeDurationTextFieldUsed(); });
  // The check mark is mirrored into an atomic so that crossfaderUsed can read it off the main
  // thread without touching the check box.
  connect(audioFadeButton_, &QCheckBox::stateChanged, this,
          [this](int state) { audioFadeState_.store(state == Qt::Checked ? 1 : 0); });
}

void TwoChannelMixer::prepareToBeDeleted() {
  if (deleted()) return;
  // Set before anything is dismantled, so that crossfaderUsed, startFadeTo and layerTriggeredFile
  // return early if they are called during the steps below.
  deleting_.store(true);
  if (splineView_) splineView_->prepareToBeDeleted();
  for (QKRTapMenuController* menu : {leftMenuController_, rightMenuController_})
    if (menu) menu->prepareToBeDeleted();
  for (QKButton* button :
       {fadeNowButton_, cutNowButton_, openOptionsPanelButton_, closeOptionsPanelButton_})
    if (button) button->prepareToBeDeleted();
  // Once the source is out of the tree no tick reaches this object.
  SharedSourceGroup::leave(dataSourceController(), kGroupName, windowTitle());
  // Ending the lifetime before the sliders are torn down cuts off the callbacks tied to it,
  // including those still queued for the main thread.
  lifetime_.end();
  if (crossfader_) crossfader_->prepareToBeDeleted();
  if (fadeTimeSlider_) fadeTimeSlider_->prepareToBeDeleted();
  invalidateTimer();
  {
    // The sides are read under this mutex from the crossfader's action, so they are emptied under
    // it too. They hold weak references, so no layer is destroyed here.
    std::lock_guard lock(sidesMutex_);
    left_ = right_ = Side{};
  }
  QKPlugin::prepareToBeDeleted();
}

void TwoChannelMixer::setPluginName(const QString& name) {
  // The group is told first, while windowTitle() still gives the old name it has to look up.
  SharedSourceGroup::rename(dataSourceController(), kGroupName, windowTitle(), name);
  QKPlugin::setPluginName(name);
}

// --- Crossfader ----------------------------------------------------------------------------

void TwoChannelMixer::crossfaderUsed() {
  // A local copy keeps the cell alive until the call ends.
  const std::shared_ptr<QKSliderCell> crossfader = crossfaderCell_;
  if (!crossfader || deleting_.load()) return;
  const float v = crossfader->value();
  // Stored before the restore check, so the data source reports the fader's position even while
  // the layers are left alone.
  crossfaderValue_.store(v);
  if (preventFade_.load()) return;
  // Without curves the fade is linear: at 0.25 the left level is 0.75 and the right level 0.25.
  const float l = leftCurve_ ? leftCurve_->evaluateAt(v) : 1.0f - v;
  const float r = rightCurve_ ? rightCurve_->evaluateAt(v) : v;
  const bool audio = audioFadeState_.load() == 1;
  // side() returns a copy, so the mutex is not held while the layer's cells are set and their own
  // actions may run.
  applyToSide(side(true), l, audio);
  applyToSide(side(false), r, audio);
  // Keeps both buttons in step with the nearer end. Exactly 0.5 counts as left, giving 0.
  const int state = v > 0.5f ? 1 : 0;
  if (cutNowCell_) cutNowCell_->setIntValue(state, false);
  if (fadeNowCell_) fadeNowCell_->setIntValue(state, false);
}

void TwoChannelMixer::applyToSide(const Side& side, float level, bool audio) {
  // An empty side, or one whose layer is gone, fails to lock and is skipped without an error.
  if (auto alpha = side.alpha.lock()) alpha->setValue(level, true);
  if (!audio) return;
  std::shared_ptr<Layer> layer = side.layer.lock();
  // Tested at each change because a layer can switch sources after it was chosen; the volume
  // follows only while a movie is the current one.
  const bool movie = layer && !layer->deleted() && layer->currentSourceAsString() == Layer::kMovie;
  // Let go before the early return, so both outcomes pass through the thread check.
  releaseOnMain(layer);
  if (!movie) return;
  if (auto volume = side.volume.lock()) volume->setValue(level, true);
}

void TwoChannelMixer::setDataSourceWithVal(DataSource* source) {
  // Reads the stored value and not the cell, so a tick reports what crossfaderUsed last recorded.
  if (source) source->setValue(crossfaderValue_.load());
}

// --- Controls ------------------------------------------------------------------------------

void TwoChannelMixer::fadeToggleButtonUsed(int state) {
  invalidateTimer();
  // State 1 heads for the right end, 1.0; other states head for the left end, 0.0.
  startFadeTo(state == 1 ? 1.0f : 0.0f);
}

void TwoChannelMixer::toggleButtonUsed(int state) {
  // A fade still running would overwrite the cut at its next tick.
  invalidateTimer();
  if (crossfaderCell_) crossfaderCell_->setValue(state == 1 ? 1.0f : 0.0f, true);
}

void TwoChannelMixer::fadeTimeSliderUsed() {
  if (!fadeTimeSlider_) return;
  fadeDuration_ = fadeTimeSlider_->rangedValue();
  showFadeDuration();
}

bool TwoChannelMixer::fadeDurationTextFieldUsed() {
  if (!fadeDurationTextField_) return false;
  bool ok = false;
  const QString text = fadeDurationTextField_->text().trimmed();
  // The C locale is tried first, so "2.5" works everywhere; the user's locale then accepts forms
  // such as "2,5" where the comma is the decimal sign.
  double seconds = QLocale::c().toDouble(text, &ok);
  if (!ok) seconds = QLocale().toDouble(text, &ok);
  // The float test catches numbers such as 1e300, which are finite as a double but not as a float.
  // There is no upper limit, so 20 is accepted although the slider's range ends at 10.
  if (!ok || !std::isfinite(seconds) || seconds < 0 || !std::isfinite(float(seconds))) {
    showFadeDuration();  // refused: the field keeps the duration in use
    return false;
  }
  fadeDuration_ = float(seconds);
  if (fadeTimeSlider_) fadeTimeSlider_->setValueWithRangedValue(fadeDuration_, false);
  // Takes the keyboard focus off the field once the entry is accepted.
  if (QWidget* win = fadeDurationTextField_->window()) win->setFocus();
  return true;
}

void TwoChannelMixer::showFadeDuration() {
  if (fadeDurationTextField_)
    fadeDurationTextField_->setText(QString::number(fadeDuration_, 'g', 6));
}

// Looks the layer and its cells up once, when a menu is used, so that fader moves need not walk
// the layer tree. An empty or unknown name gives an empty side, which applyToSide ignores.
TwoChannelMixer::Side TwoChannelMixer::sideNamed(const QString& name) const {
  Side found;
  Compositor* comp = compositor();
  if (name.isEmpty() || !comp) return found;
  const std::shared_ptr<Layer> layer = findLayerPtr(comp->topLevelLayers(), name);
  if (!layer) return found;
  found.layer = layer;
  if (QKSliderControl* alpha = layer->alphaSlider()) found.alpha = alpha->cellPtr();
  // The volume cell is kept even if the movie is not the current source; applyToSide decides later
  // whether to use it.
  if (auto* movie = dynamic_cast<MovieSource*>(layer->sourceOfKind(VidSourceObject::kMovieSource)))
    if (QKSliderControl* volume = movie->volumeSlider()) found.volume = volume->cellPtr();
  return found;
}

void TwoChannelMixer::leftMenuUsed() {
  // The lookup is done before the lock is taken, so a fader move does not wait for the tree
  // search. If nothing is found, the side is emptied.
  Side chosen = leftMenuController_ ? sideNamed(leftMenuController_->lastSelectedName()) : Side{};
  std::lock_guard lock(sidesMutex_);
  left_ = std::move(chosen);
}

void TwoChannelMixer::rightMenuUsed() {
  Side chosen = rightMenuController_ ? sideNamed(rightMenuController_->lastSelectedName()) : Side{};
  std::lock_guard lock(sidesMutex_);
  right_ = std::move(chosen);
}

TwoChannelMixer::Side TwoChannelMixer::side(bool left) const {
  std::lock_guard lock(sidesMutex_);
  return left ? left_ : right_;
}

// Gives null once the layer is gone. The caller shares ownership while it holds the result, so it
// should be kept briefly.
std::shared_ptr<Layer> TwoChannelMixer::leftLayer() const { return side(true).layer.lock(); }
std::shared_ptr<Layer> TwoChannelMixer::rightLayer() const { return side(false).layer.lock(); }

Compositor* TwoChannelMixer::compositor() const {
  // An override takes precedence; otherwise the compositor comes from the app controller, and is
  // null if either cast fails.
  if (compositorOverride_) return compositorOverride_;
  auto* host = dynamic_cast<QKMediaBinHost*>(appController());
  return host ? dynamic_cast<Compositor*>(host->compositor()) : nullptr;
}

void TwoChannelMixer::crossfaderSyncFlagChanged() {
  // When the crossfader becomes synced, a running fade is stopped so that the timer and the
  // binding do not both drive it.
  if (crossfaderCell_ && crossfaderCell_->syncFlag() && fadeRunning()) invalidateTimer();
}

void TwoChannelMixer::openOptionsPanel() {
  if (!optionsPanel_) return;
  optionsPanel_->raise();
  optionsPanel_->show();
}

void TwoChannelMixer::closeOptionsPanel() {
  if (optionsPanel_) optionsPanel_->hide();
}

bool TwoChannelMixer::optionsPanelOpen() const {
  // isHidden() reports whether the sheet itself was hidden, so an opened sheet still counts as
  // open while its window is not visible.
  return optionsPanel_ && !optionsPanel_->isHidden();
}

// --- Fades ---------------------------------------------------------------------------------

void TwoChannelMixer::startFadeTo(float target) {
  if (deleted() || deleting_.load() || !crossfaderCell_) return;
  // The timer becomes a child of the mixer and must be created in the mixer's thread, so other
  // threads pass the call on and return.
  if (!MainThread::isMainThread()) {
    MainThread::run(lifetime_, [this, target] { startFadeTo(target); });
    return;
  }
  invalidateTimer();
  // Starts from where the fader is now. A fade begun in the middle of another continues from that
  // point without a jump and takes the full duration again.
  fadeStartValue_ = crossfaderCell_->value();
  fadeDestinationValue_ = target;
  fadeStartTime_ = now_();
  fadeTimer_ = new QTimer(this);
  fadeTimer_->setTimerType(Qt::PreciseTimer);
  fadeTimer_->setInterval(int(kFadeTimerInterval * 1000));
  connect(fadeTimer_, &QTimer::timeout, this, [this] { fadeTimerCallback(); });
  fadeTimer_->start();
}

void TwoChannelMixer::invalidateTimer() {
  if (fadeTimer_) {
    fadeTimer_->stop();
    // deleteLater is needed because fadeTimerCallback ends a fade from within the timer's own
    // signal, where deleting it at once would be unsafe.
    fadeTimer_->deleteLater();
    fadeTimer_ = nullptr;
  }
  // An empty start time marks that no fade is running, and the callback returns on it. Repeated
  // calls are harmless.
  fadeStartTime_.reset();
}

void TwoChannelMixer::fadeTimerCallback() {
  if (!fadeStartTime_ || !crossfaderCell_) return;
  // Read at each tick, so a new fade time also changes a fade in progress.
  const double d = fadeDuration_;
  const double e = now_() - *fadeStartTime_;
  float x = fadeDestinationValue_;
  bool done = true;
  // Going from 0.2 to 1.0 in 2 seconds, the value after 0.5 seconds is 0.2 + 0.25 × 0.8 = 0.4.
  // Past the end, or with a duration of 0, the destination is used as it is, which also avoids
  // dividing by zero.
  if (!(e > d) && d > 0) {
    x = float(double(fadeStartValue_) +
              (e / d) * (double(fadeDestinationValue_) - double(fadeStartValue_)));
    done = false;
  }
  // The cell's limits can end a fade early: from 0.5 to 1.0 in one second with an upper limit of
  // 0.8, it stops at 0.8 after about 0.6 seconds.
  const float low = crossfaderCell_->minEnv();
  const float high = crossfaderCell_->maxEnv();
  if (x <= low) {
    x = low;
    done = true;
  } else if (x >= high) {
    x = high;
    done = true;
  }
  crossfaderCell_->setValue(x, true);
  if (done) invalidateTimer();
}

// --- Auto-fade -----------------------------------------------------------------------------

void TwoChannelMixer::layerTriggeredFile(const void* layer, const QVariantMap& userInfo) {
  if (deleted() || deleting_.load() || !autoFadeButton_ || !autoFadeButton_->isChecked()) return;
  if (!layer || !userInfo.contains(kNewFile)) return;
  // The notification's pointer is only compared by address and not dereferenced. If both sides use
  // the same layer, the left one wins.
  if (const auto left = leftLayer(); left && static_cast<const void*>(left.get()) == layer)
    startFadeTo(0.0f);
  else if (const auto right = rightLayer(); right && static_cast<const void*>(right.get()) == layer)
    startFadeTo(1.0f);
}

// --- Snapshot ------------------------------------------------------------------------------

QVariantMap TwoChannelMixer::createSnapshot() const {
  QVariantMap snapshot{{kSuperSnap, QKPlugin::createSnapshot()}};
  QVariantMap layers;
  if (leftMenuController_)
    layers.insert(kLeftMenuController, leftMenuController_->createSnapshot());
  if (rightMenuController_)
    layers.insert(kRightMenuController, rightMenuController_->createSnapshot());
  snapshot.insert(kSourceLayers, layers);
  const auto addButton = [&snapshot](const QString& key, const QKButton* button) {
    if (!button) return;
    const QVariantMap stored = button->createSnapshot();
    // Empty snapshots are left out, so loading finds no map under the key and leaves the button as
    // it is.
    if (!stored.isEmpty()) snapshot.insert(key, stored);
  };
  addButton(kFadeNowButton, fadeNowButton_);
  addButton(kCutNowButton, cutNowButton_);
  if (fadeTimeSlider_) {
    const QVariantMap slider = fadeTimeSlider_->createSnapshot();
    if (!slider.isEmpty()) snapshot.insert(kFadeTimeSlider, slider);
  }
  // Each entry carries its component name, which loadSnapshot uses to find its owner; the position
  // in the list has no meaning.
  QVariantList components;
  if (crossfader_) {
    QVariantMap crossfader = crossfader_->createSnapshot();
    if (!crossfader.isEmpty()) {
      crossfader.insert(kComponentName, kCrossfader);
      components.append(crossfader);
    }
  }
  components.append(
      QVariantMap{{kComponentName, kAutoFade},
                  {kAutoFadeButton, autoFadeButton_ && autoFadeButton_->isChecked() ? 1 : 0}});
  components.append(
      QVariantMap{{kComponentName, kAudioFade}, {kAudioFadeButton, audioFadeState_.load()}});
  components.append(
      QVariantMap{{kComponentName, kFadeTime}, {kFadeDurationTextField, double(fadeDuration_)}});
  if (splineView_) {
    QVariantMap curves = splineView_->createSnapshot();
    if (!curves.isEmpty()) {
      curves.insert(kComponentName, kFadeCurves);
      components.append(curves);
    }
  }
  snapshot.insert(kMixerComponentArray, components);
  return snapshot;
}

void TwoChannelMixer::loadSnapshot(const QVariantMap& snapshot) {
  QKPlugin::loadSnapshot(snapshot.value(kSuperSnap).toMap());
  const QVariant layers = snapshot.value(kSourceLayers);
  // If the map is missing, both sides keep their layers. If it is present but lacks one menu's
  // key, that menu is given an empty snapshot.
  if (layers.typeId() == QMetaType::QVariantMap) {
    const QVariantMap sides = layers.toMap();
    const auto loadMenu = [&sides](const QString& key, QKRTapMenuController* menu) {
      if (menu) menu->loadSnapshot(sides.value(key).toMap());
    };
    loadMenu(kLeftMenuController, leftMenuController_);
    loadMenu(kRightMenuController, rightMenuController_);
    // The pop-ups show the names at their next reload; the sides follow now.
    leftMenuUsed();
    rightMenuUsed();
  }
  const auto loadButton = [&snapshot](const QString& key, QKButton* button) {
    const QVariant stored = snapshot.value(key);
    if (button && stored.typeId() == QMetaType::QVariantMap)
      button->cell()->loadSnapshot(stored.toMap(), false);
  };
  loadButton(kFadeNowButton, fadeNowButton_);
  loadButton(kCutNowButton, cutNowButton_);
  const QVariant fadeTime = snapshot.value(kFadeTimeSlider);
  if (fadeTimeSlider_ && fadeTime.typeId() == QMetaType::QVariantMap)
    fadeTimeSlider_->loadSnapshot(fadeTime.toMap());
  for (const QVariant& entry : snapshot.value(kMixerComponentArray).toList()) {
    if (entry.typeId() != QMetaType::QVariantMap) continue;
    const QVariantMap component = entry.toMap();
    // The plug-in manager marks the components it stored for restoring.
    if (!PluginComponents::restorable(component)) continue;
    const QString name = component.value(kComponentName).toString();
    if (name == kCrossfader) {
      if (crossfader_) crossfader_->loadSnapshot(component);
    } else if (name == kAutoFade) {
      // A missing or unusable value leaves the check box unchanged, and numbers other than 1 clear
      // it.
      if (const auto state = intOf(component.value(kAutoFadeButton)); state && autoFadeButton_)
        autoFadeButton_->setChecked(*state == 1);
    } else if (name == kAudioFade) {
      if (const auto state = intOf(component.value(kAudioFadeButton)); state && audioFadeButton_) {
        audioFadeButton_->setChecked(*state == 1);
        // Qt sends stateChanged only when the mark really changes, so the atomic is set here as
        // well.
        audioFadeState_.store(*state);
      }
    } else if (name == kFadeTime) {
      if (const auto seconds = finiteFloatOf(component.value(kFadeDurationTextField));
          seconds && *seconds >= 0) {
        // Applied after the fade time slider's own snapshot, so a typed duration outside the
        // slider's range survives. Negative values are refused.
        fadeDuration_ = *seconds;
        showFadeDuration();
      }
    } else if (name == kFadeCurves) {
      if (splineView_) splineView_->loadSnapshot(component);
    }
  }
  // Applies the restored fader, curves and sides together once they are all in place. While a
  // restore is marked as running, this call just records the fader value.
  crossfaderUsed();
}
