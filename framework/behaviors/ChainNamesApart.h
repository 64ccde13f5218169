#pragma once

#include <QMap>
#include <QString>
#include <QVariantMap>

// A set file holds no lone surrogate, noncharacter or control character: a
// set written by another program may name two behaviour chains that differ
// only in such characters, and saved, both names would be one, so that the
// next open restores both into one chain (and one chain file). Such a set
// is taken with each later chain of a shared name under a name of its own
// ("<name> 2", "<name> 3", …), and every slider the set sends through it
// ("behaviorName", in presets and files alike) follows.
class ChainNamesApart {
 public:
  // `root` with the set's chains ("behaviorChainManagerSnapshot") apart;
  // the same value when no two share a name. `renamed` gets each name the
  // set had → the name it is taken under.
  static QVariantMap apply(const QVariantMap& root, QMap<QString, QString>* renamed = nullptr);

 private:
  static QMap<QString, QString> namesApart(const QVariantList& chains);
  static QVariant withNames(const QVariant& value, const QMap<QString, QString>& renamed);
};
