/*
 * Carries a pop-up's choice across a rebuild of its menu. remember runs on the old menu's item and
 * saves its title and tag, corrected for what caused the rebuild; choose then searches the new
 * menu by title or by tag. Both share the two remembered fields, so remember must come first,
 * while the old action still exists.
 */
#include "framework/media/PageMenuChoice.h"

#include "framework/media/QKPageListMenu.h"
#include "framework/toolkit/QKNSPopUpButton.h"
#include "framework/toolkit/RenameNotifications.h"

#include <QMenu>

namespace {
// Actions that open a submenu are passed over here, though itemWhere may return one.
QAction* firstItem(const QMenu* menu) {
  for (QAction* action : menu->actions())
    if (!action->isSeparator() && !action->menu()) return action;
  return nullptr;
}

QAction* itemWhere(const QMenu* menu, const std::function<bool(const QAction*)>& matches) {
  for (QAction* action : menu->actions())
    if (!action->isSeparator() && matches(action)) return action;
  return nullptr;
}
}  // namespace

void PageMenuChoice::remember(const QAction* selected, const QVariantMap& reason,
                              bool followsMediaBins) {
  lastSelectedName_.clear();
  if (selected) {
    lastSelectedName_ = selected->text();
    lastSelectedTag_ = QKNSPopUpButton::tag(selected);
  } else {
    lastSelectedTag_ = QKPageListMenu::kNoneTag;
  }
  const QString why = reason.value(QStringLiteral("reason")).toString();
  const auto renamed = [&] {
    if (lastSelectedName_ == reason.value(RenameNotifications::kOldNameKey).toString())
      lastSelectedName_ = reason.value(RenameNotifications::kNewNameKey).toString();
  };
  if (why == QLatin1String("deleteFolder")) {
    // With the title cleared, choose no longer searches by title.
    if (lastSelectedName_ == reason.value(QStringLiteral("deletedFolderName")).toString())
      lastSelectedName_.clear();
  } else if (why == QLatin1String("changeFolderName")) {
    renamed();
  } else if (why == QLatin1String("changePluginName") && followsMediaBins) {
    renamed();
  }
}

QAction* PageMenuChoice::choose(const QMenu* menu) {
  if (!menu) return nullptr;
  QAction* chosen = nullptr;
  if (lastSelectedTag_ == QKPageListMenu::kFollowMediaBinTag && !lastSelectedName_.isEmpty()) {
    chosen = itemWhere(menu, [&](const QAction* a) { return a->text() == lastSelectedName_; });
  } else if (lastSelectedTag_ >= 0) {
    chosen = itemWhere(
        menu, [&](const QAction* a) { return QKNSPopUpButton::tag(a) == lastSelectedTag_; });
  } else {
    // A negative tag that is not matched by title means no page to look for; the remembered title
    // is left as it is.
    return firstItem(menu);
  }
  if (!chosen) {
    // Only the title is forgotten; the tag stays and is tried again on the next call.
    lastSelectedName_.clear();
    chosen = firstItem(menu);
  }
  return chosen;
}
