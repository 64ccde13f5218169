/*
 * Builds the nested appearance dictionaries and reads them back. fromRows turns each row of
 * colours into a leaf through the caller's makeLeaf, dictionary nests the eight leaves by
 * selection, binding and learn mode, and leaf walks down the same three levels, so a key changed
 * on one side must change on the other.
 */
#include "framework/controls/ControlAppearance.h"

#include "framework/render/InterfaceColorScheme.h"
#include "framework/toolkit/ThemeDict.h"

namespace {

QVariantMap byBindingAndLearnMode(const ControlAppearance::Leaves& leaves) {
  return {{QStringLiteral("unsync"), QVariantMap{{QStringLiteral("non-HLM"), leaves.unsync},
                                                 {QStringLiteral("HLM"), leaves.unsyncLearning}}},
          {QStringLiteral("sync"), QVariantMap{{QStringLiteral("non-HLM"), leaves.sync},
                                               {QStringLiteral("HLM"), leaves.syncLearning}}}};
}

}  // namespace

QVariantMap ControlAppearance::dictionary(const Leaves& selected, const Leaves& unselected) {
  return {{QStringLiteral("selected"), byBindingAndLearnMode(selected)},
          {QStringLiteral("unselected"), byBindingAndLearnMode(unselected)}};
}

QVariantMap ControlAppearance::leaf(const QVariantMap& all, bool selected, bool sync,
                                    bool learnMode) {
  const QVariantMap bySelection =
      ThemeDict::map(all, selected ? QStringLiteral("selected") : QStringLiteral("unselected"));
  const QVariantMap byBinding =
      ThemeDict::map(bySelection, sync ? QStringLiteral("sync") : QStringLiteral("unsync"));
  return ThemeDict::map(byBinding, learnMode ? QStringLiteral("HLM") : QStringLiteral("non-HLM"));
}

QVariantMap ControlAppearance::fromRows(const std::vector<std::span<const Colour>>& rows,
                                        const LeafMaker& makeLeaf) {
  std::vector<QVariantMap> leaves;
  for (const std::span<const Colour> row : rows) {
    LeafColours colours;
    for (const Colour& c : row)
      colours.push_back(InterfaceColorScheme::rgba(c.red, c.green, c.blue));
    leaves.push_back(makeLeaf(colours));
  }
  // The row order decides the meaning: each four run unsync, unsyncLearning, sync, syncLearning,
  // so an unselected, synced control outside learn mode gets leaves[6]. The indexes are unchecked
  // and rely on fromTable accepting only tables of eight rows.
  return dictionary({leaves[0], leaves[1], leaves[2], leaves[3]},
                    {leaves[4], leaves[5], leaves[6], leaves[7]});
}
