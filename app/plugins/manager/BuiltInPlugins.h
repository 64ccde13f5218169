#pragma once

#include "app/plugins/manager/PluginRegistry.h"

#include <QString>
#include <QStringList>

#include <vector>

// The built-in plug-in types, each registered by its own folder: a type's
// source names itself once, at namespace scope, with
//   ZAPH_BUILT_IN_PLUGIN(Sticky);
// and the plug-in manager offers it. Registrations are made as the program
// loads and read afterwards on the main thread.
class BuiltInPlugins {
 public:
  // The registered types, sorted by name (case-insensitively), with their
  // classes.
  static std::vector<PluginRegistry::Entry> entries();
  // Their names, in the same order.
  static QStringList typeNames();

  // Made once per type by ZAPH_BUILT_IN_PLUGIN. It keeps where to find the
  // name and the class, read only once the program runs: the type's name is
  // a constant of another source, which may not be made yet.
  struct Registration {
    Registration(const QString* typeName, PluginClass (*pluginClass)());
  };
};

#define ZAPH_BUILT_IN_PLUGIN(Class)                                                     \
  [[maybe_unused]] static const BuiltInPlugins::Registration zaphBuiltInPlugin##Class { \
    &Class::kTypeName, &Class::pluginClass                                              \
  }
