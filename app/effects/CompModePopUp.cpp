/*
 * Turns the parallel comp-mode lists into widgets, walking them by index so that each entry
 * carries the data to find its mode again.
 */
#include "app/effects/CompModePopUp.h"

#include "app/effects/CompModeLists.h"

#include <QComboBox>
#include <QMenu>

#include <algorithm>

std::unique_ptr<QMenu> CompModePopUp::makeMenu(const CompModeLists& lists) {
  const QStringList& humanNames = lists.humanNames;
  const QStringList& names = lists.names;
  const QStringList& tags = lists.tags;
  auto menu = std::make_unique<QMenu>();
  QFont font(QStringLiteral("Lucida Grande"));
  font.setPointSizeF(9);
  // Titles and tags are indexed directly, so the shorter of the two bounds the loop: 5 titles and
  // 4 tags stop it after index 3. The identifiers go through value(), which gives an empty string
  // past their end.
  const auto count = std::min(humanNames.size(), tags.size());
  for (qsizetype i = 0; i < count; ++i) {
    if (humanNames[i] == CompModeLists::kDivider) {
      menu->addSeparator();
      continue;
    }
    QAction* item = menu->addAction(humanNames[i]);
    item->setToolTip(tags[i]);
    item->setFont(font);
    item->setData(QStringList{names.value(i), tags[i]});
  }
  return menu;
}

void CompModePopUp::fillPopUp(const CompModeLists& lists, QComboBox& box) {
  const QStringList& humanNames = lists.humanNames;
  for (qsizetype i = 0; i < humanNames.size(); ++i) {
    if (humanNames[i] == CompModeLists::kDivider)
      box.insertSeparator(box.count());
    else
      box.addItem(humanNames[i], int(i));
  }
}
