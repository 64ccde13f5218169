// Saves asked for from ZAPH's File menu while a change of the set waits for
// its delay: the Open of another set (File New at once, the set read 2.0 s
// later) and the emptying of a set whose loading was cancelled (0.5 s
// later). The questions are real message boxes and the real Save As panel,
// and the delay passes while one of them shows, as it does on stage: the
// file written holds the set the save was asked for, and the change the
// performer asked for before follows once the save is over; so does a
// choice made in the starting point shown over one of them.
#include "app/compositor/Compositor.h"
#include "app/shell/AppController.h"
#include "app/shell/PresetManager.h"
#include "app/shell/PresetRecords.h"
#include "app/shell/ProjectLoadingPanel.h"
#include "app/shell/StartingPointWindow.h"
#include "platform/foundation/Alert.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/PropertyList.h"
#include "tests/app/shell/ProjectOpening.h"
#include "tests/app/shell/ShownQuestions.h"
#include "tests/support/FileBytes.h"
#include "tests/support/HeldWorkers.h"
#include "tests/support/ScopedEnvironmentVariable.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <vector>

namespace {

// The names of the presets in the project at `path`.
QStringList presetNamesIn(const QString& path) {
  QStringList names;
  const QVariantMap root = PropertyList::read(path).value.toMap();
  for (const QVariant& preset : root.value(QStringLiteral("presets")).toList())
    names << PresetRecords::nameOf(preset);
  return names;
}

// The clips the pages of the project at `path` hold.
int clipCellsIn(const QString& path) {
  int clips = 0;
  const QVariantMap root = PropertyList::read(path).value.toMap();
  const QVariantMap pages = root.value(QStringLiteral("pageControllerSetup")).toMap();
  for (const QVariant& page : pages.value(QStringLiteral("pages")).toList())
    for (const QVariant& cell : page.toMap().value(QStringLiteral("contents")).toList())
      clips += cell.typeId() == QMetaType::QVariantMap;
  return clips;
}

const QString kNoPresets = QStringLiteral("contains no presets");
const QString kExists = QStringLiteral("already exists");

}  // namespace

class SavesWhileTheSetWaits : public ProjectOpening {
 protected:
  void SetUp() override {
    ProjectOpening::SetUp();
    if (IsSkipped()) return;
    set = writeSet(QStringLiteral("Set"), smallClipSet(2, 1));
    ASSERT_FALSE(set.isEmpty());
    setPresets = presetNamesIn(set);
    ASSERT_FALSE(setPresets.isEmpty());
  }
  // ZAPH quit and started again, its delays on the test's clock.
  void startAfresh() {
    controller->applicationWillTerminate();
    controller.reset();
    controller = std::make_unique<AppController>();
    presets = controller->presetManager();
    presets->setDelayedCalls(&clock);
  }
  // The Save As panel shown: `typed` into it, in the test's folder, then its
  // Save button.
  void typeAndSave(const QString& typed) {
    QFileDialog* panel = presets->saveAsPanel();
    ASSERT_TRUE(panel && panel->isVisible());
    panel->setDirectory(root);
    panel->selectFile(typed);
    auto* buttons = panel->findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    buttons->button(QDialogButtonBox::Save)->click();
    ASSERT_NO_FATAL_FAILURE(waitForTheSave(panel));
  }
  // The Save As panel gone and no question left: the save is over. A wait
  // that runs out names what still shows.
  static void waitForTheSave(QPointer<QFileDialog> panel) {
    const bool over = MainThread::processUntil(
        [&] { return (!panel || !panel->isVisible()) && !QApplication::activeModalWidget(); }, 30);
    QWidget* modal = QApplication::activeModalWidget();
    ASSERT_TRUE(over) << "the save is still under way: the panel "
                      << (panel && panel->isVisible() ? "shows" : "is gone")
                      << ", the modal window "
                      << (modal ? modal->metaObject()->className() : "none") << " \""
                      << (modal ? modal->windowTitle().toStdString() : std::string()) << "\"";
  }
  // The set opened with its clips held back, loading.
  void waitForTheLoadToHang() {
    ASSERT_TRUE(MainThread::processUntil(
        [&] { return presets->loadingProject() && presets->loadingPanel(); }, 30));
  }
  // The set opened, with its presets and its clips in the bin.
  void expectTheSetOpen() {
    EXPECT_EQ(presets->savePath().toStdString(), set.toStdString());
    QStringList names;
    for (const QVariant& preset : presets->presetArray()) names << PresetRecords::nameOf(preset);
    EXPECT_EQ(names.join(" / ").toStdString(), setPresets.join(" / ").toStdString());
    EXPECT_EQ(clipsInTheBin().size(), 2);
  }

  QString set;
  QStringList setPresets;
};

// The set is emptied as the Open is asked for, so a save asks first whether
// to give the empty set a preset. The delay passes under that question:
// once it is answered, the set asked for opens.
TEST_F(SavesWhileTheSetWaits, AnOpenWaitingUnderTheNoPresetsQuestionOpensOnceItIsAnswered) {
  struct Case {
    const char* name;
    const char* item;
    const char* answer;
  };
  const Case cases[] = {
      {"File ▸ Save Project As…, Cancel", "fileMenuSaveAs", "Cancel"},
      {"File ▸ Update Preset and Save Project, No, then its panel cancelled", "fileMenuSave", "No"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    menu("fileMenuNew");
    ASSERT_NO_FATAL_FAILURE(settleLoads(2));
    ASSERT_NO_FATAL_FAILURE(openFromTheFileMenu(set));
    {
      Questions questions({{kNoPresets, [&] { clock.advance(2.0); }, QLatin1String(c.answer)}});
      menu(c.item);
      EXPECT_TRUE(questions.allAnswered());
      EXPECT_TRUE(questions.unexpected().isEmpty())
          << questions.unexpected().join(" / ").toStdString();
      if (QFileDialog* panel = presets->saveAsPanel(); panel && panel->isVisible()) panel->reject();
    }
    ASSERT_NO_FATAL_FAILURE(settleLoads(4));
    expectTheSetOpen();
  }
}

// The empty set is given its first preset, and its Save As panel shows. The
// delay passes while the panel shows, while it asks whether to replace the
// file named, or while ZAPH asks about the file with ".zaph" added: the
// file written holds the empty set under the name chosen for it (not the
// set opened meanwhile), and the set asked for opens once the save is over,
// its own file as it was.
TEST_F(SavesWhileTheSetWaits, ASaveAsAnsweredAsAnOpenWaitsWritesTheSetItWasAskedFor) {
  struct Case {
    const char* name;
    const char* typed;
    const char* written;
    bool fileThere;
    const char* replace;  // the replace question's answer; null: none is asked
  };
  const Case cases[] = {
      {"the delay passes under the panel", "Kept", "Kept.zaph", false, nullptr},
      {"the delay passes under the panel's question", "Kept", "Kept.zaph", true, "Yes"},
      {"the delay passes under ZAPH's question", "Kept.v2", "Kept.v2.zaph", true, "Replace"},
  };
  const QByteArray setBytes = bytesOf(set);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    menu("fileMenuNew");
    ASSERT_NO_FATAL_FAILURE(settleLoads(2));
    const QString written = root + QLatin1Char('/') + QLatin1String(c.written);
    QFile::remove(written);
    if (c.fileThere) {
      QFile file(written);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write("another set of the performer");
    }
    ASSERT_NO_FATAL_FAILURE(openFromTheFileMenu(set));
    {
      const auto delayPasses = [&] { clock.advance(2.0); };
      std::vector<Answer> answers = {{kNoPresets, nullptr, QStringLiteral("Yes")}};
      if (c.replace) answers.push_back({kExists, delayPasses, QLatin1String(c.replace)});
      Questions questions(std::move(answers));
      menu("fileMenuSaveAs");
      if (!c.replace) delayPasses();
      ASSERT_NO_FATAL_FAILURE(typeAndSave(QLatin1String(c.typed)));
      EXPECT_TRUE(questions.allAnswered());
      EXPECT_TRUE(questions.unexpected().isEmpty())
          << questions.unexpected().join(" / ").toStdString();
    }
    EXPECT_EQ(presetNamesIn(written).join(" / ").toStdString(), "First Preset");
    EXPECT_EQ(clipCellsIn(written), 0);
    ASSERT_NO_FATAL_FAILURE(settleLoads(4));
    expectTheSetOpen();
    EXPECT_TRUE(bytesOf(set) == setBytes);
  }
}

// A set still loading (its clips held back) is cancelled from the loading
// panel, which empties it half a second later. A save asked for at once
// asks whether to replace a file (Save of a set opened from a file whose
// name lacks ".zaph", or Save As's panel), and the half second passes under
// the question: the file written holds the set that was saved, and the set
// is emptied once the save is over.
TEST_F(SavesWhileTheSetWaits, ASaveAnsweredAsACancelledSetWaitsToBeEmptiedWritesThatSet) {
  struct Case {
    const char* name;
    const char* opened;  // the set's file under this name
    const char* written;
    const char* replace;
  };
  const Case cases[] = {
      {"File ▸ Save, ZAPH asks about the file with \".zaph\" added", "Gig", "Gig.zaph", "Replace"},
      {"File ▸ Save Project As…, the panel asks about the file named", "Gig.zaph", "Kept.zaph",
       "Yes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    menu("fileMenuNew");
    ASSERT_NO_FATAL_FAILURE(settleLoads(2));
    const QString opened = QFileInfo(set).absolutePath() + QLatin1Char('/') + c.opened;
    const QString written = QFileInfo(set).absolutePath() + QLatin1Char('/') + c.written;
    QFile::remove(opened);
    ASSERT_TRUE(QFile::copy(set, opened));
    if (written != opened) {
      QFile::remove(written);
      QFile file(written);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write("another set of the performer");
    }
    {
      // The file is read on a worker before they are held.
      ASSERT_NO_FATAL_FAILURE(openFromTheFileMenu(opened));
      HeldWorkers held;
      clock.advance(2.0);
      ASSERT_NO_FATAL_FAILURE(waitForTheLoadToHang());
      presets->loadingPanel()->cancelButton()->click();
      const bool saveAs = written != opened + QStringLiteral(".zaph");
      Questions questions({{kExists, [&] { clock.advance(0.5); }, QLatin1String(c.replace)}});
      QPointer<QFileDialog> panel;
      if (saveAs) {
        menu("fileMenuSaveAs");
        panel = presets->saveAsPanel();
        ASSERT_TRUE(panel && panel->isVisible());
        panel->setDirectory(QFileInfo(written).absolutePath());
        panel->selectFile(QFileInfo(written).completeBaseName());
        panel->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save)->click();
      } else {
        menu("fileMenuSaveWithoutPresetUpdate");
      }
      ASSERT_NO_FATAL_FAILURE(waitForTheSave(panel));
      EXPECT_TRUE(questions.allAnswered());
      EXPECT_TRUE(questions.unexpected().isEmpty())
          << questions.unexpected().join(" / ").toStdString();
    }
    EXPECT_EQ(presetNamesIn(written).join(" / ").toStdString(),
              setPresets.join(" / ").toStdString());
    ASSERT_NO_FATAL_FAILURE(settleLoads(2));
    EXPECT_TRUE(presets->presetArray().isEmpty()) << "the cancelled set stays";
    EXPECT_TRUE(clipsInTheBin().isEmpty());
  }
}

// ZAPH is started with the set, which it opens 1.5 s after it has launched;
// before that the performer asks for Save As, and the time passes while the
// empty set's question or its Save As panel shows: the file written holds
// the set that was saved, and the set ZAPH was started with opens once the
// save is over.
TEST_F(SavesWhileTheSetWaits, TheSetZaphWasStartedWithOpensOnceASaveAskedBeforeItIsOver) {
  struct Case {
    const char* name;
    const char* answer;  // to the empty set's question
  };
  const Case cases[] = {
      {"the time passes under the question, Cancel", "Cancel"},
      {"the time passes under the panel", "Yes"},
  };
  const std::function<void()> launchDelayPasses = [] {
    MainThread::processUntil([] { return false; }, 2.0);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startAfresh();
    const QString written = root + QStringLiteral("/Kept.zaph");
    ASSERT_TRUE(controller->applicationOpenFile(set));
    controller->applicationDidFinishLaunching();
    const bool panel = QLatin1String(c.answer) == QLatin1String("Yes");
    {
      Questions questions({{kNoPresets, panel ? std::function<void()>() : launchDelayPasses,
                            QLatin1String(c.answer)}});
      menu("fileMenuSaveAs");
      if (panel) {
        launchDelayPasses();
        ASSERT_NO_FATAL_FAILURE(typeAndSave(QStringLiteral("Kept")));
      }
      EXPECT_TRUE(questions.allAnswered());
      EXPECT_TRUE(questions.unexpected().isEmpty())
          << questions.unexpected().join(" / ").toStdString();
    }
    if (panel) {
      EXPECT_EQ(presetNamesIn(written).join(" / ").toStdString(), "First Preset");
    }
    EXPECT_TRUE(MainThread::processUntil(
        [&] {
          clock.advance(0.1);
          return presets->savePath() == set && !controller->fileLoaderObject()->loading() &&
                 !presets->loadingProject();
        },
        30));
    expectTheSetOpen();
  }
}

// A set opened from a file whose name lacks ".zaph" has loaded, and its
// first preset is to be recalled 1.0 s later; File ▸ Save asks whether to
// replace the file with ".zaph" added, and the second passes under the
// question: once it is answered, the first preset is recalled.
TEST_F(SavesWhileTheSetWaits, TheFirstPresetIsRecalledOnceASaveAskingMeanwhileIsOver) {
  const QString opened = QFileInfo(set).absolutePath() + QStringLiteral("/Gig");
  ASSERT_TRUE(QFile::copy(set, opened));
  {
    QFile file(opened + QStringLiteral(".zaph"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("another set of the performer");
  }
  const auto layers = [&] { return controller->compositorObject()->topLevelLayers().size(); };
  ASSERT_NO_FATAL_FAILURE(openFromTheFileMenu(opened));
  clock.advance(2.0);
  ASSERT_TRUE(MainThread::processUntil(
      [&] { return !controller->fileLoaderObject()->loading() && !presets->loadingProject(); },
      30));
  ASSERT_EQ(layers(), 0u);
  {
    Questions questions({{kExists, [&] { clock.advance(1.0); }, QStringLiteral("Replace")}});
    menu("fileMenuSaveWithoutPresetUpdate");
    EXPECT_TRUE(questions.allAnswered());
  }
  EXPECT_EQ(presetNamesIn(opened + QStringLiteral(".zaph")).join(" / ").toStdString(),
            setPresets.join(" / ").toStdString());
  EXPECT_TRUE(MainThread::processUntil(
      [&] {
        clock.advance(0.1);
        return layers() == 1;
      },
      30));
}

// ZAPH has launched with no set and shows its starting point 1.5 s later;
// before that the performer asks to save the empty set, and the starting
// point shows over the question whether to give it a preset, or over the
// Save As panel that follows. The choice made there (for Open set, the file
// picked in its panel as soon as it shows) is carried out once the save is
// over: the file written holds the empty set under the name chosen for it,
// and the set that follows is the one chosen; the last set is the one the
// window named, not the file the save has just written.
TEST_F(SavesWhileTheSetWaits, TheStartingPointsChoiceFollowsOnceASaveAskingUnderItIsOver) {
  enum class Choice { NewSet, OpenSet, OpenLastSet };
  struct Case {
    const char* name;
    const char* item;
    const char* answer;  // to the empty set's question
    bool overThePanel;   // the window shows over the Save As panel, not the question
    Choice choice;
  };
  const Case cases[] = {
      {"Save As's question, Yes; Open last set", "fileMenuSaveAs", "Yes", false,
       Choice::OpenLastSet},
      {"Save's question, No; New set", "fileMenuSave", "No", false, Choice::NewSet},
      {"Save As's question, Cancel; Open set", "fileMenuSaveAs", "Cancel", false, Choice::OpenSet},
      {"Save As's panel; Open last set", "fileMenuSaveAs", "Yes", true, Choice::OpenLastSet},
      {"Save As's panel; New set", "fileMenuSaveAs", "Yes", true, Choice::NewSet},
      {"Save's panel, after No; Open set", "fileMenuSave", "No", true, Choice::OpenSet},
  };
  const QString written = root + QStringLiteral("/Kept.zaph");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // ZAPH started afresh, the set its last one, with no set.
    startAfresh();
    ASSERT_TRUE(open(set));
    presets->loadDefaultProject();  // the set, now the last one of this version
    menu("fileMenuNew");
    ASSERT_NO_FATAL_FAILURE(settleLoads(2));
    ASSERT_EQ(presets->defaultProjectPath(), set);
    QFile::remove(written);
    controller->applicationDidFinishLaunching();

    // The performer: the choice once the window shows, and the set picked
    // once the Open panel shows.
    bool chosen = false;
    bool picked = false;
    QTimer performer;
    QObject::connect(&performer, &QTimer::timeout, [&] {
      StartingPointWindow* window = controller->startingPointWindow();
      if (!chosen && window && window->isVisible()) {
        chosen = true;
        if (c.choice == Choice::NewSet) window->newSetButton()->click();
        if (c.choice == Choice::OpenSet) window->openSetButton()->click();
        if (c.choice == Choice::OpenLastSet) window->openLastSetButton()->click();
        return;
      }
      QFileDialog* panel = presets->openPanel();
      if (chosen && !picked && panel && panel->isVisible()) {
        picked = true;
        panel->selectFile(set);
        panel->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open)->click();
      }
    });
    performer.start(20);
    // The Open panel shows only once the save is over: the file is picked
    // then, while the set follows.
    const auto choose = [&] { ASSERT_TRUE(MainThread::processUntil([&] { return chosen; }, 30)); };
    const bool panel = QLatin1String(c.answer) != QLatin1String("Cancel");
    {
      Questions questions({{kNoPresets, c.overThePanel ? std::function<void()>() : choose,
                            QLatin1String(c.answer)}});
      menu(c.item);
      EXPECT_TRUE(questions.allAnswered());
      EXPECT_TRUE(questions.unexpected().isEmpty())
          << questions.unexpected().join(" / ").toStdString();
      if (c.overThePanel) {
        ASSERT_NO_FATAL_FAILURE(choose());
      }
      if (panel) {
        EXPECT_NO_FATAL_FAILURE(typeAndSave(QStringLiteral("Kept")));
      }
    }
    EXPECT_TRUE(chosen);
    if (panel) {
      EXPECT_EQ(presetNamesIn(written).join(" / ").toStdString(),
                QLatin1String(c.answer) == QLatin1String("Yes") ? "First Preset" : "");
    } else {
      EXPECT_FALSE(QFile::exists(written));
    }
    EXPECT_EQ(clipCellsIn(written), 0);

    const auto settled = [&] {
      return !controller->fileLoaderObject()->loading() && !presets->loadingProject();
    };
    const bool followed = MainThread::processUntil(
        [&] {
          clock.advance(0.1);
          const bool done = c.choice == Choice::NewSet
                                ? presets->savePath().isEmpty() && presets->presetArray().isEmpty()
                                : presets->savePath() == set;
          return done && settled();
        },
        60);
    performer.stop();
    EXPECT_TRUE(followed) << "the set is " << presets->savePath().toStdString();
    if (c.choice == Choice::NewSet) {
      EXPECT_TRUE(clipsInTheBin().isEmpty());
    } else {
      if (c.choice == Choice::OpenSet) {
        EXPECT_TRUE(picked);
      }
      expectTheSetOpen();
    }
  }
}

// A set still loading (its clips held back) is cancelled from the loading
// panel, to be emptied half a second later; before that the performer asks
// for File ▸ Open of the set again or File ▸ New, which empty it at once,
// then for Save As, whose question and panel hold the set past both delays.
// Once the save is over the set asked for last stays: the set opened, or
// the new set saved under the name chosen for it; the cancelled load's
// emptying, overtaken, takes neither away.
TEST_F(SavesWhileTheSetWaits, ACancelledLoadsEmptyingOvertakenByOpenOrNewLeavesTheSetThatFollows) {
  struct Case {
    const char* name;
    bool open;
    const char* answer;  // to the empty set's question
  };
  const Case cases[] = {
      {"File ▸ Open, the question answered Cancel", true, "Cancel"},
      {"File ▸ New, a first preset saved as Kept", false, "Yes"},
  };
  const QString kept = root + QStringLiteral("/Kept.zaph");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    menu("fileMenuNew");
    ASSERT_NO_FATAL_FAILURE(settleLoads(2));
    QFile::remove(kept);
    {
      // The file is read on a worker before they are held.
      ASSERT_NO_FATAL_FAILURE(openFromTheFileMenu(set));
      HeldWorkers held;
      clock.advance(2.0);
      ASSERT_NO_FATAL_FAILURE(waitForTheLoadToHang());
      presets->loadingPanel()->cancelButton()->click();
    }
    clock.advance(0.05);
    if (c.open)
      ASSERT_NO_FATAL_FAILURE(openFromTheFileMenu(set));
    else
      menu("fileMenuNew");
    {
      const auto delaysPass = [&] { clock.advance(2.55); };
      Questions questions({{kNoPresets, delaysPass, QLatin1String(c.answer)}});
      menu("fileMenuSaveAs");
      if (!c.open) {
        ASSERT_NO_FATAL_FAILURE(typeAndSave(QStringLiteral("Kept")));
      }
      EXPECT_TRUE(questions.allAnswered());
      EXPECT_TRUE(questions.unexpected().isEmpty())
          << questions.unexpected().join(" / ").toStdString();
    }
    ASSERT_NO_FATAL_FAILURE(settleLoads(4));
    if (c.open) {
      expectTheSetOpen();
    } else {
      EXPECT_EQ(presets->savePath().toStdString(), kept.toStdString());
      EXPECT_EQ(presetNamesIn(kept).join(" / ").toStdString(), "First Preset");
      QStringList names;
      for (const QVariant& preset : presets->presetArray()) names << PresetRecords::nameOf(preset);
      EXPECT_EQ(names.join(" / ").toStdString(), "First Preset");
    }
  }
}
