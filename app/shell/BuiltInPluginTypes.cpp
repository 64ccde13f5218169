/*
 * Passes on the plug-in manager's list of built-in types unchanged.
 */
#include "app/shell/BuiltInPluginTypes.h"

#include "app/plugins/manager/BuiltInPlugins.h"

std::vector<PluginRegistry::Entry> BuiltInPluginTypes::entries() {
  return BuiltInPlugins::entries();
}
