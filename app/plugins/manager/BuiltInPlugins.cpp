/*
 * Collects the built-in plug-in types while static objects are made and hands them out sorted
 * later. Each Registration only stores two pointers. entries and typeNames both go through
 * sortedRegistrations, so their orders agree as long as no two names differ only in case.
 */
#include "app/plugins/manager/BuiltInPlugins.h"

#include <algorithm>
#include <utility>

namespace {

struct Registered {
  const QString* typeName;
  PluginClass (*pluginClass)();
};

// Made on first use: registrations run while the program's static objects
// are made, in no order across sources.
std::vector<Registered>& registered() {
  static std::vector<Registered> list;
  return list;
}

// Follows the name pointers, so it may run only after the static objects of all sources are made.
// It sorts a copy and leaves the registered list as it was.
std::vector<Registered> sortedRegistrations() {
  std::vector<Registered> list = registered();
  std::sort(list.begin(), list.end(), [](const Registered& a, const Registered& b) {
    return QString::compare(*a.typeName, *b.typeName, Qt::CaseInsensitive) < 0;
  });
  return list;
}

}  // namespace

BuiltInPlugins::Registration::Registration(const QString* typeName, PluginClass (*pluginClass)()) {
  registered().push_back({typeName, pluginClass});
}

std::vector<PluginRegistry::Entry> BuiltInPlugins::entries() {
  std::vector<PluginRegistry::Entry> entries;
  for (const Registered& r : sortedRegistrations())
    entries.emplace_back(*r.typeName, r.pluginClass());
  return entries;
}

QStringList BuiltInPlugins::typeNames() {
  QStringList names;
  for (const Registered& r : sortedRegistrations()) names << *r.typeName;
  return names;
}
