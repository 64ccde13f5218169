/*
 * Keeps one process-wide list of font families and hands out copies of it. Reading builds the list
 * if needed, and building also subscribes to font changes, which then build it again. The slow
 * work, querying and sorting, happens outside the lock.
 */
#include "framework/toolkit/QKFontUtils.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QMenu>

#include <algorithm>
#include <mutex>

namespace {

struct FontList {
  std::mutex mutex;
  QStringList families;
  bool built = false;
};

FontList& fontList() {
  static FontList list;
  return list;
}

// Once: a change of the font database rebuilds the list (on the main thread,
// where the application emits it).
void followFontChanges() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The application object must exist by the first call, because the once flag is spent either
    // way.
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
      QObject::connect(app, &QGuiApplication::fontDatabaseChanged, app,
                       [] { QKFontUtils::populateFontMenu(); });
  });
}

}  // namespace

void QKFontUtils::populateFontMenu() {
  followFontChanges();
  QStringList families = QFontDatabase::families();
  // Names that differ only in case keep the database's order.
  std::stable_sort(families.begin(), families.end(), [](const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) < 0;
  });
  FontList& list = fontList();
  const std::lock_guard<std::mutex> guard(list.mutex);
  list.families = std::move(families);
  list.built = true;
}

QStringList QKFontUtils::fontMenuCopy() {
  FontList& list = fontList();
  bool built;
  {
    const std::lock_guard<std::mutex> guard(list.mutex);
    // The lock ends before the build, which takes the same non-recursive mutex and would deadlock.
    // Two threads may both build; the later result stays.
    built = list.built;
  }
  if (!built) populateFontMenu();
  const std::lock_guard<std::mutex> guard(list.mutex);
  return list.families;
}

QMenu* QKFontUtils::makeFontMenu(QWidget* parent) {
  auto* menu = new QMenu(parent);
  for (const QString& family : fontMenuCopy()) menu->addAction(family);
  return menu;
}
