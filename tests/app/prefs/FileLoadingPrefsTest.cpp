/*
 * Drives the file loading pane against a fake host and the shared user defaults, checking what it
 * stores, refuses and shows again. A test first fills the defaults and the host's style lists,
 * then wakes the pane, which writes absent keys and sets its controls from what is stored. After
 * that it changes a control and reads the defaults back. Many values have a gate, a "use" key that
 * must hold 1 before a change is stored, so tests open or close the gate before they judge a
 * write.
 */
#include "app/inspector/MICheckBox.h"
#include "app/inspector/MISegmentedControl.h"
#include "app/prefs/FileLoadingPrefsController.h"
#include "app/prefs/PrefsController.h"
#include "framework/controls/QKLogSliderControl.h"
#include "framework/controls/QKSliderControl.h"
#include "framework/controls/QKSliderManager.h"
#include "framework/datasource/DSFloatInfrequent.h"
#include "framework/datasource/DataSourceController.h"
#include "framework/media/QKURLFile.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/app/prefs/FakePrefsHost.h"
#include "tests/support/LogCapture.h"
#include "tests/support/NotificationCounter.h"
#include "tests/support/Screenshot.h"
#include "framework/media/MediaNotifications.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Shared by the plain and the parameterized tests. The defaults belong to the whole process, so
// they are emptied before and after each test; otherwise keys written by one waking would count as
// present in the next.
class FileLoadingPrefs : public ::testing::Test {
 protected:
  void SetUp() override { UserDefaults::standard().resetForTesting(); }
  void TearDown() override { UserDefaults::standard().resetForTesting(); }

  // The pane as ZAPH makes it, woken with the host's style menus.
  FileLoadingPrefsController& wake() {
    // What the test put into the defaults and the host before this call is what the pane finds on
    // waking; anything stored later goes past the controls until the pane is told to update.
    prefs = std::make_unique<PrefsController>(&host);
    pane = prefs->fileLoadingPrefs();
    pane->awakeFromNib();
    return *pane;
  }
  void enter(const char* fieldName, const QString& text) {
    QLineEdit* field = pane->field(QLatin1String(fieldName));
    // setText() emits neither returnPressed nor editingFinished, so the change is handed to the
    // pane directly.
    field->setText(text);
    pane->parameterChanged(field);
  }
  // An absent key gives an invalid variant, which the tests use to tell "never written" from a
  // stored 0.
  static QVariant stored(const char* key) {
    return UserDefaults::standard().value(QLatin1String(key));
  }
  static void store(const char* key, const QVariant& value) {
    UserDefaults::standard().setValue(QLatin1String(key), value);
  }

  // Declared before the controller that holds its address: members are destroyed in reverse order,
  // so the host outlives the controller.
  FakePrefsHost host;
  std::unique_ptr<PrefsController> prefs;
  // Borrowed from the controller; it dangles once prefs is reset.
  FileLoadingPrefsController* pane = nullptr;
};

// Waking on empty defaults writes all 37 keys; a key present with the
// right type keeps its value, one of the wrong type counts as absent.
TEST_F(FileLoadingPrefs, FirstStartWritesEveryAbsentKeyAndKeepsPresentOnes) {
  host.fontSynths = {"Plain", "DefaultFontsynth"};
  host.imageSources = {"<Built-In Player>", "Ken Burns"};
  // 1024, 1 and the address differ from the values their neighbours fall back to (640, 0), so a
  // waking that overwrote present keys would show.
  store("qtzHorResDefault", 1024);
  store("useMovieTimeDefault", 1);
  store("urlStringDefault", "https://example.org/");
  store("loopModeDefault", "loop");  // not a number: absent
  wake();
  // Values expected after waking: the stored ones where the type fitted, the fallbacks elsewhere.
  // "loop" was stored for the loop mode, so 1 here proves that it was replaced.
  const std::vector<std::pair<const char*, QVariant>> expected = {
      {"useMovieTimeDefault", 1},
      {"useMovieSpeedDefault", 0},
      {"useMovieVolumeDefault", 0},
      {"useMovieLoopModeDefault", 0},
      {"doMoviePrerollDefault", 0},
      {"ramloadDefault", 0},
      {"ramloadAllDefault", 0},
      {"bpmSyncOnOffDefault", 0},
      {"useCustomResForQtzDefault", 1},
      {"useCustomResForTextDefault", 1},
      {"useCustomResForImageDefault", 1},
      {"qtAllowLiveUpdatingDefault", 1},
      {"qtzAllowLiveUpdatingDefault", 1},
      {"textAllowLiveUpdatingDefault", 1},
      {"imageAllowLiveUpdatingDefault", 1},
      {"loopModeDefault", 1},
      {"ramloadRangeDefault", 1},
      {"qtzHorResDefault", 1024},
      {"qtzVertResDefault", 480},
      {"textHorResDefault", 640},
      {"textVertResDefault", 480},
      {"textFileStyleNameDefault", "DefaultFontsynth"},
      {"loadThumbnailsForRemoteURLFilesDefault", 0},
      {"useCustomResForURLDefault", 1},
      {"urlHorResDefault", 640},
      {"urlVertResDefault", 480},
      {"urlStringDefault", "https://example.org/"},
      {"cacheImagesDefault", 0},
      {"maxImageCacheSizeDefault", 1280},
      {"imageHorResDefault", 640},
      {"imageVertResDefault", 480},
      {"imageFileStyleNameDefault", "<Built-In Player>"},
      {"useImageStyleDefault", 1},
      {"useTextStyleDefault", 1},
  };
  for (const auto& [key, value] : expected) {
    const QVariant found = stored(key);
    // Checked first because an invalid variant converts to 0 and would pass for the keys that
    // expect 0.
    ASSERT_TRUE(found.isValid()) << key;
    // Numbers are compared as integers, so it does not matter which integer or boolean type the
    // pane stored.
    if (value.typeId() == QMetaType::QString)
      EXPECT_EQ(found.toString(), value.toString()) << key;
    else
      EXPECT_EQ(found.toLongLong(), value.toLongLong()) << key;
  }
  // The slider keys hold whole snapshots as maps, so only their type is checked here.
  for (const char* slider : {"timeSliderDefault", "speedSliderDefault", "volumeSliderDefault"})
    EXPECT_EQ(stored(slider).typeId(), QMetaType::QVariantMap) << slider;
  // 34 rows in the table and the 3 slider snapshots make 37; a row added or dropped must change
  // this sum.
  EXPECT_EQ(expected.size() + 3, 37u);
  // The controls show what is stored.
  EXPECT_EQ(pane->field("qtzHozResTextField")->text(), "1024");
  // The time gate was stored as 1 and the speed gate fell back to 0, so one slider is enabled and
  // the other is not. The loop mode shows its stored segment although its own gate is 0 and the
  // control is disabled.
  EXPECT_EQ(pane->checkBox("useTimeButton")->state(), 1);
  EXPECT_TRUE(pane->timeSlider()->isEnabled());
  EXPECT_FALSE(pane->speedSlider()->isEnabled());
  EXPECT_EQ(pane->loopModeControl()->selectedSegment(), 1);
  EXPECT_FALSE(pane->loopModeControl()->isEnabled());
  EXPECT_EQ(pane->textStylePopUpButton()->currentText(), "DefaultFontsynth");
}

TEST_F(FileLoadingPrefs, WithoutStyleCompositionsNoStyleKeyIsWrittenAndThePopUpsSayWhy) {
  // The capture must exist before waking, since the two messages are logged during it. The host's
  // lists are left empty, which is what makes both styles unspecified.
  LogCapture log;
  wake();
  EXPECT_FALSE(stored("textFileStyleNameDefault").isValid());
  EXPECT_FALSE(stored("imageFileStyleNameDefault").isValid());
  EXPECT_EQ(pane->textStylePopUpButton()->count(), 0);
  EXPECT_EQ(pane->textStylePopUpButton()->toolTip(),
            "There are no valid QTZ text sources in the fontsynths folder");
  EXPECT_TRUE(log.contains("\t\terr- user default fontsynth unspecified"));
  EXPECT_TRUE(log.contains("\t\terr- user default image source unspecified"));
}

// One field with the key it writes and the gate that guards it. The name becomes part of the
// test's name, so it must be unique and made of letters and digits.
struct GatedField {
  const char* name;
  const char* field;
  const char* gate;  // nullptr: none
  const char* key;
  const char* text;
  // Its type also picks the comparison: a double is compared with a small tolerance, anything else
  // as a variant.
  QVariant value;
};

// Without this, GoogleTest would print the struct as raw bytes when a case fails.
void PrintTo(const GatedField& c, std::ostream* os) { *os << c.name; }

class GatedFields : public FileLoadingPrefs, public ::testing::WithParamInterface<GatedField> {};

// A value is stored only while its gate holds exactly 1; fields without a
// gate store at once.
TEST_P(GatedFields, StoreOnlyWhileTheirGateHoldsOne) {
  const GatedField& c = GetParam();
  wake();
  // The key need not exist yet; two invalid variants compare equal, so "still absent" passes as
  // unchanged.
  const QVariant before = stored(c.key);
  if (c.gate) {
    store(c.gate, 0);
    enter(c.field, QLatin1String(c.text));
    EXPECT_EQ(stored(c.key), before) << "gate 0";
    // 2 is tried as well as 0 to show that the gate is compared with 1 and not merely taken as
    // true when nonzero.
    store(c.gate, 2);
    enter(c.field, QLatin1String(c.text));
    EXPECT_EQ(stored(c.key), before) << "gate 2";
    store(c.gate, 1);
  }
  enter(c.field, QLatin1String(c.text));
  if (c.value.typeId() == QMetaType::Double)
    EXPECT_DOUBLE_EQ(stored(c.key).toDouble(), c.value.toDouble());
  else
    EXPECT_EQ(stored(c.key), c.value);
}

// 8192 and 1 are the ends of the accepted range for a side; their neighbours 8193 and 0 are among
// the refused texts below. The tempo is cut to a whole number, not rounded: "120.9" is stored as
// 120, where rounding would give 121.
INSTANTIATE_TEST_SUITE_P(
    FileLoadingPrefs, GatedFields,
    ::testing::Values(
        GatedField{"StartTime", "timeTextField", "useMovieTimeDefault", "startTimeDefault", "0.25",
                   0.25},
        GatedField{"Volume", "volumeTextField", "useMovieVolumeDefault", "volumeDefault", "0.5",
                   0.5},
        GatedField{"RamloadRange", "ramloadTextField", "ramloadDefault", "ramloadRangeDefault",
                   "30", qint64(30)},
        GatedField{"QtzWidth", "qtzHozResTextField", "useCustomResForQtzDefault",
                   "qtzHorResDefault", "800", qint64(800)},
        GatedField{"TextHeight", "textVertResTextField", "useCustomResForTextDefault",
                   "textVertResDefault", "8192", qint64(8192)},
        GatedField{"UrlWidth", "urlHozResTextField", "useCustomResForURLDefault",
                   "urlHorResDefault", "1", qint64(1)},
        GatedField{"ImageHeight", "imageVertResTextField", "useCustomResForImageDefault",
                   "imageVertResDefault", "720", qint64(720)},
        GatedField{"Tempo", "bpmTextField", nullptr, "bpmDefault", "120.9", qint64(120)},
        GatedField{"CacheSize", "maxImageCacheSizeTextField", nullptr, "maxImageCacheSizeDefault",
                   "2048", qint64(2048)},
        GatedField{"Address", "urlStringTextField", nullptr, "urlStringDefault",
                   "https://example.org/a", QStringLiteral("https://example.org/a")}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusedText {
  const char* name;
  const char* field;
  const char* key;
  const char* text;
};

void PrintTo(const RefusedText& c, std::ostream* os) { *os << c.name; }

class RefusedTexts : public FileLoadingPrefs, public ::testing::WithParamInterface<RefusedText> {};

// Text that is not a number, or a number out of the field's bounds, is
// refused with a logged reason; the stored value shows again.
TEST_P(RefusedTexts, AreNotStoredAndTheStoredValueShowsAgain) {
  const RefusedText& c = GetParam();
  wake();
  // Opens the gates of the gated fields in the table, so that a value left unstored is due to its
  // text and not to a closed gate.
  for (const char* gate : {"ramloadDefault", "useCustomResForQtzDefault", "useMovieSpeedDefault"})
    store(gate, 1);
  // 77 is within bounds for the whole-number fields and equals none of the texts tried, so a wrong
  // write cannot go unnoticed.
  store(c.key, 77);
  pane->updatePrefsUI();
  // Read from the field instead of written out as "77", because fields may format a number their
  // own way, as the volume field does with six decimals.
  const QString shown = pane->field(QLatin1String(c.field))->text();
  // Started only after waking, which logs lines of its own when the host has no styles; the test
  // expects exactly one line, from the refusal.
  LogCapture log;
  enter(c.field, QLatin1String(c.text));
  EXPECT_EQ(stored(c.key).toLongLong(), 77);
  EXPECT_EQ(pane->field(QLatin1String(c.field))->text(), shown);
  ASSERT_EQ(log.lines().size(), 1);
  EXPECT_TRUE(log.lines().first().startsWith("\t\terr: ")) << log.lines().first().toStdString();
}

// A tempo of 0.5 is above zero but would be cut to 0, so it is refused like the negative one.
INSTANTIATE_TEST_SUITE_P(
    FileLoadingPrefs, RefusedTexts,
    ::testing::Values(
        RefusedText{"WidthZero", "qtzHozResTextField", "qtzHorResDefault", "0"},
        RefusedText{"WidthNegative", "qtzHozResTextField", "qtzHorResDefault", "-640"},
        RefusedText{"WidthTooLarge", "qtzHozResTextField", "qtzHorResDefault", "8193"},
        RefusedText{"WidthText", "qtzHozResTextField", "qtzHorResDefault", "abc"},
        RefusedText{"CacheZero", "maxImageCacheSizeTextField", "maxImageCacheSizeDefault", "0"},
        RefusedText{"FramesZero", "ramloadTextField", "ramloadRangeDefault", "0"},
        RefusedText{"TempoText", "bpmTextField", "bpmDefault", "abc"},
        RefusedText{"TempoBelowOne", "bpmTextField", "bpmDefault", "0.5"},
        RefusedText{"TempoNegative", "bpmTextField", "bpmDefault", "-120"},
        RefusedText{"SpeedText", "speedTextField", "speedDefault", "fast"}),
    [](const auto& info) { return std::string(info.param.name); });

// Typed into the speed field, a speed unbinds the slider and moves it.
TEST_F(FileLoadingPrefs, ASpeedTypedUnbindsTheSliderSetsItAndIsStoredThroughItsGate) {
  wake();
  // Written straight to the defaults after waking, so the field does not follow it and is enabled
  // by hand below; a disabled widget takes no key input.
  store("useMovieSpeedDefault", 1);
  pane->speedSlider()->setSyncFlag(true);
  QLineEdit* field = pane->field("speedTextField");
  field->setEnabled(true);
  field->setFocus();
  // The typed keys replace the text shown instead of being added to it. Real key events are used
  // here so that the field's own connection to the pane is tested, not just parameterChanged().
  field->selectAll();
  QTest::keyClicks(field, "2.5");
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_FALSE(pane->speedSlider()->syncFlag());
  EXPECT_NEAR(pane->speedSlider()->rangedValue(), 2.5, 1e-3);
  EXPECT_DOUBLE_EQ(stored("speedDefault").toDouble(), 2.5);
}

// A slider bound to a data source stores nothing when it moves; a change of
// its marks or binding still stores its snapshot.
TEST_F(FileLoadingPrefs, ABoundSliderStoresOnlyOnBindingMarkOrEnvelopeChanges) {
  DataSourceController dsc{DataSourceController::TickThread::Manual};
  QKSliderManager manager;
  manager.setDataSourceController(&dsc);
  dsc.setSliderManager(&manager);
  wake();  // its sliders register with the manager
  // With the gate open, a missing snapshot can only come from the binding.
  store("useMovieVolumeDefault", 1);
  const KeyPath path{"OSC", "/volume"};
  // The source is registered under the path before the slider asks for it by that path.
  ASSERT_TRUE(dsc.setDataSource(DSFloatInfrequent::createWithName(path.last()), path));
  QKSliderControl* slider = pane->volumeSlider();
  ASSERT_TRUE(slider->useThisSource(path));
  slider->setSyncFlag(true);
  ASSERT_TRUE(slider->syncFlag());
  // Waking already stored a snapshot. The key is removed before each step, so finding it again
  // proves that this very step wrote it.
  UserDefaults::standard().remove("volumeSliderDefault");
  pane->parameterChanged(slider);
  EXPECT_FALSE(stored("volumeSliderDefault").isValid());

  // No parameterChanged() call follows here: the slider itself has to let the pane know of a new
  // mark, envelope or binding.
  slider->addInterestingPoint(0.3f);
  ASSERT_TRUE(stored("volumeSliderDefault").isValid());
  UserDefaults::standard().remove("volumeSliderDefault");
  slider->setMaxEnv(0.8f);
  EXPECT_TRUE(stored("volumeSliderDefault").isValid());
  UserDefaults::standard().remove("volumeSliderDefault");
  slider->setSyncFlag(false);
  EXPECT_TRUE(stored("volumeSliderDefault").isValid());

  // Unbound, a move stores and shows the ranged value.
  UserDefaults::standard().remove("volumeSliderDefault");
  // 0.25 is exact in binary, so the six decimals shown below carry no rounding.
  slider->setValueWithRangedValue(0.25f, false);
  pane->parameterChanged(slider);
  EXPECT_TRUE(stored("volumeSliderDefault").isValid());
  EXPECT_EQ(pane->field("volumeTextField")->text(), "0.250000");
  // The controller is a member of the fixture and would otherwise outlive the local manager. The
  // data source controller is declared before the manager and so destroyed after it, which is why
  // its pointer is cleared next.
  prefs.reset();  // its sliders go before the manager
  dsc.setSliderManager(nullptr);
}

// Ticking a "use" box writes 1 and then what its control shows; a mixed
// box becomes on.
TEST_F(FileLoadingPrefs, TickingAUseBoxWritesItAndThenTheControlsValue) {
  wake();
  UserDefaults::standard().remove("timeSliderDefault");
  // Moved while the gate is 0: the field follows at once, but the value waits in the control until
  // the box is ticked.
  pane->timeSlider()->setValueWithRangedValue(0.6f, false);
  pane->parameterChanged(pane->timeSlider());
  EXPECT_FALSE(stored("timeSliderDefault").isValid()) << "the gate is 0";
  EXPECT_EQ(pane->field("timeTextField")->text(), "0.600000");

  MICheckBox* useTime = pane->checkBox("useTimeButton");
  // -1 is the mixed state; one click must lead to 1, not to 0.
  useTime->setState(-1);
  useTime->click();
  EXPECT_EQ(useTime->state(), 1);
  EXPECT_EQ(stored("useMovieTimeDefault").toLongLong(), 1);
  EXPECT_TRUE(pane->timeSlider()->isEnabled());
  EXPECT_TRUE(pane->field("timeTextField")->isEnabled());
  // The 0.6 set while the gate was closed is stored now, without the slider moving again.
  ASSERT_TRUE(stored("timeSliderDefault").isValid());
  // Loading the snapshot into a fresh slider checks the value without relying on how the map is
  // laid out.
  QKSliderControl probe;
  probe.loadSnapshot(stored("timeSliderDefault").toMap());
  EXPECT_NEAR(probe.rangedValue(), 0.6, 1e-4);

  useTime->click();
  EXPECT_EQ(stored("useMovieTimeDefault").toLongLong(), 0);
  EXPECT_FALSE(pane->timeSlider()->isEnabled());
}

// RAM loading enables "All" and the frame count; with "All" on the count
// stays unselectable when loading is switched on again.
TEST_F(FileLoadingPrefs, RamloadEnablesAllAndTheFrameCountUnlessAllIsOn) {
  wake();
  MICheckBox* ramload = pane->checkBox("ramloadButton");
  MICheckBox* all = pane->checkBox("ramloadAllButton");
  QLineEdit* frames = pane->field("ramloadTextField");
  // Both depend on the RAM loading key, which waking set to 0.
  EXPECT_FALSE(all->isEnabled());
  EXPECT_FALSE(frames->isEnabled());
  ramload->click();
  EXPECT_TRUE(all->isEnabled());
  EXPECT_TRUE(frames->isEnabled());
  EXPECT_EQ(stored("ramloadDefault").toLongLong(), 1);
  EXPECT_EQ(stored("ramloadRangeDefault").toLongLong(), 1);
  all->click();
  EXPECT_EQ(stored("ramloadAllDefault").toLongLong(), 1);
  ramload->click();
  EXPECT_FALSE(all->isEnabled());
  EXPECT_FALSE(frames->isEnabled());
  // Loading is switched on for the second time with "All" still stored as 1, so the pane has to
  // consult both keys before it enables the frame count.
  ramload->click();
  EXPECT_TRUE(all->isEnabled());
  EXPECT_FALSE(frames->isEnabled()) << "all frames are loaded";
  all->click();
  EXPECT_TRUE(frames->isEnabled());
}

TEST_F(FileLoadingPrefs, SwitchingRemoteThumbnailsOnAsksWebFilesToRemakeThem) {
  wake();
  // Created after waking, so only notifications caused by the clicks are counted. Switching off
  // must store 0 without posting, hence the count stays at 1.
  NotificationCounter reloads(MediaNotifications::kURLFileReloadThumbnails);
  MICheckBox* thumbs = pane->checkBox("createThumbsForRemoteFilesButton");
  thumbs->click();
  EXPECT_EQ(reloads.count(), 1);
  EXPECT_EQ(stored("loadThumbnailsForRemoteURLFilesDefault").toLongLong(), 1);
  thumbs->click();
  EXPECT_EQ(reloads.count(), 1);
  EXPECT_EQ(stored("loadThumbnailsForRemoteURLFilesDefault").toLongLong(), 0);
}

TEST_F(FileLoadingPrefs, AStyleChosenIsStoredWithoutAGate) {
  host.imageSources = {"<Built-In Player>", "Ken Burns"};
  wake();
  // Waking stored 1 here; closing it shows that the choice of a style does not depend on it.
  store("useImageStyleDefault", 0);
  QComboBox* popUp = pane->imageStylePopUpButton();
  // Choosing an entry from code does not emit activated(), so the pane is told by hand. Index 1 is
  // the second name in the host's list.
  popUp->setCurrentIndex(1);
  pane->parameterChanged(popUp);
  EXPECT_EQ(stored("imageFileStyleNameDefault").toString(), "Ken Burns");
}

// The window on its first pane, as a performer opens it.
TEST_F(FileLoadingPrefs, TheWindowOpensOnFileLoading) {
  // Gives both style pop-ups an entry to show in the picture.
  host.fontSynths = {"DefaultFontsynth"};
  host.imageSources = {"<Built-In Player>"};
  wake();
  prefs->awakePanes();
  prefs->show();
  // The window must be on screen before visibility is checked and the picture is taken.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(prefs.get()));
  EXPECT_EQ(prefs->shownPane(), pane);
  EXPECT_TRUE(pane->isVisible());
  const QImage shot = prefs->grab().toImage();
  EXPECT_FALSE(saveScreenshot(shot, "preferences-file-loading").isEmpty());
}

}  // namespace
