#include "app/plugins/manager/PluginNaming.h"

bool PluginNaming::isWellFormed(const QString& name) {
  return !name.isEmpty() && !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\t')) &&
         !name.startsWith(QLatin1Char(' '));
}

const QStringList& PluginNaming::systemRoots() {
  static const QStringList roots{QStringLiteral("ZAPH"),         QStringLiteral("Key"),
                                 QStringLiteral("MIDI"),         QStringLiteral("OSC"),
                                 QStringLiteral("Mouse"),        QStringLiteral("Dedicated MIDI"),
                                 QStringLiteral("Dedicated OSC")};
  return roots;
}

// A type that a name may not start with (a composition's file name may hold
// a tab or begin with a space) has its tabs and slashes made spaces and its
// leading spaces left out, so that some number makes a well-formed name.
QString PluginNaming::defaultName(const QString& type, const Taken& taken) {
  QString base = type;
  base.replace(QLatin1Char('\t'), QLatin1Char(' ')).replace(QLatin1Char('/'), QLatin1Char(' '));
  while (base.startsWith(QLatin1Char(' '))) base.remove(0, 1);
  if (base.isEmpty()) base = QStringLiteral("Plug-in");
  for (long n = 1;; ++n) {
    const QString candidate = QStringLiteral("%1 %2").arg(base, QString::number(n));
    if (!taken(candidate)) return candidate;
  }
}

QString PluginNaming::deduplicated(const QString& name, const Taken& taken) {
  if (!taken(name)) return name;
  for (long n = 2;; ++n) {
    const QString candidate = QStringLiteral("%1 %2").arg(name, QString::number(n));
    if (!taken(candidate)) return candidate;
  }
}
