// Theme files as other programs, damaged disks and earlier versions leave
// them, chosen from the colour editor's theme pop-up: a file that is no
// theme is refused with its name, changes nothing and is not written over
// by an export under its name; a theme that is chosen exports and chooses
// back as it was shown.
#include "app/prefs/ColorInterfaceManager.h"
#include "app/prefs/ColorThemeStore.h"
#include "framework/controls/QKButtonManager.h"
#include "framework/controls/QKSliderManager.h"
#include "framework/render/InterfaceColorScheme.h"
#include "framework/render/TheApplication.h"
#include "platform/foundation/Alert.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ColorEditorFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/OwnUserDataFolder.h"
#include "tests/support/PropertyListMutator.h"
#include "tests/support/PropertyListTree.h"
#include "tests/support/SameVariant.h"

#include <QComboBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <gtest/gtest.h>

#include <random>

namespace {

using S = InterfaceColorScheme;

class ColorThemeFiles : public ColorEditorFixture {
 protected:
  // Every group as the performer sees it drawn.
  QVariantMap shown() {
    QVariantMap groups;
    for (const QString& key :
         {S::kWinColorDict, S::kTableColorDict, S::kLabelColorDict, S::kLevelViewColorDict,
          S::kPopUpColorDict, S::kPluginColorDict, S::kBezierColorDict, S::kFxColorDict})
      groups.insert(key, scheme().dictionary(key));
    groups.insert(S::kButtonColorDict, buttons_.appearanceDict());
    groups.insert(S::kSliderColorDict, sliders_.sliderColorDict());
    return PropertyList::normalized(groups).toMap();
  }
  // Chosen from the theme pop-up, as the performer chooses it.
  void choose(const QString& name) {
    editor_->populateThemePopUpButton();
    QComboBox* popUp = editor_->themePopUp();
    const int item = popUp->findText(name);
    ASSERT_GE(item, 0) << name.toStdString() << " is not in the pop-up";
    popUp->setCurrentIndex(item);
    Q_EMIT popUp->activated(item);
  }
  void exportAs(const QString& name) {
    editor_->exportNameField()->setText(name);
    editor_->exportTheme();
  }
  static QList<QByteArray> everyFilesBytes(const QString& folder) {
    QList<QByteArray> all;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) all << bytesOf(it.next());
    return all;
  }
};

// A real exported theme changed by PropertyListMutator, every fourth one
// also cut short.
TEST_F(ColorThemeFiles, ChangedThemesAreRefusedOrChosenAndExportBackAsShown) {
  constexpr std::uint32_t kSeed = 20261216;
  const int cases = PropertyListMutator::environmentNumber("ZAPH_MUTATED_THEMES", 40);
  const QString folder = Paths::userNamedFolder(ColorThemeStore::kFolderName);
  exportAs("Plain");
  const QString stage = folder + "/Stage." + ColorThemeStore::kExtension;
  ASSERT_TRUE(QFile::copy(ColorThemeStore::themePath("Plain"), stage));
  const PropertyList::Result original = PropertyList::read(stage);
  ASSERT_TRUE(original.ok()) << original.error.toStdString();

  std::mt19937 random(kSeed);
  int chosen = 0;
  for (int n = 0; n < cases; ++n) {
    auto [bytes, changes] = PropertyListMutator::changedFile(original.value, kSeed, n, random);
    SCOPED_TRACE(QStringLiteral("variant %1: %2").arg(n).arg(changes).toStdString());
    {
      QFile file(stage);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
      file.write(bytes);
    }
    ASSERT_NO_FATAL_FAILURE(choose("Plain"));
    const QVariantMap before = shown();
    const QVariant storedBefore = UserDefaults::standard().value(ColorThemeStore::kDefaultsKey);

    LogCapture log;
    Alert::clearRecorded();
    ASSERT_NO_FATAL_FAILURE(choose("Stage"));
    EXPECT_TRUE(everyFilesBytes(folder).contains(bytes)) << "the theme's file was changed";
    if (!Alert::recorded().empty()) {
      EXPECT_TRUE(Alert::recorded().front().message.contains("Stage"))
          << Alert::recorded().front().message.toStdString();
      EXPECT_TRUE(sameVariant(shown(), before)) << "a refused theme changed the colours";
      EXPECT_TRUE(
          sameVariant(UserDefaults::standard().value(ColorThemeStore::kDefaultsKey), storedBefore))
          << "a refused theme was stored";
      // Exported under the file's name, the colours leave that file as it is.
      Alert::clearRecorded();
      exportAs("Stage");
      EXPECT_EQ(Alert::recorded().size(), 1u) << "an export over the file said nothing";
      EXPECT_EQ(bytesOf(stage), bytes) << "an export wrote over a file that holds no theme";
      continue;
    }
    ++chosen;
    const QVariantMap seen = shown();
    exportAs("Again");
    EXPECT_TRUE(Alert::recorded().empty()) << "a chosen theme did not export";
    ASSERT_NO_FATAL_FAILURE(choose("Plain"));
    ASSERT_NO_FATAL_FAILURE(choose("Again"));
    EXPECT_TRUE(sameVariant(shown(), seen)) << "the exported theme chose back otherwise";
    EXPECT_TRUE(Alert::recorded().empty());
  }
  // Most changes are small: a run where most variants were refused would
  // test little.
  EXPECT_GT(chosen, cases / 4);
}

}  // namespace
