#pragma once

#include "app/plugins/manager/PluginRegistry.h"

#include <vector>

// The built-in plug-in types, in the manager's order of built-in type
// names. Each plug-in registers its own type in its folder
// (ZAPH_BUILT_IN_PLUGIN, app/plugins/manager/BuiltInPlugins.h).
class BuiltInPluginTypes {
 public:
  static std::vector<PluginRegistry::Entry> entries();
};
