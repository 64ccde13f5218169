/*
 * Builds the bank window and its options sheet, and drives both. buildBankWindow makes the scroll
 * view and the options button, then buildOptionsPanel fills the sheet and ties each button to an
 * action. Resize events arrive through eventFilter, which calls the subclass's resetPositions or
 * lays the sheet over the body again. The widget pointers stay null until the window is built, so
 * awakeFromNib and the methods that can run without a window test them first. prepareToBeDeleted
 * cuts the buttons and observers off before the base class lets go.
 */
#include "app/plugins/manager/BankPlugin.h"
#include "app/plugins/manager/PluginWindowBuilder.h"

#include "framework/controls/QKButton.h"
#include "framework/toolkit/BlackTranslucentPanel.h"
#include "framework/toolkit/QKNSTableView.h"
#include "framework/toolkit/QKScrollView.h"
#include "framework/toolkit/QKWindow.h"
#include "framework/toolkit/QKWindowContentView.h"
#include "framework/toolkit/PaletteNotifications.h"
#include "platform/foundation/AppNotifications.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QVBoxLayout>

#include <cmath>

BankPlugin::BankPlugin(const QString& type, const QString& name, std::int32_t uniqueID)
    : QKPlugin(type, name, uniqueID) {}

// --- Window --------------------------------------------------------------------------------

std::unique_ptr<QWidget> BankPlugin::buildBankWindow(QObject* owner, const QRectF& frame) {
  auto* self = qobject_cast<BankPlugin*>(owner);
  PluginWindowBuilder builder(frame);
  builder.resizable();
  if (!self) return builder.take();
  QWidget* body = builder.body();
  QVBoxLayout* column = builder.column();
  self->scrollView_ = new QKScrollView;
  self->documentView_ = new QWidget;
  self->scrollView_->setWidget(self->documentView_);
  // The document view keeps the size it is given instead of following the viewport, so a viewport
  // resize reaches the subclass as a call to resetPositions.
  self->scrollView_->setWidgetResizable(false);
  self->scrollView_->viewport()->installEventFilter(self);
  column->addWidget(self->scrollView_, 1);
  self->optionsButton_ = PluginWindowBuilder::button(QStringLiteral("Options"), 0, body);
  column->addWidget(self->optionsButton_);
  // The options button must exist by now, because buildOptionsPanel binds it along with the
  // sheet's own buttons.
  self->buildOptionsPanel(body);
  body->installEventFilter(self);
  return builder.take();
}

void BankPlugin::buildOptionsPanel(QWidget* body) {
  optionsPanel_ = new BlackTranslucentPanel(body);
  optionsPanel_->hide();
  auto* column = new QVBoxLayout(optionsPanel_);
  column->setContentsMargins(6, 6, 6, 6);
  // The subclass's rows go in first and so stand above the list. listView_ and the sheet's buttons
  // are still null during this call.
  buildSheetRows(column);
  listView_ = new QKNSTableView;
  listView_->setModel(listModel());
  listView_->verticalHeader()->hide();
  listView_->setSelectionBehavior(QAbstractItemView::SelectRows);
  listView_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  column->addWidget(listView_, 1);
  auto* buttons = new QHBoxLayout;
  createButton_ = PluginWindowBuilder::button(QStringLiteral("+"), 0, optionsPanel_);
  deleteButton_ = PluginWindowBuilder::button(QStringLiteral("-"), 0, optionsPanel_);
  doneButton_ = PluginWindowBuilder::button(QStringLiteral("Done"), 0, optionsPanel_);
  for (QKButton* button : {createButton_, deleteButton_, doneButton_}) buttons->addWidget(button);
  column->addLayout(buttons);

  bind(optionsButton_, [this] { showOptionsPanel(); });
  bind(doneButton_, [this] { closeOptionsPanel(); });
  bind(createButton_, [this] { addFromSheet(); });
  bind(deleteButton_, [this] { deleteRows(selectedRows()); });
}

// The action is wrapped to drop the cell argument, and the target is the lifetime's, so that
// ending lifetime_ stops every button bound here.
void BankPlugin::bind(QKButton* button, std::function<void()> action) {
  button->setTarget(lifetime_.target());
  button->setAction([action = std::move(action)](QKButtonCell&) { action(); });
}

void BankPlugin::awakeFromNib() {
  QKPlugin::awakeFromNib();
  // Without a window there is no sheet to close, so nothing is observed.
  if (!documentView_) return;
  for (const char* name : {AppNotifications::PMRestoreStart, PaletteNotifications::PluginDeleted})
    observers_.observe(QString::fromLatin1(name), nullptr,
                       [this](const Notification&) { closeOptionsPanel(); });
}

// Both cases only watch the resize: the event is still handed to the base class, whose answer is
// returned. A hidden sheet is left alone, since showOptionsPanel places it before showing it.
bool BankPlugin::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize) {
    if (scrollView_ && watched == scrollView_->viewport()) resetPositions();
    if (optionsPanel_ && watched == optionsPanel_->parentWidget() && optionsPanel_->isVisible())
      placeOptionsPanel();
  }
  return QKPlugin::eventFilter(watched, event);
}

// --- Options sheet -------------------------------------------------------------------------

void BankPlugin::showOptionsPanel() {
  if (!optionsPanel_) return;
  placeOptionsPanel();
  reloadList();
  optionsPanel_->show();
  optionsPanel_->raise();
}

// The sheet is a window of its own over the palette's body.
void BankPlugin::placeOptionsPanel() {
  QWidget* body = optionsPanel_->parentWidget();
  // The sheet takes screen coordinates, so the body's origin is mapped to the screen. A body of
  // 300 by 200 whose corner is at (100, 50) on the screen gives the sheet exactly that rectangle.
  optionsPanel_->setGeometry(QRect(body->mapToGlobal(QPoint(0, 0)), body->size()));
}

void BankPlugin::closeOptionsPanel() {
  if (optionsPanel_) optionsPanel_->hide();
}

// The rows come in the selection model's order, which Qt does not promise to be ascending, so
// deleteRows must not rely on it. With no list built the answer is empty.
QList<int> BankPlugin::selectedRows() const {
  QList<int> rows;
  if (!listView_) return rows;
  for (const QModelIndex& index : listView_->selectionModel()->selectedRows()) rows << index.row();
  return rows;
}

// --- Names and snapshots -------------------------------------------------------------------

std::optional<long long> BankPlugin::wholeNumber(const QVariant& value) {
  bool ok = false;
  const double number = value.toDouble(&ok);
  // QVariant also turns text and flags into doubles, so their types are ruled out here: 3.0 gives
  // 3, while "3", true and 2.5 give none. NaN fails the comparison with its own floor, and
  // infinity fails the limit of 1e9, which keeps the cast in range.
  const bool numeric = value.typeId() != QMetaType::QString && value.typeId() != QMetaType::Bool;
  if (!ok || !numeric || number != std::floor(number) || std::abs(number) > 1e9) return {};
  return static_cast<long long>(number);
}

QString BankPlugin::lowestFreeName(const std::function<bool(const QString&)>& taken) {
  // With "1" and "3" taken the answer is "2", so gaps are filled first. The loop ends only when
  // `taken` answers false for some number.
  for (long n = 1;; ++n) {
    const QString candidate = QString::number(n);
    if (!taken(candidate)) return candidate;
  }
}

bool BankPlugin::isSoundName(const QString& name) {
  return !name.isEmpty() && !name.contains(QLatin1Char('/'));
}

void BankPlugin::prepareToBeDeleted() {
  if (deleted()) return;
  // The lifetime ends first, so that no button action can start while the rest is taken down. The
  // buttons are null if the window was never built.
  lifetime_.end();
  observers_.clear();
  for (QKButton* button : {optionsButton_, doneButton_, createButton_, deleteButton_})
    if (button) button->prepareToBeDeleted();
  QKPlugin::prepareToBeDeleted();
}
