#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <vector>

// The layer tree a compositor snapshot asks for, checked before anything
// live is touched, and the name lists a differential restore works from.
//
// The tree keeps the entries in their order. An entry that is not a
// dictionary, has no name, nests deeper than `kMaxDepth` levels or repeats
// the name of a group it sits in is left out (logged); a later entry of a
// name already taken, as a set file holds it (U+FFFD in place of a lone
// surrogate or control character), gets the first free " %ld" suffix to that
// name (logged), so every name in the tree is unique, saved too. A group's members come from its
// "layerArray" (anything else counts as none); "parentLayerName" is not read: where an entry sits
// says where it goes.
//
// A set asking for more than `kMaxLayers` layers (groups counted) or for a
// chain of more than `LayerChainInterface::kMaxEffects` effects on a layer is
// refused whole
// (`refusal`): every layer is a picture drawn each frame, with a window tab,
// controls and a source of each kind, and every effect a pass over it. A
// show runs a few dozen layers at most and a handful of effects on each;
// far beyond these bounds no frame keeps time, while making them would
// hold the main thread and take gigabytes.
class LayerSetRestorePlan {
 public:
  static constexpr int kMaxDepth = 32;
  static constexpr int kMaxLayers = 256;

  struct Entry {
    QString name;
    bool group = false;
    QVariantMap snapshot;  // "layerName" holds `name`
    std::vector<Entry> members;
  };

  explicit LayerSetRestorePlan(const QVariantList& layerSnapArray);
  // Why a plan of the array would be refused (`refusal`), found the same
  // way and logging nothing; empty when it would not.
  static QString refusalOf(const QVariantList& layerSnapArray);

  const std::vector<Entry>& tree() const { return tree_; }
  // Depth first, groups before their members.
  std::vector<const Entry*> entries() const;
  // Names of the non-group layers and of the groups, depth first.
  QStringList layerNames() const { return layerNames_; }
  QStringList groupNames() const { return groupNames_; }
  // Why the set cannot be restored, for the performer; empty when it can.
  QString refusal() const { return refusal_; }

  // The names of `from` that `other` does not contain, in `from`'s order.
  static QStringList missingFrom(const QStringList& from, const QStringList& other);

  // The same plan; `Logging::Off` writes nothing to the log (a plan made
  // ahead of the restore that will log its own).
  enum class Logging { On, Off };
  LayerSetRestorePlan(const QVariantList& layerSnapArray, Logging logging);

 private:
  void log(const QString& line) const;
  std::vector<Entry> clean(const QVariantList& array, int depth, QStringList& ancestors);
  QString uniqueName(const QString& name);
  static long countEntries(const QVariantList& array, int depth);
  void checkEffects();

  std::vector<Entry> tree_;
  QStringList layerNames_;
  QStringList groupNames_;
  QSet<QString> taken_;              // as a set file holds them
  QHash<QString, long> nextSuffix_;  // per name, the suffix to try next
  QString refusal_;
  Logging logging_ = Logging::On;
};
