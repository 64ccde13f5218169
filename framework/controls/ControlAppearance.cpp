#include "framework/controls/ControlAppearance.h"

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
