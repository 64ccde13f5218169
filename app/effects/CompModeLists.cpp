/*
 * Fills the three parallel lists behind the comp-mode menu. build() adds the filters, the two
 * blend modes and the compositions in turn, with dividers between the groups, and each entry goes
 * through append(), which keeps the lists at equal length so that one index fits all three.
 * Compositions are gathered by compositionNames() and sorted afterwards.
 */
#include "app/effects/CompModeLists.h"

#include "platform/foundation/Log.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

const QString CompModeLists::kDivider = QStringLiteral("divider");
const QString CompModeLists::kFilterKind = QStringLiteral("CoreImage comp. mode");
const QString CompModeLists::kBlendKind = QStringLiteral("OpenGL blend mode");
const QString CompModeLists::kQCKind = QStringLiteral("QC Comp. mode");
const QString CompModeLists::kAddTitle = QStringLiteral("OpenGL Add");
const QString CompModeLists::kOverTitle = QStringLiteral("OpenGL Over");

namespace {
constexpr long kModeSrcAlpha = 770;          // GL_SRC_ALPHA
constexpr long kModeOneMinusSrcAlpha = 771;  // GL_ONE_MINUS_SRC_ALPHA
constexpr long kModeDstAlpha = 772;          // GL_DST_ALPHA
}  // namespace

void CompModeLists::append(const QString& title, const QString& name, const QString& tag) {
  humanNames << title;
  names << name;
  tags << tag;
}

// For source 770 and destination 772 this gives "770:772", the identifier stored for OpenGL Add.
QString CompModeLists::blendIdentifier(long source, long destination) {
  return QStringLiteral("%1:%2").arg(source).arg(destination);
}

// Exact comparison, so a mixed-case "Qtz" is refused. suffix() takes what follows the last dot:
// "a.b.qtz" passes.
bool CompModeLists::hasCompositionExtension(const QString& fileName) {
  const QString extension = QFileInfo(fileName).suffix();
  return extension == QLatin1String("qtz") || extension == QLatin1String("QTZ");
}

QStringList CompModeLists::compositionNames(const QStringList& folders, const ValidCheck& isValid) {
  QStringList accepted;
  QSet<QString> seen;
  for (const QString& folder : folders) {
    const QStringList entries = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString& entry : entries) {
      if (!hasCompositionExtension(entry)) continue;
      const QString path = folder + entry;
      // The first accepted file keeps the name, so folder order matters. This test comes before
      // isValid, so a duplicate is logged and skipped without being checked.
      if (seen.contains(entry)) {
        Log::line(QStringLiteral("\t\terr: ignoring duplicate qcCompMode at:%1").arg(path));
        continue;
      }
      if (!isValid(path)) continue;
      // Recorded only after the check passes: an invalid file in the first folder does not block a
      // valid one of the same name in the second.
      seen.insert(entry);
      accepted << entry;
    }
  }
  return accepted;
}

CompModeLists CompModeLists::build(const QStringList& filterNames, const Localizer& localized,
                                   const QStringList& folders, const ValidCheck& isValid) {
  CompModeLists lists;
  for (const QString& name : filterNames) lists.append(localized(name), name, kFilterKind);
  lists.appendDivider();
  lists.append(kAddTitle, blendIdentifier(kModeSrcAlpha, kModeDstAlpha), kBlendKind);
  lists.append(kOverTitle, blendIdentifier(kModeSrcAlpha, kModeOneMinusSrcAlpha), kBlendKind);
  lists.appendDivider();
  QStringList compositions = compositionNames(folders, isValid);
  // Sorted on its own before being appended, which leaves the filters in the caller's order and
  // the blend modes in their fixed place.
  compositions.sort(Qt::CaseInsensitive);
  for (const QString& name : compositions) lists.append(name, name, kQCKind);
  return lists;
}
