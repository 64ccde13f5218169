/*
 * Keeps a source pop-up and a text field in step with the selection and turns a choice in either
 * into a key path for useThisSource. Paths come in from the pop-up's items or from parsed text,
 * and go out through selectItemForSourceArray, which marks the matching item and writes the joined
 * path. Rebuilding the menu is put off while the palette is hidden or collapsed, so the marking
 * step rebuilds it when a path is not found.
 */
#include "framework/controls/DSListController.h"

#include "framework/controls/DataSourceMenuMarks.h"
#include "framework/controls/TypedKeyPath.h"
#include "framework/datasource/DataSourceController.h"
#include "framework/datasource/DataSourceMenuAdapter.h"
#include "framework/datasource/DataSourceMenus.h"
#include "framework/toolkit/FirstResponderTextField.h"
#include "framework/toolkit/QKNSPopUpButton.h"
#include "framework/toolkit/QKWindowContentView.h"
#include "platform/foundation/Log.h"

#include <QMenu>

DSListController::DSListController(QWidget* parent)
    : sourcePopUpButton_(new QKNSPopUpButton(parent)),
      dataSourceNameTextField_(new FirstResponderTextField(parent)) {
  QObject::connect(sourcePopUpButton_, &QKNSPopUpButton::activated, sourcePopUpButton_,
                   [this](QAction* item) { sourcePopUpButtonUsed(item); });
  QObject::connect(dataSourceNameTextField_, &QLineEdit::returnPressed, dataSourceNameTextField_,
                   [this] { dataSourceTextFieldUsed(); });
}

DSListController::~DSListController() = default;

QKNSPopUpButton* DSListController::sourcePopUpButton() const { return sourcePopUpButton_; }

FirstResponderTextField* DSListController::dataSourceNameTextField() const {
  return dataSourceNameTextField_;
}

void DSListController::reloadView() {
  if (!sourcePopUpButton_ || !controller_) return;
  QMenu* menu = DataSourceMenuAdapter::createMenu(
      controller_->menus().getDataSourceMenuWithDepth(kMenuDepth), sourcePopUpButton_);
  if (menu) sourcePopUpButton_->setMenu(menu);  // the old one goes
}

void DSListController::selectItemForSourceArray(const KeyPath& path) {
  if (!sourcePopUpButton_) return;
  // A source learnt a moment ago may be newer than the menu.
  if (!DataSourceMenuMarks::firstFor(sourcePopUpButton_->menu(), path) && paletteShowsList())
    reloadView();
  // Fetched again, because reloadView may have just replaced the menu that was searched above.
  QMenu* menu = sourcePopUpButton_->menu();
  DataSourceMenuMarks::uncheckAll(menu);
  // No item for the path: the pop-up shows none rather than the last one.
  sourcePopUpButton_->selectItem(DataSourceMenuMarks::checkFirstFor(menu, path));
  // The text is set even when no item matched, so a source missing from the menu still shows its
  // path.
  dataSourceNameTextField_->setText(KeyPathAdditions::joined(path));
}

void DSListController::sourcePopUpButtonUsed(QAction* item) {
  const KeyPath path = DataSourceMenuAdapter::keyPathForAction(item);
  // Items that carry no key path bind nothing and leave the text as it was.
  if (path.isEmpty()) return;
  // Setting the text from code does not emit returnPressed, so the source is bound once, by the
  // call below.
  dataSourceNameTextField_->setText(KeyPathAdditions::joined(path));
  useThisSource(path);
}

void DSListController::dataSourceTextFieldUsed() {
  const QString text = dataSourceNameTextField_->text();
  if (text.isEmpty()) return;
  const std::optional<KeyPath> path = keyPathFromTypedText(text);
  if (!path) {
    Log::line(QStringLiteral("\t\terr: \"%1\" names no data source").arg(text));
    return;
  }
  useThisSource(*path);
}

bool DSListController::paletteShowsList() const {
  if (!sourcePopUpButton_ || !sourcePopUpButton_->window()->isVisible()) return false;
  // The nearest content view above the pop-up decides, and any further out are not asked. Without
  // one, a visible window is enough.
  for (QWidget* ancestor = sourcePopUpButton_->parentWidget(); ancestor;
       ancestor = ancestor->parentWidget())
    if (auto* content = qobject_cast<QKWindowContentView*>(ancestor)) return !content->collapsed();
  return true;
}

void DSListController::reloadDSContextualMenu() {
  if (paletteShowsList()) reloadView();
  // The refresh runs even when the menu was not rebuilt.
  if (refresh_) refresh_();
}
