/*
 * Matches an input's stored destination with the items of a menu, in both directions, and works
 * out how a change of the menu alters it. The functions keep no state: the caller hands in the
 * menu and stores a result when one comes back. Item titles are trimmed before they are compared
 * or stored.
 */
#include "app/capture/CaptureDestinations.h"
#include "framework/toolkit/RenameNotifications.h"

const QString CaptureDestinations::kNoneName = QStringLiteral("<none>");

namespace {
const QString kReasonKey = QStringLiteral("reason");
}

int CaptureDestinations::popUpIndex(const std::vector<QKPageListMenu::Item>& menu,
                                    const Destination& chosen) {
  if (chosen.tag != QKPageListMenu::kFollowMediaBinTag && chosen.tag < 0)
    return menu.empty() ? -1 : 0;
  for (size_t i = 0; i < menu.size(); ++i) {
    const QKPageListMenu::Item& item = menu[i];
    if (item.separator || item.tag != chosen.tag) continue;
    // A page is settled by its tag alone. Bins share one tag, so the title decides, and of two
    // bins with the same title the first wins.
    if (chosen.tag >= 0 || item.title.trimmed() == chosen.binName) return int(i);
  }
  return -1;
}

std::optional<CaptureDestinations::Destination> CaptureDestinations::destinationOfItem(
    const QKPageListMenu::Item& item) {
  if (item.separator || item.tag == QKPageListMenu::kInertTag) return std::nullopt;
  return Destination{item.tag, item.title.trimmed()};
}

std::optional<CaptureDestinations::Destination> CaptureDestinations::afterMenuUpdate(
    const Destination& current, const QVariantMap& reason, const QStringList& binTitles) {
  const QString why = reason.value(kReasonKey).toString();
  if (why == QStringLiteral("deleteFolder")) {
    if (current.binName == reason.value(QStringLiteral("deletedFolderName")).toString())
      return Destination{};
  } else if (why == QStringLiteral("deletedPlugin")) {
    // The reason gives no name here, so a bin counts as gone when its title is missing from the
    // menu's current bins.
    if (current.tag == QKPageListMenu::kFollowMediaBinTag && !binTitles.contains(current.binName))
      return Destination{};
  } else if (why == QStringLiteral("changeFolderName") ||
             why == QStringLiteral("changePluginName")) {
    // The tag is kept, so a renamed page still points at the same ID.
    if (current.binName == reason.value(RenameNotifications::kOldNameKey).toString())
      return Destination{current.tag, reason.value(RenameNotifications::kNewNameKey).toString()};
  }
  return std::nullopt;
}

QStringList CaptureDestinations::binTitles(const std::vector<QKPageListMenu::Item>& menu) {
  QStringList titles;
  for (const QKPageListMenu::Item& item : menu)
    if (!item.separator && item.tag == QKPageListMenu::kFollowMediaBinTag)
      titles.append(item.title.trimmed());
  return titles;
}
