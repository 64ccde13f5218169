/*
 * Runs the output, slider, effects, user-path and movie panes of the preferences against a fake
 * host, and checks both the defaults store and what reaches the host. Values a test wants found at
 * start are stored before awakeFromNib(), which reads them, fills in absent ones for some panes
 * and sets the widgets. After that the tests click a widget, or set a field's text and call its
 * handler, and compare the stored value with the applied one. The store and the movie looping flag
 * are shared by the whole process, so a second PrefsController stands in for a restart.
 */
#include "app/prefs/CompositorPrefsController.h"
#include "app/prefs/CustomPathsPrefsController.h"
#include "app/prefs/FXPrefsController.h"
#include "app/prefs/MovieSourcePrefsController.h"
#include "app/prefs/PrefsController.h"
#include "app/prefs/SliderPrefsController.h"
#include "app/sources/MovieSource.h"
#include "framework/controls/QKButton.h"
#include "framework/controls/QKLogSliderControl.h"
#include "framework/controls/QKSliderControl.h"
#include "framework/controls/QKSliderManager.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/app/prefs/FakePrefsHost.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestEnvironment.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

#include <gtest/gtest.h>

namespace {

// One full rescan as the fake host records it. Tests compare the whole list, so a missing, extra
// or reordered call fails; the effects refresh button and a changed user folder must both give
// this sequence.
const QStringList kRescan = {"refreshQCFXLists", "prepareFontSynthPathsDict",
                             "prepareImageSourcePathsDict", "populateCompFilterTypes",
                             "reloadPluginClasses"};

// Empties the shared defaults store on both sides of a test, so that neither leftovers nor this
// test's keys reach another one. The controller is built before SetUp() runs, so tests wake a pane
// themselves once their keys are stored.
class PanePrefs : public ::testing::Test {
 protected:
  void SetUp() override { UserDefaults::standard().resetForTesting(); }
  void TearDown() override { UserDefaults::standard().resetForTesting(); }
  // An absent key gives an invalid QVariant, and toLongLong() turns that into 0. Use isValid()
  // where absent and 0 must be told apart.
  static QVariant stored(const QString& key) { return UserDefaults::standard().value(key); }
  static void store(const QString& key, const QVariant& value) {
    UserDefaults::standard().setValue(key, value);
  }

  // Declared before the controller that holds its address: members are destroyed in reverse order,
  // so the host outlives it.
  FakePrefsHost host;
  PrefsController prefs{&host};
};

// --- Output -----------------------------------------------------------------------------------

TEST_F(PanePrefs, OutputFirstStartWritesAndAppliesTheDefaults) {
  prefs.compositorPrefs()->awakeFromNib();
  EXPECT_EQ(stored("renderWidth").toLongLong(), 640);
  EXPECT_EQ(stored("renderHeight").toLongLong(), 480);
  EXPECT_EQ(stored("cpSwapInterval").toLongLong(), 1);
  EXPECT_EQ(stored("canvasPresentationMode").toLongLong(), 0);
  EXPECT_EQ(stored("constrainOutputWindow").toLongLong(), 1);
  EXPECT_EQ(host.canvasSize, QSizeF(640, 480));
  EXPECT_EQ(host.swapInterval, 1);
  EXPECT_EQ(host.presentationMode, 0);
  EXPECT_EQ(host.constrained, true);
  EXPECT_FALSE(prefs.compositorPrefs()->overdriveButton()->isChecked());
  EXPECT_EQ(prefs.compositorPrefs()->renderWidthField()->text(), "640");
  // The display chooser hands the output view its screens.
  EXPECT_FALSE(host.fullscreenFlags.isEmpty());
}

// One stored swap interval, with the interval the host must receive and the state the overdrive
// box must end in.
struct SwapCase {
  const char* name;
  QVariant stored;  // invalid: absent
  long applied;
  bool overdriveShown;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the raw
// bytes of the struct.
void PrintTo(const SwapCase& c, std::ostream* os) { *os << c.name; }

class SwapIntervals : public PanePrefs, public ::testing::WithParamInterface<SwapCase> {};

// Any other stored interval is applied as it is, the box left as it was
// (ticked beforehand here).
TEST_P(SwapIntervals, AreAppliedAndShownInTheOverdriveBox) {
  const SwapCase& c = GetParam();
  if (c.stored.isValid()) store("cpSwapInterval", c.stored);
  CompositorPrefsController* pane = prefs.compositorPrefs();
  // Ticked before waking, so interval 1 has to clear the box, while interval 2 has to leave the
  // tick alone.
  pane->overdriveButton()->setChecked(true);
  pane->awakeFromNib();
  EXPECT_EQ(host.swapInterval, c.applied);
  EXPECT_EQ(pane->overdriveButton()->isChecked(), c.overdriveShown);
  // Waking writes 1 for an absent key but does not normalise a stored one: 2 is still 2
  // afterwards.
  EXPECT_EQ(stored("cpSwapInterval").toLongLong(), c.stored.isValid() ? c.stored.toLongLong() : 1);
}

// The last argument turns each case's name into the end of the test's name, so the names must be
// unique and without spaces.
INSTANTIATE_TEST_SUITE_P(PanePrefs, SwapIntervals,
                         ::testing::Values(SwapCase{"Absent", QVariant(), 1, false},
                                           SwapCase{"Zero", 0, 0, true},
                                           SwapCase{"One", 1, 1, false},
                                           SwapCase{"Two", 2, 2, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PanePrefs, OverdriveAndConstraintBoxesStoreAndApply) {
  // 2 tells the two readings of this key apart: the box is ticked for it, yet the host is not
  // constrained.
  store("constrainOutputWindow", 2);
  CompositorPrefsController* pane = prefs.compositorPrefs();
  pane->awakeFromNib();
  EXPECT_EQ(host.constrained, false) << "only 1 constrains";
  EXPECT_TRUE(pane->constrainWindowButton()->isChecked());
  // The box starts ticked, so the first click stores 0 and the second stores 1, replacing the 2
  // for good.
  pane->constrainWindowButton()->click();
  EXPECT_EQ(stored("constrainOutputWindow").toLongLong(), 0);
  pane->constrainWindowButton()->click();
  EXPECT_EQ(stored("constrainOutputWindow").toLongLong(), 1);
  EXPECT_EQ(host.constrained, true);

  // The box works inversely to the number: ticking it stores interval 0, unticking it stores 1.
  pane->overdriveButton()->click();
  EXPECT_EQ(stored("cpSwapInterval").toLongLong(), 0);
  EXPECT_EQ(host.swapInterval, 0);
  pane->overdriveButton()->click();
  EXPECT_EQ(stored("cpSwapInterval").toLongLong(), 1);

  // button() looks up the group's id, not a position, and that id is the mode that gets stored and
  // applied.
  pane->canvasPresentationMatrix()->button(2)->click();
  EXPECT_EQ(stored("canvasPresentationMode").toLongLong(), 2);
  EXPECT_EQ(host.presentationMode, 2);
}

// A canvas size as typed. The sides are text so that input that is no number can be tried too.
struct CanvasEntry {
  const char* name;
  const char* width;
  const char* height;
  bool accepted;
};

void PrintTo(const CanvasEntry& c, std::ostream* os) { *os << c.name; }

class CanvasEntries : public PanePrefs, public ::testing::WithParamInterface<CanvasEntry> {};

// Both sides are stored and applied together; a side out of 1…8192 or not
// a number changes nothing and the stored size shows again.
TEST_P(CanvasEntries, AreAppliedAtOnceOrRefusedWithTheStoredSizeShown) {
  const CanvasEntry& c = GetParam();
  CompositorPrefsController* pane = prefs.compositorPrefs();
  pane->awakeFromNib();
  // Waking has already applied the stored 640 x 480, so the record is emptied here; a
  // setCanvasSize found below can then come only from the entry.
  host.calls.clear();
  LogCapture log;
  pane->renderWidthField()->setText(QLatin1String(c.width));
  pane->renderHeightField()->setText(QLatin1String(c.height));
  // setText() does not emit editingFinished(), so the handler is called by hand, and only once
  // both fields hold their new text.
  pane->renderSizeFieldChanged();
  if (c.accepted) {
    const QSizeF size(QString(c.width).toDouble(), QString(c.height).toDouble());
    EXPECT_EQ(stored("renderWidth").toLongLong(), qint64(size.width()));
    EXPECT_EQ(stored("renderHeight").toLongLong(), qint64(size.height()));
    EXPECT_EQ(host.canvasSize, size);
  } else {
    EXPECT_EQ(stored("renderWidth").toLongLong(), 640);
    EXPECT_EQ(stored("renderHeight").toLongLong(), 480);
    // One bad side refuses the pair: "wide" x "480" sends nothing to the host, although 480 alone
    // would do, and both fields go back to 640 and 480.
    EXPECT_FALSE(host.calls.contains("setCanvasSize"));
    EXPECT_EQ(pane->renderWidthField()->text(), "640");
    EXPECT_EQ(pane->renderHeightField()->text(), "480");
    EXPECT_TRUE(log.contains("\t\terr: Canvas"));
  }
}

// The cases sit right at the limits: 1 passes and 0 fails, 8192 passes and 8193 fails.
INSTANTIATE_TEST_SUITE_P(PanePrefs, CanvasEntries,
                         ::testing::Values(CanvasEntry{"Wider", "1280", "480", true},
                                           CanvasEntry{"Largest", "8192", "8192", true},
                                           CanvasEntry{"Smallest", "1", "1", true},
                                           CanvasEntry{"ZeroWidth", "0", "480", false},
                                           CanvasEntry{"NegativeHeight", "640", "-1", false},
                                           CanvasEntry{"TooTall", "640", "8193", false},
                                           CanvasEntry{"NotANumber", "wide", "480", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Sliders and FX ---------------------------------------------------------------------------

TEST_F(PanePrefs, SlidersPushStoredSoftTakeoverIntoTheManagerAndStoreChanges) {
  QKSliderManager manager;
  host.sliders = &manager;
  const int modeBefore = manager.softTakeoverMode();
  // Only the tolerance is stored. The same waking thus covers a stored value, which goes to the
  // manager, and an absent mode, which is read from it.
  store("toleranceSlider", 0.1);
  SliderPrefsController* pane = prefs.sliderPrefs();
  pane->awakeFromNib();
  EXPECT_EQ(manager.softTakeoverMode(), modeBefore) << "absent: the manager keeps its own";
  EXPECT_EQ(pane->radioMatrix()->checkedId(), modeBefore) << "and the pane shows it";
  EXPECT_FLOAT_EQ(manager.softTakeoverTolerance(), 0.1f);
  // A QSlider holds whole positions, so the value read back can be off by part of a step; the
  // manager gets the stored number itself and is compared more tightly above.
  EXPECT_NEAR(SliderPrefsController::floatValue(pane->toleranceSlider(),
                                                SliderPrefsController::kMaxTolerance),
              0.1, 1e-3);

  pane->radioMatrix()->button(2)->click();
  EXPECT_EQ(manager.softTakeoverMode(), 2);
  EXPECT_EQ(stored("radioMatrix").toLongLong(), 2);
  // setValue() emits valueChanged() just as a drag does. Position 500 must come out as speed 0.1,
  // both in the manager and in the store.
  pane->speedSlider()->setValue(500);
  EXPECT_FLOAT_EQ(manager.softTakeoverSpeed(), 0.1f);
  EXPECT_NEAR(stored("speedSlider").toDouble(), 0.1, 1e-6);

  // This also takes the local manager's address out of the fixture's host, which lives longer than
  // the manager.
  host.sliders = nullptr;  // no manager: still stored
  pane->radioMatrix()->button(1)->click();
  EXPECT_EQ(stored("radioMatrix").toLongLong(), 1);
  // The manager keeps mode 2 from the earlier click, while the store has moved on to 1.
  EXPECT_EQ(manager.softTakeoverMode(), 2);
}

TEST_F(PanePrefs, FXSettingsStoreTheEnableDefaultAndRescanInOrder) {
  // Stored as off, so that the single click below has to turn it on and write 1.
  store("FXEnableDefault", 0);
  FXPrefsController* pane = prefs.fxPrefs();
  pane->awakeFromNib();
  EXPECT_FALSE(pane->FXEnabledButton()->isChecked());
  pane->FXEnabledButton()->click();
  EXPECT_EQ(stored("FXEnableDefault").toLongLong(), 1);
  pane->refreshFXListButton()->click();
  // The record was not emptied after waking, so equality also shows that neither waking nor the
  // enable box made a recorded call.
  EXPECT_EQ(host.calls, kRescan);
  pane->refreshFXListButton()->click();
  // Each click runs the whole sequence again, with nothing skipped as already done: five calls
  // become ten.
  EXPECT_EQ(host.calls, kRescan + kRescan);
}

// --- User paths -------------------------------------------------------------------------------

TEST_F(PanePrefs, UserPathsFirstStartWritesThePathsAndMakesTheFolders) {
  CustomPathsPrefsController* pane = prefs.customPathsPrefs();
  pane->awakeFromNib();
  // The store and the fields keep the short form with "~"; the home folder is put in only when a
  // folder is made, as the checks on disk show.
  EXPECT_EQ(stored("QCUserDirectoryPath").toString(), "~/.local/share/ZAPH/");
  EXPECT_EQ(stored("UserVideoCaptureDirectoryPath").toString(), "~/Videos/Recordings/");
  const QString user = QDir::homePath() + "/.local/share/ZAPH";
  for (const QString& name : CustomPathsPrefsController::subfolderNames())
    EXPECT_TRUE(QFileInfo(user + "/" + name).isDir()) << name.toStdString();
  EXPECT_TRUE(QFileInfo(QDir::homePath() + "/Videos/Recordings").isDir());
  EXPECT_EQ(pane->qcUserDirectoryPathField()->text(), "~/.local/share/ZAPH/");
  EXPECT_EQ(pane->liveRecordingPathField()->text(), "~/Videos/Recordings/");
}

TEST_F(PanePrefs, FoldersAreMadeWithTheirParentsAndFailuresAreLogged) {
  // None of a, b and c is made by the test, so the subfolder can exist only if its missing parents
  // are made as well.
  store("QCUserDirectoryPath", "~/a/b/c/ZAPH");
  // A plain file in the place of a parent folder makes creation fail whatever the user's
  // permissions are.
  QFile blocker(QDir::homePath() + "/file");
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  store("UserVideoCaptureDirectoryPath", "~/file/Recordings");
  LogCapture log;
  CustomPathsPrefsController* pane = prefs.customPathsPrefs();
  pane->awakeFromNib();
  EXPECT_TRUE(QFileInfo(QDir::homePath() + "/a/b/c/ZAPH/qcCompModes").isDir());
  EXPECT_TRUE(
      log.contains("\t\terr: failed to create directory " + QDir::homePath() + "/file/Recordings"));
  // A failed creation does not reset the preference: the path stays stored as it was given.
  EXPECT_EQ(stored("UserVideoCaptureDirectoryPath").toString(), "~/file/Recordings");

  // A user folder that names a file: no subfolder, the field left alone.
  PrefsController other(&host);
  // The first controller's field is already filled, so a field left alone can only be seen on a
  // pane that has not been woken yet.
  store("QCUserDirectoryPath", "~/file");
  log.clear();
  other.customPathsPrefs()->awakeFromNib();
  EXPECT_TRUE(other.customPathsPrefs()->qcUserDirectoryPathField()->text().isEmpty());
  EXPECT_TRUE(log.contains("\t\terr: failed to create directory " + QDir::homePath() + "/file"));
}

TEST_F(PanePrefs, ChangingTheUserFolderRescansAndARecordingsFolderIsMadeExpanded) {
  CustomPathsPrefsController* pane = prefs.customPathsPrefs();
  pane->awakeFromNib();
  host.calls.clear();
  pane->qcUserDirectoryPathField()->setText("~/Elsewhere");
  // One handler serves both path fields and tells them apart by the field passed in: this one
  // stores and rescans, the recordings field stores and makes its folder.
  pane->textFieldUsed(pane->qcUserDirectoryPathField());
  EXPECT_EQ(stored("QCUserDirectoryPath").toString(), "~/Elsewhere");
  EXPECT_EQ(host.calls, kRescan);
  EXPECT_FALSE(QFileInfo::exists(QDir::homePath() + "/Elsewhere")) << "made at the next start";

  pane->liveRecordingPathField()->setText("~/Takes/Tonight");
  pane->textFieldUsed(pane->liveRecordingPathField());
  EXPECT_EQ(stored("UserVideoCaptureDirectoryPath").toString(), "~/Takes/Tonight");
  // Made at once, together with its missing parent Takes, unlike the user folder above.
  EXPECT_TRUE(QFileInfo(QDir::homePath() + "/Takes/Tonight").isDir());
}

// --- Movie playback ---------------------------------------------------------------------------

TEST_F(PanePrefs, MovieLoopingIsOnWhenAbsentAndFollowsTheBox) {
  MovieSourcePrefsController* pane = prefs.movieSourcePrefs();
  // The flag is static and the fixture does not reset it. Turned off first, it can be on below
  // only because waking set it.
  MovieSource::setUseQTMovieLooping(false);
  pane->awakeFromNib();
  EXPECT_TRUE(pane->useQTMovieLoopingButton()->isChecked());
  EXPECT_TRUE(MovieSource::useQTMovieLooping());
  EXPECT_FALSE(stored("useQTMovieLooping").isValid()) << "nothing is written";
  pane->useQTMovieLoopingButton()->click();
  EXPECT_EQ(stored("useQTMovieLooping").toLongLong(), 0);
  EXPECT_FALSE(MovieSource::useQTMovieLooping());

  // A new controller on the same store must show the saved 0, where an absent key would have
  // ticked the box.
  PrefsController again(&host);
  again.movieSourcePrefs()->awakeFromNib();
  EXPECT_FALSE(again.movieSourcePrefs()->useQTMovieLoopingButton()->isChecked());
  EXPECT_FALSE(MovieSource::useQTMovieLooping());
}

}  // namespace
