/*
 * Sends the four menu items through one routine that reads the configured site, probes it and then
 * runs the item's own action. A single flag covers all the items, so one probe runs at a time. The
 * probe's answer can outlive this object, so the flag is shared and the action is guarded by the
 * lifetime.
 */
#include "app/shell/HelpLinks.h"

#include "app/shell/InternetCheck.h"
#include "platform/foundation/Alert.h"
#include "platform/net/Reachability.h"

const QString HelpLinks::kUnavailableTitle =
    QStringLiteral("The compu-global-hyper-mega-net is unavailable...");
const QString HelpLinks::kUnavailableMessage = QStringLiteral(
    "Either your computer isn't connected to the internet, or our server's down.  Until one of "
    "these situations is resolved, help is not available- sorry!");
const QString HelpLinks::kNoAddressTitle = QStringLiteral("No Address Set");

HelpLinks::HelpLinks(Opener opener, std::function<void()> beginBugReport)
    : opener_(std::move(opener)), beginBugReport_(std::move(beginBugReport)) {}

// Ended first, so that a late answer can't run an action that uses the destroyed object.
HelpLinks::~HelpLinks() { lifetime_.end(); }

void HelpLinks::helpMenuChosen() {
  probeThen(QStringLiteral("helpWikiURL"), QStringLiteral("/index.php/ZAPH"),
            [this](const QUrl& page) { opener_(page); });
}

void HelpLinks::fxCommunitySiteChosen() {
  probeThen(QStringLiteral("helpWikiURL"), QStringLiteral("/index.php/Quartz_Composer"),
            [this](const QUrl& page) { opener_(page); });
}

void HelpLinks::talkToDevsChosen() {
  probeThen(QStringLiteral("userForumURL"), QString(), [this](const QUrl& page) { opener_(page); });
}

void HelpLinks::reportBugChosen() {
  // The address only decides whether the site answers; the report itself starts through the
  // callback, which may be empty.
  probeThen(QStringLiteral("bugReportURL"), QString(), [this](const QUrl&) {
    if (beginBugReport_) beginBugReport_();
  });
}

void HelpLinks::probeThen(const QString& key, const QString& path,
                          std::function<void(const QUrl&)> act) {
  if (*probing_) return;
  const QString site = InternetCheck::configuredAddress(key);
  if (site.isEmpty()) {
    Alert::show(
        kNoAddressTitle,
        QStringLiteral("No web address is set for this page (user default \"%1\").").arg(key),
        {QStringLiteral("OK")});
    return;
  }
  *probing_ = true;
  const QUrl page(site + path);
  Reachability::probeLater(
      site,
      [probing = probing_, alive = lifetime_.weak(), page, act = std::move(act)](bool reachable) {
        *probing = false;
        // The flag is cleared before this guard because the callback holds its own share of it.
        // Everything inside the guard may use the object.
        alive.run([&] {
          if (reachable)
            act(page);
          else
            Alert::show(kUnavailableTitle, kUnavailableMessage, {QStringLiteral("OK")});
        });
      },
      probeSeconds_);
}
