/*
 * Builds the palette's widgets and carries values between them and the clock. Typed tempos, taps,
 * nudges and options go from the widgets to the clock; positions and display tempos come back
 * through the view methods, partly from other threads, and are stored or passed on there without
 * touching a text field off the main thread. Each field keeps the exact number beside its rounded
 * text, so tempo calculations don't lose precision by reading the display. The constructor only
 * builds; awakeFromNib must follow to fill the fields from the clock, announce the window and
 * start observing notifications.
 */
#include "app/plugins/clock/MasterClockUIController.h"

#include "app/plugins/clock/MasterClock.h"
#include "app/plugins/clock/MasterClockMeasureDial.h"
#include "app/plugins/clock/NudgeSlider.h"
#include "framework/controls/QKButton.h"
#include "framework/controls/QKButtonCell.h"
#include "framework/render/InterfaceColorScheme.h"
#include "framework/toolkit/FirstResponderTextField.h"
#include "framework/toolkit/PaletteNotifications.h"
#include "framework/toolkit/QKNSTextLabel.h"
#include "framework/toolkit/QKPaletteWindow.h"
#include "framework/toolkit/QKWindowContentView.h"
#include "framework/toolkit/ThemeDict.h"
#include "framework/toolkit/TitleBarOnlyCollapsedLevelView.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/AppNotifications.h"

#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QLineEdit>

#include <algorithm>
#include <cmath>

const QString MasterClockUIController::kPaletteTitle = QStringLiteral("Clock");

namespace {

// Dynamic properties kept on each field: the unrounded number, and the text it was shown as. The
// number counts only while the field still holds that text.
const char kExactValue[] = "exactValue";
const char kShownText[] = "shownText";

constexpr int kPaletteWidth = 260;  // its default frame's

// Up to two decimals, without trailing zeros.
QString numberText(double value) {
  // 120.50 becomes "120.5", and 120.00 loses its zeros and then its point to become "120". The
  // zeros of 100 are kept because trimming stops at the point. A value such as -0.001 rounds to
  // "-0.00" and ends as "0".
  QString text = QString::number(value, 'f', 2);
  if (text.contains(QLatin1Char('.'))) {
    while (text.endsWith(QLatin1Char('0'))) text.chop(1);
    if (text.endsWith(QLatin1Char('.'))) text.chop(1);
  }
  return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

}  // namespace

MasterClockUIController::MasterClockUIController(MasterClock* clock) : clock_(clock) {
  buildPalette();
}

MasterClockUIController::~MasterClockUIController() {
  // Ended first, so that main-thread work tied to lifetime_ is cut off before the widgets it would
  // use are taken apart.
  lifetime_.end();
  observers_.clear();
  if (clock_) clock_->setView(nullptr);
  for (QKButton* button : {tapBeatButton_, tapMeasureButton_, downBeatButton_, restartClockButton_,
                           listenForMIDIClockButton_, optionsButton_, optionsDoneButton_})
    button->prepareToBeDeleted();
  // These are the three objects buildPalette installs the filter on. window_ is declared before
  // visible_ and so is destroyed after it; a Hide event sent during that teardown would otherwise
  // reach eventFilter when visible_ is already gone.
  for (QObject* watched : {static_cast<QObject*>(window_.get()), static_cast<QObject*>(nudgeLabel_),
                           static_cast<QObject*>(content_->body())})
    watched->removeEventFilter(this);
  window_->prepareToBeDeleted();
}

// --- Building -------------------------------------------------------------------------------

// The body is the palette's default width less its border, and 108 high
// (the default frame less its title bar): the dial on the left with the
// tempo fields under it, the buttons and the nudge on the right, all inside
// the body's edge; the nudge's label as wide as its title.
void MasterClockUIController::buildPalette() {
  window_ = std::make_unique<QKPaletteWindow>();
  content_ = new QKWindowContentView;
  window_->setContentView(content_);
  window_->setTitle(kPaletteTitle);
  window_->setDelegate(this);
  // Lets eventFilter mirror the window's Show and Hide events into visible_.
  window_->installEventFilter(this);
  QWidget* body = content_->body();

  levelView_ = new TitleBarOnlyCollapsedLevelView(content_);
  levelView_->setGeometry(60, 4, 140, 11);
  levelView_->show();

  auto label = [body](const QString& text, const QRect& frame) {
    auto* made = new QKNSTextLabel(text, body);
    made->setGeometry(frame);
    made->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return made;
  };
  label(QStringLiteral("BPM"), QRect(4, 80, 24, 18));
  beatsPerMinuteField_ = makeField(body, QRect(30, 80, 40, 18));
  label(QStringLiteral("MPM"), QRect(72, 80, 26, 18));
  measuresPerMinuteField_ = makeField(body, QRect(100, 80, 36, 18));

  // Two columns of buttons from `left` to the body's right margin; the dial
  // as wide as leaves room beside its whole disc for a counter of
  // two-digit measures.
  constexpr int right = kPaletteWidth - 2 * QKWindowContentView::kBorder - 4;
  // The buttons' left edge, repeated as `left` in layOutNudge; the two must agree for the nudge
  // slider to line up with the column.
  constexpr int left = 140;
  dial_ = new MasterClockMeasureDial(body);
  dial_->setContentView(content_);
  // 134 wide, from x 4 to 138, which leaves two pixels before the button column; the bottom at y
  // 74 stays clear of the fields at 80.
  dial_->setGeometry(4, 4, left - 2 - 4, 70);
  // Half of what remains after a gap of 4. If `right` were 252, half would be (252 - 140 - 4) / 2
  // = 54, with the columns starting at 140 and 198.
  constexpr int half = (right - left - 4) / 2;
  using C = MasterClockUIController;
  tapBeatButton_ = makeButton(body, QStringLiteral("Tap Beat"), 0, &C::tapBeatUsed);
  tapBeatButton_->setGeometry(left, 4, half, 18);
  tapMeasureButton_ = makeButton(body, QStringLiteral("Tap Msr"), 0, &C::tapMeasureUsed);
  tapMeasureButton_->setGeometry(right - half, 4, half, 18);
  downBeatButton_ = makeButton(body, QStringLiteral("Downbeat"), 0, &C::downbeatButtonUsed);
  downBeatButton_->setGeometry(left, 50, half, 18);
  restartClockButton_ = makeButton(body, QStringLiteral("Restart"), 0, &C::restartClockUsed);
  restartClockButton_->setGeometry(right - half, 50, half, 18);
  optionsButton_ = makeButton(body, QStringLiteral("Options"), 0, &C::openOptionsPanel);
  optionsButton_->setGeometry(left, 80, right - left, 18);

  // Made without a frame: its width depends on its font, so layOutNudge places it once the slider
  // exists too. The event filters come after that call, because a filtered event can run
  // layOutNudge, which uses both widgets.
  nudgeLabel_ = label(QStringLiteral("Nudge"), {});
  nudgeSlider_ = new NudgeSlider(body);
  nudgeSlider_->setRange(-kNudgeRange, kNudgeRange);
  nudgeSlider_->setAction([this](NudgeSlider& slider) { nudgeSliderUsed(slider); });
  layOutNudge();
  // A theme's label font, or a wider palette, lays the pair out again.
  nudgeLabel_->installEventFilter(this);
  body->installEventFilter(this);

  buildOptionsPanel();
}

// The nudge slider from the buttons' column to its label, which ends at the
// body's right margin, as wide as its title at the label's font: the slider
// follows the palette's width.
void MasterClockUIController::layOutNudge() {
  constexpr int left = 140;
  // Before the palette has its frame the body is not laid out yet.
  const int right =
      std::max(content_->body()->width(), kPaletteWidth - 2 * QKWindowContentView::kBorder) - 4;
  // Measured at the font itself: the label's own size hint follows a new
  // font only after the change has reached it.
  const QMargins margins = nudgeLabel_->contentsMargins();
  // For example, with `right` at 252, text 33 wide and no margins, the label is 35 wide and starts
  // at 217, and the slider gets 252 - 35 - 2 - 140 = 75.
  const int labelWidth = QFontMetrics(nudgeLabel_->font()).horizontalAdvance(nudgeLabel_->text()) +
                         margins.left() + margins.right() + 2;
  nudgeLabel_->setGeometry(right - labelWidth, 26, labelWidth, 18);
  // The floor of 16 keeps the slider's width positive when a large font makes the label take
  // nearly all the room.
  nudgeSlider_->setGeometry(left, 27, std::max(16, right - labelWidth - 2 - left), 16);
}

// The options sheet covers the body while it is open.
void MasterClockUIController::buildOptionsPanel() {
  QWidget* body = content_->body();
  optionsPanel_ = new QFrame(body);
  optionsPanel_->setObjectName(QStringLiteral("clockOptionsSheet"));
  optionsPanel_->setFrameShape(QFrame::Box);
  // Without its own fill the sheet would let the buttons and fields under it show through. An
  // invalid content colour leaves the default palette's window colour in place.
  optionsPanel_->setAutoFillBackground(true);
  QPalette colours = optionsPanel_->palette();
  const QColor background = content_->backgroundColor();
  if (background.isValid()) colours.setColor(QPalette::Window, background);
  optionsPanel_->setPalette(colours);
  optionsPanel_->setGeometry(0, 0, 260, 108);

  auto label = [this](const QString& text, const QRect& frame) {
    auto* made = new QKNSTextLabel(text, optionsPanel_);
    made->setGeometry(frame);
  };
  label(QStringLiteral("Beats per measure"), QRect(10, 8, 120, 18));
  beatsPerMeasureField_ = makeField(optionsPanel_, QRect(134, 8, 40, 18));
  label(QStringLiteral("Subdivisions of a beat"), QRect(10, 32, 120, 18));
  subdivisionsField_ = makeField(optionsPanel_, QRect(134, 32, 40, 18));
  using C = MasterClockUIController;
  listenForMIDIClockButton_ =
      makeButton(optionsPanel_, QStringLiteral("Follow MIDI Clock"), 1, &C::buttonUsed);
  listenForMIDIClockButton_->setGeometry(10, 58, 164, 18);
  optionsDoneButton_ = makeButton(optionsPanel_, QStringLiteral("Done"), 0, &C::closeOptionsPanel);
  optionsDoneButton_->setGeometry(196, 82, 54, 18);
  // An explicit hide is needed: Qt shows a child together with its parent unless it was hidden
  // this way. It also gives optionsPanelOpen its closed state from the start.
  optionsPanel_->hide();
}

// Actions run on the main thread even when a learnt MIDI note, key or OSC
// message plays the button.
QKButton* MasterClockUIController::makeButton(QWidget* parent, const QString& title, int type,
                                              void (MasterClockUIController::*action)()) {
  auto* button = new QKButton(parent);
  button->setTitle(title);
  button->setTitle2(title);
  button->setButtonType(type);
  button->setTriggerOnMain(true);
  button->setTarget(lifetime_.target());
  // The member pointer is captured by value, so one factory serves each no-argument action. The
  // cell is ignored; an action that needs the button's state, such as buttonUsed, reads it from
  // the button.
  button->setAction([this, action](QKButtonCell&) { (this->*action)(); });
  return button;
}

QLineEdit* MasterClockUIController::makeField(QWidget* parent, const QRect& frame) {
  auto* field = new FirstResponderTextField(parent);
  field->setGeometry(frame);
  field->setAlignment(Qt::AlignRight);
  field->setFont(ThemeDict::font(ThemeDict::labelColors(), InterfaceColorScheme::kFontAttribute,
                                 field->font()));
  // Qt emits editingFinished on Return or on loss of focus, not on setText. The handlers can
  // therefore rewrite fields through setFieldValue without calling themselves again.
  QObject::connect(field, &QLineEdit::editingFinished, this,
                   [this, field] { textFieldUsed(field); });
  return field;
}

void MasterClockUIController::awakeFromNib() {
  // The beats per measure must be in their field before the tempo is shown, since
  // showTempoOfDuration multiplies by that field. A measure of 2 s with 4 beats shows 30 measures
  // and 120 beats per minute.
  setFieldValue(beatsPerMeasureField_, clock_->beatsPerMeasure());
  setFieldValue(subdivisionsField_, clock_->quantizedSubdivisions());
  showTempoOfDuration(clock_->measureDurationExact());
  setListenForMIDIClockButton(clock_->listenForMIDIClock());
  window_->awakeFromNib();
  NotificationCenter::defaultCenter().post(
      QString::fromLatin1(PaletteNotifications::AddPaletteWindow), window_.get());
  // The sheet is a widget, so closing it is handed to the main thread whichever thread posts the
  // notification, and is tied to lifetime_.
  const auto close = [this](const Notification&) {
    MainThread::run(lifetime_, [this] {
      if (optionsPanelOpen()) closeOptionsPanel();
    });
  };
  observers_.observe(QString::fromLatin1(AppNotifications::PMRestoreStart), nullptr, close);
  observers_.observe(QString::fromLatin1(PaletteNotifications::PluginDeleted), nullptr, close);
  // Takes the window's present state as the starting point; eventFilter follows the later changes.
  visible_.store(window_->isVisible());
}

// --- Fields ------------------------------------------------------------------------------------

double MasterClockUIController::fieldValue(const QLineEdit* field) {
  // A field set to 60 / 1.7 shows "35.29" but still yields 35.294117… here. Once the text differs
  // from what was shown, the stored number is ignored and the text is parsed.
  const QVariant exact = field->property(kExactValue);
  if (exact.isValid() && field->text() == field->property(kShownText).toString())
    return exact.toDouble();
  bool ok = false;
  const double typed = field->text().trimmed().toDouble(&ok);
  return ok && std::isfinite(typed) ? typed : 0.0;
}

void MasterClockUIController::setFieldValue(QLineEdit* field, double value) {
  const QString text = numberText(value);
  // Number and shown text must be stored together: fieldValue trusts the number only when the
  // texts match. They precede setText so that a handler of the text change already finds the new
  // pair.
  field->setProperty(kExactValue, value);
  field->setProperty(kShownText, text);
  field->setText(text);
}

// Changes the display alone and tells the clock nothing. A duration of zero or less shows 0 in
// both tempo fields.
void MasterClockUIController::showTempoOfDuration(double duration) {
  if (duration > 0) {
    setFieldValue(measuresPerMinuteField_, 60.0 / duration);
    setFieldValue(beatsPerMinuteField_, 60.0 / duration * fieldValue(beatsPerMeasureField_));
  } else {
    setFieldValue(measuresPerMinuteField_, 0);
    setFieldValue(beatsPerMinuteField_, 0);
  }
}

// While the clock follows MIDI clock a typed tempo only updates the other
// field.
void MasterClockUIController::textFieldUsed(QLineEdit* field) {
  const bool slave = clock_->midiClockSlaveRunning();
  if (field == beatsPerMinuteField_) {
    const double bpm = fieldValue(field);
    // 90 beats per minute at 3 beats a measure gives 60 / 90 × 3 = 2 s. Zero, a negative number or
    // text that is no number gives -1, which goes to the clock as the duration and shows both
    // tempos as 0.
    const double d = bpm > 0 ? 60.0 / bpm * fieldValue(beatsPerMeasureField_) : -1.0;
    if (!slave) clock_->setMeasureDuration(d);
    // Only the other tempo field is rewritten; the one typed into keeps its text and exact value.
    if (d > 0)
      setFieldValue(measuresPerMinuteField_, 60.0 / d);
    else
      showTempoOfDuration(0);
  } else if (field == measuresPerMinuteField_) {
    const double mpm = fieldValue(field);
    const double d = mpm > 0 ? 60.0 / mpm : -1.0;
    if (!slave) clock_->setMeasureDuration(d);
    if (d > 0)
      setFieldValue(beatsPerMinuteField_, mpm * fieldValue(beatsPerMeasureField_));
    else
      showTempoOfDuration(0);
  } else if (field == beatsPerMeasureField_) {
    // The clock gets the new count before the notification goes out, so an observer that asks the
    // clock finds the new value.
    clock_->setBeatsPerMeasure(countIn(field, 2, MasterClock::kMaxBeats));
    NotificationCenter::defaultCenter().post(
        QString::fromLatin1(MasterClock::kUpdateParticularsNotification));
  } else if (field == subdivisionsField_) {
    clock_->setQuantizedSubdivisions(countIn(field, 1, MasterClock::kMaxSubdivisions));
    NotificationCenter::defaultCenter().post(
        QString::fromLatin1(MasterClock::kUpdateParticularsNotification));
  }
}

long MasterClockUIController::countIn(QLineEdit* field, long low, long high) {
  // The fraction is cut before the limits apply: with a low limit of 2, 4.7 becomes 4, while 1.9
  // and unreadable text become 2. Writing the result back makes the field show what was accepted.
  const long count = std::clamp<long>(long(fieldValue(field)), low, high);
  setFieldValue(field, double(count));
  return count;
}

// --- Buttons ----------------------------------------------------------------------------------

void MasterClockUIController::downbeatButtonUsed() { clock_->setLastDownbeat(clock_->now()); }

void MasterClockUIController::restartClockUsed() { clock_->restart(); }

void MasterClockUIController::tapBeatUsed() {
  clock_->tapBeat(clock_->now());
  // Shown directly rather than through textFieldUsed, so the duration just read from the clock
  // isn't sent back to it as a typed tempo.
  showTempoOfDuration(clock_->measureDurationExact());
}

void MasterClockUIController::tapMeasureUsed() { clock_->tapMeasure(clock_->now()); }

void MasterClockUIController::buttonUsed() {
  clock_->setListenForMIDIClock(listenForMIDIClockButton_->intValue() == 1);
}

// Each call bends the measure by v³ (at most 0.015625 s a step); the tempo
// goes through the beats-per-minute field as if typed.
void MasterClockUIController::nudgeSliderUsed(NudgeSlider& slider) {
  const double d = clock_->measureDurationExact();
  const double v = slider.floatValue();
  // The cube keeps the sign and makes small deflections fine: 0.1 bends by only 0.001 s. At 2 s
  // and 4 beats, a full 0.25 gives 1.984375 s, about 120.94 beats per minute, and -0.25 gives
  // 2.015625 s, about 119.07.
  const double bent = d - v * v * v;
  clock_->setBPM(60.0 / bent * fieldValue(beatsPerMeasureField_));
  // The slider springs back only after the last step has been applied.
  if (slider.mouseUpFlag()) slider.setFloatValue(0);
}

// --- Options sheet ---------------------------------------------------------------------------

void MasterClockUIController::openOptionsPanel() {
  // Raised above its siblings in the body, which would otherwise be able to cover it.
  optionsPanel_->raise();
  optionsPanel_->show();
}

void MasterClockUIController::closeOptionsPanel() { optionsPanel_->hide(); }

// isHidden reports the sheet's own state. isVisible would also be false for an open sheet whenever
// the palette itself is hidden.
bool MasterClockUIController::optionsPanelOpen() const { return !optionsPanel_->isHidden(); }

// --- What the clock calls ---------------------------------------------------------------------

void MasterClockUIController::setCurrentPosition(double position, long measure, long beat,
                                                 long subdivision) {
  // May run on the clock's or the MIDI thread, so it goes only to the two displays that accept
  // positions there and leaves the text fields alone.
  dial_->setCurrentPosition(position, measure, beat, subdivision);
  levelView_->setVal(float(position));
}

void MasterClockUIController::setDisplayBPM(float bpm) {
  // Stored before anything is scheduled. The main-thread update reads displayBPM_ when it runs, so
  // several calls before then show the newest tempo once.
  displayBPM_.store(bpm);
  if (MainThread::isMainThread()) {
    showDisplayBPM();
    return;
  }
  MainThread::coalesce(&displayBPM_, lifetime_, [this] { showDisplayBPM(); });
}

void MasterClockUIController::showDisplayBPM() {
  // The float is widened to double: 120.1f is kept as about 120.0999985 and shown as "120.1".
  setFieldValue(beatsPerMinuteField_, displayBPM_.load());
  // Unless a MIDI clock is being followed, the displayed tempo is treated as typed: it sets the
  // clock's measure duration and the measures-per-minute field. While following, only the
  // beats-per-minute field changes.
  if (!clock_->midiClockSlaveRunning()) textFieldUsed(beatsPerMinuteField_);
}

void MasterClockUIController::enterBPM(double bpm) {
  // Touches widgets directly, so unlike setDisplayBPM it must be called on the main thread.
  setFieldValue(beatsPerMinuteField_, bpm);
  textFieldUsed(beatsPerMinuteField_);
}

void MasterClockUIController::setListenForMIDIClockButton(bool on) {
  listenForMIDIClockButton_->setIntValue(on ? 1 : 0, false);
}

// The learnable buttons under their keys in a palette-shortcut snapshot.
std::array<std::pair<QString, QKButton*>, 4> MasterClockUIController::snapshotButtons() const {
  // Saving and loading both go through these keys; changing one would leave a snapshot stored
  // under the old key unmatched.
  return {{{QStringLiteral("downbeatButton"), downBeatButton_},
           {QStringLiteral("beatTapButton"), tapBeatButton_},
           {QStringLiteral("measureTapButton"), tapMeasureButton_},
           {QStringLiteral("restartClockButton"), restartClockButton_}}};
}

void MasterClockUIController::putButtonSnapsInDict(QVariantMap& dict) const {
  for (const auto& [key, button] : snapshotButtons()) {
    const QVariantMap snapshot = button->createSnapshot();
    // A button with an empty snapshot adds no key, and loadButtonSnaps then leaves that button as
    // it is.
    if (!snapshot.isEmpty()) dict.insert(key, snapshot);
  }
}

void MasterClockUIController::loadButtonSnaps(const QVariantMap& dict) {
  for (const auto& [key, button] : snapshotButtons()) {
    const QVariant entry = dict.value(key);
    // A missing key yields an invalid QVariant, which fails this test just as an entry of another
    // type does.
    if (entry.typeId() == QMetaType::QVariantMap) button->loadSnapshot(entry.toMap());
  }
}

// --- Palette ------------------------------------------------------------------------------------

bool MasterClockUIController::eventFilter(QObject* watched, QEvent* event) {
  // The clock asks for visibility through clockWindowVisible, possibly off the main thread where a
  // QWidget must not be queried, so the state is copied into an atomic here.
  if (watched == window_.get() && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
    visible_.store(event->type() == QEvent::Show);
  // The filter runs before the label handles its font change, which is why layOutNudge measures
  // the font itself. It changes neither the label's font nor the body's size, so it can't set
  // itself off again.
  if ((watched == nudgeLabel_ && event->type() == QEvent::FontChange) ||
      (watched == content_->body() && event->type() == QEvent::Resize))
    layOutNudge();
  // The base class returns false, so the watched objects still receive their events.
  return QObject::eventFilter(watched, event);
}
