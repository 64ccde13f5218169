/*
 * Describes four editable columns to the list model, each as a pair of functions: one reads a
 * value from a button, the other hands an edit to Buttons. Rows are positions in buttonArray(), so
 * the list has to be reloaded when buttons come or go. Buttons owns this controller, which is why
 * a plain pointer back to it is enough.
 */
#include "app/plugins/buttons/ButtonListController.h"

#include "app/plugins/buttons/ButtonButton.h"
#include "app/plugins/buttons/Buttons.h"

ButtonListController::ButtonListController(Buttons* buttons) : buttons_(buttons) {
  // A column of the buttons: what it shows of a button and how an edit of
  // it reaches the plug-in (which answers whether it took it).
  const auto column = [this](const char* title, std::function<QVariant(const ButtonButton&)> shown,
                             std::function<bool(int row, const QVariant&)> edit) {
    ListColumn column(QString::fromLatin1(title), Qt::ItemIsEditable);
    column.data = ListColumn::shown([this, shown = std::move(shown)](int row) {
      // The row must exist, as at() does not tolerate one out of range.
      return shown(*buttons_->buttonArray().at(row));
    });
    column.set = [this, edit = std::move(edit)](int row, const QVariant& value, int role) {
      // An edit that the plug-in declines, such as a name already taken, returns false and signals
      // no change.
      if (role != Qt::EditRole || !edit(row, value)) return false;
      // One edit can change the whole row (a toggle leaving its group).
      Q_EMIT dataChanged(index(row, 0), index(row, Group));
      return true;
    };
    return column;
  };
  describe(
      [this] { return static_cast<int>(buttons_->buttonArray().size()); },
      {column(
           "Name", [](const ButtonButton& button) { return QVariant(button.title()); },
           [this](int row, const QVariant& value) {
             return buttons_->renameButton(row, value.toString());
           }),
       column(
           "Toggle",
           [](const ButtonButton& button) { return QVariant(button.buttonType() == 1 ? 1 : 0); },
           [this](int row, const QVariant& value) {
             // Values other than 1 count as momentary, so 2 is passed on as 0.
             return buttons_->setButtonKind(row, value.toInt() == 1 ? 1 : 0);
           }),
       column(
           "Excl.", [](const ButtonButton& button) { return QVariant(button.mutexFlag() ? 1 : 0); },
           [this](int row, const QVariant& value) {
             return buttons_->setMutexFlag(row, value.toInt() == 1);
           }),
       column(
           "Group", [](const ButtonButton& button) { return QVariant(button.mutexGroup()); },
           [this](int row, const QVariant& value) {
             return buttons_->setMutexGroup(row, value.toInt());
           })});
}
