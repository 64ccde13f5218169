#pragma once

#include "framework/toolkit/LayoutRegistry.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QKPlugin;

// What the plug-in manager knows of one plug-in type: how to make an
// instance and how to build its window. Making an instance only constructs
// it (the type name, the instance name and the unique ID reach QKPlugin's
// constructor); the manager wakes it afterwards by asking for its window,
// so no virtual call happens during construction. A null answer means the
// class refuses (a composition whose file is gone).
struct PluginClass {
  using Create = std::function<std::unique_ptr<QKPlugin>(
      const QString& type, const QString& instanceName, std::int32_t uniqueID)>;

  Create create;
  // The window of the type's layout; empty when the layout is registered
  // elsewhere.
  LayoutRegistry::Builder layout;

  // The class `Plugin`, made by its (type, instance name, unique ID)
  // constructor, with the window `layout` builds.
  template <class Plugin>
  static PluginClass of(LayoutRegistry::Builder layout = {}) {
    return {[](const QString& type, const QString& instanceName,
               std::int32_t uniqueID) -> std::unique_ptr<QKPlugin> {
              return std::make_unique<Plugin>(type, instanceName, uniqueID);
            },
            std::move(layout)};
  }
};
