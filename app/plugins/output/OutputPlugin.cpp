/*
 * Holds the rows of an output plug-in and the window that edits them: a destination pop-up, a
 * table of sources, and solo and add buttons. buildOutputWindow makes the widgets and awakeFromNib
 * connects them, so it must run second; the row methods also work without a window. Table edits
 * arrive as indexes into items_ and sourceItems_, and changes to the rows end in reloadTable. The
 * selected row is kept as an atomic pointer to the row, not as a number. Subclasses supply the
 * rows and decide what a destination title means.
 */
#include "app/plugins/output/OutputPlugin.h"
#include "app/plugins/manager/PluginWindowBuilder.h"

#include "app/plugins/output/OutputTableModel.h"
#include "framework/datasource/DataSourceCell.h"
#include "framework/controls/QKButton.h"
#include "framework/datasource/DataSourceController.h"
#include "framework/datasource/DataSourceMenus.h"
#include "framework/datasource/DataSourceNotifications.h"
#include "framework/toolkit/ActiveDeleteTableView.h"
#include "framework/toolkit/QKNSPopUpButton.h"
#include "framework/toolkit/QKWindow.h"
#include "framework/toolkit/QKWindowContentView.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/MainThread.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

const QString OutputPlugin::kNone = QStringLiteral("<none>");
const QString OutputPlugin::kItemArray = QStringLiteral("itemArray");

OutputPlugin::OutputPlugin(const QString& type, const QString& name, std::int32_t uniqueID)
    : QKPlugin(type, name, uniqueID), model_(std::make_unique<OutputTableModel>(this)) {}

OutputPlugin::~OutputPlugin() = default;

std::unique_ptr<QWidget> OutputPlugin::buildOutputWindow(QObject* owner, const QRectF& frame) {
  PluginWindowBuilder builder(frame);
  builder.resizable();
  auto* self = qobject_cast<OutputPlugin*>(owner);
  // An owner of another type gets the plain window without controls.
  if (!self) return builder.take();
  QWidget* body = builder.body();
  QVBoxLayout* column = builder.column();
  self->destinationButton_ = new QKNSPopUpButton(body);
  self->destinationButton_->setFixedHeight(16);
  column->addWidget(self->destinationButton_);
  self->table_ = new ActiveDeleteTableView(body);
  self->model_->describeColumns();
  // The view does not own its model; model_ stays with the plug-in.
  self->table_->setModel(self->model_.get());
  self->table_->setItemDelegateForColumn(
      0, new DataSourceCell<QStyledItemDelegate>(
             [self]() -> const DataSourceMenuItems& { return self->dataSourceItems(); },
             DataSourceCell<QStyledItemDelegate>::Opens::WhenClicked, self->table_));
  self->table_->verticalHeader()->hide();
  self->table_->horizontalHeader()->setStretchLastSection(true);
  self->table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  self->table_->setSelectionMode(QAbstractItemView::SingleSelection);
  self->table_->setDeleteDelegate(self);
  column->addWidget(self->table_, 1);
  auto* buttons = new QHBoxLayout;
  self->soloToggle_ = PluginWindowBuilder::button(QStringLiteral("solo"), 1, body);
  self->newOutputButton_ = PluginWindowBuilder::button(QStringLiteral("+"), 0, body);
  buttons->addWidget(self->soloToggle_);
  buttons->addStretch(1);
  buttons->addWidget(self->newOutputButton_);
  column->addLayout(buttons);
  return builder.take();
}

void OutputPlugin::awakeFromNib() {
  QKPlugin::awakeFromNib();
  // Without a window there is nothing to connect, and the source list is not fetched or followed
  // either.
  if (!table_) return;
  table_->setColumnWidth(0, 100);
  for (int column = 1; column < model_->columnCount(); ++column) table_->setColumnWidth(column, 40);
  // The selection model exists only once the table has its model, which buildOutputWindow set.
  connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { tableViewSelectionDidChange(); });
  connect(destinationButton_, &QKNSPopUpButton::activated, this,
          [this] { destinationChosen(destinationButton_->titleOfSelectedItem()); });
  soloToggle_->setTarget(lifetime_.target());
  soloToggle_->setAction([this](QKButtonCell& sender) { soloToggleUsed(sender.intValue()); });
  newOutputButton_->setTarget(lifetime_.target());
  newOutputButton_->setAction([this](QKButtonCell&) { createItem(); });
  // The first fill; later ones come from the notification observed below.
  dataSourcesChangedNotification();
  observers_.observe(QString::fromLatin1(DataSourceNotifications::ReloadContextualMenus), nullptr,
                     [this](const Notification&) {
                       MainThread::run(lifetime_, [this] { dataSourcesChangedNotification(); });
                     });
}

void OutputPlugin::prepareToBeDeleted() {
  if (deleted()) return;
  // Notifications and pending main-thread work are cut off first, so none of them meets a plug-in
  // whose rows are being removed.
  observers_.clear();
  lifetime_.end();
  if (soloToggle_) soloToggle_->prepareToBeDeleted();
  if (newOutputButton_) newOutputButton_->prepareToBeDeleted();
  deleteAllItems();
  QKPlugin::prepareToBeDeleted();
}

// --- Rows ----------------------------------------------------------------------------------

void OutputPlugin::appendItem(const std::shared_ptr<OutputItem>& item) {
  // The row may change on any thread, and outlive the plug-in.
  item->setChangedCallback([this, alive = lifetime_.weak()] {
    // A row may report a change from any thread, while reloadTable touches the model and the
    // table, so the reload is passed to the main thread.
    MainThread::coalesce(this, alive, [this] { reloadTable(); });
  });
  // The controller tells the row when a source stands at its path again.
  if (DataSourceController* dsc = dataSourceController()) dsc->addToExternalSynchArray(item);
  items_.push_back(item);
  reloadTable();
}

QVariantMap OutputPlugin::createSnapshot() const {
  QVariantList rows;
  for (const auto& row : items_) rows.append(row->createSnapshot());
  const QString destination = destinationName();
  // The base class's snapshot is nested under its own key, so its entries cannot collide with the
  // ones here. An empty destination is written as kNone.
  return {{kSuperSnap, QKPlugin::createSnapshot()},
          {destinationKey(), destination.isEmpty() ? kNone : destination},
          {kItemArray, rows}};
}

// A row that is not a dictionary is skipped and logged.
void OutputPlugin::loadSnapshot(const QVariantMap& snapshot) {
  QKPlugin::loadSnapshot(snapshot.value(kSuperSnap).toMap());
  deleteAllItems();
  // The destination is restored before the rows, because a restored row may subscribe and send at
  // once.
  restoreDestination(snapshot.value(destinationKey()));
  const QVariantList list = snapshot.value(kItemArray).toList();
  for (qsizetype i = 0; i < list.size(); ++i) {
    if (list.at(i).typeId() != QMetaType::QVariantMap) {
      // The number logged is the position in the stored list, counted from 0, not the row in the
      // table.
      Log::line(QStringLiteral("\t\terr: %1 skipped output row %2: not a dictionary")
                    .arg(windowTitle(), QString::number(i)));
      continue;
    }
    appendItem(restoreItem(list.at(i).toMap()));
  }
  // Removing the old rows cleared the selected row, so it is read again from the table against the
  // new ones.
  tableViewSelectionDidChange();
}

// The index must be below items_.size(). The table is not reloaded here; the callers do that once
// when they are done.
void OutputPlugin::removeItemAt(std::size_t index) {
  // This copy keeps the row alive after the erase, for the calls that follow.
  const std::shared_ptr<OutputItem> item = items_[index];
  // Cleared before the row can be freed: a later row allocated at the same address would otherwise
  // count as selected.
  if (selectedItem_.load() == item.get()) selectedItem_.store(nullptr);
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
  // The callback goes first, so that taking the row down asks for no reload.
  item->setChangedCallback({});
  item->prepareToBeDeleted();
  if (DataSourceController* dsc = dataSourceController())
    dsc->removeFromExternalSynchArray(item.get());
}

void OutputPlugin::deleteKeyPressed() {
  // With nothing selected this is null, which matches no row, and nothing is removed.
  const OutputItem* selected = selectedItem_.load();
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (items_[i].get() != selected) continue;
    removeItemAt(i);
    // The erase has shifted the later rows, so the loop must not go on with this index.
    break;
  }
  reloadTable();
}

// Removes from the end, so no row has to move: three rows go in the order 2, 1, 0.
void OutputPlugin::deleteAllItems() {
  while (!items_.empty()) removeItemAt(items_.size() - 1);
  reloadTable();
}

void OutputPlugin::outputItemToldToUseDSAtIndex(int row, int index) {
  if (row < 0 || row >= static_cast<int>(items_.size())) return;
  if (index < 0 || index >= static_cast<int>(sourceItems_.size())) return;
  const KeyPath path = sourceItems_[index].keyPath;
  // A menu entry without a key path leaves the row as it was.
  if (path.isEmpty()) return;
  items_[row]->setSource(path);
  // A row that was already on has followed the new path in setSource, and this does nothing; one
  // that was off starts here.
  items_[row]->setSyncFlag(true);
  reloadTable();
}

int OutputPlugin::dataSourceIndexOfRow(int row) const {
  if (row < 0 || row >= static_cast<int>(items_.size())) return -1;
  const KeyPath path = items_[row]->syncArray();
  if (path.isEmpty()) return -1;
  const auto found =
      std::find_if(sourceItems_.begin(), sourceItems_.end(),
                   [&](const DataSourceMenuItem& item) { return item.keyPath == path; });
  // Also -1 when the row has a path that the source list, as last fetched, does not contain.
  return found == sourceItems_.end() ? -1 : static_cast<int>(found - sourceItems_.begin());
}

void OutputPlugin::dataSourcesChangedNotification() {
  if (DataSourceController* dsc = dataSourceController())
    sourceItems_ = dsc->menus().getDataSourceMenuItemArray();
  // Indexes into the old list mean nothing now, so the table has to ask for them again.
  reloadTable();
}

void OutputPlugin::reloadTable() {
  model_->reload();
  if (!table_) return;
  // Selects again by row object, so the selection follows the row when its number changes. With
  // nothing selected no row matches.
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (items_[i].get() == selectedItem_.load()) table_->selectRow(static_cast<int>(i));
}

// --- Selection and solo --------------------------------------------------------------------

void OutputPlugin::tableViewSelectionDidChange() {
  if (!table_) return;
  const QModelIndexList rows = table_->selectionModel()->selectedRows();
  const int row = rows.isEmpty() ? -1 : rows.front().row();
  // A row number the table still holds beyond the end of items_ counts as no selection.
  selectedItem_.store(row >= 0 && row < static_cast<int>(items_.size()) ? items_[row].get()
                                                                        : nullptr);
}

void OutputPlugin::selectRow(int row) {
  if (table_) {
    if (row < 0)
      table_->clearSelection();
    else
      table_->selectRow(row);
    tableViewSelectionDidChange();
    return;
  }
  // Without a window the choice is stored directly, with the same range check.
  selectedItem_.store(row >= 0 && row < static_cast<int>(items_.size()) ? items_[row].get()
                                                                        : nullptr);
}

void OutputPlugin::soloToggleUsed(int value) { soloFlag_.store(value == 1); }

// --- Destination pop-up --------------------------------------------------------------------

QString OutputPlugin::fillDestinations(const QStringList& names, const QString& chosen) {
  // Without a pop-up the same rule applies to the list alone: a name it lacks becomes kNone.
  if (!destinationButton_) return names.contains(chosen) ? chosen : kNone;
  destinationButton_->removeAllItems();
  destinationButton_->addItemWithTitle(kNone);
  for (const QString& name : names) destinationButton_->addItemWithTitle(name);
  destinationButton_->selectItemWithTitle(chosen.isEmpty() ? kNone : chosen);
  if (!destinationButton_->selectedItem()) destinationButton_->selectItemAtIndex(0);
  return destinationButton_->titleOfSelectedItem();
}

std::optional<long long> OutputPlugin::wholeNumber(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
      return value.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float: {
      const double number = value.toDouble();
      if (!std::isfinite(number)) return std::nullopt;
      // The cast drops the fraction, so 2.9 gives 2 and -2.9 gives -2. Clamping comes first
      // because casting a double outside the range of long long is undefined: 1e300 gives
      // 1000000000000000.
      return static_cast<long long>(std::clamp(number, -1e15, 1e15));
    }
    case QMetaType::QString: {
      bool ok = false;
      // Spaces around the number are allowed, a fraction is not: " 12 " gives 12 and "1.5" gives
      // nothing.
      const long long number = value.toString().trimmed().toLongLong(&ok);
      return ok ? std::optional<long long>(number) : std::nullopt;
    }
    default:
      return std::nullopt;
  }
}
