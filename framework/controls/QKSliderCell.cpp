/*
 * Takes a slider from input to output. An input is remembered, passed through the behaviour chain
 * when that is on, clamped to the envelope and laid out under the recursive state lock; the
 * action, the inspector and the redraw follow once that lock is released. Layout starts from the
 * view's bounds and derives the track before the rectangles that rest on it. Target and action
 * have a mutex of their own. Marks, snapshots, source binding, value delivery and toggles are
 * forwarded to helper classes that work on the cell. prepareToBeDeleted() is expected before the
 * last reference goes; otherwise the destructor logs an error and runs it.
 */
#include "framework/controls/QKSliderCell.h"

#include "framework/controls/BehaviorChainInterface.h"
#include "framework/controls/ControlAppearance.h"
#include "framework/controls/QKButtonCell.h"
#include "framework/controls/QKSliderCellDelegate.h"
#include "framework/controls/SliderCellSnapshot.h"
#include "framework/controls/SliderColorDict.h"
#include "framework/controls/SliderGeometry.h"
#include "framework/controls/SliderPainter.h"
#include "framework/controls/SliderControlView.h"
#include "framework/controls/SliderManagerInterface.h"
#include "framework/controls/SliderMarks.h"
#include "framework/controls/SliderSourceBinding.h"
#include "framework/controls/SliderToggles.h"
#include "framework/controls/SliderValueDelivery.h"
#include "framework/datasource/ControlSelectionInterface.h"
#include "framework/datasource/DSFloatInfrequent.h"
#include "framework/datasource/DataSource.h"
#include "framework/datasource/DSInputNaming.h"
#include "framework/datasource/DataSourceController.h"
#include "framework/datasource/HardwareLearn.h"
#include "framework/datasource/InputNotifications.h"
#include "platform/midi/QKMIDIMessage.h"
#include "framework/render/ModalWindowState.h"
#include "platform/foundation/VariantNumbers.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/threading/ReadGate.h"
#include "framework/controls/ControlsNotifications.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <thread>

namespace {

using Lock = std::lock_guard<std::recursive_mutex>;

QString formatTwoDecimals(float v) { return QString::asprintf("%0.2f", static_cast<double>(v)); }

// The 0.01 gap kept between the envelopes is worked out in double precision
// and stored as a float.
float offsetByHundredth(float bound, double direction) {
  // The direction is +1 or -1: a bound of 0.3 gives about 0.31 or 0.29.
  return static_cast<float>(static_cast<double>(bound) + direction * 0.01);
}

float clampToUnit(float v) { return std::clamp(v, 0.0f, 1.0f); }

}  // namespace

// Creation ---------------------------------------------------------------------

QKSliderCell::QKSliderCell()
    : midiDetect_(this, QString::fromLatin1(InputNotifications::MIDIDetect)),
      oscDetect_(this, QString::fromLatin1(InputNotifications::OSCDetect)),
      sliderNameText_(defaultSliderName()),
      envText_(QStringLiteral("0.00 / 1.00")),
      valueText_(QStringLiteral("0.5")),
      syncText_(QStringLiteral("Mouse/X")) {}

QKSliderCell::Ptr QKSliderCell::create() { return createCell<QKSliderCell>(); }

QKSliderCell::Ptr QKSliderCell::createEmptyOfSameKind() const { return create(); }

// Runs after construction and, for an archived cell, after decoding, so that the first rectangles
// are built from the loaded envelope, value and fill.
void QKSliderCell::finishInit() {
  updateMinEnvRects();
  updateMaxEnvRects();
  updateSliderValueRects();
  NotificationCenter::defaultCenter().post(QString::fromLatin1(ControlsNotifications::SMNewSlider),
                                           this);
  // setSelected() returns at once when the flag does not change. Forcing it to true first makes
  // the following call run in full, which gives the texts their colours and stops the detectors.
  selected_ = true;
  setSelected(false);
}

QKSliderCell::~QKSliderCell() {
  if (!deleted_.load()) {
    Log::line(
        QStringLiteral("\t\tERROR: slider %1 wasn't prepped for deletion!").arg(sliderName()));
    // The weak references to a cell in destruction have expired, so a redraw posted from this call
    // finds no cell and does nothing.
    prepareToBeDeleted();
  }
  NotificationCenter::defaultCenter().removeObserver(this);
}

// Carries over the name, key, range, fill and value; the envelope, the marks and the target are
// not copied. The value goes last and through setValue(), so it is evaluated against the new
// cell's own envelope.
QKSliderCell::Ptr QKSliderCell::copy() const {
  Log::line("*******!!!!!!!!!!!!********!!!!!!!!!!!!!! QKSliderCell:copyWithZone: - err");
  Ptr other = createEmptyOfSameKind();
  other->setSliderName(sliderName());
  const QString k = key();
  if (!k.isNull()) other->setKey(k);
  other->setMinRange(minRange());
  other->setMaxRange(maxRange());
  other->setFillValue(fillValue());
  other->setValue(value());
  return other;
}

// Identity and collaborators ---------------------------------------------------

void QKSliderCell::setSliderManager(SliderManagerInterface* manager) {
  sliderManager_ = manager;
  // Clearing the manager keeps the data-source controller taken from the one before.
  if (!manager) return;
  dataSourceController_ = manager->dataSourceController();
  // Learn mode is switched on here but not off: a manager outside learn mode leaves the flag as it
  // was.
  if (manager->hardwareLearnMode()) hardwareLearnMode_ = true;
}

void QKSliderCell::setSliderName(const QString& name) {
  {
    Lock lock(stateLock_);
    sliderName_ = name;
  }
  // The drawable text has its own mutex, so it is set after the state lock is released and the two
  // locks do not nest here.
  sliderNameText_.setString(name);
  setNeedsDisplay(true);
}

QString QKSliderCell::sliderName() const {
  Lock lock(stateLock_);
  return sliderName_;
}

void QKSliderCell::setKey(const QString& key) {
  Lock lock(stateLock_);
  key_ = key;
}

QString QKSliderCell::key() const {
  // A deleted cell reports a null key, which copy() treats as having no key to pass on.
  if (deleted()) return QString();
  Lock lock(stateLock_);
  return key_;
}

QString QKSliderCell::description() const {
  if (deleted()) return QStringLiteral("<Slider Cell -deleted!->");
  const QString name = sliderName();
  if (name.isNull()) return QStringLiteral("<Slider Cell -unknown!->");
  return QStringLiteral("<Slider Cell %1>").arg(name);
}

void QKSliderCell::setControlView(SliderControlView* view) {
  // Stored before setFrame(), which fetches the view again to read its bounds. A null view leaves
  // the last layout in place.
  controlView_ = view;
  if (view) setFrame(view->frame());
}

// Layout -------------------------------------------------------------------------

void QKSliderCell::setFrame(const QRectF& frame) {
  // The frame argument decides the orientation and nothing else: 20 wide by 100 high sets the
  // flag, a square clears it. The rectangles below come from the view.
  setVertFlag(frame.height() > frame.width());
  SliderControlView* view = controlView();
  {
    Lock lock(stateLock_);
    layout_.controlFrame = view ? view->bounds() : QRectF();
    layout_.absControlFrame = view ? view->frameInWindow() : QRectF();
  }
  // Has to run before the updates below, since it computes the track from which they derive their
  // rectangles. It takes the lock for itself and is called without it, because it also notifies
  // the view.
  resizeInternalButtons();
  // Holding the lock across all four updates keeps layout() from returning a half-updated set;
  // each update takes the recursive lock again.
  Lock lock(stateLock_);
  updateMinEnvRects();
  updateMaxEnvRects();
  updateSliderValueRects();
  updateMarkRects();
}

SliderLayout QKSliderCell::layout() const {
  Lock lock(stateLock_);
  return layout_;
}

void QKSliderCell::populateBuildingRects() {
  Lock lock(stateLock_);
  updateMarkRects();
}

void QKSliderCell::updateSliderValueRects() {
  Lock lock(stateLock_);
  layOutValueLocked();
}

void QKSliderCell::layOutValueLocked() {
  // The atomic value is read once, so laidOutValue_ holds exactly the value the head and
  // background were built from.
  const float value = values_.value.load();
  layOutValueRects(layout_, value, fillValue_.load());
  laidOutValue_ = value;
}

// Writes to the layout it is given and leaves layout_ alone, so a copy can be laid out for another
// value.
void QKSliderCell::layOutValueRects(SliderLayout& layout, float value, float fillValue) const {
  layout.sliderHead = SliderGeometry::sliderHead(layout.track, value);
  layout.sliderBG = SliderGeometry::sliderBG(layout.track, value, fillValue);
}

void QKSliderCell::drawWithFrame(QPainter& painter, bool vertical, bool enabled,
                                 const QSizeF& widgetSize) const {
  SliderPainter::paint(painter, *this, vertical, enabled, widgetSize);
}

bool QKSliderCell::startTrackingAt(const QPointF& point, int modifierFlags) {
  return tracker_.startTrackingAt(point, modifierFlags);
}

void QKSliderCell::continueTracking(const QPointF& point) { tracker_.continueTracking(point); }

void QKSliderCell::stopTracking(const QPointF& point) { tracker_.stopTracking(point); }

void QKSliderCell::updateMinEnvRects() {
  Lock lock(stateLock_);
  layout_.leftEnv = SliderGeometry::leftEnv(layout_.track, minEnv_.load());
  // The handle is placed from the envelope rectangle just computed, so the two lines cannot be
  // swapped; the same holds for the right side below.
  layout_.leftEnvHandle = SliderGeometry::leftEnvHandle(layout_.track, layout_.leftEnv);
}

void QKSliderCell::updateMaxEnvRects() {
  Lock lock(stateLock_);
  layout_.rightEnv = SliderGeometry::rightEnv(layout_.track, maxEnv_.load());
  layout_.rightEnvHandle = SliderGeometry::rightEnvHandle(layout_.rightEnv);
}

void QKSliderCell::updateMarkRects() {
  Lock lock(stateLock_);
  layout_.markHandles = SliderGeometry::markHandles(layout_.track, interestingPoints_);
}

void QKSliderCell::resizeInternalButtons() {
  {
    Lock lock(stateLock_);
    const bool sync = syncToggle_ != nullptr;
    const bool behav = behavToggle_ != nullptr;
    // One toggle is enough to set the flag, and the track is computed with it, so it has to be
    // known before the next line.
    layout_.clipToTrack = sync || behav;
    layout_.track = SliderGeometry::track(layout_.controlFrame, layout_.clipToTrack);
    const SliderGeometry::ToggleFrames frames =
        SliderGeometry::toggleFrames(layout_.controlFrame, sync, behav);
    layout_.syncToggleFrame = frames.sync;
    layout_.behavToggleFrame = frames.behav;
  }
  // The view is told after the new frames are stored and this method's lock is released, so what
  // it reads back is up to date.
  if (SliderControlView* view = controlView()) view->toggleButtonsChanged();
}

QRectF QKSliderCell::bounds() const {
  // Without a view this getter and the two below return an empty rectangle.
  SliderControlView* view = controlView();
  return view ? view->bounds() : QRectF();
}

QRectF QKSliderCell::frame() const {
  SliderControlView* view = controlView();
  return view ? view->frame() : QRectF();
}

QRectF QKSliderCell::absVisibleRect() const {
  SliderControlView* view = controlView();
  return view ? view->absVisibleRect() : QRectF();
}

void QKSliderCell::setNeedsDisplay(bool flag) {
  if (!flag || !controlView()) return;
  // Requests are merged until the posted redraw runs: three value changes before then lead to one
  // repaint.
  if (redrawPending_.exchange(true)) return;
  // A weak reference lets the cell go away while the redraw is still queued.
  std::weak_ptr<QKSliderCell> weak = weak_from_this();
  MainThread::post([weak] {
    Ptr cell = weak.lock();
    if (!cell) return;
    // Cleared before the view is asked, so a change that arrives from now on posts a new redraw
    // instead of being swallowed by this one.
    cell->redrawPending_ = false;
    // The view is fetched again because it may have been removed between posting and running.
    if (SliderControlView* view = cell->controlView()) view->setNeedsDisplay();
  });
}

std::shared_ptr<QKSliderCellDelegate> QKSliderCell::delegate() const {
  if (!controlView()) return nullptr;
  Lock lock(stateLock_);
  return delegate_.lock();
}

void QKSliderCell::setDelegate(const std::shared_ptr<QKSliderCellDelegate>& delegate) {
  // Without a view the delegate is dropped, not kept for later, so the view has to be set first.
  // The getter likewise reports none while there is no view.
  if (!controlView()) return;
  Lock lock(stateLock_);
  delegate_ = delegate;
}

template <typename Notice>
void QKSliderCell::tellDelegate(Notice notice) {
  // The shared pointer keeps the delegate alive during the notice, and delegate() has already
  // released its own hold on the state lock, so the notice does not run under it.
  if (std::shared_ptr<QKSliderCellDelegate> d = delegate()) ((*d).*notice)(*this);
}
// Every notice has this type; the cell's helpers (SliderMarks …) tell the
// delegate through it too.
template void QKSliderCell::tellDelegate(void (QKSliderCellDelegate::*)(QKSliderCell&));

// The value pipeline -------------------------------------------------------------

void QKSliderCell::evaluateInputLocked(float input) {
  // The input is kept as it came, before chain and clamp, so that setMinEnv() and setMaxEnv() can
  // later evaluate it again against a moved bound.
  lastInputValue_ = input;
  // The chain works on the stored value, so the input has to be stored first; the clamp has to
  // come last to bound whatever the behaviours left there.
  values_.value = input;
  runChainLocked();
  clampToEnvelopeLocked();
}

void QKSliderCell::runChainLocked() {
  // With the flag off, or the chain object gone, the input goes on unchanged to the clamp.
  if (!behaviorFlag_.load()) return;
  if (std::shared_ptr<BehaviorChainInterface> chain = behaviorChain_.lock())
    passThroughChainLocked(*chain);
}

// The behaviours' writes during the pass only store the value (this thread
// holds the state lock); the caller lays the slider out once, after the
// envelope clamp.
void QKSliderCell::passThroughChainLocked(BehaviorChainInterface& chain) {
  // Lets justSetValue() recognise writes that come from inside this pass. Relaxed order is enough:
  // the thread that stored its own id sees it, and another thread's id cannot match it.
  passingThread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  chain.passPtrThruChain(*this);
  // A default id belongs to no running thread, so justSetValue() goes back to its full path for
  // everyone.
  passingThread_.store(std::thread::id(), std::memory_order_relaxed);
}

// Below the lower bound gives the lower bound, then above the upper bound the
// upper bound. A value that is not a number (a behaviour's division by zero)
// takes the lower bound, so no NaN ever reaches an output.
void QKSliderCell::clampToEnvelopeLocked() {
  // With an envelope of 0.2 to 0.7, a result of 0.9 is stored as 0.7 and one of 0.1 as 0.2.
  values_.value.store(clampedToEnvelope(values_.value.load()), std::memory_order_release);
}

void QKSliderCell::refreshValueTextLocked() {
  // Comparing bits skips the formatting when the number is the same one as last time, and still
  // counts 0.0 and -0.0 as different.
  if (valueTextShows_ != std::bit_cast<std::uint32_t>(rangedValue())) writeValueTextLocked();
}

void QKSliderCell::writeValueTextLocked() {
  // Read once, so that the remembered bits belong to the number actually written into the text.
  const float ranged = rangedValue();
  valueText_.setTwoDecimals(ranged);
  valueTextShows_ = std::bit_cast<std::uint32_t>(ranged);
}

void QKSliderCell::updateEnvTextLocked() {
  // The text depends on both bounds and both range ends, so a change to one of these through its
  // normal setter has to come through here.
  envText_.setString(QStringLiteral("%1 / %2").arg(formatTwoDecimals(rangedMinEnv()),
                                                   formatTwoDecimals(rangedMaxEnv())));
}

void QKSliderCell::outputStep() {
  if (!controlView()) return;
  std::shared_ptr<const void> target;
  std::shared_ptr<const Action> action;
  {
    // Target and action are copied under the mutex and used outside it. The action can then call
    // setTarget() or setAction() without deadlock, and the local reference keeps the target alive
    // until the action returns.
    std::lock_guard<std::mutex> guard(outputLock_);
    target = target_.lock();
    action = action_;
  }
  // Covers a target that is gone, no action set, and an action set to an empty function.
  if (!target || !action || !*action) return;
  // While a modal window runs the action is held back; the new value has already been stored.
  if (ModalWindowState::running()) return;
  (*action)(*this);
}

void QKSliderCell::inspectorStep() {
  // The inspector shows the selection, so a change to any other slider does not concern it.
  if (!selected_.load()) return;
  if (SliderManagerInterface* manager = sliderManager()) manager->updateValueRelatedOnly();
}

// Value ----------------------------------------------------------------------------

void QKSliderCell::setValue(float value, bool andOutput) {
  // NaN is refused before the fan-out, so it reaches no other cell either. An infinity is let
  // through; with no behaviour running, the clamp turns it into an envelope bound.
  if (deleted() || std::isnan(value)) return;
  // fanOutStops() is given the change to repeat on other cells; when it returns true, this cell
  // does nothing more itself.
  if (fanOutStops(andOutput,
                  [value](QKSliderCell& other, bool out) { other.setValue(value, out); }))
    return;
  applyValue(value, andOutput);
}

void QKSliderCell::applyValue(float input, bool output) {
  {
    // Evaluation, text and layout are one step under the lock, so another thread that takes it
    // does not meet a new value with old rectangles.
    Lock lock(stateLock_);
    evaluateInputLocked(input);
    valueTextStepLocked();
    updateSliderValueRects();
    markEvaluatedLocked();
  }
  // These steps run after this method has released the lock, so a slow action does not hold up
  // other threads through it.
  if (output) outputStep();
  inspectorStep();
  setNeedsDisplay(true);
}

// The input is evaluated once: its result is what is stored and output, and
// the input stays the last input (the chain does not run a second time on
// its own result).
void QKSliderCell::setValueAndOutputIfDifferent(float value) {
  if (deleted() || std::isnan(value)) return;
  if (fanOutStops([value](QKSliderCell& other) { other.setValueAndOutputIfDifferent(value); }))
    return;
  {
    Lock lock(stateLock_);
    // Taken under the same lock as the evaluation, so no other locked change can slip in between
    // the two readings.
    const float before = values_.value.load();
    evaluateInputLocked(value);
    valueTextStepLocked();
    // Compares results, not inputs. With an upper bound of 0.5 and no behaviour, inputs of 0.7 and
    // then 0.9 both give 0.5, so the second outputs nothing, though it is remembered as the last
    // input.
    if (values_.value.load() == before) return;
    updateSliderValueRects();
    markEvaluatedLocked();
  }
  outputStep();
  inspectorStep();
  setNeedsDisplay(true);
}

// A value that is not a finite number is ignored.
void QKSliderCell::justSetValue(float value) {
  if (!std::isfinite(value)) return;
  // Inside a pass the store is all that is needed, because the caller already holds the lock and
  // clamps and lays out afterwards.
  if (passingThread_.load(std::memory_order_relaxed) == std::this_thread::get_id()) {
    values_.value.store(value, std::memory_order_release);  // a behaviour of this cell's pass
    return;
  }
  // Other callers get the value stored and laid out as given: no chain, no clamp, no output, and
  // the last input is left alone.
  Lock lock(stateLock_);
  values_.value = value;
  updateSliderValueRects();
}

void QKSliderCell::justSetValueWithRangedValue(float rangedValue) {
  justSetValue(normalisedFromRanged(rangedValue));
}

void QKSliderCell::setValueWithRangedValue(float rangedValue, bool andOutput) {
  // Converted with this cell's own range before any fan-out: 50 in a range of 0 to 200 becomes
  // 0.25. The lock group shares that 0.25, which in a range of 0 to 10 stands for 2.5.
  setValue(normalisedFromRanged(rangedValue), andOutput);
}

// The step starts from the current value, not from the last input, so without behaviours a step up
// from the upper bound ends at the bound again.
void QKSliderCell::jumpSliderBy(float step, bool andOutput) { setValue(value() + step, andOutput); }

void QKSliderCell::jumpSliderByRangedValue(float step, bool andOutput) {
  setValueWithRangedValue(rangedValue() + step, andOutput);
}

// Sends the current value once more without evaluating it; the value, its text and the layout stay
// as they are.
void QKSliderCell::bang() {
  if (fanOutStops([](QKSliderCell& other) { other.bang(); })) return;
  outputStep();
}

// Ranged values ----------------------------------------------------------------------

float QKSliderCell::linearRangedFromNormalised(float normalised, float minRange, float maxRange) {
  // A reversed range works too: 0.25 between 10 and 0 gives 10 + 0.25 * -10 = 7.5.
  return minRange + normalised * (maxRange - minRange);
}

float QKSliderCell::linearNormalisedFromRanged(float ranged, float minRange, float maxRange) {
  const float span = maxRange - minRange;
  // A range of no width would divide by zero, so every ranged value maps to 0. Otherwise this
  // undoes the conversion above: 7.5 between 10 and 0 gives 0.25.
  if (span == 0.0f) return 0.0f;
  return (ranged - minRange) / span;
}

float QKSliderCell::rangedFromNormalised(float normalised) const {
  return linearRangedFromNormalised(normalised, minRange(), maxRange());
}

float QKSliderCell::normalisedFromRanged(float ranged) const {
  return linearNormalisedFromRanged(ranged, minRange(), maxRange());
}

// Envelope, range and fill -----------------------------------------------------------

void QKSliderCell::setMaxEnv(float maxEnv, bool andOutput) {
  if (deleted() || std::isnan(maxEnv)) return;
  if (fanOutStops(andOutput,
                  [maxEnv](QKSliderCell& other, bool out) { other.setMaxEnv(maxEnv, out); }))
    return;
  bool reevaluate;
  float input;
  {
    Lock lock(stateLock_);
    float upper = maxEnv;
    const float lower = minEnv_.load();
    // A bound at or below the lower one is pushed just above it: asking for 0.3 with the lower
    // bound at 0.4 gives 0.41.
    if (lower >= upper) upper = offsetByHundredth(lower, +1.0);
    // Cut after the push, so the gap can shrink at the top: a lower bound of 0.995 gives 1.0, not
    // 1.005.
    if (upper > 1.0f) upper = 1.0f;
    maxEnv_ = upper;
    updateEnvTextLocked();
    updateMaxEnvRects();
    input = lastInputValue_.load();
    // The input is tested too because an earlier clamp may be hiding it. With input 0.9 held at
    // 0.5, a new bound of 0.8 is above the value but below the input, so evaluating again lets the
    // value rise to 0.8.
    reevaluate = values_.value.load() > upper || input > upper;
  }
  // Every member of a lock group re-evaluates for itself from its own input.
  if (reevaluate)
    applyValue(input, andOutput);
  else
    setNeedsDisplay(true);
  // Sent after the value has been brought inside the new bound, so the delegate sees both settled.
  tellDelegate(&QKSliderCellDelegate::QKSliderMaxEnvChanged);
}

void QKSliderCell::setMinEnv(float minEnv, bool andOutput) {
  if (deleted() || std::isnan(minEnv)) return;
  if (fanOutStops(andOutput,
                  [minEnv](QKSliderCell& other, bool out) { other.setMinEnv(minEnv, out); }))
    return;
  bool reevaluate;
  float input;
  {
    Lock lock(stateLock_);
    float lower = minEnv;
    const float upper = maxEnv_.load();
    // An equal bound is kept here; one above the upper bound is pushed just below it, so asking
    // for 0.8 with the upper bound at 0.6 gives 0.59.
    if (lower > upper) lower = offsetByHundredth(upper, -1.0);
    // Comes after the push, which can go below zero: an upper bound of 0.005 would otherwise give
    // -0.005.
    if (lower < 0.0f) lower = 0.0f;
    minEnv_ = lower;
    updateEnvTextLocked();
    updateMinEnvRects();
    input = lastInputValue_.load();
    // Mirrors the test in setMaxEnv(): a value or a last input below the new bound calls for a new
    // evaluation.
    reevaluate = lower > values_.value.load() || lower > input;
  }
  if (reevaluate)
    applyValue(input, andOutput);
  else
    setNeedsDisplay(true);
  tellDelegate(&QKSliderCellDelegate::QKSliderMinEnvChanged);
}

void QKSliderCell::setMinEnvNumber(std::optional<float> minEnv) {
  // An absent number leaves the bound as it is; the same goes for the upper bound below.
  if (minEnv) setMinEnv(*minEnv);
}

void QKSliderCell::setMaxEnvNumber(std::optional<float> maxEnv) {
  if (maxEnv) setMaxEnv(*maxEnv);
}

void QKSliderCell::justSetMinenv(float minEnv) {
  // Stores the bound as given, here and in the next method: no gap to the other bound, no limit to
  // 0 to 1, no new text, no evaluation and no notice to the delegate. A number that is not finite
  // is ignored.
  if (!std::isfinite(minEnv)) return;
  Lock lock(stateLock_);
  minEnv_ = minEnv;
  updateMinEnvRects();
}

void QKSliderCell::justSetMaxenv(float maxEnv) {
  if (!std::isfinite(maxEnv)) return;
  Lock lock(stateLock_);
  maxEnv_ = maxEnv;
  updateMaxEnvRects();
}

void QKSliderCell::setMinRange(float minRange) { storeRangeEnd(values_.minRange, minRange); }

void QKSliderCell::setMaxRange(float maxRange) { storeRangeEnd(values_.maxRange, maxRange); }

// A range end that is not a finite number is ignored.
void QKSliderCell::storeRangeEnd(std::atomic<float>& end, float value) {
  if (!std::isfinite(value)) return;
  {
    Lock lock(stateLock_);
    end = value;
    // Both texts show ranged numbers, so they are rewritten although the normalised value and
    // bounds stay put: moving the upper end from 1 to 10 makes a normalised 0.5 stand for 5
    // instead of 0.5.
    updateEnvTextLocked();
    writeValueTextLocked();
  }
  setNeedsDisplay(true);
}

void QKSliderCell::setFillValue(float fillValue) {
  // An unchanged fill costs neither a layout nor a redraw.
  if (std::isnan(fillValue) || fillValue == fillValue_.load()) return;
  fillValue_ = fillValue;
  updateSliderValueRects();
  setNeedsDisplay(true);
}

void QKSliderCell::setFillValueWithRangedValue(float rangedValue) {
  const float low = minRange();
  const float high = maxRange();
  // The ends count as inside: with a range of 0 to 100, 25 is stored as 0.25 and 120 is ignored.
  // An accepted fill is laid out, but no redraw is requested here.
  if (rangedValue < low || rangedValue > high) return;
  fillValue_ = linearNormalisedFromRanged(rangedValue, low, high);
  updateSliderValueRects();
}

// Output ---------------------------------------------------------------------------------

void QKSliderCell::setTarget(const std::weak_ptr<const void>& target) {
  std::lock_guard<std::mutex> guard(outputLock_);
  // Held weakly, so a target is not kept alive by the slider; once it is gone, outputStep() stops
  // before the action.
  target_ = target;
}

void QKSliderCell::setAction(Action action) {
  std::lock_guard<std::mutex> guard(outputLock_);
  // A new object replaces the old one as a whole, so an output already under way finishes with the
  // action it picked up.
  action_ = std::make_shared<const Action>(std::move(action));
}

QKSliderCell::Action QKSliderCell::action() const {
  std::lock_guard<std::mutex> guard(outputLock_);
  // Returns a copy, which is empty when no action has been set.
  return action_ ? *action_ : Action();
}

// Locking ---------------------------------------------------------------------------------

void QKSliderCell::lockThisSliderToMe(const Ptr& other) {
  // The callback gives the member its master through setLockedSliderSrc(), which also hands over
  // the marks.
  lockGroup_.lockToMe(shared_from_this(), other, [](QKSliderCell& member, const Ptr& master) {
    member.setLockedSliderSrc(master);
  });
}

void QKSliderCell::unlockMe() {
  lockGroup_.unlockAll(
      this, [](QKSliderCell & master) -> auto& { return master.lockGroup_; });
}

// A member takes over its master's marks.
void QKSliderCell::setLockedSliderSrc(const Ptr& master) {
  lockGroup_.setMaster(master);
  // A null master, or the cell itself, is recorded but brings no marks with it.
  if (!master || master.get() == this) return;
  // Read before this cell's lock is taken. Calling the master while holding it could deadlock if
  // the master were doing the same in return.
  const QList<float> marks = master->interestingPoints();
  {
    Lock lock(stateLock_);
    interestingPoints_.clear();
    // Marks are kept within 0 to 1, so a mark of 1.2 becomes 1.
    for (float mark : marks) interestingPoints_.append(clampToUnit(mark));
  }
  sortInterestingPoints();
  tellDelegate(&QKSliderCellDelegate::QKSliderInterestingPointsChanged);
}

// A new member loads its master's snapshot, keeping its own interface lock.
void QKSliderCell::setLockedFlag(bool flag) {
  unlockMe();
  lockGroup_.setIsMember(flag);
  if (!flag) return;
  Ptr master = lockGroup_.master();
  if (!master) return;
  const bool ownInterfaceLock = lockUIFlag();
  loadSnapshot(master->createSnapshot());
  // Written straight to the field: setLockUIFlag() would drop the sync or notify the inspector
  // when the flag differs.
  lockUIFlag_ = ownInterfaceLock;
}

// Selection and interface lock ---------------------------------------------------------

void QKSliderCell::setSelected(bool flag) {
  // The exchange sets and tests in one step, so a repeated call does nothing and two threads
  // setting the same state cannot both go on.
  if (selected_.exchange(flag) == flag) return;
  // Has to follow the flag, because the colours are chosen by the selected state.
  applyTextAttributes();
  // Detection starts only for a slider selected in learn mode, but deselecting stops it whatever
  // the mode.
  if (flag && hardwareLearnMode_.load())
    startAllDetect();
  else if (!flag)
    stopAllDetect();
  setNeedsDisplay(true);
}

void QKSliderCell::setLockUIFlag(bool flag) {
  if (lockUIFlag_.exchange(flag) == flag) return;
  // A change of the lock in either direction ends the sync of a synced slider, and the steps below
  // are then skipped.
  if (syncFlag()) {
    setSyncFlag(false);
    return;
  }
  if (selected()) {
    if (SliderManagerInterface* manager = sliderManager()) manager->updateWithLockedStatus(false);
  }
  setNeedsDisplay(true);
}

QVariantMap QKSliderCell::getRelevantColorDict() const {
  SliderManagerInterface* manager = sliderManager();
  QVariantMap all = manager ? manager->sliderColorDict() : QVariantMap();
  if (all.isEmpty()) {
    // Built on first use and then shared by all cells; a function-local static is initialised once
    // even when several threads arrive together.
    static const QVariantMap builtIn = hardCodedColorDict();
    all = builtIn;
  }
  // The result depends on three flags (selected, synced, learn mode), so the texts keep old
  // colours after one of them changes until applyTextAttributes() runs.
  return ControlAppearance::leaf(all, selected(), syncFlag(), hardwareLearnMode_.load());
}

QVariantMap QKSliderCell::hardCodedColorDict() { return SliderColorDict::builtIn(); }

void QKSliderCell::applyTextAttributes() {
  const QVariantMap colors = getRelevantColorDict();
  if (colors.isEmpty()) return;
  const QVariantMap nameAttributes = colors.value(QStringLiteral("QKSliderTextAttribs")).toMap();
  const QVariantMap otherAttributes =
      colors.value(QStringLiteral("QKSliderEnvTextAttribs")).toMap();
  // A missing entry arrives as an empty map, which setAttributes() ignores, so that text keeps its
  // present look. The other three texts share one set.
  sliderNameText_.setAttributes(nameAttributes);
  envText_.setAttributes(otherAttributes);
  valueText_.setAttributes(otherAttributes);
  syncText_.setAttributes(otherAttributes);
}

void QKSliderCell::forceRedraw() {
  // The texts hold copies of their attributes, so a redraw alone would show the old colours after
  // the dictionary has changed.
  applyTextAttributes();
  setNeedsDisplay(true);
}

QKSliderCell::Ptr QKSliderCell::createWithCoder(const QVariantMap& coder) {
  std::shared_ptr<QKSliderCell> cell = shareOnMainThread(new QKSliderCell());
  // Decoded before finishInit() posts its new-slider notification, so observers meet the cell with
  // its loaded state.
  SliderCellSnapshot::decode(*cell, coder);
  cell->finishInit();
  return cell;
}

const QString& QKSliderCell::snapshotValueKey() { return SliderCellSnapshot::valueKey(); }

const QString& QKSliderCell::snapshotNameKey() { return SliderCellSnapshot::nameKey(); }

// Retirement -----------------------------------------------------------------------------------

void QKSliderCell::prepareToBeDeleted() {
  // Lets one caller through, so a repeated call, or the destructor after a proper retirement, does
  // no second teardown.
  if (deleted_.exchange(true)) return;
  // Detectors and observers go first, so that no new notification is directed at the cell while
  // the rest is taken apart.
  midiDetect_.close();
  oscDetect_.close();
  NotificationCenter::defaultCenter().removeObserver(this);
  for (const std::shared_ptr<QKButtonCell>& button : {syncToggle(), behavToggle()})
    if (button) button->prepareToBeDeleted();
  unlockMe();
  {
    std::lock_guard<std::mutex> guard(outputLock_);
    // Later steps can no longer trigger the action. An output already running holds its own
    // reference to the target and completes.
    target_.reset();
  }
  if (selected()) deselectJustMe();
  if (syncFlag()) setSyncFlag(false);
  if (behaviorFlag()) setBehaviorFlag(false);
  setNeedsDisplay(true);
  // Called last, when the cell has left its group, its selection and its source, so the manager
  // removes a cell that is already detached.
  if (SliderManagerInterface* manager = sliderManager()) manager->deleteThisSlider(this);
}

// Selection -----------------------------------------------------------------------------------

void QKSliderCell::keyDown(const QKeyEvent* event) {
  if (deleted()) return;
  if (DataSourceController* dsc = dataSourceController()) dsc->inputNaming().keyDown(event);
}

// A release takes the same route as a press; the event's own type tells them apart.
void QKSliderCell::keyUp(const QKeyEvent* event) { keyDown(event); }

void QKSliderCell::selectJustMe() {
  // The selection belongs to the controller, so the cell asks for the change and does not set its
  // own flag here. When no selection is available this and the two methods below do nothing.
  if (ControlSelectionInterface* selection = ControlSelectionInterface::of(dataSourceController()))
    selection->selectJustThisSlider(this);
}

void QKSliderCell::selectMeToo() {
  if (ControlSelectionInterface* selection = ControlSelectionInterface::of(dataSourceController()))
    selection->selectThisSliderToo(this);
}

void QKSliderCell::deselectJustMe() {
  if (ControlSelectionInterface* selection = ControlSelectionInterface::of(dataSourceController()))
    selection->deselectThisSlider(this);
}

// Marks (SliderMarks) ---------------------------------------------------------

void QKSliderCell::addInterestingPoint(float point) {
  // The helper is handed the cell because the marks are this cell's own data, kept under its state
  // lock; setLockedSliderSrc() fills the same list.
  SliderMarks::addInterestingPoint(*this, point);
}
void QKSliderCell::addInterestingPointWithRangedValue(float rangedPoint) {
  SliderMarks::addInterestingPointWithRangedValue(*this, rangedPoint);
}
void QKSliderCell::removeInterestingPoint(float point) {
  SliderMarks::removeInterestingPoint(*this, point);
}
void QKSliderCell::removeAllInterestingPoints() { SliderMarks::removeAllInterestingPoints(*this); }
void QKSliderCell::setValueForInterestingPointAtIndex(std::optional<float> point, int index) {
  SliderMarks::setValueForInterestingPointAtIndex(*this, point, index);
}
void QKSliderCell::sortInterestingPoints() { SliderMarks::sortInterestingPoints(*this); }
QList<float> QKSliderCell::interestingPoints() const {
  return SliderMarks::interestingPoints(*this);
}
std::optional<float> QKSliderCell::findInterestingPointAtIndex(int index) const {
  return SliderMarks::findInterestingPointAtIndex(*this, index);
}
float QKSliderCell::firstInterestingPointsValue() const {
  return SliderMarks::firstInterestingPointsValue(*this);
}
float QKSliderCell::lastInterestingPointsValue() const {
  return SliderMarks::lastInterestingPointsValue(*this);
}
std::optional<float> QKSliderCell::findInterestingPointClosestToValue(float value) const {
  return SliderMarks::findInterestingPointClosestToValue(*this, value);
}
std::optional<float> QKSliderCell::findRelevantInterestingPointForValue(float value) const {
  return SliderMarks::findRelevantInterestingPointForValue(*this, value);
}
// Snapshot and keyed archive (SliderCellSnapshot) -----------------------------

QVariantMap QKSliderCell::createSnapshot() const {
  // setLockedFlag() feeds one cell's snapshot to another cell's loadSnapshot(), so a change to
  // what is written here also changes what a new group member takes over.
  return SliderCellSnapshot::createSnapshot(*this);
}
void QKSliderCell::loadSnapshot(const QVariantMap& snapshot) {
  SliderCellSnapshot::loadSnapshot(*this, snapshot);
}
void QKSliderCell::encodeWithCoder(QVariantMap& coder) const {
  SliderCellSnapshot::encodeWithCoder(*this, coder);
}
// Binding, the data-source controller and hardware learn (SliderSourceBinding) ---

bool QKSliderCell::useThisSource(const std::optional<KeyPath>& path) {
  return SliderSourceBinding::useThisSource(*this, path);
}
KeyPath QKSliderCell::syncArray() const { return SliderSourceBinding::syncArray(*this); }
// prepareToBeDeleted() also comes here with false, at a point where the cell is already marked as
// deleted.
void QKSliderCell::setSyncFlag(bool flag) { SliderSourceBinding::setSyncFlag(*this, flag); }
int QKSliderCell::dataSourceType() const { return SliderSourceBinding::dataSourceType(*this); }
bool QKSliderCell::validDataSourceValAvailable() const {
  return SliderSourceBinding::validDataSourceValAvailable(*this);
}
void QKSliderCell::dataSourceUpdated(DataSource* source) {
  SliderSourceBinding::dataSourceUpdated(*this, source);
}
void QKSliderCell::setDataSourceWithVal(DataSource* source) {
  SliderSourceBinding::setDataSourceWithVal(*this, source);
}
void QKSliderCell::dataSourceNameChanged(DataSource* source) {
  SliderSourceBinding::dataSourceNameChanged(*this, source);
}
void QKSliderCell::currentDataSourceDeletedUnderMe() {
  SliderSourceBinding::currentDataSourceDeletedUnderMe(*this);
}
void QKSliderCell::wasThisDataSourceDeletedOutFromUnderMe(const KeyPath& path) {
  SliderSourceBinding::wasThisDataSourceDeletedOutFromUnderMe(*this, path);
}
void QKSliderCell::startAllDetect() { SliderSourceBinding::startAllDetect(*this); }
// Can be reached without a matching start: finishInit() deselects a new cell, and a slider outside
// learn mode is deselected the same way.
void QKSliderCell::stopAllDetect() { SliderSourceBinding::stopAllDetect(*this); }
void QKSliderCell::startMIDIDetect() { SliderSourceBinding::startMIDIDetect(*this); }
void QKSliderCell::startOSCDetect() { SliderSourceBinding::startOSCDetect(*this); }
void QKSliderCell::stopMIDIDetect() { SliderSourceBinding::stopMIDIDetect(*this); }
void QKSliderCell::stopOSCDetect() { SliderSourceBinding::stopOSCDetect(*this); }
void QKSliderCell::learnFromMIDIMessage(const QKMIDIMessage& message) {
  SliderSourceBinding::learnFromMIDIMessage(*this, message);
}
void QKSliderCell::learnFromOSCSource(const QString& sourceName) {
  SliderSourceBinding::learnFromOSCSource(*this, sourceName);
}
void QKSliderCell::hardwareLearnModeUpdated(bool hardwareLearnMode) {
  SliderSourceBinding::hardwareLearnModeUpdated(*this, hardwareLearnMode);
}
// Values from the bound source and the behaviour chain (SliderValueDelivery) ---

void QKSliderCell::programChangeReceived() { SliderValueDelivery::programChangeReceived(*this); }
void QKSliderCell::evaluateBehaviors() { SliderValueDelivery::evaluateBehaviors(*this); }
void QKSliderCell::evaluateBehaviors(std::shared_ptr<BehaviorChainInterface>& recentChain) {
  SliderValueDelivery::evaluateBehaviors(*this, recentChain);
}
void QKSliderCell::useThisBehavior(const std::shared_ptr<BehaviorChainInterface>& chain) {
  SliderValueDelivery::useThisBehavior(*this, chain);
}
void QKSliderCell::useBehaviorNamed(const QString& name) {
  SliderValueDelivery::useBehaviorNamed(*this, name);
}
// While the flag is off runChainLocked() does not look at the chain, so a chain that still exists
// has no effect on the value.
void QKSliderCell::setBehaviorFlag(bool flag) { SliderValueDelivery::setBehaviorFlag(*this, flag); }
std::shared_ptr<BehaviorChainInterface> QKSliderCell::behaviorChain() const {
  return SliderValueDelivery::behaviorChain(*this);
}
QString QKSliderCell::behaviorName() const { return SliderValueDelivery::behaviorName(*this); }
// Toggle buttons (SliderToggles) ----------------------------------------------

void QKSliderCell::setSyncToggleState(bool shown) {
  // resizeInternalButtons() decides the track by whether the toggles exist, so the layout is stale
  // after one comes or goes until that method and the rectangle updates have run.
  SliderToggles::setSyncToggleState(*this, shown);
}
void QKSliderCell::setBehavToggleState(bool shown) {
  SliderToggles::setBehavToggleState(*this, shown);
}
// Null when there is no such button, which prepareToBeDeleted() checks; the shared pointer keeps
// the button alive while the caller uses it.
std::shared_ptr<QKButtonCell> QKSliderCell::syncToggle() const {
  return SliderToggles::syncToggle(*this);
}
std::shared_ptr<QKButtonCell> QKSliderCell::behavToggle() const {
  return SliderToggles::behavToggle(*this);
}
void QKSliderCell::syncToggleTriggered(QKButtonCell& button) {
  SliderToggles::syncToggleTriggered(*this, button);
}
void QKSliderCell::behavToggleTriggered(QKButtonCell& button) {
  SliderToggles::behavToggleTriggered(*this, button);
}
void QKSliderCell::setSyncToggleDict(const QVariantMap& snapshot) {
  SliderToggles::setSyncToggleDict(*this, snapshot);
}
void QKSliderCell::setBehavToggleDict(const QVariantMap& snapshot) {
  SliderToggles::setBehavToggleDict(*this, snapshot);
}
QVariantMap QKSliderCell::syncToggleDict() const { return SliderToggles::syncToggleDict(*this); }
QVariantMap QKSliderCell::behavToggleDict() const { return SliderToggles::behavToggleDict(*this); }
