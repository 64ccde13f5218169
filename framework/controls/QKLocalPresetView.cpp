/*
 * Runs a row of preset buttons that recall or store one owner's state. Every button's action, the
 * toggle's included, lands in buttonUsed, which finds the preset by its cell, loads or stores
 * through the target and relights the strip. Loading a snapshot compares the saved presets with
 * the live ones and replaces a button only when its settings differ. New buttons start with a
 * provisional frame, so the methods that add a single preset leave the call to resizeButtons to
 * their caller.
 */
#include "framework/controls/QKLocalPresetView.h"

#include "framework/controls/LocalPresetOwner.h"
#include "framework/controls/QKButton.h"
#include "framework/controls/QKLocalPresetButton.h"
#include "framework/controls/QKLocalPresetButtonCell.h"
#include "framework/render/InterfaceColorScheme.h"
#include "framework/toolkit/ModifierKeys.h"
#include "framework/toolkit/QKWindowContentView.h"
#include "framework/toolkit/ThemeDict.h"
#include "platform/foundation/Log.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {
const QString kReadWriteButton = QStringLiteral("readWriteButton");
const QString kItemArray = QStringLiteral("itemArray");
constexpr double kMinButtonWidth = 12;
constexpr double kMaxButtonWidth = 500;
}  // namespace

QKLocalPresetView::QKLocalPresetView(QWidget* parent) : QWidget(parent) { makeReadWriteButton(); }

// Runs while the button list and the lifetime still exist; after an earlier explicit call it finds
// no presets left to retire.
QKLocalPresetView::~QKLocalPresetView() { prepareToBeDeleted(); }

void QKLocalPresetView::makeReadWriteButton() {
  readWriteButton_ = new QKButton(this);
  readWriteButton_->setFrame(QRectF(0, 0, kToggleWidth, height()));
  readWriteButton_->setTitle(QStringLiteral("R"));
  readWriteButton_->setTitle2(QStringLiteral("W"));
  readWriteButton_->setButtonType(1);
  readWriteButton_->setTarget(lifetime_.target());
  readWriteButton_->setAction([this](QKButtonCell& sender) { buttonUsed(sender); });
  readWriteButton_->awakeFromNib();
}

void QKLocalPresetView::prepareToBeDeleted() {
  // Ended before the buttons go, so that an action still queued cannot reach a strip being taken
  // down.
  lifetime_.end();
  removePresets(0);
  if (readWriteButton_) readWriteButton_->prepareToBeDeleted();
}

// --- Presets ---------------------------------------------------------------------------

void QKLocalPresetView::setCapacityTo(int count) {
  // Clamped before the cast, since a negative count would turn into a huge size_t: -1 gives 0 and
  // 40 gives 16.
  const auto wanted = static_cast<size_t>(std::clamp(count, 0, kMaxPresets));
  while (itemArray_.size() < wanted) addButtonWithSnapshot(std::nullopt);
  removePresets(wanted);
  resizeButtons();
}

QKLocalPresetButton* QKLocalPresetView::makeButton(int number) {
  // Only a starting frame; resizeButtons gives the button its place in the row.
  auto* button = QKLocalPresetButton::createWithFrame(QRectF(10, 10, width() - 25, 30), this);
  // buttonUsed touches widgets and the unlocked list, so a trigger from another thread must be
  // moved to the main one.
  button->setTriggerOnMain(true);
  button->setButtonType(1);
  button->setTriggerMode(1);
  const QString title = QString::number(number);
  button->setTitle(title);
  button->setTitle2(title);
  button->setTarget(lifetime_.target());
  button->setAction([this](QKButtonCell& sender) { buttonUsed(sender); });
  button->show();
  button->awakeFromNib();
  return button;
}

QKLocalPresetButton* QKLocalPresetView::appendButton() {
  // Numbered before the append, so the first preset, added to an empty list, is "1".
  QKLocalPresetButton* button = makeButton(static_cast<int>(itemArray_.size()) + 1);
  itemArray_.emplace_back(button);
  return button;
}

QKLocalPresetButton* QKLocalPresetView::addButtonWithSnapshot(std::optional<QVariantMap> state) {
  QKLocalPresetButton* button = appendButton();
  button->setStoredSnapshot(std::move(state));
  return button;
}

QKLocalPresetButton* QKLocalPresetView::addButtonFromSnapshot(const QVariantMap& snapshot) {
  QKLocalPresetButton* button = appendButton();
  if (!snapshot.isEmpty()) button->loadSnapshot(snapshot, false);
  return button;
}

void QKLocalPresetView::removePresets(size_t from) {
  for (size_t index = from; index < itemArray_.size(); ++index) {
    // The entries are QPointers and read as null once their button has been destroyed.
    if (QKLocalPresetButton* button = itemArray_[index]) button->retire();
  }
  // The check matters because resize would also grow the list: loadSnapshot passes the new count,
  // and 8 with 5 presets present would add three null entries.
  if (from < itemArray_.size()) itemArray_.resize(from);
  update();
}

// --- Recall and store ---------------------------------------------------------------------

void QKLocalPresetView::buttonUsed(QKButtonCell& sender) {
  // The toggle shares this handler but needs no work here: its value is read when a preset is
  // pressed.
  if (readWriteButton_ && readWriteButton_->cell().get() == &sender) return;
  const int index = QKButton::indexOfCell(itemArray_, sender);
  // A negative index means the sender is no longer in the strip, as with an action queued before
  // its button was removed.
  if (index < 0) return;
  QKLocalPresetButton* button = itemArray_[static_cast<size_t>(index)];
  // Taken from the cell, which keeps the modifiers of the click; the keyboard may have changed by
  // the time the queued action runs.
  const bool command = ModifierKeys::fromFlags(sender.modifiersOnClick()).command();
  const bool writing = readWriteButton_ && readWriteButton_->intValue() == 1;
  if (!command && !writing) {
    const auto stored = button->storedSnapshot();
    if (stored && target_) {
      target_->loadLocalSnapshot(*stored);
      // Moves only when something was recalled. With preset 3 lit (index 2), pressing an empty
      // preset 5 keeps the index at 2.
      indexOfCurrentPreset_ = index;
    }
  } else if (target_) {
    button->setStoredSnapshot(target_->createLocalSnapshot());
    indexOfCurrentPreset_ = index;
  }
  // Needed after a press that did nothing as well, because the pressed button may have changed its
  // own light.
  updateButtonStates();
}

void QKLocalPresetView::updateButtonStates() {
  QKButton::lightOnly(itemArray_, indexOfCurrentPreset_);
}

// --- Layout and drawing -------------------------------------------------------------------

void QKLocalPresetView::resizeButtons() {
  // QRect::right() is the last pixel inside, so a toggle 12 wide at 0 gives 11 and the presets
  // start at 12.
  double x = readWriteButton_ ? readWriteButton_->geometry().right() + 1 : 0;
  if (itemArray_.empty()) return;
  // A strip 212 wide with 16 presets gives 200 / 16 = 12.5 each. At 100 wide the share would be
  // 5.5, so the minimum of 12 applies and the last presets run past the right edge.
  const double each = std::clamp((width() - x) / static_cast<double>(itemArray_.size()),
                                 kMinButtonWidth, kMaxButtonWidth);
  for (const auto& button : itemArray_) {
    // Both edges are rounded from the running position, so neighbours meet without gaps and
    // rounding errors do not add up. At 12.5 each, the first spans 12 to 25 and the second 25 to
    // 37.
    const int left = static_cast<int>(std::lround(x));
    const int right = static_cast<int>(std::lround(x + each));
    if (button) button->setFrame(QRectF(left, 0, right - left, height()));
    x += each;
  }
}

void QKLocalPresetView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The toggle comes first because resizeButtons starts from its right edge.
  if (readWriteButton_) readWriteButton_->setFrame(QRectF(0, 0, kToggleWidth, height()));
  resizeButtons();
  update();
}

QColor QKLocalPresetView::backgroundColor() const {
  // The nearest enclosing content view decides the colour, so the strip blends into its window;
  // the dark grey serves a strip without one.
  for (QWidget* ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget())
    if (auto* content = qobject_cast<QKWindowContentView*>(ancestor))
      return content->backgroundColor();
  return QColor::fromRgbF(0.17f, 0.17f, 0.17f);
}

void QKLocalPresetView::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.fillRect(rect(), backgroundColor());
  if (!itemArray_.empty()) return;
  const QVariantMap label = ThemeDict::labelColors();
  painter.setFont(ThemeDict::font(label, InterfaceColorScheme::kFontAttribute, font()));
  painter.setPen(ThemeDict::color(label, InterfaceColorScheme::kForegroundColorAttribute,
                                  palette().color(QPalette::WindowText)));
  // Right of the toggle, which would hide the start of the text.
  const QRect area = event->rect().adjusted(kToggleWidth + 2, 0, 0, 0);
  painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("No Local Presets"));
}

// --- Snapshot ------------------------------------------------------------------------------

QVariantMap QKLocalPresetView::createSnapshot() const {
  QVariantMap snapshot;
  if (readWriteButton_) {
    const QVariantMap toggle = readWriteButton_->createSnapshot();
    if (!toggle.isEmpty()) snapshot.insert(kReadWriteButton, toggle);
  }
  if (itemArray_.empty()) return snapshot;
  QVariantList items;
  for (const auto& button : itemArray_)
    if (button) items.append(button->createSnapshot());
  snapshot.insert(kItemArray, items);
  return snapshot;
}

namespace {

// A preset's snapshot without the state it stores.
QVariantMap withoutStoredState(QVariantMap presetSnapshot) {
  presetSnapshot.remove(QKLocalPresetButtonCell::kStoredSnapshotKey);
  return presetSnapshot;
}

// A preset's own settings: its snapshot but for the state it stores and
// its value (which preset is lit).
QVariantMap ownSettings(const QVariantMap& presetSnapshot) {
  QVariantMap own = withoutStoredState(presetSnapshot);
  QVariantMap button = own.value(QKLocalPresetButtonCell::kSuperSnapKey).toMap();
  // The value is dropped so that a preset that is merely lit or dark does not count as set
  // differently.
  button.remove(QKButtonCell::snapshotValueKey());
  // Written back even when it was absent, so a missing button snapshot and an empty one compare
  // equal.
  own.insert(QKLocalPresetButtonCell::kSuperSnapKey, button);
  return own;
}

std::optional<QVariantMap> storedState(const QVariantMap& presetSnapshot) {
  const QVariant stored = presetSnapshot.value(QKLocalPresetButtonCell::kStoredSnapshotKey);
  // The same type test as in the cell's loadSnapshot, so the comparison sees the state that
  // loading would give.
  if (stored.typeId() != QMetaType::QVariantMap) return std::nullopt;
  return stored.toMap();
}

}  // namespace

// A preset already showing the snapshot stays as it is; one that differs
// only in the state it stores takes that state (a pad bound to it stays
// bound throughout), and one with the same settings loads the snapshot in
// place. Only a preset whose settings differ is made anew: a loaded button
// keeps what a snapshot leaves out.
void QKLocalPresetView::loadPreset(size_t index, const QVariantMap& snapshot) {
  QKLocalPresetButton* button = itemArray_[index];
  if (button) {
    const QVariantMap now = button->createSnapshot();
    // This comparison still includes the button's value; a preset that only lights differently
    // goes on to be loaded in place.
    if (withoutStoredState(now) == withoutStoredState(snapshot)) {
      if (std::optional<QVariantMap> stored = storedState(snapshot);
          stored != button->storedSnapshot())
        button->setStoredSnapshot(std::move(stored));
      return;
    }
    // Suppose a dark preset was saved lit: with the value left out the settings match, so the
    // button stays and the load below changes its light.
    if (ownSettings(now) != ownSettings(snapshot)) {
      button->retire();
      button = nullptr;
    }
  }
  // Also fills the null slot that loadSnapshot appends, and one whose button has been destroyed.
  if (!button) itemArray_[index] = button = makeButton(static_cast<int>(index) + 1);
  // Loaded without output, so restoring a lit preset does not trigger a recall.
  if (!snapshot.isEmpty()) button->loadSnapshot(snapshot, false);
}

std::optional<std::vector<QVariantMap>> QKLocalPresetView::readPresets(const QVariant& items) {
  if (!items.isValid()) {
    Log::line("\t\terr: itemArray was nil");
    // No value tells the caller to leave the presets alone, whereas an empty list is a valid
    // result that removes them all.
    return std::nullopt;
  }
  if (items.typeId() != QMetaType::QVariantList) {
    Log::line("\t\terr: itemArray is not an array; the presets stay as they are");
    return std::nullopt;
  }
  std::vector<QVariantMap> presets;
  for (const QVariant& item : items.toList()) {
    // Tested before the limit, so skipped entries do not use up places: 17 entries with one that
    // is no dictionary still yield 16 presets.
    if (item.typeId() != QMetaType::QVariantMap) {
      Log::line("\t\terr: skipped a preset that is not a dictionary");
    } else if (presets.size() >= static_cast<size_t>(kMaxPresets)) {
      Log::line(QStringLiteral("\t\terr: a strip holds %1 presets at most; the rest skipped")
                    .arg(kMaxPresets));
      break;
    } else {
      presets.push_back(item.toMap());
    }
  }
  return presets;
}

void QKLocalPresetView::loadSnapshot(const QVariantMap& snapshot) {
  const QVariant toggle = snapshot.value(kReadWriteButton);
  if (readWriteButton_ && toggle.typeId() == QMetaType::QVariantMap)
    readWriteButton_->loadSnapshot(toggle.toMap());
  if (const auto presets = readPresets(snapshot.value(kItemArray))) {
    // Drops only the surplus at the end; the remaining buttons keep their index and can be
    // compared with the saved preset there.
    removePresets(presets->size());
    for (size_t index = 0; index < presets->size(); ++index) {
      // The index is at most one past the end, so a single null slot is enough, and loadPreset
      // puts a button in it.
      if (index == itemArray_.size()) itemArray_.emplace_back();
      loadPreset(index, (*presets)[index]);
    }
  }
  // Placed after the loop because buttons made there still have their starting frame and the share
  // of each depends on the final count.
  resizeButtons();
  update();
}
