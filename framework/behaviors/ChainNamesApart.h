#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

// A set file holds no lone surrogate, noncharacter or control character: a
// set written by another program may name two behaviour chains, or two
// layer chain presets, that differ only in such characters. Saved, both
// names would be one, so that the next open restores both into one (and
// one chain file). Such a set is taken with each later chain of a shared
// name under a name of its own ("<name> 2", "<name> 3", …), and what the set
// names it by follows: the sliders sent through a behaviour chain
// ("behaviorName", in presets and files alike), and the layers' shortcuts
// to a chain preset.
class ChainNamesApart {
 public:
  // `root` with the set's chains apart; the same value when no two share a
  // name. `notes` gets one line for each chain taken under another name.
  static QVariantMap apply(const QVariantMap& root, QStringList* notes = nullptr);

 private:
  using Renames = QMap<QString, QString>;  // a name in the set → the name taken
  static Renames namesApart(const QVariantList& chains);
  static void renameListed(QVariantMap& root, const QString& listKey, const Renames& renamed);
  static QVariant withSliderChains(const QVariant& value, const Renames& renamed);
  static QVariant withShortcutPresets(const QVariant& value, const Renames& renamed);
  static QVariantMap shortcutsRenamed(const QVariantMap& shortcuts, const Renames& renamed);
};
