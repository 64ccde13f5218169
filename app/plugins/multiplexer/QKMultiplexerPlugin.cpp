/*
 * Republishes the value of one chosen input source as a source in the "Multiplexers" group. On
 * each tick the published source calls setDataSourceWithVal, which copies the value of the
 * follower, a slider cell bound to the current input. Shortcuts, the prev, next and rand buttons,
 * clicks in the table and a loaded index go through switchToIndex, which records the choice and
 * lets followCurrentInput rebind the follower; deleting inputs rebinds it directly. Changes to the
 * inputs end in requestReload, which leads to reloadTable on the main thread. buildWindow has to
 * run before awakeFromNib, which connects the widgets it made, and prepareToBeDeleted takes
 * everything down in a fixed order.
 */
#include "app/plugins/multiplexer/QKMultiplexerPlugin.h"

#include "app/plugins/manager/BuiltInPlugins.h"
#include "app/plugins/manager/PluginWindowBuilder.h"
#include "app/plugins/manager/SharedSourceGroup.h"
#include "app/plugins/multiplexer/MultiplexerTableModel.h"
#include "app/plugins/multiplexer/QKNSHardwareLearnTableView.h"
#include "framework/controls/QKButton.h"
#include "framework/controls/QKButtonManager.h"
#include "framework/controls/QKSliderCell.h"
#include "framework/datasource/DSFloatFrequent.h"
#include "framework/datasource/DataSource.h"
#include "framework/datasource/DataSourceCell.h"
#include "framework/toolkit/QKFallThruPopUpButtonCell.h"
#include "framework/datasource/DataSourceController.h"
#include "framework/datasource/DataSourceMenus.h"
#include "framework/datasource/DataSourceNotifications.h"
#include "framework/datasource/DataSourceTarget.h"
#include "framework/datasource/DataSourceType.h"
#include "framework/datasource/HardwareLearn.h"
#include "framework/datasource/LifetimeCallTarget.h"
#include "framework/toolkit/QKWindow.h"
#include "framework/toolkit/QKWindowContentView.h"
#include "framework/toolkit/SimpleLevelView.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/VariantNumbers.h"
#include "framework/datasource/InputNotifications.h"
#include "framework/toolkit/ButtonManagerClient.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <random>

const QString QKMultiplexerPlugin::kTypeName = QStringLiteral("Multiplexer");
ZAPH_BUILT_IN_PLUGIN(QKMultiplexerPlugin);
const QString QKMultiplexerPlugin::kGroupName = QStringLiteral("Multiplexers");
const QString QKMultiplexerPlugin::kDetectingText = QStringLiteral("press note, key, or button");
const QString QKMultiplexerPlugin::kSetShortcutText = QStringLiteral("click to set shortcut");

namespace {

// Keys of the stored dictionary, shared by createSnapshot and loadSnapshot. A renamed key makes
// snapshots saved under the old one load without that part, since an absent key is passed over.
const QString kSuperSnap = QStringLiteral("superSnap");
const QString kPrevButton = QStringLiteral("prevInputButton");
const QString kNextButton = QStringLiteral("nextInputButton");
const QString kRandButton = QStringLiteral("randInputButton");
const QString kInputIndex = QStringLiteral("inputIndex");
const QString kInputsArray = QStringLiteral("inputsArray");

KeyPath mousePath(const char* axis) { return {QStringLiteral("Mouse"), QString::fromLatin1(axis)}; }

long defaultRandom() {
  static std::mt19937 generator{std::random_device{}()};
  // The generator gives 32 random bits; dropping one leaves 0 to 2147483647, which fits a long
  // even where that has 32 bits and is the range randInputButtonUsed scales by.
  return long(generator() >> 1);
}

// A whole number from 0 up that fits the index, else nothing.
std::optional<std::uint32_t> storedIndex(const QVariant& value) {
  if (!VariantNumbers::isNumber(value)) return std::nullopt;
  const double number = value.toDouble();
  // The range is checked before the cast because converting a double that does not fit an unsigned
  // integer is undefined. 3.0 gives 3 and 4294967295 is still taken, while 2.5, -1, 4294967296 and
  // NaN give nothing. A double holds every 32-bit whole number exactly, so no valid index is
  // rounded.
  if (!std::isfinite(number) || number < 0 || number != std::floor(number) ||
      number > double(std::numeric_limits<std::uint32_t>::max()))
    return std::nullopt;
  return std::uint32_t(number);
}

}  // namespace

QKMultiplexerPlugin::QKMultiplexerPlugin(const QString& type, const QString& name,
                                         std::int32_t uniqueID)
    : QKPlugin(type, name, uniqueID), random_(&defaultRandom) {
  inputs_.push_back(makeItem(mousePath("X")));
  inputs_.push_back(makeItem(mousePath("Y")));
  follower_ = QKSliderCell::create();
  // The same source as the first input, which inputIndex_ (0) names from the start, so the
  // follower and the list agree before any switch has happened.
  follower_->useThisSource(mousePath("X"));
  follower_->setSyncFlag(true);
  // Tied to tickLifetime_ rather than lifetime_, so that a tick does not queue behind a shortcut
  // or button action that has its turn. The plug-in owns the target through ticker_; the published
  // source is handed only a weak pointer.
  ticker_ =
      LifetimeCallTarget::create(tickLifetime_, [this](DataSource* s) { setDataSourceWithVal(s); });
  auto source = DSFloatFrequent::createWithName(name, std::weak_ptr<DataSourceTarget>(ticker_),
                                                LifetimeCallTarget::action());
  SharedSourceGroup::join(dataSourceController(), kGroupName, name, source, DSType::Holder);
  // With several base classes the ButtonManagerClient part can lie at another address than the
  // plug-in itself, so the cast to that base is made here, where the full type is known.
  NotificationCenter::defaultCenter().post(
      QString::fromLatin1(ButtonManagerClient::kFinderNotification),
      static_cast<ButtonManagerClient*>(this));
  observeNotifications();
}

QKMultiplexerPlugin::~QKMultiplexerPlugin() {
  // Has to happen in this destructor: once it has finished, a virtual call from a base class
  // destructor no longer reaches this class's prepareToBeDeleted, and the members it takes down
  // are gone. A plug-in already deleted explicitly skips it.
  if (!deleted()) prepareToBeDeleted();
}

PluginClass QKMultiplexerPlugin::pluginClass() {
  return PluginClass::of<QKMultiplexerPlugin>(&QKMultiplexerPlugin::buildWindow);
}

void QKMultiplexerPlugin::observeNotifications() {
  observers_.observe(
      QString::fromLatin1(DataSourceNotifications::HardwareLearnModeChanged), nullptr,
      [this](const Notification& n) {
        // Read at once, as the notification is a reference belonging to this call while the work
        // below may run later.
        const bool mode = HardwareLearn::modeIn(n);
        // Stopping an item's learn waits for its delivery under way on an
        // input thread, where the learnt shortcut may fire and wait for its
        // turn: the items stop once the turn is let go.
        auto stopping = std::make_shared<std::vector<QKMultiplexerPluginItem::Ptr>>();
        MainThread::run(
            lifetime_, [this, mode, stopping] { *stopping = switchHardwareLearnMode(mode); },
            [stopping] {
              for (const auto& item : *stopping) item->stopAllDetect();
            });
      });
  observers_.observe(QString::fromLatin1(InputNotifications::MIDIUseNaturalNoteNamesFlagChanged),
                     nullptr, [this](const Notification&) { requestReload(); });
}

// --- Window ------------------------------------------------------------------------------------

std::unique_ptr<QWidget> QKMultiplexerPlugin::buildWindow(QObject* owner) {
  PluginWindowBuilder builder(QRectF(360, 320, 300, 190));
  builder.resizable();
  auto* self = qobject_cast<QKMultiplexerPlugin*>(owner);
  // With an owner of another type the caller gets the builder's window without any of the controls
  // below.
  if (!self) return builder.take();
  QWidget* body = builder.body();
  QVBoxLayout* column = builder.column(4, 3);
  self->levelView_ = new SimpleLevelView(body);
  self->tableView_ = new QKNSHardwareLearnTableView(body);
  self->model_ = new MultiplexerTableModel(self, self);
  PluginWindowBuilder::addLevelAndTable(column, self->levelView_, self->tableView_, self->model_);
  self->tableView_->setLearnDelegate(self);
  self->tableView_->setDeleteDelegate(self);
  // The menu is fetched through the lambda each time it is asked for, so the cell works with the
  // sourceItems_ of that moment and needs no update when dataSourcesChangedNotification replaces
  // them.
  self->tableView_->setItemDelegateForColumn(
      SourceColumn,
      new DataSourceCell<QKFallThruPopUpButtonCell>(
          [self]() -> const DataSourceMenuItems& { return self->sourceMenuItems(); },
          DataSourceCell<QKFallThruPopUpButtonCell>::Opens::AtOnce, self->tableView_));
  self->tableView_->setEditTriggers(QAbstractItemView::SelectedClicked |
                                    QAbstractItemView::DoubleClicked);
  self->tableView_->horizontalHeader()->setSectionResizeMode(ShortcutColumn, QHeaderView::Stretch);
  self->tableView_->setColumnWidth(SourceColumn, 110);
  self->tableView_->setColumnWidth(CurrentColumn, 24);

  auto* buttons = new QHBoxLayout;
  const auto makeButton = [body, buttons](const QString& title) {
    QKButton* button = PluginWindowBuilder::button(title, 0, body, 18);
    buttons->addWidget(button);
    return button;
  };
  self->addInputButton_ = makeButton(QStringLiteral("+"));
  self->deleteInputButton_ = makeButton(QStringLiteral("-"));
  buttons->addStretch(1);
  self->prevInputButton_ = makeButton(QStringLiteral("prev"));
  self->nextInputButton_ = makeButton(QStringLiteral("next"));
  self->randInputButton_ = makeButton(QStringLiteral("rand"));
  column->addLayout(buttons);
  return builder.take();
}

void QKMultiplexerPlugin::awakeFromNib() {
  QKPlugin::awakeFromNib();
  if (levelView_) levelView_->setVal(follower_->value());
  // Published only after the meter has its first value. Until this store the tick finds a null
  // pointer and sets the output alone, so it cannot touch a meter still being set up on the main
  // thread.
  tickLevelView_.store(levelView_);
  wireButtons();
  // Fills sourceItems_ for the first time; without it the source menu would stay empty until the
  // next ReloadContextualMenus notification.
  dataSourcesChangedNotification();
  observers_.observe(QString::fromLatin1(DataSourceNotifications::ReloadContextualMenus), nullptr,
                     [this](const Notification&) {
                       MainThread::run(lifetime_, [this] { dataSourcesChangedNotification(); });
                     });
}

// The buttons act on the main thread.
void QKMultiplexerPlugin::wireButtons() {
  const auto wire = [this](QKButton* button, void (QKMultiplexerPlugin::*action)()) {
    if (!button) return;
    button->setTriggerOnMain(true);
    button->setTarget(lifetime_.target());
    // The action holds a weak reference to the lifetime and runs through it, so a click arriving
    // after lifetime_ has ended does not reach the freed plug-in. One lambda serves all five
    // buttons, with the method to call passed as a member pointer.
    button->setAction([this, action, alive = lifetime_.weak()](QKButtonCell&) {
      alive.run([this, action] { (this->*action)(); });
    });
  };
  wire(addInputButton_, &QKMultiplexerPlugin::addInputButtonUsed);
  wire(deleteInputButton_, &QKMultiplexerPlugin::deleteInputButtonUsed);
  wire(prevInputButton_, &QKMultiplexerPlugin::prevInputButtonUsed);
  wire(nextInputButton_, &QKMultiplexerPlugin::nextInputButtonUsed);
  wire(randInputButton_, &QKMultiplexerPlugin::randInputButtonUsed);
}

// --- Inputs ------------------------------------------------------------------------------------

QKMultiplexerPluginItem::Ptr QKMultiplexerPlugin::makeItem(const std::optional<KeyPath>& path) {
  // The two callbacks reach the plug-in differently. A fired shortcut runs inside a turn of
  // lifetime_, because it uses the input list at once. A reload request only queues work, so it
  // takes no turn, and the address of reloadKey_ is captured now because working it out later
  // would mean going through a plug-in that may be gone.
  return QKMultiplexerPluginItem::createWithSliderSyncArray(
      path, lifetime_.target(),
      [this, alive = lifetime_.weak()](QKMultiplexerPluginItem& item) {
        alive.run([this, &item] { inputArrayShortcutTriggered(item); });
      },
      [this, alive = lifetime_.weak(), key = &reloadKey_] { requestReload(this, alive, key); });
}

void QKMultiplexerPlugin::addInputWithSliderSyncArray(const std::optional<KeyPath>& path) {
  if (deleted()) return;
  // Built before the lock is taken, so that inputsMutex_ is held just for the append. The new row
  // goes last, which leaves the numbers of the existing rows, and so inputIndex_, unchanged.
  QKMultiplexerPluginItem::Ptr item = makeItem(path);
  {
    std::lock_guard lock(inputsMutex_);
    inputs_.push_back(std::move(item));
  }
  requestReload();
}

void QKMultiplexerPlugin::deleteInputsAtIndicies(const std::set<int>& indexes) {
  std::vector<QKMultiplexerPluginItem::Ptr> gone;
  bool any = false;
  {
    std::lock_guard lock(inputsMutex_);
    const int count = int(inputs_.size());
    // Remembers the current input by identity, since its row number may shift as rows above it go.
    // It stays null when the current input is itself being deleted or the index is beyond the
    // list; otherwise the pointer stays valid, because its row is not among those erased.
    QKMultiplexerPluginItem* current =
        inputIndex_ < inputs_.size() && !indexes.count(int(inputIndex_))
            ? inputs_[inputIndex_].get()
            : nullptr;
    // Goes from the highest row down, so that erasing one does not shift the rows still to be
    // erased. With A B C D, C current and rows 0 and 3 deleted, D goes first, then A; B C remain
    // and the index moves from 2 to 1.
    for (auto it = indexes.rbegin(); it != indexes.rend(); ++it) {
      if (*it < 0 || *it >= count) continue;
      gone.push_back(inputs_[size_t(*it)]);
      inputs_.erase(inputs_.begin() + *it);
    }
    std::uint32_t index = inputIndex_;
    if (current)
      index = std::uint32_t(std::find_if(inputs_.begin(), inputs_.end(),
                                         [current](const auto& p) { return p.get() == current; }) -
                            inputs_.begin());
    // A deleted current input hands over to the one that moves into its row, or to the new last
    // one. With four inputs, deleting current row 1 keeps index 1, while deleting current row 3
    // gives index 2.
    if (index >= inputs_.size() && !inputs_.empty()) index = std::uint32_t(inputs_.size() - 1);
    // When the last input goes, the index and the follower are left as they are, so the output
    // keeps following the source it had.
    if (!inputs_.empty()) {
      inputIndex_ = index;
      ++switchGeneration_;
      any = true;
    }
  }
  // Done after the lock is released, because taking an item down calls out of this class; the
  // pointers in gone keep the items alive until then.
  for (const auto& item : gone) item->prepareToBeDeleted();
  if (any) followCurrentInput();
  requestReload();
}

void QKMultiplexerPlugin::switchToIndex(std::uint32_t index) {
  {
    std::lock_guard lock(inputsMutex_);
    // Callers work out the index under an earlier hold of the lock, so the list may have shrunk in
    // between; the check has to be made again here.
    if (index >= inputs_.size()) return;
    inputIndex_ = index;
    ++switchGeneration_;
  }
  followCurrentInput();
  requestReload();
}

// Rebinds the follower to the current input's source with no lock held,
// until no other switch came in meanwhile.
void QKMultiplexerPlugin::followCurrentInput() {
  // Say one thread switches to input 1 as generation 5 and another to input 2 as generation 6. If
  // the first binds last, the follower is on input 1, but the first then finds 6 instead of 5,
  // goes round again and binds input 2. Any new code that changes the current input or its source
  // must raise switchGeneration_ for this to hold.
  for (;;) {
    std::uint64_t generation = 0;
    std::optional<KeyPath> path;
    {
      std::lock_guard lock(inputsMutex_);
      generation = switchGeneration_;
      if (inputIndex_ < inputs_.size()) path = inputs_[inputIndex_]->sliderSyncArray();
    }
    if (path) follower_->useThisSource(path);
    follower_->setSyncFlag(true);
    std::lock_guard lock(inputsMutex_);
    if (generation == switchGeneration_) return;
  }
}

void QKMultiplexerPlugin::inputArrayShortcutTriggered(QKMultiplexerPluginItem& item) {
  std::optional<std::uint32_t> index;
  {
    std::lock_guard lock(inputsMutex_);
    const auto it = std::find_if(inputs_.begin(), inputs_.end(),
                                 [&item](const auto& p) { return p.get() == &item; });
    // An item taken out of the list before its shortcut got its turn is not found, and nothing
    // switches.
    if (it != inputs_.end()) index = std::uint32_t(it - inputs_.begin());
  }
  if (index) switchToIndex(*index);
}

// The published source's set call: gives the output the follower's value on
// every tick (the node then delivers it) and hands it to the level meter,
// which asks the main thread to repaint only when the value changed.
void QKMultiplexerPlugin::setDataSourceWithVal(DataSource* source) {
  const float value = follower_->value();
  if (source) source->setValue(value);
  if (SimpleLevelView* meter = tickLevelView_.load()) meter->setVal(value);
}

std::vector<QKMultiplexerPluginItem::Ptr> QKMultiplexerPlugin::inputs() const {
  std::lock_guard lock(inputsMutex_);
  // A copy of the shared pointers, so that callers can call the items without the lock and the
  // items outlive a deletion made meanwhile.
  return inputs_;
}

std::uint32_t QKMultiplexerPlugin::inputIndex() const {
  std::lock_guard lock(inputsMutex_);
  return inputIndex_;
}

// --- Actions -----------------------------------------------------------------------------------

void QKMultiplexerPlugin::addInputButtonUsed() { addInputWithSliderSyncArray(mousePath("X")); }

void QKMultiplexerPlugin::deleteInputButtonUsed() { deleteKeyPressed(); }

void QKMultiplexerPlugin::deleteKeyPressed() {
  if (!tableView_ || !tableView_->selectionModel()) return;
  // A set gives each row once and in ascending order, which deleteInputsAtIndicies relies on to
  // erase from the back.
  std::set<int> rows;
  for (const QModelIndex& index : tableView_->selectionModel()->selectedRows())
    rows.insert(index.row());
  if (!rows.empty()) deleteInputsAtIndicies(rows);
}

// An index beyond the list counts as no current input: previous goes to the
// last input, next to the first.
void QKMultiplexerPlugin::prevInputButtonUsed() {
  std::uint32_t target = 0;
  {
    std::lock_guard lock(inputsMutex_);
    const std::uint32_t count = std::uint32_t(inputs_.size());
    if (count == 0) return;
    // With three inputs, index 1 goes to 0, while 0 and a stored 7 both go to 2. The lock is let
    // go before switchToIndex, which takes the same non-recursive mutex.
    target = inputIndex_ > 0 && inputIndex_ < count ? inputIndex_ - 1 : count - 1;
  }
  switchToIndex(target);
}

void QKMultiplexerPlugin::nextInputButtonUsed() {
  std::uint32_t target = 0;
  {
    std::lock_guard lock(inputsMutex_);
    const std::uint32_t count = std::uint32_t(inputs_.size());
    if (count == 0) return;
    // With three inputs, 0 goes to 1, while 2 and a stored 7 go to 0. The largest stored index,
    // 4294967295, wraps to 0 when one is added and so also lands on the first input.
    target = inputIndex_ + 1 < count ? inputIndex_ + 1 : 0;
  }
  switchToIndex(target);
}

void QKMultiplexerPlugin::randInputButtonUsed() {
  std::uint32_t count = 0, current = 0;
  {
    std::lock_guard lock(inputsMutex_);
    count = std::uint32_t(inputs_.size());
    current = inputIndex_;
  }
  if (count < 2 || !random_) return;
  // Scales the draw to 0 to 1. Converting to float rounds the highest draws up to 2147483648, so
  // exactly 1 can come out.
  const float unit = float(random_()) * (1.0f / 2147483648.0f);
  // Subtracting 1.001 keeps k at most count - 2 even for a unit of 1, which leaves the last row
  // free to stand in for the current one. With three inputs the product stays below 2, so k is 0
  // or 1; if 1 is current, a draw of 1 becomes 2. A switch therefore does not land on the current
  // input.
  std::uint32_t k = std::uint32_t(std::floor((double(count) - 1.001) * double(unit)));
  if (k == current) k = count - 1;
  switchToIndex(k);
}

// --- Table -------------------------------------------------------------------------------------

int QKMultiplexerPlugin::numberOfRows() const {
  std::lock_guard lock(inputsMutex_);
  return int(inputs_.size());
}

QString QKMultiplexerPlugin::shortcutText(const QKMultiplexerPluginItem& item) const {
  const bool active = item.shortcutActive();
  // An item that is detecting shows the prompt, unless learn mode is on, the plug-in is selected
  // and the item already has an active shortcut: then its name shows. An inactive shortcut, or one
  // without a name, falls back to the invitation to click.
  if (item.detecting() && !(hardwareLearnMode() && selected() && active)) return kDetectingText;
  const QString name = active ? item.humanReadableName() : QString();
  return name.isEmpty() ? kSetShortcutText : name;
}

QVariant QKMultiplexerPlugin::objectValue(int row, int column) const {
  QKMultiplexerPluginItem::Ptr item;
  bool current = false;
  {
    std::lock_guard lock(inputsMutex_);
    if (row < 0 || row >= int(inputs_.size())) return {};
    item = inputs_[size_t(row)];
    current = std::uint32_t(row) == inputIndex_;
  }
  switch (column) {
    case SourceColumn: {
      const std::optional<KeyPath> path = item->sliderSyncArray();
      if (!path) return {};
      // The cell's value is a position in sourceItems_, not the path itself. Disabled entries are
      // passed over even if their path matches, as outputItemToldToUseDSAtIndex refuses them as
      // well.
      const auto found = std::find_if(
          sourceItems_.begin(), sourceItems_.end(),
          [&](const DataSourceMenuItem& entry) { return entry.enabled && entry.keyPath == *path; });
      return found == sourceItems_.end() ? kNotFound : int(found - sourceItems_.begin());
    }
    case ShortcutColumn:
      return shortcutText(*item);
    case CurrentColumn:
      return current ? 1 : 0;
    default:
      return {};
  }
}

void QKMultiplexerPlugin::setObjectValue(int row, int column, const QVariant& value) {
  if (row < 0) return;
  if (column == SourceColumn) {
    bool ok = false;
    const int index = value.toInt(&ok);
    if (ok) outputItemToldToUseDSAtIndex(row, index);
    return;
  }
  if (column == CurrentColumn) switchToIndex(std::uint32_t(row));
}

void QKMultiplexerPlugin::outputItemToldToUseDSAtIndex(int row, int index) {
  // Also turns away kNotFound, so writing back the value of an unlisted source leaves that source
  // alone. The row must be 0 or more; setObjectValue drops negative ones before it calls here.
  if (index < 0 || index >= int(sourceItems_.size())) return;
  const DataSourceMenuItem& entry = sourceItems_[size_t(index)];
  if (!entry.enabled || entry.toolTip.isEmpty() || entry.keyPath.isEmpty()) return;
  bool isCurrent = false;
  {
    std::lock_guard lock(inputsMutex_);
    if (row >= int(inputs_.size())) return;
    inputs_[size_t(row)]->setSliderSyncArray(entry.keyPath);
    isCurrent = std::uint32_t(row) == inputIndex_;
  }
  // The index stays the same, but the switch raises the generation and rebinds the follower, which
  // would otherwise stay on the row's former source.
  if (isCurrent) switchToIndex(std::uint32_t(row));
  requestReload();
}

void QKMultiplexerPlugin::dataSourcesChangedNotification() {
  if (DataSourceController* dsc = dataSourceController())
    sourceItems_ = dsc->menus().getDataSourceMenuItemArray();
  // The source column shows positions in the menu, so a changed menu can give an unchanged input
  // another number, and the rows must be read again.
  reloadTable();
}

void QKMultiplexerPlugin::requestReload() { requestReload(this, lifetime_.weak(), &reloadKey_); }

// Safe from any thread, also while the plug-in goes: only the reload, in
// its turn, reaches the plug-in.
void QKMultiplexerPlugin::requestReload(QKMultiplexerPlugin* plugin, const Lifetime::Weak& alive,
                                        const void* key) {
  // Requests with the same key merge into one reload. The key is the address of the plug-in's own
  // reloadKey_, whose value is not used, so two multiplexers do not swallow each other's requests.
  MainThread::coalesce(key, alive, [plugin] { plugin->reloadTable(); });
}

// The selected rows stay selected across the reload.
void QKMultiplexerPlugin::reloadTable() {
  if (!model_) return;
  QList<int> rows;
  if (tableView_ && tableView_->selectionModel())
    for (const QModelIndex& index : tableView_->selectionModel()->selectedRows())
      rows << index.row();
  model_->reload();
  if (!tableView_) return;
  // Rows are restored by number, not by input: after row 0 is deleted, a selected row 2 stays
  // selected but shows the input that was in row 3. Numbers beyond the new end are dropped.
  for (int row : rows)
    if (row < model_->rowCount())
      tableView_->selectionModel()->select(model_->index(row, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
  tableView_->viewport()->update();
}

// --- Hardware learn ----------------------------------------------------------------------------

void QKMultiplexerPlugin::refresh() { requestReload(); }

void QKMultiplexerPlugin::detectShortcutForItemAtIndex(int row) {
  const std::vector<QKMultiplexerPluginItem::Ptr> all = inputs();
  if (row >= 0 && row < int(all.size())) {
    // Detection is stopped everywhere before one item may start, so that the next key or note is
    // learnt by a single row. A row outside the list, such as the -1 that select passes without a
    // table, stops nothing and only reloads.
    for (const auto& item : all) item->stopAllDetect();
    const QKMultiplexerPluginItem::Ptr& item = all[size_t(row)];
    if (item->shortcutActive())
      item->setSyncFlagAndRefresh(false);
    else
      item->startAllDetect();
  }
  requestReload();
}

void QKMultiplexerPlugin::select() {
  // The exchange lets only a change from unselected to selected go on, so a repeated select does
  // not restart detection. Outside learn mode just the flag is recorded.
  if (selected_.exchange(true)) return;
  if (!hardwareLearnMode_.load()) return;
  detectShortcutForItemAtIndex(tableView_ ? tableView_->lastClickedColAndRow().y() : -1);
}

void QKMultiplexerPlugin::deselect() {
  if (!selected_.exchange(false)) return;
  if (!hardwareLearnMode_.load()) return;
  for (const auto& item : inputs()) item->stopAllDetect();
  requestReload();
}

void QKMultiplexerPlugin::hardwareLearnModeUpdated(bool mode) {
  for (const auto& item : switchHardwareLearnMode(mode)) item->stopAllDetect();
}

std::vector<QKMultiplexerPluginItem::Ptr> QKMultiplexerPlugin::switchHardwareLearnMode(bool mode) {
  // An unchanged mode ends no detection. Turning the mode on while the plug-in is selected ends
  // none either, as its row may already be learning; turning it on unselected, or turning it off,
  // hands back every input for the caller to stop.
  if (hardwareLearnMode_.exchange(mode) == mode) return {};
  requestReload();
  if (mode && selected_.load()) return {};
  return inputs();
}

void QKMultiplexerPlugin::setButtonManager(QKButtonManager* manager) {
  buttonManager_.store(manager);
  // Joins a learn mode already running when the manager arrives. A manager not in learn mode
  // leaves the flag as it was.
  if (manager && manager->hardwareLearnMode()) hardwareLearnMode_.store(true);
}

// --- Snapshot ----------------------------------------------------------------------------------

QVariantMap QKMultiplexerPlugin::createSnapshot() const {
  QVariantMap snapshot{{kSuperSnap, QKPlugin::createSnapshot()}};
  const auto addButton = [&snapshot](const QString& key, QKButton* button) {
    if (!button) return;
    const QVariantMap stored = button->createSnapshot();
    if (!stored.isEmpty()) snapshot.insert(key, stored);
  };
  addButton(kPrevButton, prevInputButton_);
  addButton(kNextButton, nextInputButton_);
  addButton(kRandButton, randInputButton_);
  QVariantList stored;
  for (const auto& item : inputs()) {
    const QVariantMap input = item->createSnapshot();
    if (!input.isEmpty()) stored.append(input);
  }
  // Stored in 64 bits, so that the full unsigned range stays positive and storedIndex accepts it
  // on the way back.
  snapshot.insert(kInputIndex, qint64(inputIndex()));
  snapshot.insert(kInputsArray, stored);
  return snapshot;
}

void QKMultiplexerPlugin::loadSnapshot(const QVariantMap& snapshot) {
  if (deleted()) return;
  const QVariant superSnap = snapshot.value(kSuperSnap);
  QKPlugin::loadSnapshot(superSnap.typeId() == QMetaType::QVariantMap ? superSnap.toMap()
                                                                      : QVariantMap());
  const auto loadButton = [&snapshot](const QString& key, QKButton* button) {
    const QVariant stored = snapshot.value(key);
    if (button && stored.typeId() == QMetaType::QVariantMap) button->loadSnapshot(stored.toMap());
  };
  loadButton(kPrevButton, prevInputButton_);
  loadButton(kNextButton, nextInputButton_);
  loadButton(kRandButton, randInputButton_);
  // The inputs come before the index, because loadInputIndex binds the follower to whatever input
  // stands at that row of the list by then.
  if (snapshot.contains(kInputsArray)) loadInputs(snapshot.value(kInputsArray));
  if (snapshot.contains(kInputIndex)) loadInputIndex(snapshot.value(kInputIndex));
  requestReload();
}

void QKMultiplexerPlugin::loadInputs(const QVariant& stored) {
  if (stored.typeId() != QMetaType::QVariantList) {
    Log::line(QStringLiteral("\t\terr: %1 kept its inputs: the stored inputs are not a list")
                  .arg(windowTitle()));
    return;
  }
  std::vector<QKMultiplexerPluginItem::Ptr> loaded;
  const QVariantList list = stored.toList();
  for (qsizetype i = 0; i < list.size(); ++i) {
    if (list.at(i).typeId() != QMetaType::QVariantMap) {
      Log::line(QStringLiteral("\t\terr: %1 skipped stored input %2: not a dictionary")
                    .arg(windowTitle(), QString::number(i)));
      continue;
    }
    QKMultiplexerPluginItem::Ptr item = makeItem(std::nullopt);
    item->loadSnapshot(list.at(i).toMap());
    loaded.push_back(std::move(item));
  }
  std::vector<QKMultiplexerPluginItem::Ptr> gone;
  {
    // The new list is complete before the lock is taken, so other threads see either the old
    // inputs or the new ones, not a half-loaded list. A stored empty list does clear the inputs,
    // unlike a value that is no list.
    std::lock_guard lock(inputsMutex_);
    gone.swap(inputs_);
    inputs_ = std::move(loaded);
  }
  for (const auto& item : gone) item->prepareToBeDeleted();
}

// A stored index beyond the list is kept (and saved back) as "no current
// input"; the follower keeps its source.
void QKMultiplexerPlugin::loadInputIndex(const QVariant& stored) {
  const std::optional<std::uint32_t> index = storedIndex(stored);
  if (!index) {
    Log::line(QStringLiteral("\t\terr: %1 ignored a stored input index that is not a whole "
                             "number from 0 up")
                  .arg(windowTitle()));
    return;
  }
  {
    std::lock_guard lock(inputsMutex_);
    // Set here as well because switchToIndex returns without recording an index beyond the list.
    // With two inputs, a stored 5 stays 5 and the follower is left alone; a stored 1 is recorded
    // and then bound.
    inputIndex_ = *index;
    ++switchGeneration_;
  }
  switchToIndex(*index);
}

// --- Naming and deletion -----------------------------------------------------------------------

void QKMultiplexerPlugin::setPluginName(const QString& name) {
  // The present windowTitle() is passed as the name to replace, so this goes before the base class
  // receives the new name.
  SharedSourceGroup::rename(dataSourceController(), kGroupName, windowTitle(), name);
  QKPlugin::setPluginName(name);
}

void QKMultiplexerPlugin::prepareToBeDeleted() {
  if (deleted()) return;
  // Waits for a tick under way; later ones reach nothing.
  tickLifetime_.end();
  observers_.clear();
  // Shortcuts firing on other threads and queued main-thread work find the
  // plug-in gone once this returns.
  lifetime_.end();
  SharedSourceGroup::leave(dataSourceController(), kGroupName, windowTitle());
  for (QKButton* button :
       {prevInputButton_.data(), nextInputButton_.data(), randInputButton_.data(),
        addInputButton_.data(), deleteInputButton_.data()})
    if (button) button->prepareToBeDeleted();
  // Comes after both lifetimes have ended, so that neither a tick nor a shortcut can still be
  // using the follower or the inputs when they are taken down.
  follower_->prepareToBeDeleted();
  std::vector<QKMultiplexerPluginItem::Ptr> gone;
  {
    std::lock_guard lock(inputsMutex_);
    gone.swap(inputs_);
  }
  for (const auto& item : gone) item->prepareToBeDeleted();
  QKPlugin::prepareToBeDeleted();
}
