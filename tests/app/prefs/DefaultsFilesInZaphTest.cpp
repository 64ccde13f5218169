// The preferences file as other programs, damaged disks and earlier
// versions leave it, met by ZAPH as it starts: a real file, written by a
// start and quit, changed by PropertyListMutator (every fourth one also cut
// short). A file that cannot be read is kept aside whole; every start goes
// on, and the Preferences window shows after the next start what it showed
// after this one.
#include "app/compositor/CompositorGLView.h"
#include "app/prefs/EasterEggTableView.h"
#include "app/prefs/PrefsController.h"
#include "app/prefs/PrefsListController.h"
#include "app/shell/AppController.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/FileBytes.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PropertyListMutator.h"
#include "tests/support/PropertyListTree.h"
#include "tests/support/SameVariant.h"
#include "tests/support/TestEnvironment.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <random>

namespace {

// What the Preferences window shows: each pane clicked in its list, and
// every field, button, pop-up, slider and number box in it.
QVariantMap preferencesShown(AppController& controller) {
  controller.menuItem("preferencesMenuItem")->trigger();
  PrefsController* prefs = controller.prefsController();
  QVariantMap shown;
  for (int row = 0; row < PrefsController::kRowCount; ++row) {
    EasterEggTableView* table = prefs->tableView();
    const QRect cell = table->visualRect(prefs->listController()->index(row, 0));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
    QVariantList values;
    for (QWidget* widget : prefs->shownPane()->findChildren<QWidget*>()) {
      if (auto* field = qobject_cast<QLineEdit*>(widget))
        values << field->text();
      else if (auto* button = qobject_cast<QAbstractButton*>(widget))
        values << (button->isCheckable() ? QVariant(button->isChecked()) : button->text());
      else if (auto* popUp = qobject_cast<QComboBox*>(widget))
        values << popUp->currentText();
      else if (auto* slider = qobject_cast<QAbstractSlider*>(widget))
        values << slider->value();
      else if (auto* box = qobject_cast<QAbstractSpinBox*>(widget))
        values << box->text();
    }
    shown.insert(PrefsListController::titleForRow(row), values);
  }
  const QSizeF canvas = controller.outputView()->canvasSize();
  shown.insert(QStringLiteral("canvas"), QVariantList{canvas.width(), canvas.height()});
  prefs->close();
  return shown;
}

class DefaultsFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TestEnvironment::hasDisplay()) GTEST_SKIP() << "the controller's render thread needs GL";
    root_ = TestEnvironment::makeTempDir(QStringLiteral("defaults"));
    path_ = root_ + QStringLiteral("/defaults.plist");
  }
  // A start from the file, the Preferences window looked at, and a quit.
  QVariantMap startAndQuit() {
    UserDefaults::standard().resetForTesting();
    UserDefaults::standard().setFilePath(path_);
    AppController controller;
    const QVariantMap shown = preferencesShown(controller);
    controller.applicationWillTerminate();
    return shown;
  }

  QString root_;
  QString path_;
};

TEST_F(DefaultsFiles, ChangedFilesAreKeptAsideOrShowTheSameAfterTheNextStart) {
  constexpr std::uint32_t kSeed = 20261216;
  const int cases = PropertyListMutator::environmentNumber("ZAPH_MUTATED_DEFAULTS", 16);
  const QVariantMap fresh = startAndQuit();
  // The walk sees the fields: the Output pane shows the canvas's width.
  ASSERT_TRUE(fresh.value(PrefsListController::titleForRow(PrefsController::kOutputRow))
                  .toList()
                  .contains(QStringLiteral("640")));
  const PropertyList::Result original = PropertyList::read(path_);
  ASSERT_TRUE(original.ok()) << original.error.toStdString();

  std::mt19937 random(kSeed);
  int read = 0;
  for (int n = 0; n < cases; ++n) {
    auto [bytes, changes] = PropertyListMutator::changedFile(original.value, kSeed, n, random);
    SCOPED_TRACE(QStringLiteral("variant %1: %2").arg(n).arg(changes).toStdString());
    QFile::remove(path_ + QStringLiteral(".broken"));
    {
      QFile file(path_);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
      file.write(bytes);
    }
    LogCapture quiet;
    const PropertyList::Result parsed = PropertyList::read(path_);
    const bool readable = parsed.ok() && parsed.value.typeId() == QMetaType::QVariantMap;
    const QVariantMap first = startAndQuit();
    if (readable)
      ++read;
    else
      EXPECT_EQ(bytesOf(path_ + QStringLiteral(".broken")), bytes) << "not kept aside whole";
    EXPECT_TRUE(sameVariant(startAndQuit(), first)) << "the next start shows other preferences";
  }
  EXPECT_GT(read, cases / 3);
}

}  // namespace
