// A set changed since it was opened or saved, then replaced from the
// keyboard (Ctrl+N, Ctrl+O and the Open panel) or quit: ZAPH asks "Save
// changes to …?" on a real message box, and the answer decides what the
// file on disk and the set shown become. A set nothing changed in is
// replaced without a question.
#include "app/compositor/Compositor.h"
#include "app/compositor/CompositorGLView.h"
#include "app/compositor/CompositorWindow.h"
#include "app/inspector/MICheckBox.h"
#include "app/inspector/MediaInspector.h"
#include "app/inspector/QKMIMoviePropertiesController.h"
#include "app/shell/AppController.h"
#include "app/shell/PresetManager.h"
#include "app/shell/PresetRecords.h"
#include "framework/behaviors/BehaviorChainManager.h"
#include "framework/behaviors/BehaviorChainWindow.h"
#include "framework/controls/QKButton.h"
#include "framework/controls/QKSliderManager.h"
#include "framework/media/MovieProps.h"
#include "framework/media/QKFile.h"
#include "framework/media/QKPage.h"
#include "framework/media/QKPageController.h"
#include "framework/toolkit/QKPaletteWindow.h"
#include "platform/foundation/AppNotifications.h"
#include "platform/foundation/MainThread.h"
#include "platform/foundation/NotificationObservers.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/app/shell/ProjectOpening.h"
#include "tests/app/shell/ShownQuestions.h"
#include "tests/support/PaintCounter.h"
#include "tests/support/FileBytes.h"
#include "tests/support/HeldWorkers.h"
#include "tests/support/OwnUserDataFolder.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

namespace {

const QString kSaveChanges = QStringLiteral("Save changes to");

// The layers of the first preset of the project at `path`.
int layersInFirstPresetOf(const QString& path) {
  const QVariantMap root = PropertyList::read(path).value.toMap();
  const QVariantMap preset = root.value(QStringLiteral("presets")).toList().value(0).toMap();
  return int(preset.value(PresetRecords::kCompositorSnapshotKey)
                 .toMap()
                 .value(QStringLiteral("layerSnapArray"))
                 .toList()
                 .size());
}

}  // namespace

class UnsavedChanges : public ProjectOpening {
 protected:
  // 2,000 clips over 20 pages, the copies linked to one movie and none
  // preloaded, in the folder "Large".
  QString writeLargeSet() {
    GeneratedSetSpec large = smallClipSet(2000, 20);
    large.linkCopies = true;
    large.prerollEvery = false;
    return writeSet(QStringLiteral("Large"), large);
  }
  void SetUp() override {
    ProjectOpening::SetUp();
    if (IsSkipped()) return;
    set = writeSet(QStringLiteral("Set"), smallClipSet(2, 1));
    other = writeSet(QStringLiteral("Other"), smallClipSet(1, 1));
    ASSERT_FALSE(set.isEmpty());
    ASSERT_FALSE(other.isEmpty());
    ASSERT_NO_FATAL_FAILURE(openFromTheFileMenu(set));
    ASSERT_NO_FATAL_FAILURE(settleLoads(4));
    ASSERT_EQ(presets->savePath(), set);
    layersAsOpened = int(controller->compositorObject()->topLevelLayers().size());
  }
  int layersShown() const { return int(controller->compositorObject()->topLevelLayers().size()); }
  // `key` typed into the preset window, in front.
  void typeIntoThePresetWindow(Qt::Key key) {
    QTest::keyClick(presets->window(), key, Qt::ControlModifier);
  }
  void typeNew() { ASSERT_NO_FATAL_FAILURE(typeIntoThePresetWindow(Qt::Key_N)); }
  // Ctrl+O typed into the preset window, and `path` chosen in its panel.
  void typeOpen(const QString& path) {
    ASSERT_NO_FATAL_FAILURE(typeIntoThePresetWindow(Qt::Key_O));
    QFileDialog* panel = presets->openPanel();
    ASSERT_TRUE(panel && panel->isVisible());
    panel->selectFile(path);
    panel->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open)->click();
    ASSERT_TRUE(readIn());
  }
  // The Layer Manager's New Layer, clicked.
  void addALayer() {
    QTest::mouseClick(controller->compositorWindow()->newLayerButton(), Qt::LeftButton);
    ASSERT_TRUE(MainThread::processUntil([&] { return layersShown() == layersAsOpened + 1; }, 20));
  }

  // New, not saving, and the set opened again from the File menu, until its
  // clips are in (its first preset still to come).
  void reopenUntilItsClipsAreIn() {
    Alert::scriptAnswers({QStringLiteral("Don't Save")});
    menu("fileMenuNew");
    Alert::clearScriptedAnswers();
    ASSERT_NO_FATAL_FAILURE(openFromTheFileMenu(set));
    clock.advance(2.0);
    ASSERT_TRUE(MainThread::processUntil(
        [&] { return !controller->fileLoaderObject()->loading() && !presets->loadingProject(); },
        30));
  }

  QString set;
  QString other;
  int layersAsOpened = 0;
};

// Nothing changed since the set was opened (its clips in, its first preset
// recalled, time passing with its movies playing): New and Open ask nothing.
TEST_F(UnsavedChanges, ASetNothingChangedInIsReplacedWithoutAQuestion) {
  for (const char* key : {"Ctrl+N", "Ctrl+O"}) {
    SCOPED_TRACE(key);
    ASSERT_NO_FATAL_FAILURE(openFromTheFileMenu(set));
    ASSERT_NO_FATAL_FAILURE(settleLoads(4));
    MainThread::processUntil([] { return false; }, 0.5);
    Questions none({});
    if (key == std::string("Ctrl+N"))
      typeNew();
    else
      ASSERT_NO_FATAL_FAILURE(typeOpen(other));
    MainThread::processUntil([] { return false; }, 0.2);
    EXPECT_TRUE(none.unexpected().isEmpty()) << none.unexpected().join(" / ").toStdString();
    EXPECT_TRUE(presets->savePath().isEmpty());
  }
}

// A layer added after the set was opened, then Ctrl+N or Ctrl+O. Save keeps
// the layer in the set's file and the set goes; Don't Save lets it go with
// the set, the file as it was; Cancel keeps the set shown, layer and all.
TEST_F(UnsavedChanges, ALayerAddedIsAskedAboutBeforeNewOrOpenReplacesTheSet) {
  struct Case {
    const char* key;
    const char* answer;
    bool replaced;
    bool written;
  };
  const Case cases[] = {
      {"Ctrl+N", "Save", true, true},        {"Ctrl+N", "Don't Save", true, false},
      {"Ctrl+N", "Cancel", false, false},    {"Ctrl+O", "Save", true, true},
      {"Ctrl+O", "Don't Save", true, false}, {"Ctrl+O", "Cancel", false, false},
  };
  const QByteArray original = bytesOf(set);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + ", " + c.answer);
    // The set a Cancel kept goes, its layer with it.
    Alert::scriptAnswers({QStringLiteral("Don't Save")});
    menu("fileMenuNew");
    Alert::clearScriptedAnswers();
    {
      QFile file(set);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      file.write(original);
    }
    ASSERT_NO_FATAL_FAILURE(openFromTheFileMenu(set));
    ASSERT_NO_FATAL_FAILURE(settleLoads(4));
    ASSERT_NO_FATAL_FAILURE(addALayer());
    {
      Questions questions({{kSaveChanges, nullptr, QLatin1String(c.answer)}});
      if (c.key == std::string("Ctrl+N"))
        ASSERT_NO_FATAL_FAILURE(typeNew());
      else
        ASSERT_NO_FATAL_FAILURE(typeOpen(other));
      MainThread::processUntil([] { return false; }, 0.2);
      EXPECT_TRUE(questions.allAnswered());
      EXPECT_TRUE(questions.unexpected().isEmpty())
          << questions.unexpected().join(" / ").toStdString();
    }
    ASSERT_NO_FATAL_FAILURE(settleLoads(4));
    EXPECT_EQ(layersInFirstPresetOf(set), layersAsOpened + (c.written ? 1 : 0));
    if (!c.written) {
      EXPECT_TRUE(bytesOf(set) == original);
    }
    const QString shown = c.replaced ? (c.key == std::string("Ctrl+N") ? QString() : other) : set;
    EXPECT_EQ(presets->savePath().toStdString(), shown.toStdString());
    if (!c.replaced) {
      EXPECT_EQ(layersShown(), layersAsOpened + 1);
    }
  }
}

// A new set given a layer, then File ▸ New: Save asks where (the Save As panel,
// after giving the set its first preset), and the set is emptied once the
// file is written; the panel cancelled keeps the set.
TEST_F(UnsavedChanges, ANewSetSavedFromTheQuestionGoesOnceItsFileIsWritten) {
  for (const bool typed : {true, false}) {
    SCOPED_TRACE(typed ? "a name typed" : "the panel cancelled");
    const QString written = root + QStringLiteral("/Kept.zaph");
    QFile::remove(written);
    {
      Questions none({});
      menu("fileMenuNew");
      MainThread::processUntil([] { return false; }, 0.2);
      ASSERT_TRUE(none.unexpected().isEmpty()) << none.unexpected().join(" / ").toStdString();
    }
    ASSERT_NO_FATAL_FAILURE(settleLoads(1));
    layersAsOpened = layersShown();
    ASSERT_NO_FATAL_FAILURE(addALayer());
    Questions questions({{kSaveChanges, nullptr, QStringLiteral("Save")},
                         {QStringLiteral("contains no presets"), nullptr, QStringLiteral("Yes")}});
    menu("fileMenuNew");
    MainThread::processUntil([] { return false; }, 0.2);
    const QPointer<QFileDialog> panel = presets->saveAsPanel();
    ASSERT_TRUE(panel && panel->isVisible());
    EXPECT_EQ(layersShown(), layersAsOpened + 1) << "the set went before it was saved";
    if (typed) {
      // Typed into the name field, which has the focus.
      panel->setDirectory(root);
      auto* name = panel->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      ASSERT_NE(name, nullptr);
      name->clear();
      QTest::keyClicks(name, QStringLiteral("Kept"));
      panel->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Save)->click();
    } else {
      panel->reject();
    }
    MainThread::processUntil([&] { return !panel || !panel->isVisible(); }, 5);
    MainThread::processUntil([] { return false; }, 0.2);
    EXPECT_TRUE(questions.allAnswered());
    EXPECT_TRUE(questions.unexpected().isEmpty())
        << questions.unexpected().join(" / ").toStdString();
    EXPECT_EQ(QFile::exists(written), typed);
    if (typed) {
      EXPECT_EQ(layersInFirstPresetOf(written), layersAsOpened + 1);
      EXPECT_TRUE(presets->savePath().isEmpty()) << "the set saved was not emptied";
      EXPECT_TRUE(presets->presetArray().isEmpty());
    } else {
      EXPECT_EQ(layersShown(), layersAsOpened + 1);
    }
  }
}

// Quit asks about a changed set instead of whether to quit: Cancel stays,
// Don't Save quits with the file as it was, Save quits with the file
// written. A set nothing changed in still asks whether to quit.
TEST_F(UnsavedChanges, QuitAsksAboutAChangedSetAndSavesItWhenTold) {
  struct Case {
    const char* answer;
    AppController::TerminateReply reply;
    bool written;
  };
  const Case cases[] = {
      {"Cancel", AppController::TerminateReply::Cancel, false},
      {"Don't Save", AppController::TerminateReply::Now, false},
      {"Save", AppController::TerminateReply::Now, true},
  };
  const QByteArray original = bytesOf(set);
  {
    Questions questions(
        {{QStringLiteral("Are you sure you want to quit?"), nullptr, QStringLiteral("Nope")}});
    EXPECT_EQ(controller->applicationShouldTerminate(), AppController::TerminateReply::Cancel);
    EXPECT_TRUE(questions.allAnswered());
  }
  ASSERT_NO_FATAL_FAILURE(addALayer());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    Questions questions({{kSaveChanges, nullptr, QLatin1String(c.answer)}});
    EXPECT_EQ(controller->applicationShouldTerminate(), c.reply);
    EXPECT_TRUE(questions.allAnswered());
    EXPECT_TRUE(questions.unexpected().isEmpty())
        << questions.unexpected().join(" / ").toStdString();
    EXPECT_EQ(layersInFirstPresetOf(set), layersAsOpened + (c.written ? 1 : 0));
    if (!c.written) {
      EXPECT_TRUE(bytesOf(set) == original);
    }
  }
}

// The comparison gathers the set as a save would: a set of thousands of
// clips, opened and left alone, is not taken for changed (its time is
// bench_projectopen's, at the bounds), with its first preset recalled as
// it comes in or not; the speed of a clip no layer plays, turned on in the
// media inspector once the set is in, is.
TEST_F(UnsavedChanges, ALargeSetOpenedAndLeftAloneIsNotTakenForChanged) {
  menu("fileMenuNew");
  const QString big = writeLargeSet();
  ASSERT_FALSE(big.isEmpty());
  for (const int recalled : {1, 0}) {
    SCOPED_TRACE(recalled ? "its first preset recalled" : "no preset recalled");
    UserDefaults::standard().setValue(QStringLiteral("startingPointTriggerPreset"), recalled);
    Alert::scriptAnswers({QStringLiteral("Don't Save")});
    menu("fileMenuNew");
    Alert::clearScriptedAnswers();
    // The loading panel names each file as it comes in, a few times a
    // second, not once a file.
    const PaintCounter lines(QStringLiteral("loadingDescriptionTextField"));
    QElapsedTimer opening;
    opening.start();
    ASSERT_TRUE(open(big, 300));
    ASSERT_NO_FATAL_FAILURE(settleLoads(4));
    EXPECT_LE(lines.paints, int(opening.elapsed() / 100) + 3)
        << "in " << opening.elapsed() << " ms";
    ASSERT_TRUE(MainThread::processUntil([&] { return !presets->setComingIn(); }, 30));
    EXPECT_FALSE(presets->setChangedSinceSaved());
    MediaInspector& inspector = *controller->mediaInspector();
    inspector.selectTheseFiles(
        {MIEntry{controller->pageController()->pages().back()->contents().back(), {}}});
    inspector.moviePropertiesController()
        ->checkBox(QKMIMoviePropertiesController::Check::UseSpeed)
        ->click();
    inspector.applyButton()->bang();
    inspector.selectTheseFiles({});
    EXPECT_TRUE(presets->setChangedSinceSaved());
  }
}

// The set as read is gathered a few pages a turn after its first recall: a
// save into another folder landing between two of those turns (its clips
// then stored relative to the new file) leaves the set unchanged once in,
// the pages gathered before it gathered again.
TEST_F(UnsavedChanges, ASaveWhileTheSetAsReadIsGatheredLeavesItUnchanged) {
  menu("fileMenuNew");
  const QString big = writeLargeSet();
  ASSERT_FALSE(big.isEmpty());
  const QString moved = root + QStringLiteral("/Large/Moved/Large.zaph");
  ASSERT_TRUE(QDir().mkpath(QFileInfo(moved).path()));
  UserDefaults::standard().setValue(QStringLiteral("startingPointTriggerPreset"), 1);
  Alert::scriptAnswers({QStringLiteral("Don't Save")});
  menu("fileMenuNew");
  Alert::clearScriptedAnswers();
  ASSERT_TRUE(open(big, 300));
  bool savedWhileComingIn = false, saved = false;
  NotificationObservers observers;
  observers.observe(QString::fromLatin1(AppNotifications::PMRestoreEnd), nullptr,
                    [&](const Notification&) {
                      // Behind the gathering's first turn, which the recall posts next.
                      MainThread::post([&] {
                        MainThread::post([&] {
                          savedWhileComingIn = presets->setComingIn();
                          presets->setSavePath(moved);
                          presets->saveButtonUsed();
                          saved = true;
                        });
                      });
                    });
  clock.advance(1.0);
  ASSERT_TRUE(MainThread::processUntil([&] { return saved && !presets->setComingIn(); }, 30));
  observers.clear();
  EXPECT_TRUE(savedWhileComingIn) << "the save came after the set as read was gathered";
  EXPECT_EQ(presets->savePath(), moved);
  EXPECT_FALSE(presets->setChangedSinceSaved());
}

// The output fullscreen over the screen the question shows on: a changed
// set's question comes once the output has left fullscreen (Cancel keeps
// the set); an unchanged set is replaced without leaving it.
TEST_F(UnsavedChanges, AQuestionTheFullscreenOutputWouldHideComesOutOfFullscreen) {
  CompositorGLView* view = controller->outputView();
  ASSERT_NE(view, nullptr);
  for (const bool changed : {true, false}) {
    SCOPED_TRACE(changed ? "a layer added" : "nothing changed");
    if (changed) {
      ASSERT_NO_FATAL_FAILURE(addALayer());
    }
    view->setFullscreenFlagArray({true});
    controller->compositorWindow()->fullscreenToggle()->setIntValue(1, false);
    controller->compositorWindow()->fullscreenToggleUsed();
    ASSERT_TRUE(controller->willFullscreenHideAModal());
    bool fullscreenAsAsked = true;
    std::vector<Answer> answers;
    if (changed)
      answers.push_back({kSaveChanges, [&] { fullscreenAsAsked = view->fullscreen(); },
                         QStringLiteral("Cancel")});
    Questions questions(std::move(answers));
    ASSERT_NO_FATAL_FAILURE(typeNew());
    MainThread::processUntil([] { return false; }, 0.2);
    EXPECT_TRUE(questions.allAnswered());
    EXPECT_TRUE(questions.unexpected().isEmpty())
        << questions.unexpected().join(" / ").toStdString();
    if (changed) {
      EXPECT_FALSE(fullscreenAsAsked) << "the question showed under the fullscreen output";
      EXPECT_EQ(presets->savePath(), set) << "Cancel let the set go";
      EXPECT_EQ(layersShown(), layersAsOpened + 1);
    } else {
      EXPECT_TRUE(view->fullscreen());
      EXPECT_TRUE(presets->savePath().isEmpty());
    }
    controller->compositorWindow()->fullscreenToggle()->setIntValue(0, false);
    controller->compositorWindow()->fullscreenToggleUsed();
    if (changed) {
      // The set goes, its layer with it, before the unchanged case.
      Alert::scriptAnswers({QStringLiteral("Don't Save")});
      menu("fileMenuNew");
      Alert::clearScriptedAnswers();
      ASSERT_NO_FATAL_FAILURE(openFromTheFileMenu(set));
      ASSERT_NO_FATAL_FAILURE(settleLoads(4));
    }
  }
}

// The set that came in is gathered as its first preset is recalled and its
// digest taken on a worker: a layer added before that digest is in (every
// worker held) is asked about all the same, and the set alone is not.
TEST_F(UnsavedChanges, ALayerAddedBeforeTheSetsDigestIsInIsAskedAbout) {
  for (const bool added : {false, true}) {
    SCOPED_TRACE(added ? "a layer added" : "nothing changed");
    ASSERT_NO_FATAL_FAILURE(reopenUntilItsClipsAreIn());
    {
      HeldWorkers held;
      clock.advance(1.0);  // the first preset
      ASSERT_TRUE(MainThread::processUntil(
          [&] { return !controller->compositorObject()->hasWorkWaitingForAFrame(); }, 20));
      std::vector<Answer> asked;
      if (added) {
        ASSERT_NO_FATAL_FAILURE(addALayer());
        asked.push_back({kSaveChanges, nullptr, QStringLiteral("Cancel")});
      }
      Questions questions(asked);
      ASSERT_NO_FATAL_FAILURE(typeNew());
      MainThread::processUntil([] { return false; }, 0.2);
      EXPECT_TRUE(questions.allAnswered()) << "the layer added would go unasked";
      EXPECT_TRUE(questions.unexpected().isEmpty())
          << questions.unexpected().join(" / ").toStdString();
    }
    EXPECT_EQ(presets->savePath(), added ? set : QString());
    ASSERT_NO_FATAL_FAILURE(settleLoads(2));
  }
}

// Once a set's clips are in, the files work out what gathering the set
// takes from them while its first recall is awaited, and the gathering at
// the recall takes the set as read from what they worked out. The speed of
// a clip no layer plays turned on in the media inspector (its check box,
// then Apply) before the recall is part of the set as read: New asks
// nothing. Turned on (or back off) once the set is in, it is asked about.
TEST_F(UnsavedChanges, AClipsOptionsChangedAroundTheFirstRecallAreTakenAsTheyStand) {
  struct Case {
    const char* what;
    int beforeTheRecall;  // times the speed is toggled while the recall is awaited
    int afterTheRecall;   // and once the set is in
    bool asked;
  };
  const Case cases[] = {
      {"left alone", 0, 0, false},
      {"changed before the recall", 1, 0, false},
      {"changed once the set is in", 0, 1, true},
      {"changed before the recall and back once in", 1, 1, true},
  };
  MediaInspector& inspector = *controller->mediaInspector();
  const auto toggleTheSpeedOf = [&](const std::shared_ptr<QKFile>& file) {
    inspector.selectTheseFiles({MIEntry{file, {}}});
    inspector.moviePropertiesController()
        ->checkBox(QKMIMoviePropertiesController::Check::UseSpeed)
        ->click();
    inspector.applyButton()->bang();
    MainThread::processUntil([] { return false; }, 0.05);
    inspector.selectTheseFiles({});
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(reopenUntilItsClipsAreIn());
    MainThread::processUntil([] { return false; }, 0.2);
    // The set's layer plays its first clip: the last one is in the bin alone.
    const std::shared_ptr<QKFile> clip =
        controller->pageController()->pages().front()->contents().back();
    ASSERT_NE(clip, nullptr);
    const int speedAsRead = MovieProps::intValue(clip->movieProps(), MovieProps::kUseMovieSpeed);
    for (int i = 0; i < c.beforeTheRecall; ++i) toggleTheSpeedOf(clip);
    ASSERT_NO_FATAL_FAILURE(settleLoads(2));  // the first preset, and the set's digest
    for (int i = 0; i < c.afterTheRecall; ++i) toggleTheSpeedOf(clip);
    EXPECT_EQ(MovieProps::intValue(clip->movieProps(), MovieProps::kUseMovieSpeed),
              (speedAsRead + c.beforeTheRecall + c.afterTheRecall) % 2);
    std::vector<Answer> asked;
    if (c.asked) asked.push_back({kSaveChanges, nullptr, QStringLiteral("Cancel")});
    Questions questions(asked);
    ASSERT_NO_FATAL_FAILURE(typeNew());
    MainThread::processUntil([] { return false; }, 0.2);
    EXPECT_TRUE(questions.allAnswered()) << "the change would go unasked";
    EXPECT_TRUE(questions.unexpected().isEmpty())
        << questions.unexpected().join(" / ").toStdString();
    EXPECT_EQ(presets->savePath().toStdString(), (c.asked ? set : QString()).toStdString());
  }
}

// A preset taken while the set opened still comes in (its clips held back):
// once it is in, New asks about it; the set as read alone would not.
TEST_F(UnsavedChanges, APresetTakenWhileTheSetComesInIsAskedAbout) {
  QKButton* all = nullptr;
  for (QKButton* button : presets->window()->findChildren<QKButton*>())
    if (button->title() == QLatin1String("+ All")) all = button;
  ASSERT_NE(all, nullptr);
  {
    // The file is read on a worker before they are held.
    ASSERT_NO_FATAL_FAILURE(openFromTheFileMenu(set));
    HeldWorkers held;
    clock.advance(2.0);
    ASSERT_TRUE(MainThread::processUntil([&] { return presets->loadingProject(); }, 10));
    const int before = int(presets->presetArray().size());
    QTest::mouseClick(all, Qt::LeftButton);
    ASSERT_TRUE(
        MainThread::processUntil([&] { return presets->presetArray().size() == before + 1; }, 10));
  }
  ASSERT_NO_FATAL_FAILURE(settleLoads(4));
  Questions questions({{kSaveChanges, nullptr, QStringLiteral("Cancel")}});
  ASSERT_NO_FATAL_FAILURE(typeNew());
  MainThread::processUntil([] { return false; }, 0.2);
  EXPECT_TRUE(questions.allAnswered()) << "the preset taken would go unasked";
  EXPECT_EQ(presets->savePath(), set);
}

namespace {

BehaviorChainManager* behaviorChainsOf(AppController& controller) {
  return dynamic_cast<BehaviorChainManager*>(&controller.sliderManager()->behaviorChainManager());
}

// The Behavior Chains palette, once it has opened by itself after the start;
// null when it does not.
std::shared_ptr<BehaviorChainWindow> chainPaletteOnceShown(AppController& controller) {
  BehaviorChainManager* chains = behaviorChainsOf(controller);
  if (!chains) return nullptr;
  MainThread::processUntil(
      [&] {
        const auto first = chains->windowAt(0);
        return first && first->window() && first->window()->isVisible();
      },
      10);
  const auto first = chains->windowAt(0);
  return first && first->window() && first->window()->isVisible() ? first : nullptr;
}

}  // namespace

// ZAPH keeps every behaviour chain in the user's folder from one run to the
// next; its Behavior Chains palette opens by itself a second after the
// start, listing them. The chains kept are no change of the new set: quitting
// it or emptying it, at once or once the palette shows, asks nothing; a chain
// the performer adds is asked about, in the first run and the next.
class UnsavedChangesAtStart : public ProjectOpening {
 protected:
  // The palette's "+" clicked: a new chain in the set.
  void addAChain(BehaviorChainWindow& palette) {
    const std::size_t listed = palette.chains().size();
    QTest::mouseClick(palette.addButton(), Qt::LeftButton);
    ASSERT_TRUE(MainThread::processUntil([&] { return palette.chains().size() == listed + 1; }, 5));
  }
  // File ▸ Quit answered as `answers` ask; the reply it gives.
  AppController::TerminateReply quitAnswering(std::vector<Answer> answers) {
    Questions questions(std::move(answers));
    const AppController::TerminateReply reply = controller->applicationShouldTerminate();
    EXPECT_TRUE(questions.allAnswered());
    EXPECT_TRUE(questions.unexpected().isEmpty())
        << questions.unexpected().join(" / ").toStdString();
    return reply;
  }

  OwnUserDataFolder data_;
};

TEST_F(UnsavedChangesAtStart, TheChainsKeptFromTheRunBeforeAreNoChangeOfTheNewSet) {
  const Answer notQuitting{QStringLiteral("Are you sure you want to quit?"), nullptr,
                           QStringLiteral("Nope")};
  {
    // A first run: a chain made in the new set is asked about; let go, it
    // stays in the user's folder all the same.
    const auto palette = chainPaletteOnceShown(*controller);
    ASSERT_NE(palette, nullptr);
    ASSERT_NO_FATAL_FAILURE(addAChain(*palette));
    EXPECT_EQ(quitAnswering({{kSaveChanges, nullptr, QStringLiteral("Don't Save")}}),
              AppController::TerminateReply::Now);
  }
  for (const bool emptiedAtOnce : {false, true}) {
    SCOPED_TRACE(emptiedAtOnce ? "File New at once" : "left alone");
    restart();
    if (emptiedAtOnce) {
      Questions none({});
      menu("fileMenuNew");
      EXPECT_TRUE(none.unexpected().isEmpty()) << none.unexpected().join(" / ").toStdString();
    }
    const auto palette = chainPaletteOnceShown(*controller);
    ASSERT_NE(palette, nullptr);
    ASSERT_FALSE(palette->chains().empty()) << "the chains of the runs before were not read";
    EXPECT_EQ(quitAnswering({notQuitting}), AppController::TerminateReply::Cancel);
    {
      Questions none({});
      menu("fileMenuNew");
      MainThread::processUntil([] { return false; }, 0.2);
      EXPECT_TRUE(none.unexpected().isEmpty()) << none.unexpected().join(" / ").toStdString();
    }
    ASSERT_NO_FATAL_FAILURE(addAChain(*palette));
    EXPECT_EQ(quitAnswering({{kSaveChanges, nullptr, QStringLiteral("Cancel")}}),
              AppController::TerminateReply::Cancel);
    Alert::scriptAnswers({QStringLiteral("Don't Save")});
    menu("fileMenuNew");
    Alert::clearScriptedAnswers();
  }
}
