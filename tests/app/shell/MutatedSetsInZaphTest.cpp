// A real saved set, changed as other programs, damaged disks and peers
// change files (a value of another type, odd values, control characters,
// lone surrogates and noncharacters in text and keys, repeated keys, deep
// nesting, entries gone), written as a binary list, as other tools write
// them: every variant that opens saves, the file reads back as the set was
// saved, and the saved file opens again. The variants come from a fixed
// seed; ZAPH_MUTATED_SETS=<count> (and ZAPH_MUTATED_SETS_SEED=<seed>) runs
// more of them (tests/README.md). Each variant here is a whole File ▸ Open
// and Save; PropertyListTest runs many more through the file format alone.
#include "app/compositor/Compositor.h"
#include "app/plugins/manager/QKPluginManager.h"
#include "app/plugins/sliders/Sliders.h"
#include "app/plugins/sticky/Sticky.h"
#include "app/plugins/sticky/StickyTextView.h"
#include "app/shell/AppController.h"
#include "app/shell/PresetManager.h"
#include "platform/foundation/Alert.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/PropertyList.h"
#include "tests/app/shell/ProjectOpening.h"
#include "tests/support/GeneratedSet.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PropertyListMutator.h"
#include "tests/support/PropertyListTree.h"
#include "tests/support/RecordedAlerts.h"
#include "tests/support/SameVariant.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDateTime>
#include <QFile>

namespace {

constexpr int kCasesInTheSuite = 60;
constexpr std::uint32_t kSeed = 20261215;

// A small set that plays, with a note and a bank of sliders in its preset.
GeneratedSetSpec playingSet() {
  GeneratedSetSpec spec;
  spec.clips = 1;
  spec.pages = 1;
  spec.layers = 1;
  spec.distinctClips = 1;
  spec.clip.width = 64;
  spec.clip.height = 36;
  spec.clip.frames = 4;
  return spec;
}

bool recordedAlertTitled(const QString& title) {
  for (const auto& alert : Alert::recorded())
    if (alert.title == title) return true;
  return false;
}

void renameEverywhere(PropertyListTree& tree, const QString& from, const QString& to) {
  if (tree.leaf.typeId() == QMetaType::QString && tree.leaf.toString() == from) tree.leaf = to;
  for (auto& [key, value] : tree.entries) {
    if (key == from) key = to;
    renameEverywhere(value, from, to);
  }
  for (PropertyListTree& item : tree.items) renameEverywhere(item, from, to);
}

}  // namespace

class MutatedSets : public ProjectOpening {
 protected:
  // Opened as File ▸ Open opens it; false when ZAPH refused the file.
  bool opens(const QString& path) {
    Alert::clearRecorded();
    if (!open(path)) return false;
    return presets->savePath() == path &&
           !recordedAlertTitled(QStringLiteral("The project could not be read"));
  }
  // The set of playingSet() with a note and a bank of sliders, as saved.
  QVariant savedSet() {
    QKPluginManager* plugins = controller->pluginManager();
    auto* note = static_cast<Sticky*>(plugins->instantiatePluginType(Sticky::kTypeName));
    EXPECT_NE(note, nullptr);
    if (!note) return {};
    note->stickyText()->setPlainText(QStringLiteral("Set list:\n\t1. Intro\r\n\t2. Drop ✓"));
    EXPECT_NE(plugins->instantiatePluginType(Sliders::kTypeName), nullptr);
    QString error;
    const QString project = GeneratedSet::write(*controller, root, playingSet(), &error);
    EXPECT_FALSE(project.isEmpty()) << error.toStdString();
    const PropertyList::Result read = PropertyList::read(project);
    EXPECT_TRUE(read.ok()) << read.error.toStdString();
    return read.value;
  }
  static void put(const QString& path, const PropertyListTree& set) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(set.toBinary());
  }
  // Saved as "Save Project Without Preset Update" saves; answers what was
  // saved, in the form a read answers.
  QVariant save() {
    Alert::clearRecorded();
    controller->menuItem(QStringLiteral("fileMenuSaveWithoutPresetUpdate"))->trigger();
    const std::optional<QVariantMap> saved = presets->createProjectFileDictionary();
    return saved ? PropertyList::normalized(*saved) : QVariant();
  }
};

TEST_F(MutatedSets, EverySetThatOpensSavesAndReadsBackAsSaved) {
  const QVariant original = savedSet();
  ASSERT_TRUE(original.isValid());

  const int cases = PropertyListMutator::environmentNumber("ZAPH_MUTATED_SETS", kCasesInTheSuite);
  const std::uint32_t seed =
      std::uint32_t(PropertyListMutator::environmentNumber("ZAPH_MUTATED_SETS_SEED", kSeed));
  int opened = 0;
  for (int n = 0; n < cases; ++n) {
    PropertyListTree set = PropertyListTree::from(original);
    const QString changes = PropertyListMutator::mutate(set, seed + std::uint32_t(n));
    SCOPED_TRACE(
        QStringLiteral("variant %1 of seed %2: %3").arg(n).arg(seed).arg(changes).toStdString());
    const QString path = root + QStringLiteral("/Variant-%1.zaph").arg(n);
    ASSERT_NO_FATAL_FAILURE(put(path, set));
    LogCapture quiet;
    if (!opens(path)) continue;
    ++opened;
    const QVariant saved = save();
    EXPECT_FALSE(recordedAlertTitled(QStringLiteral("Error during save"))) << recordedAlerts();
    const PropertyList::Result reread = PropertyList::read(path);
    ASSERT_TRUE(reread.ok()) << reread.error.toStdString();
    EXPECT_TRUE(sameVariant(reread.value, saved));
    EXPECT_TRUE(opens(path)) << "the saved set opens again";
  }
  // The changes are mostly small: a suite where most variants were refused
  // would test little.
  EXPECT_GT(opened, cases / 2);
}

// Another program's binary project names a layer "Front" and a bell: ZAPH
// plays it under that name, and Save writes U+FFFD in the bell's place with
// one log line saying where.
TEST_F(MutatedSets, ABinarySetWithABellInALayersNameSavesWithOneLogLine) {
  const QVariant original = savedSet();
  ASSERT_TRUE(original.isValid());
  PropertyListTree set = PropertyListTree::from(original);
  const QString belled = QStringLiteral("Front\a");
  renameEverywhere(set, QStringLiteral("Layer 1"), belled);
  const QString path = root + QStringLiteral("/Belled.zaph");
  ASSERT_NO_FATAL_FAILURE(put(path, set));
  ASSERT_TRUE(opens(path)) << recordedAlerts();
  clock.advance(1.0);  // the first preset is recalled
  ASSERT_TRUE(MainThread::processUntil(
      [&] { return controller->compositorObject()->findLayerByName(belled) != nullptr; }, 10));

  LogCapture log;
  const QVariant saved = save();
  EXPECT_TRUE(Alert::recorded().empty()) << recordedAlerts();
  QStringList cleanedLines;
  for (const QString& line : log.lines())
    if (line.contains(QStringLiteral("U+FFFD"))) cleanedLines << line;
  ASSERT_EQ(cleanedLines.size(), 1) << cleanedLines.join(QLatin1Char('\n')).toStdString();
  EXPECT_TRUE(cleanedLines[0].contains(path)) << cleanedLines[0].toStdString();
  EXPECT_TRUE(cleanedLines[0].contains(QStringLiteral("\"presets\" > 0 > ")))
      << cleanedLines[0].toStdString();
  const PropertyList::Result reread = PropertyList::read(path);
  ASSERT_TRUE(reread.ok()) << reread.error.toStdString();
  EXPECT_TRUE(sameVariant(reread.value, saved));
  EXPECT_TRUE(PropertyList::toXml(reread.value).contains(QStringLiteral("Front\uFFFD").toUtf8()));
}
