#pragma once

#include "app/plugins/manager/PluginClass.h"

#include <QString>
#include <QVariantMap>

#include <cstdint>

// What every plug-in type declares for the plug-in manager: its type name
// (kTypeName), the (type, instance name, unique ID) constructor its
// PluginClass makes it with, its destructor and its PluginClass.
#define ZAPH_PLUGIN_TYPE(Class)                                           \
  static const QString kTypeName;                                         \
  Class(const QString& type, const QString& name, std::int32_t uniqueID); \
  ~Class() override;                                                      \
  static PluginClass pluginClass()

// The plug-in's life as QKPlugin leads it: woken once its window is built,
// saved into and restored from a snapshot, let go before it is deleted.
#define ZAPH_PLUGIN_LIFE                       \
  void awakeFromNib() override;                \
  void prepareToBeDeleted() override;          \
  QVariantMap createSnapshot() const override; \
  void loadSnapshot(const QVariantMap& snapshot) override
