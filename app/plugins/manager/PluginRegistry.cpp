/*
 * Fills a table of plug-in types from the built-ins and then from each folder. loadFolder sorts
 * out what every entry is: a composition is entered with the shared composition class, and what is
 * left goes to loadBundle. Every type passes through enter, which keeps classes_ and order_ in
 * step, while sorted_ is derived once at the end of load.
 */
#include "app/plugins/manager/PluginRegistry.h"

#include "app/plugins/manager/PluginBundle.h"
#include "app/plugins/manager/QCPluginFile.h"
#include "framework/render/QCUtils.h"
#include "platform/foundation/Log.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

void PluginRegistry::load(const std::vector<Entry>& builtIns, const QStringList& folders,
                          const PluginClass& compositionClass) {
  classes_.clear();
  order_.clear();
  // Built-ins go in before the folders, so that a folder entry of the same base name finds the
  // type present and is skipped.
  for (const auto& [type, pluginClass] : builtIns) enter(type, pluginClass);
  for (const QString& folder : folders) loadFolder(folder, compositionClass);
  sorted_ = order_;
  // Types that differ only in case compare equal, and the stable sort keeps them in the order
  // entered.
  std::stable_sort(sorted_.begin(), sorted_.end(), [](const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) < 0;
  });
}

const PluginClass* PluginRegistry::classFor(const QString& type) const {
  const auto found = classes_.constFind(type);
  // The pointer leads into classes_, so it must not be kept across another load, which clears the
  // table.
  return found == classes_.constEnd() ? nullptr : &found.value();
}

void PluginRegistry::enter(const QString& type, const PluginClass& pluginClass) {
  // A type entered again replaces its class but keeps its single place in the order. This happens
  // when two folders hold "x.qtz": the type is the whole name, so the test on the base name "x"
  // does not catch the second.
  if (!classes_.contains(type)) order_.append(type);
  classes_.insert(type, pluginClass);
}

void PluginRegistry::loadFolder(const QString& folder, const PluginClass& compositionClass) {
  const QDir dir(folder);
  if (!dir.exists()) return;
  // Listing order: by name, so that a registry is the same on every start.
  QStringList refused;
  const std::vector<QCUtils::NamedEntry> named = QCUtils::namedEntries(folder, &refused);
  for (const QString& name : refused)
    Log::line(QStringLiteral("\t\terr: %1/%2 is not listed: its name is not UTF-8, and ZAPH "
                             "names files in UTF-8")
                  .arg(QDir::cleanPath(folder), name));
  // The whole listing is gathered first, so that recognising a form does not depend on whether its
  // composition comes before or after it.
  QStringList entries;
  for (const QCUtils::NamedEntry& each : named) entries << each.entry;
  for (const auto& [type, entry] : named) {
    if (entry.startsWith(QLatin1Char('.'))) continue;
    // Only the last extension is cut, so "Clock.bundle" is skipped when "Clock" is a type, and
    // "Clock.v2.bundle" is looked up as "Clock.v2".
    if (classes_.contains(QFileInfo(entry).completeBaseName())) continue;
    if (isFormOfComposition(entries, entry)) continue;
    const QString path = QDir::cleanPath(folder) + QLatin1Char('/') + entry;
    if (QCPluginFile::hasCompositionExtension(entry)) {
      // Under a name a set can hold: the type is what a saved set names.
      if (QCPluginFile::isValidQCPluginAtPath(path)) enter(type, compositionClass);
      // A file with a composition's extension that fails the check is not entered, and it is not
      // tried as a bundle either.
      continue;
    }
    loadBundle(path, entry);
  }
}

bool PluginRegistry::isFormOfComposition(const QStringList& entries, const QString& entry) {
  const QFileInfo file(entry);
  if (file.suffix() != QStringLiteral("ui")) return false;
  const QString base = file.completeBaseName();
  return entries.contains(base + QStringLiteral(".qtz")) ||
         entries.contains(base + QStringLiteral(".QTZ"));
}

// Stray files and plain folders end up here too. PluginBundle::load turns them down before opening
// any object, and the failure is logged with its reason while the registry stays unchanged.
void PluginRegistry::loadBundle(const QString& path, const QString& entryName) {
  const QString key = PluginBundle::keyForEntry(entryName);
  QString why;
  std::optional<PluginClass> loaded = PluginBundle::load(path, key, &why);
  if (loaded) {
    enter(key, *loaded);
    return;
  }
  Log::line(QStringLiteral("\t\terror: couldn't find the bundle at %1 (%2)").arg(path, why));
  Log::line(QStringLiteral("\t\terror: couldn't find the class %1 in it's bundle, the principal "
                           "is (null)")
                .arg(key));
}
