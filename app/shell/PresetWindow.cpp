/*
 * Builds a palette of buttons above a preset table and turns clicks, keys and row changes into
 * calls on the preset manager; no preset data is kept here. The constructor makes the window and
 * its content first, because the three build steps put their widgets in the content's body. Button
 * presses go through an action set by `makeButton`, table events through signals and a
 * double-click action, and the manager calls back to set the name, the selected row or the Options
 * sheet. The destructor ends the buttons' shared target before it takes anything else down.
 */
#include "app/shell/PresetWindow.h"

#include "app/shell/PMTableDelegate.h"
#include "app/shell/PMTableView.h"
#include "app/shell/PresetManager.h"
#include "app/shell/PresetRecords.h"
#include "framework/controls/QKButton.h"
#include "framework/controls/QKButtonCell.h"
#include "framework/toolkit/PaletteGeometry.h"
#include "framework/toolkit/QKNSTextLabel.h"
#include "framework/toolkit/QKPaletteWindow.h"
#include "framework/toolkit/QKWindowContentView.h"

#include <QEvent>
#include <QItemSelectionModel>

#include <algorithm>
#include <utility>

namespace {

// The preset window's rows lie inside the body at the palette's first width,
// `kMargin` from its edges, as the table does: a button that reaches the
// palette's border is cut off there.
constexpr int kFirstWidth = 260;
constexpr int kMargin = 4;
constexpr int kButtonRows = 5;
constexpr int kRowHeight = 18;
constexpr int kRowPitch = 24;
// What is left between the margins: in a body 254 wide it is 254 - 2 * 4 = 246.
constexpr int kRowWidth = kFirstWidth - 2 * QKWindowContentView::kBorder - 2 * kMargin;

// Cell `column` of a row of `columns` equal cells `gap` apart, on row `row`.
QRect buttonRowCell(int row, int column, int columns, int gap) {
  // Adding `columns / 2` before dividing rounds each edge to the nearest pixel. With width 246,
  // four columns and gap 4, the cells start at 4, 67, 129 and 192.
  const auto left = [=](int cell) {
    return kMargin + (cell * (kRowWidth + gap) + columns / 2) / columns;
  };
  // The width runs to the next cell's left edge less the gap, so rounding never adds up along the
  // row. The example's cells are 59, 58, 59 and 58 wide, and the last ends exactly at `kMargin +
  // kRowWidth`.
  return QRect(left(column), kMargin + kRowPitch * row, left(column + 1) - gap - left(column),
               kRowHeight);
}

}  // namespace

// The body (254 x 330 at the first size): the project's name, the take
// buttons, trigger and update, the step buttons, then the table.
PresetWindow::PresetWindow(PresetManager& manager, PMTableDelegate* table)
    : manager_(manager), table_(table) {
  window_ = std::make_unique<QKPaletteWindow>(QRectF(0, 260, kFirstWidth, 349));
  content_ = new QKWindowContentView;
  window_->setContentView(content_);
  window_->setTitle(QString::fromLatin1(PresetManager::kPaletteTitle));
  window_->setDelegate(&manager);
  buildButtons();
  buildTable();
  buildOptionsPanel();
}

PresetWindow::~PresetWindow() {
  // Ended first, so that a press still on its way finds no target while the buttons are being
  // prepared for deletion.
  lifetime_.end();
  for (QKButton* button : allButtons()) button->prepareToBeDeleted();
  // A resize of the body during the teardown must not reach `layOutTable`, and the filter would
  // otherwise stay until the QObject base goes, after `window_`.
  if (content_) content_->body()->removeEventFilter(this);
  if (window_) window_->prepareToBeDeleted();
}

// However a button is played (a click, a learnt MIDI note, OSC message or
// key), its action runs on the main thread.
template <typename Action>
QKButton* PresetWindow::makeButton(const QString& title, const QRect& frame, Action action) {
  auto* button = new QKButton(content_->body());
  button->setTitle(title);
  button->setTitle2(title);
  button->setGeometry(frame);
  button->setTriggerOnMain(true);
  button->setTarget(lifetime_.target());
  // `action` is copied into the button, so it must hold what it needs by value. The manager is
  // reached through the reference kept here and has to outlive the window.
  button->setAction([this, action](QKButtonCell&) { action(manager_); });
  return button;
}

void PresetWindow::buildButtons() {
  QWidget* body = content_->body();
  constexpr int kOptionsWidth = 54;
  // One cell across the whole row, 246 wide, shared by two widgets: the name gets 246 - 54 - 4 =
  // 188 and Options the last 54.
  const QRect nameRow = buttonRowCell(0, 0, 1, 0);
  setNameField_ = new QKNSTextLabel(QString::fromLatin1(PresetManager::kNewProjectName), body);
  setNameField_->setObjectName(QStringLiteral("setNameField"));
  setNameField_->setGeometry(nameRow.adjusted(0, 0, -kOptionsWidth - 4, 0));
  optionsButton_ = makeButton(QStringLiteral("Options"),
                              nameRow.adjusted(nameRow.width() - kOptionsWidth, 0, 0, 0),
                              [](PresetManager& pm) { pm.openOptionsPanel(); });

  const QString takeTitles[] = {QStringLiteral("+ All"), QStringLiteral("+ Plugins"),
                                QStringLiteral("+ Layers"), QStringLiteral("+ FX")};
  // The order is that of `takeTitles`, `take`, `titles`, `prev` and `next`: one index picks the
  // title, the field and the kind, so a change to one array has to be made in all of them. Each
  // action copies its kind, as the array is gone once this method returns.
  const QString kinds[] = {PresetRecords::kEverything, PresetRecords::kPlugins,
                           PresetRecords::kLayers, PresetRecords::kLayerFX};
  QKButton** take[] = {&newFullPresetButton_, &newPluginPresetButton_, &newLayerPresetButton_,
                       &newLayerFXPresetButton_};
  for (int i = 0; i < 4; ++i)
    *take[i] = makeButton(takeTitles[i], buttonRowCell(1, i, 4, 4),
                          [kind = kinds[i]](PresetManager& pm) { pm.takeSnapshot(kind); });
  triggerPresetButton_ = makeButton(QStringLiteral("Trigger"), buttonRowCell(2, 0, 2, 4),
                                    [](PresetManager& pm) { pm.triggerPresetClicked(); });
  updatePresetButton_ = makeButton(QStringLiteral("Update"), buttonRowCell(2, 1, 2, 4),
                                   [](PresetManager& pm) { pm.updatePreset(); });
  const QString titles[] = {QStringLiteral("All"), QStringLiteral("Plug"), QStringLiteral("Lay"),
                            QStringLiteral("FX")};
  QKButton** prev[] = {&prevFullButton_, &prevPluginsButton_, &prevLayersButton_,
                       &prevLayerFXButton_};
  QKButton** next[] = {&nextFullButton_, &nextPluginsButton_, &nextLayersButton_,
                       &nextLayerFXButton_};
  // Five cells to a row, of which the loop fills four; the fifth is left for the Any buttons
  // below.
  for (int i = 0; i < 4; ++i) {
    *prev[i] = makeButton(QStringLiteral("< ") + titles[i], buttonRowCell(3, i, 5, 2),
                          [kind = kinds[i]](PresetManager& pm) { pm.prevUsed(kind); });
    *next[i] = makeButton(titles[i] + QStringLiteral(" >"), buttonRowCell(4, i, 5, 2),
                          [kind = kinds[i]](PresetManager& pm) { pm.nextUsed(kind); });
  }
  prevAnyButton_ = makeButton(QStringLiteral("< Any"), buttonRowCell(3, 4, 5, 2),
                              [](PresetManager& pm) { pm.prevAnyUsed(); });
  nextAnyButton_ = makeButton(QStringLiteral("Any >"), buttonRowCell(4, 4, 5, 2),
                              [](PresetManager& pm) { pm.nextAnyUsed(); });
}

void PresetWindow::buildTable() {
  tableView_ = new PMTableView(table_, content_->body());
  // Placed once by hand, since the filter sees only later resizes. The filter goes in after
  // `tableView_` is set because `layOutTable` uses it unchecked.
  layOutTable();
  content_->body()->installEventFilter(this);
  table_->setDoubleAction([this] { manager_.triggerPresetClicked(); });
  QObject::connect(tableView_, &PMTableView::deleteKeyPressed, this,
                   [this] { manager_.deleteKeyPressed(); });
  QObject::connect(tableView_, &PMTableView::triggerImageClicked, this,
                   [this] { manager_.delayedTriggerPresetClicked(); });
  // Reorders and deletes keep the selection on the row the performer sees.
  QObject::connect(tableView_->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                   [this](const QModelIndex& current) {
                     // Also runs when `showSelectedRow` moves the current row, not only on a
                     // click. An empty table has no valid current index and reports -1.
                     manager_.tableRowBecameCurrent(current.isValid() ? current.row() : -1);
                   });
}

void PresetWindow::layOutTable() {
  // The row after the last button row: 4 + 24 * 5 = 124. A sixth row of buttons needs
  // `kButtonRows` raised, or the table would cover it. The `std::max` calls below keep a very
  // small body from giving a negative size.
  const int tableTop = buttonRowCell(kButtonRows, 0, 1, 0).top();
  const QSize body = content_->body()->size();
  tableView_->setGeometry(
      kMargin, tableTop, std::max(0, body.width() - 2 * kMargin),
      std::max(0, body.height() - tableTop - PaletteGeometry::kResizeCornerRoom));
}

bool PresetWindow::eventFilter(QObject* watched, QEvent* event) {
  // The body already has its new size when the resize event arrives. The event is not consumed, so
  // the body still handles it itself.
  if (content_ && watched == content_->body() && event->type() == QEvent::Resize) layOutTable();
  return QObject::eventFilter(watched, event);
}

// The options sheet: over the preset window, until Done.
void PresetWindow::buildOptionsPanel() {
  optionsPanel_ = new QWidget(content_->body());
  optionsPanel_->setObjectName(QStringLiteral("optionsPanel"));
  optionsPanel_->setGeometry(20, 30, 220, 90);
  // A plain child widget paints no background of its own, and the buttons and table would show
  // through the sheet.
  optionsPanel_->setAutoFillBackground(true);
  auto* label = new QKNSTextLabel(QStringLiteral("Preset options"), optionsPanel_);
  label->setGeometry(8, 8, 204, 18);
  // Made without `makeButton`, which parents to the body and hands its action the manager; this
  // one belongs to the sheet and only closes it.
  auto* done = new QKButton(optionsPanel_);
  done->setTitle(QStringLiteral("Done"));
  done->setTitle2(QStringLiteral("Done"));
  done->setGeometry(150, 64, 62, 18);
  done->setTriggerOnMain(true);
  done->setTarget(lifetime_.target());
  done->setAction([this](QKButtonCell&) { closeOptionsPanel(); });
  optionsDoneButton_ = done;
  // Without an explicit hide the sheet would appear together with the window.
  optionsPanel_->hide();
}

// A button left out of this list is neither prepared for deletion in the destructor nor put back
// by `keepButtonsOnMainThread`, so each new button field belongs here too.
std::vector<QKButton*> PresetWindow::allButtons() const {
  std::vector<QKButton*> buttons = {
      newFullPresetButton_, newPluginPresetButton_, newLayerPresetButton_, newLayerFXPresetButton_,
      triggerPresetButton_, updatePresetButton_,    prevFullButton_,       prevPluginsButton_,
      prevLayersButton_,    prevLayerFXButton_,     prevAnyButton_,        nextFullButton_,
      nextPluginsButton_,   nextLayersButton_,      nextLayerFXButton_,    nextAnyButton_,
      optionsButton_,       optionsDoneButton_};
  // Fields start as null; dropping those lets the callers use every entry unchecked.
  buttons.erase(std::remove(buttons.begin(), buttons.end(), nullptr), buttons.end());
  return buttons;
}

void PresetWindow::keepButtonsOnMainThread() {
  for (QKButton* button : allButtons()) button->setTriggerOnMain(true);
}

QKButton* PresetWindow::paletteButton(const QString& key) const {
  // Keys are compared exactly, case included, so renaming an entry loses the shortcut stored under
  // the old name. The take buttons, Options and Done are not listed and give null.
  const std::pair<const char*, QKButton*> buttons[] = {
      {"triggerButton", triggerPresetButton_},   {"updateButton", updatePresetButton_},
      {"prevFullButton", prevFullButton_},       {"prevPluginsButton", prevPluginsButton_},
      {"prevLayersButton", prevLayersButton_},   {"prevLayerFXButton", prevLayerFXButton_},
      {"prevAnyButton", prevAnyButton_},         {"nextFullButton", nextFullButton_},
      {"nextPluginsButton", nextPluginsButton_}, {"nextLayersButton", nextLayersButton_},
      {"nextLayerFXButton", nextLayerFXButton_}, {"nextAnyButton", nextAnyButton_},
  };
  for (const auto& [name, button] : buttons)
    if (key == QLatin1String(name)) return button;
  return nullptr;
}

void PresetWindow::setNameField(const QString& text) { setNameField_->setText(text); }

QString PresetWindow::nameFieldText() const { return setNameField_->text(); }

void PresetWindow::openOptionsPanel() {
  optionsPanel_->show();
  optionsPanel_->raise();
}

void PresetWindow::closeOptionsPanel() { optionsPanel_->hide(); }

// Asks for the sheet's own hidden flag, so an open sheet counts as open even while the palette
// itself is not on screen.
bool PresetWindow::optionsPanelOpen() const { return !optionsPanel_->isHidden(); }

void PresetWindow::showSelectedRow(int row) {
  if (row < 0) {
    tableView_->clearSelection();
    return;
  }
  const QModelIndex index = table_->index(row, 0);
  // Selects the whole row in place of any earlier selection. When the current row changes by this,
  // `tableRowBecameCurrent` is called before the method returns.
  tableView_->selectionModel()->setCurrentIndex(
      index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  tableView_->scrollTo(index);
}

QList<int> PresetWindow::selectedRows() const { return tableView_->selectedRowList(); }

void PresetWindow::activate() {
  // Works on a hidden window as well: Qt remembers the widget and gives it the focus once the
  // window becomes active.
  content_->setFocus();
  if (window_->isVisible()) window_->activateWindow();
}
