// Saves from ZAPH's File menu and preset window, as a performer asks for
// them: while a set's clips still load, the file written holds every clip of
// the set; Save As never writes over a project it did not ask about, nor
// writes a set under the name chosen for the one before it.
#include "app/compositor/Compositor.h"
#include "app/compositor/CompositorWindow.h"
#include "app/effects/LayerChainManager.h"
#include "app/shell/AppController.h"
#include "app/shell/PresetManager.h"
#include "app/shell/PresetRecords.h"
#include "app/shell/ProjectBackup.h"
#include "framework/controls/QKButton.h"
#include "framework/toolkit/QKPaletteWindow.h"
#include "framework/media/QKFile.h"
#include "framework/media/QKFileLoader.h"
#include "framework/media/QKPage.h"
#include "framework/media/QKPageController.h"
#include "platform/foundation/Alert.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "tests/app/shell/ProjectOpening.h"
#include "tests/support/GeneratedSet.h"
#include "tests/support/FileBytes.h"
#include "tests/support/HeldWorkers.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QtTest/QTest>

#include <functional>
#include <random>

namespace {

// The contents of each page of the project at `path`.
QVariantList pageContentsIn(const QString& path) {
  const PropertyList::Result read = PropertyList::read(path);
  QVariantList contents;
  const QVariantMap setup = read.value.toMap().value(QStringLiteral("pageControllerSetup")).toMap();
  for (const QVariant& page : setup.value(QStringLiteral("pages")).toList())
    contents << page.toMap().value(QKPage::kContentsKey);
  return contents;
}

int clipCellsIn(const QVariantList& pages) {
  int clips = 0;
  for (const QVariant& page : pages)
    for (const QVariant& cell : page.toList()) clips += cell.typeId() == QMetaType::QVariantMap;
  return clips;
}

void writeBytes(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

// Answers every question asked while it lives, the save panel's message
// boxes and ZAPH's alerts (headless in tests), by Replace / Yes or by
// declining, and keeps what each asked.
class PromptAnswers {
 public:
  explicit PromptAnswers(bool replace) {
    Alert::clearRecorded();
    Alert::scriptAnswers({replace ? QStringLiteral("Replace") : QStringLiteral("Cancel")});
    QObject::connect(&timer_, &QTimer::timeout, [this, replace] {
      for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(window); box && box->isVisible())
          answer(box, replace);
    });
    timer_.start(20);
  }
  ~PromptAnswers() { Alert::clearScriptedAnswers(); }
  PromptAnswers(const PromptAnswers&) = delete;
  PromptAnswers& operator=(const PromptAnswers&) = delete;
  QStringList asked() const {
    QStringList asked = asked_;
    for (const Alert::Record& alert : Alert::recorded()) asked << alert.title;
    return asked;
  }

 private:
  void answer(QMessageBox* box, bool replace) {
    asked_ << box->text();
    if (replace)
      for (QAbstractButton* button : box->buttons())
        if (button->text().remove(QLatin1Char('&')) == QLatin1String("Yes") ||
            button->text() == QLatin1String("Replace"))
          return button->click();
    box->reject();
  }

  QTimer timer_;
  QStringList asked_;
};

// A name typed into Save As, `bytes` long in UTF-8: letters, digits and
// punctuation a name may hold, accented letters, ideographs and emoji
// (one to four bytes each), never a "/" or a wildcard the panel would take
// as a filter.
QString generatedName(std::mt19937& random, int bytes) {
  static const QString ascii = QStringLiteral("abcXYZ019 -_+=,;'()[]{}!@#$%^&~");
  static const QString accented = QStringLiteral("éøßÅñç");
  QString name;
  int used = 0;
  while (used < bytes) {
    const int room = bytes - used;
    const int width = std::min<int>(room, 1 + int(random() % 4));
    switch (width) {
      case 1:
        name += ascii.at(random() % ascii.size());
        break;
      case 2:
        name += accented.at(random() % accented.size());
        break;
      case 3:
        name += QChar(char16_t(0x4E00 + random() % 0x5000));
        break;
      default:
        name += QString::fromUcs4(std::u32string(1, char32_t(0x1F600 + random() % 64)).data(), 1);
    }
    used += width;
  }
  // The panel trims a name's ends, and a leading dot hides it.
  if (name.front().isSpace() || name.front() == QLatin1Char('.')) name.front() = QLatin1Char('a');
  if (name.back().isSpace()) name.back() = QLatin1Char('z');
  return name;
}

}  // namespace

class Saves : public ProjectOpening {
 protected:
  static GeneratedSetSpec twelveClipSet() { return smallClipSet(12, 2); }
  // The preset window's "+ All", clicked.
  void takeAPresetOfAll() {
    presets->showWindow();
    for (QKButton* button : presets->window()->findChildren<QKButton*>()) {
      if (button->title() != QLatin1String("+ All")) continue;
      const auto before = presets->presetArray().size();
      QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
      // The button's action runs on the main loop.
      ASSERT_TRUE(
          MainThread::processUntil([&] { return presets->presetArray().size() > before; }, 5.0));
      return;
    }
    FAIL() << "no + All button";
  }
  // File ▸ Save Project As…, the name typed into its panel, then Save.
  void saveAs(const QString& typed, const QString& folder = {}) {
    menu("fileMenuSaveAs");
    QFileDialog* panel = presets->saveAsPanel();
    ASSERT_NE(panel, nullptr);
    panel->setDirectory(folder.isEmpty() ? root : folder);
    panel->selectFile(typed);
    auto* buttons = panel->findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    buttons->button(QDialogButtonBox::Save)->click();
    MainThread::processUntil([] { return false; }, 0.3);
  }
};

// The workers are held: no clip is open, so none is placed, when the save
// comes.
TEST_F(Saves, ASaveWhileTheSetsClipsLoadWritesEveryClipOfTheSet) {
  const QString set = writeSet(QStringLiteral("Set"), twelveClipSet());
  ASSERT_FALSE(set.isEmpty());
  const QByteArray original = bytesOf(set);
  const QVariantList stored = pageContentsIn(set);
  ASSERT_EQ(stored.size(), 2);
  struct Case {
    const char* name;
    std::function<void()> save;
    QString written;
  };
  const std::vector<Case> cases = {
      {"File ▸ Update Preset and Save Project", [&] { menu("fileMenuSave"); }, set},
      {"File ▸ Save Project Without Preset Update",
       [&] { menu("fileMenuSaveWithoutPresetUpdate"); }, set},
      {"+ All, which writes the backup beside the project", [&] { takeAPresetOfAll(); },
       PresetManager::backupPath(set)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    menu("fileMenuNew");
    ASSERT_NO_FATAL_FAILURE(settleLoads(4));
    QFile::remove(PresetManager::backupPath(set));
    {
      QFile file(set);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(original);
    }
    {
      // The file is read on a worker before they are held.
      ASSERT_NO_FATAL_FAILURE(openFromTheFileMenu(set));
      HeldWorkers held;
      clock.advance(2.0);
      MainThread::processUntil([] { return false; }, 0.1);
      ASSERT_TRUE(controller->fileLoaderObject()->loading());
      ASSERT_EQ(presets->savePath(), set);
      c.save();
    }
    const QVariantList written = pageContentsIn(c.written);
    EXPECT_EQ(clipCellsIn(written), twelveClipSet().clips);
    EXPECT_TRUE(written == stored) << "the cells differ from those of the set opened";
    ASSERT_NO_FATAL_FAILURE(settleLoads(4));
    EXPECT_EQ(clipsInTheBin().size(), twelveClipSet().clips);
  }
}

// The name typed, with or without the extension or with a dot of its own:
// the question names the project that would be replaced, and only a
// Replace writes over it.
TEST_F(Saves, SaveAsAsksBeforeReplacingTheProjectItWrites) {
  ASSERT_NO_FATAL_FAILURE(takeAPresetOfAll());
  struct Case {
    const char* typed;
    const char* written;
    bool replace;
  };
  const Case cases[] = {
      {"Gig", "Gig.zaph", false},
      {"Gig.zaph", "Gig.zaph", false},
      {"Gig.v2", "Gig.v2.zaph", false},
      {"Gig", "Gig.zaph", true},
  };
  const QByteArray other = "another project of the user";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const QString written = root + QLatin1Char('/') + QLatin1String(c.written);
    ASSERT_NO_FATAL_FAILURE(writeBytes(written, other));
    presets->setSavePath(QString());
    PromptAnswers prompts(c.replace);
    ASSERT_NO_FATAL_FAILURE(saveAs(QLatin1String(c.typed)));
    const QStringList asked = prompts.asked();
    ASSERT_EQ(asked.size(), 1) << asked.join(" / ").toStdString();
    EXPECT_TRUE(asked[0].contains(QLatin1String(c.written))) << asked[0].toStdString();
    EXPECT_EQ(bytesOf(written) == other, !c.replace);
    EXPECT_EQ(presets->savePath(), c.replace ? written : QString());
  }
}

// Names over the whole range a file name takes, generated with a fixed seed
// and typed into Save As: each that fits with ".zaph" is written under it
// and reads back, and "+ All" writes its backup beside it (cut where the
// "~" would not fit); one too long for ".zaph" is refused with an alert and
// writes nothing. No other file appears.
TEST_F(Saves, EveryNameTheFileSystemTakesSavesAndReadsBack) {
  ASSERT_NO_FATAL_FAILURE(takeAPresetOfAll());  // a set without one is not saved
  std::mt19937 random(20261216);
  std::vector<int> lengths = {1, 2, 3, 4, 249, 250, 251, 255};
  for (int i = 0; i < 12; ++i) lengths.push_back(1 + int(random() % 255));
  int made = 0;
  for (const int bytes : lengths) {
    const QString name = generatedName(random, bytes);
    SCOPED_TRACE(name.toStdString());
    ASSERT_EQ(QFile::encodeName(name).size(), bytes);
    const QString folder = root + QStringLiteral("/named%1").arg(made++);
    ASSERT_TRUE(QDir().mkpath(folder));
    presets->setSavePath(QString());
    PromptAnswers prompts(false);
    ASSERT_NO_FATAL_FAILURE(saveAs(name, folder));
    const QString written = folder + QLatin1Char('/') + name + QStringLiteral(".zaph");
    const QStringList files = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    if (bytes + 5 > 255) {
      EXPECT_TRUE(files.isEmpty()) << files.join(" / ").toStdString();
      EXPECT_EQ(prompts.asked().size(), 1) << "the failure was not said";
      continue;
    }
    ASSERT_EQ(presets->savePath(), written);
    EXPECT_TRUE(PropertyList::read(written).ok());
    ASSERT_NO_FATAL_FAILURE(takeAPresetOfAll());
    const QString backup = PresetManager::backupPath(written);
    EXPECT_TRUE(PropertyList::read(backup).ok());
    QStringList expected = {QFileInfo(written).fileName(), QFileInfo(backup).fileName()};
    expected.sort();
    QStringList now = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    now.sort();
    EXPECT_EQ(now, expected);
  }
}

// A Save As asked for while one set runs, its panel left open as the
// performer opens another from the Layer Manager's File menu: the panel goes
// with its set, so no Save in it writes the next set under the name meant
// for the first (here the first's own file, replaced). File ▸ Save then
// writes the set opened, to its own file, with only its clips.
TEST_F(Saves, ASaveAsLeftOpenGoesWithItsSetWhenAnotherOpens) {
  const GeneratedSetSpec spec = smallClipSet(2, 1);
  const QString a = writeSet(QStringLiteral("A"), spec);
  const QString b = writeSet(QStringLiteral("B"), spec);
  ASSERT_FALSE(a.isEmpty());
  ASSERT_FALSE(b.isEmpty());
  ASSERT_NO_FATAL_FAILURE(openFromTheFileMenu(a));
  ASSERT_NO_FATAL_FAILURE(settleLoads(4));
  const QByteArray original = bytesOf(a);

  menu("fileMenuSaveAs");
  const QPointer<QFileDialog> panel = presets->saveAsPanel();
  ASSERT_TRUE(panel && panel->isVisible());
  {
    // The sheet holds the preset window only: the Layer Manager answers.
    CompositorWindow& layers = *controller->compositorWindow();
    layers.window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(layers.window()));
    const size_t before = controller->compositorObject()->topLevelLayers().size();
    QTest::mouseClick(layers.newLayerButton(), Qt::LeftButton);
    ASSERT_TRUE(MainThread::processUntil(
        [&] { return controller->compositorObject()->topLevelLayers().size() > before; }, 5.0));
  }
  // The layer changed the set: the performer lets it go.
  Alert::scriptAnswers({QStringLiteral("Don't Save")});
  ASSERT_NO_FATAL_FAILURE(openFromTheFileMenu(b));
  Alert::clearScriptedAnswers();
  ASSERT_NO_FATAL_FAILURE(settleLoads(4));
  ASSERT_EQ(presets->savePath(), b);

  const bool stillOpen = panel && panel->isVisible();
  EXPECT_FALSE(stillOpen) << "the Save As asked for the first set still shows";
  if (stillOpen) {
    // What the performer does with it: A's name, Save, Replace.
    PromptAnswers prompts(true);
    auto* name = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    name->clear();
    QTest::keyClicks(name, a);
    QPushButton* save = panel->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save);
    save->click();
    MainThread::processUntil([] { return false; }, 0.3);
  }
  EXPECT_TRUE(bytesOf(a) == original) << "the first set's file was written over";

  menu("fileMenuSaveWithoutPresetUpdate");
  QStringList saved;
  for (const QVariant& page : pageContentsIn(b))
    for (const QVariant& cell : page.toList())
      saved << cell.toMap().value(QStringLiteral("fullPath")).toString();
  EXPECT_EQ(saved, GeneratedSet::clipPaths(QFileInfo(b).absolutePath(), spec));
  EXPECT_TRUE(bytesOf(a) == original);
}

// Beside a set lies a file under its backup's name that is not its backup:
// a set the user saved under "<name>~", or, for a name too long to keep
// whole, the backup of another set whose name cuts to the same. "+ All"
// writes the set's backup under the next free name and leaves that file as
// it was; another take, and one after the set is opened again, write that
// same backup. Names are generated over a fixed seed.
TEST_F(Saves, TheBackupLeavesAFileUnderItsNameThatIsNotItsBackup) {
  ASSERT_NO_FATAL_FAILURE(takeAPresetOfAll());  // a set without one is not saved
  std::mt19937 random(20261216);
  for (int i = 0; i < 6; ++i) {
    const bool longName = i % 2 == 1;
    const QString folder = root + QStringLiteral("/backups%1").arg(i);
    ASSERT_TRUE(QDir().mkpath(folder));
    QString name, other;
    if (longName) {
      // 250 bytes: both backups cut to the first 249.
      const QString start = generatedName(random, 249);
      name = start + QLatin1Char('a');
      ASSERT_NO_FATAL_FAILURE(saveAs(start + QLatin1Char('b'), folder));
      ASSERT_NO_FATAL_FAILURE(takeAPresetOfAll());
      other = PresetManager::backupPath(presets->savePath());
    } else {
      name = generatedName(random, 1 + int(random() % 24));
      ASSERT_NO_FATAL_FAILURE(saveAs(name + QLatin1Char('~'), folder));
      other = presets->savePath();
    }
    SCOPED_TRACE(name.toStdString());
    ASSERT_EQ(other, PresetManager::backupPath(folder + QLatin1Char('/') + name + ".zaph"));
    const QByteArray otherBytes = bytesOf(other);
    ASSERT_FALSE(otherBytes.isEmpty());
    {
      PromptAnswers prompts(false);
      ASSERT_NO_FATAL_FAILURE(saveAs(name, folder));
    }
    const QString project = presets->savePath();
    ASSERT_EQ(project, folder + QLatin1Char('/') + name + ".zaph");
    const auto files = [&] { return QDir(folder).entryList(QDir::Files | QDir::Hidden).size(); };
    const qsizetype before = files();
    for (int take = 0; take < (i < 2 ? 3 : 2); ++take) {
      if (take == 2) {
        ASSERT_NO_FATAL_FAILURE(openFromTheFileMenu(project));
        ASSERT_NO_FATAL_FAILURE(settleLoads(4));
        ASSERT_EQ(presets->savePath(), project);
      }
      ASSERT_NO_FATAL_FAILURE(takeAPresetOfAll());
      EXPECT_TRUE(bytesOf(other) == otherBytes) << "the take " << take << " wrote over it";
      EXPECT_EQ(files(), before + 1) << "the take " << take << " left another file";
    }
    const QString backup = ProjectBackup::candidate(project, 2);
    EXPECT_EQ(PropertyList::read(backup).value.toMap().value(ProjectBackup::kBackupOfKey),
              QFileInfo(project).fileName());
  }
}

// A set opened from a file whose name does not end in ".zaph" is written by
// File ▸ Save beside it, with ".zaph" added. A file there is another set:
// the save asks, as Save As does, and only a Replace writes over it. Once
// written, the set is that file, and the file it was opened from stays.
TEST_F(Saves, SaveOfASetOpenedUnderAnotherNameAsksBeforeReplacingTheFileItWrites) {
  const QString set = writeSet(QStringLiteral("Set"), smallClipSet(2, 1));
  ASSERT_FALSE(set.isEmpty());
  const QString folder = QFileInfo(set).absolutePath();
  const QByteArray setBytes = bytesOf(set);
  struct Case {
    const char* opened;
    bool otherThere;
    bool replace;
  };
  const Case cases[] = {{"Gig", true, false},
                        {"Gig", true, true},
                        {"Gig.v2", false, false},
                        {"Show.ZAPH", true, false}};
  const QByteArray other = "another set of the user";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.opened);
    const QString opened = folder + QLatin1Char('/') + QLatin1String(c.opened);
    const QString written = opened + QStringLiteral(".zaph");
    ASSERT_NO_FATAL_FAILURE(writeBytes(opened, setBytes));
    QFile::remove(written);
    if (c.otherThere) {
      ASSERT_NO_FATAL_FAILURE(writeBytes(written, other));
    }
    ASSERT_NO_FATAL_FAILURE(openFromTheFileMenu(opened));
    ASSERT_NO_FATAL_FAILURE(settleLoads(4));
    ASSERT_EQ(presets->savePath(), opened);
    PromptAnswers prompts(c.replace);
    menu("fileMenuSaveWithoutPresetUpdate");
    MainThread::processUntil([] { return false; }, 0.3);
    const QStringList asked = prompts.asked();
    EXPECT_EQ(asked.size(), c.otherThere ? 1 : 0) << asked.join(" / ").toStdString();
    if (c.otherThere && !asked.isEmpty()) {
      EXPECT_TRUE(asked[0].contains(QFileInfo(written).fileName())) << asked[0].toStdString();
    }
    const bool kept = c.otherThere && !c.replace;
    EXPECT_EQ(bytesOf(written) == other, kept);
    EXPECT_EQ(PropertyList::read(written).ok(), !kept);
    EXPECT_EQ(presets->savePath(), kept ? opened : written);
    EXPECT_TRUE(bytesOf(opened) == setBytes);
  }
}

// Saves over the user's layer chain presets, in a data folder of the test's
// own that ZAPH reads as it starts again.
class SavesOverChainPresets : public Saves {
 protected:
  void SetUp() override {
    data = TestEnvironment::makeTempDir(QStringLiteral("data"));
    Paths::setUserDataDirOverride(data);
    chainFolder = data + QStringLiteral("/layer chains");
    QDir().mkpath(chainFolder);
    Saves::SetUp();
  }
  void TearDown() override {
    Saves::TearDown();
    Paths::setUserDataDirOverride(QString());
  }
  void writeFile(const QString& fileName, const QByteArray& bytes) const {
    ASSERT_NO_FATAL_FAILURE(writeBytes(chainFolder + QLatin1Char('/') + fileName, bytes));
  }

  QString data;
  QString chainFolder;
};

// Beside each preset's own file the user keeps copies of it under other
// names, made with a file manager, holding older chains: the names, and
// where the copies sort, are generated over a fixed seed. ZAPH starts and
// the set is saved: every preset recalls its own file's chain, and every
// file keeps what it held.
TEST_F(SavesOverChainPresets, ACopyOfAPresetsFileNeverTakesItsPlace) {
  std::mt19937 random(20261216);
  const auto presetBytes = [](const QString& name, const QString& effect) {
    return PropertyList::toXml(QVariantMap{
        {"QKPMNameKey", name}, {"snapshot", QVariantList{QVariantMap{{"fxNameString", effect}}}}});
  };
  QMap<QString, QByteArray> files;
  QStringList names;
  while (names.size() < 4) {
    const QString name = generatedName(random, 1 + int(random() % 12));
    if (names.contains(name)) continue;
    names << name;
    const QString own = LayerChainManager::fileNameFor(name);
    files.insert(own, presetBytes(name, QStringLiteral("own")));
    const QString stem = own.chopped(4);
    for (const QString& copy : {stem + QStringLiteral(" copy"), stem + QStringLiteral("_old"),
                                stem + generatedName(random, 1 + int(random() % 6)),
                                generatedName(random, 1 + int(random() % 6)) + stem})
      if (copy != stem && !files.contains(copy + QStringLiteral(".slc")))
        files.insert(copy + QStringLiteral(".slc"), presetBytes(name, QStringLiteral("copy")));
  }
  for (auto it = files.cbegin(); it != files.cend(); ++it)
    ASSERT_NO_FATAL_FAILURE(writeFile(it.key(), it.value()));
  restart();
  for (const QString& name : names) {
    SCOPED_TRACE(name.toStdString());
    const QVariantList chain =
        controller->layerChainManager()->findPresetNamed(name).value("snapshot").toList();
    ASSERT_EQ(chain.size(), 1);
    EXPECT_EQ(chain[0].toMap().value("fxNameString").toString(), "own");
  }

  ASSERT_NO_FATAL_FAILURE(takeAPresetOfAll());  // a set without one is not saved
  PromptAnswers prompts(false);
  ASSERT_NO_FATAL_FAILURE(saveAs(QStringLiteral("Set")));
  ASSERT_EQ(presets->savePath(), root + QStringLiteral("/Set.zaph"));
  for (auto it = files.cbegin(); it != files.cend(); ++it)
    EXPECT_TRUE(bytesOf(chainFolder + QLatin1Char('/') + it.key()) == it.value())
        << it.key().toStdString() << " was written over";
}

// Two sets, each beside its own "media" folder of clips under the same
// names. The first, its clips in, is saved as a new file in the second's
// folder: File ▸ Open of the file saved brings back the first set's clips,
// not the ones of the same names beside the file.
TEST_F(Saves, ASetSavedAsBesideAnotherSetsMediaOpensWithItsOwnClips) {
  const GeneratedSetSpec spec = smallClipSet(3, 1);
  const QString a = writeSet(QStringLiteral("A"), spec);
  const QString b = writeSet(QStringLiteral("B"), spec);
  ASSERT_FALSE(a.isEmpty());
  ASSERT_FALSE(b.isEmpty());
  const std::string clips =
      GeneratedSet::clipPaths(QFileInfo(a).absolutePath(), spec).join(" / ").toStdString();
  const QString folder = QFileInfo(b).absolutePath();
  const QString copy = folder + QStringLiteral("/Copy.zaph");
  ASSERT_NO_FATAL_FAILURE(openFromTheFileMenu(a));
  ASSERT_NO_FATAL_FAILURE(settleLoads(4));
  ASSERT_EQ(clipsInTheBin().join(" / ").toStdString(), clips);
  ASSERT_NO_FATAL_FAILURE(saveAs(QStringLiteral("Copy"), folder));
  ASSERT_EQ(presets->savePath(), copy);
  ASSERT_NO_FATAL_FAILURE(openFromTheFileMenu(copy));
  ASSERT_NO_FATAL_FAILURE(settleLoads(4));
  EXPECT_EQ(presets->savePath(), copy);
  EXPECT_EQ(clipsInTheBin().join(" / ").toStdString(), clips);
}

// The same while the first set's clips still load (held back): the set is
// saved as the new file, and the clips that come in after the save are the
// first set's own, found beside the file they were read from; the file
// saved names them too, those still queued at the save as well.
TEST_F(Saves, ClipsStillLoadingWhenTheSetIsSavedAsBesideAnotherSetsMediaAreItsOwn) {
  const GeneratedSetSpec spec = smallClipSet(3, 1);
  const QString a = writeSet(QStringLiteral("A"), spec);
  const QString b = writeSet(QStringLiteral("B"), spec);
  ASSERT_FALSE(a.isEmpty());
  ASSERT_FALSE(b.isEmpty());
  const QString folder = QFileInfo(b).absolutePath();
  ASSERT_NO_FATAL_FAILURE(openFromTheFileMenu(a));
  {
    HeldWorkers held;
    clock.advance(2.0);
    MainThread::processUntil([] { return false; }, 0.1);
    ASSERT_TRUE(presets->loadingProject());
    ASSERT_NO_FATAL_FAILURE(saveAs(QStringLiteral("Copy"), folder));
  }
  ASSERT_EQ(presets->savePath(), folder + QStringLiteral("/Copy.zaph"));
  ASSERT_NO_FATAL_FAILURE(settleLoads(4));
  const std::string own =
      GeneratedSet::clipPaths(QFileInfo(a).absolutePath(), spec).join(" / ").toStdString();
  EXPECT_EQ(clipsInTheBin().join(" / ").toStdString(), own);
  ASSERT_NO_FATAL_FAILURE(openFromTheFileMenu(presets->savePath()));
  clock.advance(2.0);
  ASSERT_NO_FATAL_FAILURE(settleLoads(4));
  EXPECT_EQ(clipsInTheBin().join(" / ").toStdString(), own);
}
