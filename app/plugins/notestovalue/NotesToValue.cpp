/*
 * Maps a list of learnt input sources to numbers and publishes the number of the shortcut that
 * fires. Rows come from continuous detection, which takes the sources it hears, or from the range
 * setup, a small state machine that takes a first and a last MIDI note and fills in those between.
 * Both listeners read the notification on its posting thread and pass the result through onMain()
 * to the main thread, where the list is edited. Firing runs through shortcutUsed(), which looks up
 * the row under itemsMutex_ and publishes with pushLastVal(). Deletion stops the listeners before
 * it ends lifetime_.
 */
#include "app/plugins/notestovalue/NotesToValue.h"

#include "app/plugins/manager/BuiltInPlugins.h"
#include "app/plugins/manager/PluginWindowBuilder.h"
#include "app/plugins/manager/SharedSourceGroup.h"
#include "app/plugins/notestovalue/NotesToValueTableModel.h"
#include "framework/controls/DetectPaths.h"
#include "framework/controls/QKButton.h"
#include "framework/datasource/DSFloatInfreqRepeat.h"
#include "framework/datasource/DataSource.h"
#include "framework/datasource/DataSourceType.h"
#include "framework/datasource/InputNotifications.h"
#include "framework/toolkit/ActiveDeleteTableView.h"
#include "framework/toolkit/QKWindow.h"
#include "framework/toolkit/QKWindowContentView.h"
#include "framework/toolkit/SimpleLevelView.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/midi/QKMIDIMessage.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

const QString NotesToValue::kTypeName = QStringLiteral("NotesToValue");
ZAPH_BUILT_IN_PLUGIN(NotesToValue);
const QString NotesToValue::kGroupName = QStringLiteral("NotesToValue");
const QString NotesToValue::kIdleInstructions = QStringLiteral(" ");
const QString NotesToValue::kWaitingForKeys = QStringLiteral("waiting for keys or notes");
const QString NotesToValue::kPressStartingNote = QStringLiteral("press starting note or type:");
const QString NotesToValue::kPressLastNote = QStringLiteral("press last note or type:");
const QString NotesToValue::kNoShortcuts =
    QStringLiteral("No shortcuts set up.\nClick start detecting or MIDI range to begin.");

namespace {

const QString kNotesSuperSnap = QStringLiteral("superSnap");
const QString kLastVal = QStringLiteral("lastVal");
const QString kAutoSpaceButton = QStringLiteral("autoSpaceButton");
const QString kShortcutsArray = QStringLiteral("shortcutsArray");

// Note 60 on channel 1 gives the two components "MIDI" and "note [60] ch. 1".
KeyPath noteSourcePath(int note, int channel) {
  return {QStringLiteral("MIDI"), QStringLiteral("note [%1] ch. %2").arg(note).arg(channel)};
}

bool isMap(const QVariant& value) { return value.typeId() == QMetaType::QVariantMap; }

}  // namespace

NotesToValue::NotesToValue(const QString& type, const QString& name, std::int32_t uniqueID)
    : QKPlugin(type, name, uniqueID),
      dataSource_(DSFloatInfreqRepeat::createWithName(name)),
      continuous_(this),
      rangeMIDI_(&rangeObserver_, QString::fromLatin1(InputNotifications::MIDIDetect)) {
  SharedSourceGroup::join(dataSourceController(), kGroupName, name, dataSource_,
                          DSType::UntickedHolder);
}

NotesToValue::~NotesToValue() {
  // An owner may have called prepareToBeDeleted() already; if not, it has to run here, while the
  // members it uses still exist.
  if (!deleted()) prepareToBeDeleted();
}

PluginClass NotesToValue::pluginClass() {
  return PluginClass::of<NotesToValue>(&NotesToValue::buildWindow);
}

// The work is posted under lifetime_, because it holds a raw this and may come up after the
// plug-in has ended.
void NotesToValue::onMain(std::function<void(NotesToValue&)> work) {
  MainThread::post(lifetime_, [this, work = std::move(work)] { work(*this); });
}

// --- Window --------------------------------------------------------------------------------

std::unique_ptr<QWidget> NotesToValue::buildWindow(QObject* owner) {
  PluginWindowBuilder builder(QRectF(340, 300, 260, 300));
  auto* self = qobject_cast<NotesToValue*>(owner);
  // An owner of another type gets the bare window, with no controls wired to anything.
  if (!self) return builder.take();
  QWidget* body = builder.body();
  QVBoxLayout* column = builder.column(4, 3);
  self->levelView_ = new SimpleLevelView(body);
  self->tableView_ = new ActiveDeleteTableView(body);
  self->model_ = new NotesToValueTableModel(self, self);
  PluginWindowBuilder::addLevelAndTable(column, self->levelView_, self->tableView_, self->model_);
  // The delete key in the table arrives at deleteKeyPressed() through this delegate.
  self->tableView_->setDeleteDelegate(self);
  self->tableView_->horizontalHeader()->setSectionResizeMode(NotesToValueTableModel::Shortcut,
                                                             QHeaderView::Stretch);
  self->tableView_->setColumnWidth(NotesToValueTableModel::CellNumber, 28);
  self->tableView_->setColumnWidth(NotesToValueTableModel::Value, 60);

  auto* buttons = new QHBoxLayout;
  const auto makeButton = [body](const QString& title, int type) {
    return PluginWindowBuilder::button(title, type, body, 18);
  };
  self->continuousButton_ = makeButton(QStringLiteral("Detect"), 1);
  self->rangeButton_ = makeButton(QStringLiteral("MIDI Range"), 0);
  self->clearButton_ = makeButton(QStringLiteral("Clear"), 0);
  buttons->addWidget(self->continuousButton_);
  buttons->addWidget(self->rangeButton_);
  buttons->addWidget(self->clearButton_);
  column->addLayout(buttons);

  auto* range = new QHBoxLayout;
  self->rangeLabel_ = new QLabel(QStringLiteral("note, ch."), body);
  self->rangeNoteField_ = new QLineEdit(body);
  self->rangeChannelField_ = new QLineEdit(body);
  self->rangeNoteField_->setFixedWidth(44);
  self->rangeChannelField_->setFixedWidth(32);
  range->addWidget(self->rangeLabel_);
  range->addWidget(self->rangeNoteField_);
  range->addWidget(self->rangeChannelField_);
  range->addStretch(1);
  column->addLayout(range);

  self->instructionsField_ = new QLabel(kIdleInstructions, body);
  self->instructionsField_->setWordWrap(true);
  column->addWidget(self->instructionsField_);
  self->autoSpaceBox_ = new QCheckBox(QStringLiteral("Space values evenly"), body);
  // Matches the initial value of autoSpace_; the two must agree, since the box is not read back
  // until it is clicked.
  self->autoSpaceBox_->setChecked(true);
  column->addWidget(self->autoSpaceBox_);
  return builder.take();
}

void NotesToValue::awakeFromNib() {
  QKPlugin::awakeFromNib();
  // The Shortcut column shows note names, so a change of naming style needs a reload. The handler
  // goes through onMain() because the table may be touched only on the main thread.
  observers_.observe(
      QString::fromLatin1(InputNotifications::MIDIUseNaturalNoteNamesFlagChanged), nullptr,
      [this](const Notification&) { onMain([](NotesToValue& n) { n.reloadTable(); }); });
  wireControls();
  setRangeFieldsShown(false);
}

void NotesToValue::wireControls() {
  // Without a window there are no controls to wire; the members are then still null.
  if (!continuousButton_) return;
  continuousButton_->setTarget(lifetime_.target());
  continuousButton_->setAction([this, alive = lifetime_.weak()](QKButtonCell& sender) {
    // The value is read at the press and carried along, so the posted work acts on that press even
    // if the button has changed since.
    const int value = sender.intValue();
    alive.run([this, value] {
      onMain([value](NotesToValue& n) { n.continuousDetectButtonUsed(value); });
    });
  });
  rangeButton_->setTarget(lifetime_.target());
  rangeButton_->setAction([this, alive = lifetime_.weak()](QKButtonCell&) {
    alive.run([this] { onMain([](NotesToValue& n) { n.autoMidiRangeSetupButtonUsed(); }); });
  });
  clearButton_->setTarget(lifetime_.target());
  clearButton_->setAction([this, alive = lifetime_.weak()](QKButtonCell&) {
    alive.run([this] { onMain([](NotesToValue& n) { n.clearAllShortcutsButtonUsed(); }); });
  });
  for (QLineEdit* field : {rangeNoteField_.data(), rangeChannelField_.data()})
    connect(field, &QLineEdit::returnPressed, this, [this] { midiRangeTextFieldUsed(); });
  // clicked is emitted for user clicks but not for setChecked(), so autoSpaceButtonUsed() and
  // loadSnapshot() can update the box without calling back into this handler.
  connect(autoSpaceBox_, &QCheckBox::clicked, this, [this](bool on) { autoSpaceButtonUsed(on); });
}

// --- Firing --------------------------------------------------------------------------------

void NotesToValue::shortcutUsed(QKNTVShortcut& sender) {
  // Learning is silent: no shortcut publishes during continuous detection, and one that is still
  // being bound is ignored even outside it. Other shortcuts go on firing while binding_ is set.
  if (deleted() || continuousDetectSetup_.load() || binding_.load() == &sender) return;
  float value = lastVal_.load();
  if (!autoSpace_.load()) {
    value = sender.outputValue();
  } else {
    // The row is looked up at each firing, because removing or adding a row changes the number
    // that every spacing step stands for.
    std::unique_lock lock(itemsMutex_);
    const int count = int(items_.size());
    const auto it = std::find_if(items_.begin(), items_.end(), [&](const QKNTVShortcut::Ptr& item) {
      return item.get() == &sender;
    });
    if (it == items_.end()) {
      // Released before logging, so a slow log does not hold up the other users of the list.
      lock.unlock();
      Log::line("err: unknown shortcut used for note to val");
      return;
    }
    value = spacedValue(int(it - items_.begin()), count);
  }
  // The list lock is gone by now. itemsMutex_ is not recursive, so a subscriber that read the list
  // during the push would otherwise deadlock.
  pushLastVal(value);
}

// Five rows give 0, 0.25, 0.5, 0.75 and 1. A single row gives 0, which also avoids dividing by
// zero.
float NotesToValue::spacedValue(int row, int count) const {
  return count <= 1 ? 0.0f : float(row) / float(count - 1);
}

// Every push reaches subscribers, an unchanged value included.
void NotesToValue::pushLastVal(float value) {
  lastVal_.store(value);
  dataSource_->setValue(value);
  if (levelView_) levelView_->setVal(value);
}

// --- Shortcuts -----------------------------------------------------------------------------

QKNTVShortcut::Ptr NotesToValue::makeShortcut() {
  // The callback holds a raw this, so it enters through the weak lifetime handle. The cast holds
  // because the sender is the QKNTVShortcut created here.
  return QKNTVShortcut::createWithTarget(
      lifetime_.target(), [this, alive = lifetime_.weak()](QKButtonCell& sender) {
        alive.run([this, &sender] { shortcutUsed(static_cast<QKNTVShortcut&>(sender)); });
      });
}

// Appends one shortcut, bound to the path if there is one; a null path appends an unbound row. The
// row is added even when useThisSource() refuses the path, but its sync flag is then not set here.
void NotesToValue::addListenerWithSyncArray(const std::optional<KeyPath>& path) {
  if (deleted()) return;
  const QKNTVShortcut::Ptr shortcut = makeShortcut();
  if (path) {
    // Binding delivers the source's current value at once: a note still held
    // fires the new shortcut here, in the turn this thread may hold.
    // Learning plays nothing.
    binding_.store(shortcut.get());
    if (shortcut->useThisSource(*path)) shortcut->setSyncFlag(true);
    binding_.store(nullptr);
    // Counted before the new row is added, so the starting values run 0, 1/2, 2/3, 3/4 and stay
    // below 1. They are used only while automatic spacing is off.
    const int before = shortcutCount();
    shortcut->setOutputValue(float(before) / float(before + 1));
  }
  {
    std::lock_guard lock(itemsMutex_);
    items_.push_back(shortcut);
  }
  reloadTable();
}

void NotesToValue::removeItemsAtIndexes(const std::set<int>& indexes) {
  if (deleted()) return;
  std::vector<QKNTVShortcut::Ptr> gone;
  {
    std::lock_guard lock(itemsMutex_);
    // Goes from the highest index down, so an erase does not shift the rows still to be removed:
    // for 1 and 3, row 3 goes first and row 1 keeps its place. Indexes outside the list are
    // skipped.
    for (auto it = indexes.rbegin(); it != indexes.rend(); ++it)
      if (*it >= 0 && *it < int(items_.size())) {
        gone.push_back(items_[size_t(*it)]);
        items_.erase(items_.begin() + *it);
      }
  }
  // The pointers in gone keep the shortcuts alive until here, so they are shut down after the lock
  // is released.
  for (const auto& shortcut : gone) shortcut->prepareToBeDeleted();
  reloadTable();
}

void NotesToValue::clearAllShortcuts() {
  // A range setup in progress is abandoned along with its rows. Callers that have already set the
  // stage to 0 skip this and keep their own instruction text.
  if (autoMidiSetupStage_ != 0) {
    autoMidiSetupStage_ = 0;
    rangeMIDI_.turnOff();
    setInstructions(kNoShortcuts);
  }
  setRangeFieldsShown(false);
  std::vector<QKNTVShortcut::Ptr> gone;
  {
    std::lock_guard lock(itemsMutex_);
    // The swap empties the list in one step under the lock; a shortcut that fires after it finds
    // no row under automatic spacing.
    gone.swap(items_);
  }
  for (const auto& shortcut : gone) shortcut->prepareToBeDeleted();
  reloadTable();
}

void NotesToValue::deleteKeyPressed() {
  if (!tableView_ || !tableView_->selectionModel()) return;
  std::set<int> rows;
  for (const QModelIndex& index : tableView_->selectionModel()->selectedRows())
    rows.insert(index.row());
  removeItemsAtIndexes(rows);
}

// Returns a copy of the pointers, so the caller can go through the shortcuts without holding the
// lock, as createSnapshot() does.
std::vector<QKNTVShortcut::Ptr> NotesToValue::shortcuts() const {
  std::lock_guard lock(itemsMutex_);
  return items_;
}

int NotesToValue::shortcutCount() const {
  std::lock_guard lock(itemsMutex_);
  return int(items_.size());
}

// --- Continuous detection ------------------------------------------------------------------

void NotesToValue::stopDetecting() { continuous_.turnOff(); }

void NotesToValue::doContinuousDetect(bool on) {
  if (deleted()) return;
  // Whatever was running is stopped first, so turning detection on twice restarts it instead of
  // listening twice.
  continuousDetectSetup_.store(false);
  setInstructions(kIdleInstructions);
  stopDetecting();
  if (!on) return;
  setInstructions(kWaitingForKeys);
  // Raised before listening starts, so learnt shortcuts are already silent when the first input
  // arrives.
  continuousDetectSetup_.store(true);
  continuous_.turnOn(
      [this](const Notification& n, const QString& name) { detectContinuous(n, name); });
}

// On the posting thread: only the notification is read here.
void NotesToValue::detectContinuous(const Notification& n, const QString& name) {
  const std::optional<KeyPath> path = DetectPaths::learnt(n, name);
  if (!path) return;
  onMain([path = *path](NotesToValue& n) { n.continuousDetected(path); });
}

void NotesToValue::continuousDetected(const KeyPath& path) {
  // A detection queued before the switch-off can still arrive after it; the flag is checked again
  // so that it adds no row.
  if (deleted() || !continuousDetectSetup_.load()) return;
  addListenerWithSyncArray(path);
  if (shortcutCount() <= 1) return;
  // Shortcuts do not publish while detecting, so the new row is announced here. It is the last
  // one, and 1 is the value automatic spacing gives the last of two or more rows.
  pushLastVal(1.0f);
  scrollToLastRow();
}

void NotesToValue::continuousDetectButtonUsed(int value) {
  // The range setup ends first because ending it writes the idle text, which would otherwise
  // replace the waiting text set by the next call.
  doAutoMidiSetup(false);
  doContinuousDetect(value != 0);
}

// --- MIDI range setup ----------------------------------------------------------------------

void NotesToValue::autoMidiRangeSetupButtonUsed() {
  doContinuousDetect(false);
  if (continuousButton_) continuousButton_->setIntValue(0, false);
  doAutoMidiSetup(true);
}

void NotesToValue::doAutoMidiSetup(bool on) {
  if (!on) {
    autoMidiSetupStage_ = 0;
    rangeMIDI_.turnOff();
    setInstructions(kIdleInstructions);
    setRangeFieldsShown(false);
    return;
  }
  // A setup already under way is left alone, so a second request does not drop its first note.
  if (autoMidiSetupStage_ != 0 || deleted()) return;
  // Comes before the stage is set: clearing at stage 1 would cancel the setup that is just
  // starting.
  clearAllShortcuts();
  autoMidiSetupStage_ = 1;
  setRangeFieldsShown(true);
  setInstructions(kPressStartingNote);
  rangeMIDI_.turnOn([this](const Notification& n) { detectRange(n); });
}

// Runs on the posting thread, so only two plain numbers cross to the main thread. A note queued
// before the setup ended is dropped there by the isOn() check.
void NotesToValue::detectRange(const Notification& n) {
  const std::optional<QKMIDIMessage> message = DetectPaths::soundingNoteOn(n);
  if (!message) return;
  const int note = message->data1();
  const int channel = message->channel();
  onMain([note, channel](NotesToValue& n) {
    if (n.rangeMIDI_.isOn()) n.doMidiRangeSetup(note, channel);
  });
}

void NotesToValue::midiRangeTextFieldUsed() {
  if (!rangeNoteField_ || !rangeChannelField_) return;
  bool noteOk = false, channelOk = false;
  const int note = rangeNoteField_->text().trimmed().toInt(&noteOk);
  const int channel = rangeChannelField_->text().trimmed().toInt(&channelOk);
  // Both fields must hold whole numbers, so pressing return with one still empty does nothing and
  // the setup keeps waiting.
  if (!noteOk || !channelOk) return;
  doMidiRangeSetup(note, channel);
}

// Notes and channels outside MIDI's range name no source: they are refused.
void NotesToValue::doMidiRangeSetup(int note, int channel) {
  if (deleted() || note < 0 || note > 127 || channel < 1 || channel > 16) return;
  if (autoMidiSetupStage_ == 1) {
    addListenerWithSyncArray(noteSourcePath(note, channel));
    firstCellNote_ = note;
    autoMidiSetupStage_ = 2;
    setInstructions(kPressLastNote);
    return;
  }
  if (autoMidiSetupStage_ != 2) return;
  // Listening ends before the rows are added, so notes still queued fail the isOn() check and
  // cannot start another round.
  rangeMIDI_.turnOff();
  autoMidiSetupStage_ = 0;
  const int step = note > firstCellNote_ ? 1 : -1;
  if (note != firstCellNote_)
    for (int n = firstCellNote_ + step; n != note + step; n += step)
      addListenerWithSyncArray(noteSourcePath(n, channel));
  reloadTable();
  setInstructions(kIdleInstructions);
  setRangeFieldsShown(false);
}

// --- Table ---------------------------------------------------------------------------------

QVariant NotesToValue::objectValue(int row, int column) const {
  std::lock_guard lock(itemsMutex_);
  if (row < 0 || row >= int(items_.size())) return {};
  switch (column) {
    case NotesToValueTableModel::CellNumber:
      return QString::number(row + 1);
    case NotesToValueTableModel::Shortcut:
      return items_[size_t(row)]->humanReadableName();
    case NotesToValueTableModel::Value:
      // With automatic spacing the number is worked out from the row, and the shortcut's stored
      // value stays untouched for when spacing is switched off.
      return autoSpace_.load() ? spacedValue(row, int(items_.size()))
                               : items_[size_t(row)]->outputValue();
    default:
      return {};
  }
}

bool NotesToValue::setObjectValue(int row, int column, const QVariant& value) {
  if (column != NotesToValueTableModel::Value || autoSpace_.load() || !value.isValid())
    return false;
  bool ok = false;
  const float number = value.toFloat(&ok);
  // Text such as "nan" converts without error and would pass through std::clamp unchanged, so
  // non-finite numbers are refused first. A finite 1.5 is accepted and stored as 1.
  if (!ok || !std::isfinite(number)) return false;
  std::lock_guard lock(itemsMutex_);
  if (row < 0 || row >= int(items_.size())) return false;
  items_[size_t(row)]->setOutputValue(std::clamp(number, 0.0f, 1.0f));
  return true;
}

void NotesToValue::autoSpaceButtonUsed(bool on) {
  if (deleted()) return;
  autoSpace_.store(on);
  if (autoSpaceBox_ && autoSpaceBox_->isChecked() != on) autoSpaceBox_->setChecked(on);
  // The Value column now draws on the other source of numbers, so all rows need to be read again.
  reloadTable();
}

void NotesToValue::reloadTable() {
  if (model_) model_->reload();
}

void NotesToValue::scrollToLastRow() {
  if (tableView_ && model_ && model_->rowCount() > 0)
    tableView_->scrollTo(model_->index(model_->rowCount() - 1, 0));
}

void NotesToValue::setInstructions(const QString& text) {
  // The text is kept even without a label, so instructions() answers whether or not a window
  // exists.
  instructions_ = text;
  if (instructionsField_) instructionsField_->setText(text);
}

void NotesToValue::setRangeFieldsShown(bool shown) {
  rangeFieldsShown_ = shown;
  // The casts give the list one element type, since label and line edit pointers differ. The null
  // check covers a plug-in whose window was not built or is gone.
  for (QWidget* widget :
       {static_cast<QWidget*>(rangeLabel_.data()), static_cast<QWidget*>(rangeNoteField_.data()),
        static_cast<QWidget*>(rangeChannelField_.data())})
    if (widget) widget->setVisible(shown);
}

// --- Snapshot ------------------------------------------------------------------------------

QVariantMap NotesToValue::createSnapshot() const {
  QVariantMap snapshot{{kNotesSuperSnap, QKPlugin::createSnapshot()},
                       {kLastVal, double(lastVal_.load())},
                       {kAutoSpaceButton, autoSpace_.load() ? 1 : 0}};
  QVariantList shortcuts;
  // The list order is saved as it stands, because under automatic spacing a shortcut's position
  // decides its value. An empty list writes no key.
  for (const auto& shortcut : this->shortcuts()) shortcuts << shortcut->createSnapshot();
  if (!shortcuts.isEmpty()) snapshot.insert(kShortcutsArray, shortcuts);
  return snapshot;
}

void NotesToValue::loadSnapshot(const QVariantMap& snapshot) {
  if (isMap(snapshot.value(kNotesSuperSnap)))
    QKPlugin::loadSnapshot(snapshot.value(kNotesSuperSnap).toMap());
  if (snapshot.contains(kAutoSpaceButton)) {
    const bool on = snapshot.value(kAutoSpaceButton).toInt() != 0;
    autoSpace_.store(on);
    if (autoSpaceBox_) autoSpaceBox_->setChecked(on);
  }
  bool ok = false;
  const float last = snapshot.value(kLastVal).toFloat(&ok);
  // A missing or unreadable value leaves the present one and publishes nothing.
  if (ok && std::isfinite(last)) pushLastVal(last);
  // Done whether or not the snapshot holds shortcuts, so loading replaces the list and never adds
  // to it.
  clearAllShortcuts();
  const QVariant stored = snapshot.value(kShortcutsArray);
  if (stored.typeId() == QMetaType::QVariantList) {
    setInstructions(kIdleInstructions);
    // The shortcuts are built in a separate vector without the lock: shortcutUsed() takes
    // itemsMutex_, so one that fired while loading under it would deadlock. Entries that are not
    // maps are skipped.
    std::vector<QKNTVShortcut::Ptr> loaded;
    for (const QVariant& entry : stored.toList()) {
      if (!isMap(entry)) continue;
      const QKNTVShortcut::Ptr shortcut = makeShortcut();
      shortcut->loadSnapshot(entry.toMap());
      loaded.push_back(shortcut);
    }
    std::lock_guard lock(itemsMutex_);
    items_.insert(items_.end(), loaded.begin(), loaded.end());
  }
  reloadTable();
}

// --- Naming and deletion -------------------------------------------------------------------

void NotesToValue::setPluginName(const QString& name) {
  // The group needs the old name, taken from windowTitle(), so this comes before the base class
  // receives the new one.
  SharedSourceGroup::rename(dataSourceController(), kGroupName, windowTitle(), name);
  QKPlugin::setPluginName(name);
}

void NotesToValue::prepareToBeDeleted() {
  if (deleted()) return;
  observers_.clear();
  // Has to come before the base class call at the end, since doContinuousDetect() returns at once
  // when deleted() is true.
  doContinuousDetect(false);
  // Sets the stage to 0, so clearAllShortcuts() below finds no setup to cancel.
  doAutoMidiSetup(false);
  continuous_.close();
  rangeMIDI_.close();
  for (QKButton* button : {continuousButton_.data(), rangeButton_.data(), clearButton_.data()})
    if (button) button->prepareToBeDeleted();
  clearAllShortcuts();
  // Firing threads and queued main-thread work find the plug-in gone.
  lifetime_.end();
  SharedSourceGroup::leave(dataSourceController(), kGroupName, windowTitle());
  QKPlugin::prepareToBeDeleted();
}
