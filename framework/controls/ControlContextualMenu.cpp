/*
 * Builds the menu once, commands first and data sources last; later calls only change item states
 * or refill the submenu. A command click goes to the subclass's commandUsed, while a source click
 * goes through dataSourceChosen, which has the subclass bind the selection and then refreshes the
 * inspector.
 */
#include "framework/controls/ControlContextualMenu.h"

#include "framework/controls/DataSourceSubmenu.h"
#include "framework/controls/MenuItemState.h"
#include "framework/datasource/DataSourceMenuAdapter.h"

#include <QAction>
#include <QMenu>

const QString ControlContextualMenu::kDataSources = QStringLiteral("Data Sources");

// The command titles are kept by reference, not copied, so the caller's list must outlive this
// object: item() reads it on each call.
ControlContextualMenu::ControlContextualMenu(const QStringList& commandTitles,
                                             const QStringList& separatedTitles)
    : commandTitles_(commandTitles), menu_(std::make_unique<QMenu>()) {
  const QFont font = DataSourceMenuAdapter::itemFont();
  for (const QString& title : commandTitles_) {
    if (separatedTitles.contains(title)) menu_->addSeparator();
    QAction* command = menu_->addAction(title);
    command->setFont(font);
    QObject::connect(command, &QAction::triggered, menu_.get(),
                     [this, command] { commandUsed(command); });
  }
  menu_->addSeparator();
  dataSourcesLabelItem_ = menu_->addAction(kDataSources);
  dataSourcesLabelItem_->setFont(font);
  dataSources_ = std::make_unique<DataSourceSubmenu>(dataSourcesLabelItem_);
}

// Defined here because the unique_ptr members need the complete DataSourceSubmenu and QMenu types
// to delete them.
ControlContextualMenu::~ControlContextualMenu() = default;

QMenu* ControlContextualMenu::dataSourcesMenu() const { return dataSources_->menu(); }

QAction* ControlContextualMenu::item(const QString& title) const {
  // Checked first so that the "Data Sources" item, which is in the same menu, is not found as a
  // command.
  if (!commandTitles_.contains(title)) return nullptr;
  for (QAction* action : menu_->actions())
    if (action->text() == title) return action;
  return nullptr;
}

void ControlContextualMenu::setItemState(const QString& title, int state) {
  MenuItemState::set(item(title), state);
}

int ControlContextualMenu::itemState(const QString& title) const {
  return MenuItemState::get(item(title));
}

bool ControlContextualMenu::flagFromItem(const QAction* command) {
  return MenuItemState::get(command) != 1;
}

void ControlContextualMenu::refreshInspector() const {
  if (refresh_) refresh_();
}

// --- Data sources --------------------------------------------------------------------------

void ControlContextualMenu::reloadDSContextualMenu() {
  dataSources_->reload(controller_, [this](QAction* source) { dataSourceChosen(source); });
}

void ControlContextualMenu::dataSourceChosen(QAction* source) {
  const KeyPath path = DataSourceMenuAdapter::keyPathForAction(source);
  // A source without a path, or a bind that reports false, ends here without a refresh.
  if (path.isEmpty() || !useThisSource(path)) return;
  refreshInspector();
}

void ControlContextualMenu::deselectAllDataSources() { dataSources_->uncheckAll(); }

bool ControlContextualMenu::selectDataSourceNamed(const KeyPath& path) {
  return dataSources_->check(path);
}
