/*
 * Turns a menu choice into a granularity and uses it to decide when a trigger goes out. The picker
 * announces itself until a clock arrives through setMasterClock, then builds its menu from the
 * clock's beats and subdivisions. A request in trigger() is sent at once or only arms
 * triggerOnNextBump_; a clock bump or the manual button later takes that flag and sends. Menu code
 * writes the atomic granularity, and the bump reads it on its own thread.
 */
#include "app/plugins/clock/QKQuantizePicker.h"

#include "app/plugins/clock/MasterClock.h"
#include "app/plugins/clock/QuantizeTriggerTarget.h"
#include "framework/controls/QKButton.h"
#include "platform/foundation/NotificationCenter.h"

#include <QTimer>

#include <cmath>
#include <mutex>

const QString QKQuantizePicker::kImmediatelyTitle = QStringLiteral("Immediately");
const QString QKQuantizePicker::kManuallyTitle = QStringLiteral("Manually...");

namespace {

struct NoteValue {
  const char* title;
  double granularity;
};

// Fractions of a four-beat measure, whatever the beat count. Index n - 1
// holds the value of n subdivisions.
const NoteValue kSubdivisionValues[] = {
    {"quarter note (1)", 0.25},       {"eighth note (1/2)", 0.125}, {"triplet (1/3)", 1.0 / 12},
    {"sixteenth note (1/4)", 0.0625}, {"pentuplet (1/5)", 0.05},    {"sextuplet (1/6)", 1.0 / 24},
    {"septuplet (1/7)", 1.0 / 28},    {"octuplet (1/8)", 0.03125}};
const NoteValue kHalfNote{"half note (2)", 0.5};
const NoteValue kWholeNote{"whole note (4)", 1.0};

}  // namespace

// The clock's way to the picker: a bump reaches it under its lifetime.
struct QKQuantizePicker::BumpLink {
  BumpLink(QKQuantizePicker* owner, Lifetime::Weak lifetime)
      : picker(owner), alive(std::move(lifetime)) {}
  // The link is shared, so another holder may keep it longer than the picker lives; the picker is
  // touched only inside the lifetime's run.
  void bump() {
    alive.run([this] { picker->quantizedBumpMethod(); });
  }
  QKQuantizePicker* const picker;
  const Lifetime::Weak alive;
};

QStringList QKQuantizePicker::menuTitles(int subdivisions, int beats) {
  QStringList titles{kImmediatelyTitle};
  // Halves the subdivisions while the result stays whole: 4 lists the sixteenth, eighth and
  // quarter, while 6 lists the sextuplet and triplet and stops at 1.5. Counts above 8 have no
  // title but are still halved, so 16 starts at the octuplet.
  for (double s = subdivisions; s >= 1.0 && s == std::floor(s); s /= 2.0)
    if (s <= 8.0) titles << QString::fromLatin1(kSubdivisionValues[int(s) - 1].title);
  // Three beats offer the half note only; four or more offer the whole note too.
  for (long s = 1; s <= beats; s *= 2) {
    if (s == 2) titles << QString::fromLatin1(kHalfNote.title);
    if (s == 4) titles << QString::fromLatin1(kWholeNote.title);
  }
  titles << kManuallyTitle;
  return titles;
}

bool QKQuantizePicker::granularityForTitle(const QString& title, double* granularity) {
  if (title == kImmediatelyTitle || title == kManuallyTitle) {
    *granularity = title == kImmediatelyTitle ? kImmediately : kManually;
    return true;
  }
  for (const NoteValue& v : kSubdivisionValues)
    if (title == QLatin1String(v.title)) return *granularity = v.granularity, true;
  for (const NoteValue& v : {kHalfNote, kWholeNote})
    if (title == QLatin1String(v.title)) return *granularity = v.granularity, true;
  // The output stays untouched for an unknown title, so callers check the result before using it.
  return false;
}

QKQuantizePicker::QKQuantizePicker(QWidget* parent)
    : QKNSPopUpButton(parent), link_(std::make_shared<BumpLink>(this, lifetime_.weak())) {}

QKQuantizePicker::~QKQuantizePicker() {
  // The qualified call runs this class's own teardown, since a derived part is already destroyed
  // here.
  if (!lifetime_.ended()) QKQuantizePicker::prepareToBeDeleted();
}

void QKQuantizePicker::awakeFromNib() {
  NotificationCenter::defaultCenter().post(
      QString::fromLatin1(MasterClockInterface::kFinderNotification),
      static_cast<MasterClockClient*>(this));
  // A clock that answers during the post has already called setMasterClock by now. Otherwise the
  // post is repeated every second until one does.
  if (masterClock_) {
    populateFromMasterClock();
  } else if (!finder_) {
    finder_ = new QTimer(this);
    connect(finder_, &QTimer::timeout, this, [this] { findMasterClockMethod(); });
    finder_->start(1000);
  }
  // Covers choices made in the menu; populateFromMasterClock and loadSnapshot select items in code
  // and call iAmMyOwnTarget themselves.
  connect(this, &QKNSPopUpButton::activated, this, [this] { iAmMyOwnTarget(); });
}

void QKQuantizePicker::findMasterClockMethod() {
  NotificationCenter::defaultCenter().post(
      QString::fromLatin1(MasterClockInterface::kFinderNotification),
      static_cast<MasterClockClient*>(this));
  if (!masterClock_) return;
  finder_->stop();
  populateFromMasterClock();
}

void QKQuantizePicker::setMasterClock(MasterClockInterface* clock) {
  auto* master = dynamic_cast<MasterClock*>(clock);
  // The first MasterClock wins: later clocks, other implementations of the interface and calls
  // after teardown are ignored, so the picker subscribes once.
  if (masterClock_ || !master || lifetime_.ended()) return;
  masterClock_ = master;
  masterClock_->subscribeObject(link_, &BumpLink::bump);
  pickerObservers_.observe(QString::fromLatin1(MasterClock::kUpdateParticularsNotification),
                           nullptr, [this](const Notification&) { populateFromMasterClock(); });
}

void QKQuantizePicker::populateFromMasterClock() {
  if (!masterClock_) return;
  // Both are read before the menu is emptied, because the rebuild loses the selection and
  // iAmMyOwnTarget may overwrite the granularity.
  const QString oldTitle = titleOfSelectedItem();
  const double oldGranularity = granularity_.load();
  removeAllItems();
  for (const QString& title :
       menuTitles(masterClock_->quantizedSubdivisions(), masterClock_->beatsPerMeasure()))
    addItemWithTitle(title);
  if (oldTitle.isEmpty())
    selectItemAtIndex(selectedIndex_);
  else
    selectItemWithTitle(titleToKeep(oldTitle, oldGranularity));
  // The kept title may stand for another note value, so the granularity, the button's visibility
  // and the delegate are brought up to date.
  iAmMyOwnTarget();
}

QString QKQuantizePicker::titleToKeep(const QString& oldTitle, double oldGranularity) const {
  QString best = kImmediatelyTitle;
  double bestDistance = INFINITY;
  double bestGranularity = 0.0;
  for (QAction* item : menu()->actions()) {
    const QString title = item->text();
    if (title == oldTitle) return title;
    double g = 0.0;
    // The two negative modes never compete on distance, so a lost note value becomes another note
    // value if there is one. With a sixteenth (0.0625) selected and a change to 3 subdivisions in
    // 4 beats, the triplet (about 0.083) is nearer than the half or whole note and is selected.
    if (!granularityForTitle(title, &g) || g < 0.0) continue;
    const double distance = std::fabs(g - oldGranularity);
    if (distance < bestDistance || (distance == bestDistance && g > bestGranularity)) {
      best = title;
      bestDistance = distance;
      bestGranularity = g;
    }
  }
  return best;
}

bool QKQuantizePicker::hasItemWithTitle(const QString& title) const {
  for (QAction* item : menu()->actions())
    if (item->text() == title) return true;
  return false;
}

void QKQuantizePicker::iAmMyOwnTarget() {
  selectedIndex_ = indexOfSelectedItem();
  double g = 0.0;
  // A title without a known granularity leaves the previous one in force.
  if (granularityForTitle(titleOfSelectedItem(), &g)) granularity_.store(g);
  if (manualTriggerButton_) manualTriggerButton_->setVisible(granularity_.load() == kManually);
  if (menuUsed_) menuUsed_(this);
}

void QKQuantizePicker::trigger() {
  if (granularity_.load() == kImmediately)
    sendTrigger();
  else
    triggerOnNextBump_.store(true);
}

void QKQuantizePicker::sendTrigger() {
  // The pointer is loaded once, so the one tested is the one called even if the target is replaced
  // meanwhile.
  if (QuantizeTriggerTarget* target = target_.load()) target->trigger();
}

void QKQuantizePicker::setManualTriggerButton(QKButton* button) {
  manualTriggerButton_ = button;
  if (!button) return;
  button->setTarget(lifetime_.target());
  button->setAction([this, alive = lifetime_.weak()](QKButtonCell&) {
    alive.run([this] { manualTriggerButtonUsed(); });
  });
}

void QKQuantizePicker::manualTriggerButtonUsed() {
  // The mode is tested first, so a press in another mode leaves the armed flag for the bump. The
  // exchange lets one request send once; a press with nothing armed does nothing.
  if (granularity_.load() == kManually && triggerOnNextBump_.exchange(false)) sendTrigger();
}

// Fires on the first bump at or after the next boundary of the note value:
// the bump whose granule differs from the previous bump's, or the first
// after the measure wrapped.
void QKQuantizePicker::quantizedBumpMethod() {
  if (!masterClock_) return;
  const double p = masterClock_->measurePositionExact();
  // The position is stored on every bump, armed or not, so the comparison below is with the bump
  // just before this one.
  const double q = lastTriggerTime_.exchange(p);
  const double g = granularity_.load();
  // Without a previous position there is no boundary to detect, and the negative modes must not
  // reach the division.
  if (q < 0.0 || g <= 0.0 || !triggerOnNextBump_.load()) return;
  // With a granularity of 0.25, going from 0.24 to 0.26 moves from granule 0 to 1 and fires, while
  // 0.26 to 0.30 stays in granule 1. A whole note has the same granule throughout the measure, so
  // only the wrap, such as 0.98 to 0.01, reveals its boundary.
  const bool newGranule = std::floor(p / g) != std::floor(q / g) || p <= q;
  if (!newGranule || !triggerOnNextBump_.exchange(false)) return;
  lastQuantizedBump_.store(long(p / g));
  sendTrigger();
}

QVariantMap QKQuantizePicker::createSnapshot() const {
  QVariantMap snapshot;
  if (manualTriggerButton_)
    snapshot.insert(QStringLiteral("manualTriggerButton"), manualTriggerButton_->createSnapshot());
  snapshot.insert(QStringLiteral("menu title"), titleOfSelectedItem());
  return snapshot;
}

void QKQuantizePicker::loadSnapshot(const QVariantMap& snapshot) {
  const auto title = snapshot.find(QStringLiteral("menu title"));
  // The menu depends on the clock, so a stored title may not be on offer; the current choice then
  // stays.
  if (title != snapshot.end() && hasItemWithTitle(title->toString())) {
    selectItemWithTitle(title->toString());
    iAmMyOwnTarget();
  }
  const auto button = snapshot.find(QStringLiteral("manualTriggerButton"));
  if (manualTriggerButton_ && button != snapshot.end())
    manualTriggerButton_->loadSnapshot(button->toMap());
}

void QKQuantizePicker::prepareToBeDeleted() {
  if (lifetime_.ended()) return;
  // Ended before anything else is taken apart, so no bump or button press runs against a
  // half-dismantled picker.
  lifetime_.end();
  pickerObservers_.clear();
  if (finder_) finder_->stop();
  if (masterClock_) masterClock_->unsubscribeObject(link_, &BumpLink::bump);
  if (manualTriggerButton_) manualTriggerButton_->prepareToBeDeleted();
}
