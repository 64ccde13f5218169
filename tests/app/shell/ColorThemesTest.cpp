// Colour themes: saving, reverting, choosing and exporting themes, and the
// editor's controls writing the one entry they show.
#include "app/prefs/ColorInterfaceManager.h"
#include "app/prefs/ColorThemeStore.h"
#include "app/prefs/ThemeColorWell.h"
#include "framework/controls/QKButtonManager.h"
#include "framework/controls/QKSliderManager.h"
#include "framework/render/InterfaceColorScheme.h"
#include "framework/render/TheApplication.h"
#include "framework/toolkit/QKWindow.h"
#include "framework/toolkit/QKWindowContentView.h"
#include "platform/foundation/Alert.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/KeyedArchive.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"
#include "tests/support/ColorEditorFixture.h"
#include "tests/support/LogCapture.h"
#include "tests/support/OwnUserDataFolder.h"
#include "tests/support/Screenshot.h"
#include "framework/curves/CurvesNotifications.h"
#include "framework/fx/FXNotifications.h"
#include "framework/toolkit/PaletteNotifications.h"
#include "framework/toolkit/ThemeNotifications.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFontDatabase>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <gtest/gtest.h>

#include <map>

namespace {

using S = InterfaceColorScheme;

// Every leaf of a dictionary by its path ("a/b/c").
std::map<QString, QVariant> flattened(const QVariantMap& map, const QString& prefix = {}) {
  // Nested dictionaries are walked recursively with the path so far as prefix: a holding b = 1,
  // beside c = 2, gives the leaves a/b and c. An empty dictionary gives no leaf, so one that
  // appears or disappears goes unnoticed by a comparison of leaves.
  std::map<QString, QVariant> leaves;
  for (auto it = map.cbegin(); it != map.cend(); ++it) {
    const QString path = prefix.isEmpty() ? it.key() : prefix + "/" + it.key();
    if (it.value().typeId() == QMetaType::QVariantMap)
      leaves.merge(flattened(it.value().toMap(), path));
    else
      leaves[path] = it.value();
  }
  return leaves;
}

// Lists added and altered leaves first, in path order, then the removed ones. From a = 1, b = 2 to
// a = 3, c = 4 the result is a, c, b. Because removals are listed too, comparing with a single
// path proves that nothing else was touched or lost.
QStringList changedPaths(const QVariantMap& before, const QVariantMap& after) {
  const auto a = flattened(before), b = flattened(after);
  QStringList changed;
  for (const auto& [path, value] : b)
    if (!a.count(path) || a.at(path) != value) changed << path;
  for (const auto& [path, value] : a)
    if (!b.count(path)) changed << path;
  return changed;
}

// The tests reach the editor's controls by name and compare the dictionaries behind them before
// and after. well and check act on a control as a user would, while group reads the stored values
// without going through the editor.
class ColorThemes : public ColorEditorFixture {
 protected:
  // Gives null when the name is unknown or belongs to another kind of control.
  ThemeColorWell* well(const char* name) {
    return qobject_cast<ThemeColorWell*>(editor_->controlNamed(name));
  }
  void check(const char* name, bool on) {
    qobject_cast<QCheckBox*>(editor_->controlNamed(name))->setChecked(on);
  }
  // The button and slider colours are read from their managers and the other groups from the
  // scheme, so a test can name a group without knowing who holds it.
  QVariantMap group(const QString& key) {
    if (key == S::kButtonColorDict) return buttons_.appearanceDict();
    if (key == S::kSliderColorDict) return sliders_.sliderColorDict();
    return scheme().dictionary(key);
  }
};

TEST_F(ColorThemes, SaveEditRevertAndTheRedrawOrder) {
  // Stores the present colours first, which gives the later revert a theme to return to.
  editor_->saveColors();
  const QVariant saved = scheme().dictionary(S::kTableColorDict).value("fill");
  well("tableFill")->choose(Qt::magenta);
  EXPECT_EQ(scheme().dictionary(S::kTableColorDict).value("fill").value<QColor>(),
            QColor(Qt::magenta));

  // The address of this list also serves as the observer's identity, so one removeObserver call
  // takes back all the registrations made in the loop.
  QStringList posted;
  const QStringList names{PaletteNotifications::RedrawWindows, ThemeNotifications::RedrawTables,
                          ThemeNotifications::RedrawLabels,    ThemeNotifications::RedrawLevels,
                          ThemeNotifications::RedrawPopUps,    CurvesNotifications::RedrawBeziers,
                          FXNotifications::RedrawFX,           ThemeNotifications::RedrawPlugins};
  for (const QString& name : names)
    NotificationCenter::defaultCenter().addObserver(
        &posted, name, nullptr, [&posted, name](const Notification&) { posted << name; });
  editor_->revertColors();
  // The observers hold a reference to a local list, so they have to go before the test ends, and
  // before a failed check could end it.
  NotificationCenter::defaultCenter().removeObserver(&posted);
  // Comparing whole lists catches a notification that is missing, sent twice or out of order.
  EXPECT_EQ(posted, names);
  EXPECT_EQ(scheme().dictionary(S::kTableColorDict).value("fill"), saved);
  EXPECT_EQ(well("tableFill")->color(), saved.value<QColor>());
  // All ten groups were stored.
  EXPECT_EQ(ColorThemeStore::stored()->size(), 10);
}

// A stored theme lacking groups and entries leaves them as they are, in
// the managers' groups too.
TEST_F(ColorThemes, RevertMergesAThemeThatLacksEntries) {
  const QVariantMap buttonsBefore = buttons_.appearanceDict();
  const QVariantMap tablesBefore = scheme().dictionary(S::kTableColorDict);
  // One entry lies directly in its group and the other three dictionaries deeper, so the merge has
  // to work at every depth and not just at the top.
  const QVariantMap partial{
      {S::kTableColorDict, QVariantMap{{"fill", QColor(Qt::blue)}}},
      {S::kButtonColorDict,
       QVariantMap{{"selected",
                    QVariantMap{{"sync", QVariantMap{{"HLM", QVariantMap{{"radius", 9.0}}}}}}}}}};
  // The partial theme goes straight into the defaults, since saving from the editor stores all the
  // groups.
  UserDefaults::standard().setValue(ColorThemeStore::kDefaultsKey, KeyedArchive::archive(partial));
  editor_->revertColors();
  // A revert that replaced the group instead of merging would list every other entry as removed.
  // The test also relies on the earlier fill not being blue, or no change would be listed.
  EXPECT_EQ(changedPaths(tablesBefore, scheme().dictionary(S::kTableColorDict)),
            QStringList{"fill"});
  EXPECT_EQ(changedPaths(buttonsBefore, buttons_.appearanceDict()),
            QStringList{"selected/sync/HLM/radius"});
}

TEST_F(ColorThemes, ExportedThemesStayInTheirFolderAndChooseBackTheSameTree) {
  // An empty name has to give one alert and leave no theme behind.
  editor_->exportNameField()->clear();
  editor_->exportTheme();
  ASSERT_EQ(Alert::recorded().size(), 1u);
  EXPECT_EQ(Alert::recorded()[0].title, "didn't enter title");
  EXPECT_TRUE(ColorThemeStore::themeNames().isEmpty());

  const QString folder = Paths::userDataDir() + "/themes";
  for (const QString& name :
       {QStringLiteral("a/b"), QStringLiteral(".."), QStringLiteral("Dark")}) {
    SCOPED_TRACE(name.toStdString());
    editor_->exportNameField()->setText(name);
    editor_->exportTheme();
    editor_->exportTheme();  // again: the file is replaced, the name listed once
    const QString path = ColorThemeStore::themePath(name);
    ASSERT_FALSE(path.isEmpty());
    // Used as they stand, a/b and .. would lead to a subfolder or to the parent, so the folder
    // that really holds the file is compared.
    EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(folder).absoluteFilePath());
  }
  // The list gives back the names as typed, whatever the files are called. It ignores case when
  // sorting: by character code, Dark would come before a/b.
  EXPECT_EQ(ColorThemeStore::themeNames(), (QStringList{"..", "a/b", "Dark"}));
  EXPECT_EQ(editor_->themePopUp()->count(), 3);
  EXPECT_EQ(editor_->altThemePopUp()->count(), 3);

  // Taken before the next edit, this is the stored theme that choosing a/b has to restore. All
  // three names were exported from the same colours.
  const QVariant exported = UserDefaults::standard().value(ColorThemeStore::kDefaultsKey);
  well("fxFill")->choose(Qt::cyan);
  // Saving the cyan fill replaces the stored theme as well as the live colour, so the equality
  // below can only come from the exported file.
  editor_->saveColors();
  editor_->chooseTheme("a/b");
  EXPECT_EQ(editor_->exportNameField()->text(), "a/b");
  EXPECT_EQ(UserDefaults::standard().value(ColorThemeStore::kDefaultsKey), exported);
  EXPECT_NE(scheme().dictionary(S::kFxColorDict).value("fill").value<QColor>(), QColor(Qt::cyan));
}

TEST_F(ColorThemes, AFileThatIsNoThemeIsRefusedWithItsReason) {
  editor_->saveColors();
  const QVariant before = UserDefaults::standard().value(ColorThemeStore::kDefaultsKey);
  // The files are written directly because the editor exports only well-formed themes. Broken is
  // no property list at all, while Flat is a valid one whose fxColorDict is a string where a group
  // needs a dictionary.
  const QString folder = Paths::userNamedFolder("themes");
  AtomicFile::write(folder + "/Broken.zaphcolors", "not a property list");
  AtomicFile::write(folder + "/Flat.zaphcolors",
                    "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>fxColorDict</key>"
                    "<string>red</string></dict></plist>");
  LogCapture log;
  for (const char* name : {"Broken", "Flat"}) {
    // Recorded alerts pile up, so each file starts from an empty list and has to raise exactly
    // one.
    Alert::clearRecorded();
    editor_->chooseTheme(name);
    ASSERT_EQ(Alert::recorded().size(), 1u) << name;
    EXPECT_TRUE(Alert::recorded()[0].message.contains(name)) << name;
    EXPECT_EQ(UserDefaults::standard().value(ColorThemeStore::kDefaultsKey), before);
  }
  // Flat came last and the list was cleared before it, so this is its alert, and the reason names
  // the offending group.
  EXPECT_TRUE(Alert::recorded()[0].message.contains("fxColorDict"));
}

TEST_F(ColorThemes, TheSourceDumpHasOneSectionPerGroup) {
  const QVariantMap theme{{S::kFxColorDict, QVariantMap{{"fill", QColor(255, 0, 0)}}},
                          {S::kTableColorDict, QVariantMap{{"strokeWidth", 1.5}}}};
  // A section is a dashed header with the group's name, then its body, closed by a semicolon and
  // four line breaks. Two groups therefore give two of each mark, and the text ends on the second
  // closing mark.
  const QString text = ColorThemeStore::dumpText(theme);
  EXPECT_TRUE(text.startsWith("-------------- fxColorDict\n\n"));
  // QString counts overlapping matches, so a longer run of dashes in a header would raise this
  // number.
  EXPECT_EQ(text.count("--------------"), 2);
  EXPECT_EQ(text.count(";\n\n\n\n"), 2);
  EXPECT_TRUE(text.endsWith(";\n\n\n\n"));
  EXPECT_LT(text.indexOf("fxColorDict"), text.indexOf("tableColorDict"));

  UserDefaults::standard().setValue(ColorThemeStore::kDefaultsKey, KeyedArchive::archive(theme));
  editor_->exportNameField()->setText("dump");
  editor_->rawExportTheme();
  // The raw export goes into the same folder as the themes but under its own suffix.
  QFile file(Paths::userDataDir() + "/themes/dump.srccolors");
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(QString::fromUtf8(file.readAll()).contains("-------------- fxColorDict"));
}

// One row sets the selectors and the button state, picks a colour in one well and names the single
// path in the group that may change. A selector not listed is off, which stands for unselected,
// unsync, non-HLM or unlocked in the path.
struct RouteCase {
  const char* control;
  std::vector<const char*> checked;  // selectors switched on
  // Index in the state pop-up: 0 leads to the off entries, 1 to the transition ones and 2 to the
  // on ones. Rows for other controls leave it at 0.
  int buttonState;
  const char* group;
  const char* path;  // the one entry that changes
};

// The buttonStroke row, for example, switches on selected and HLM and picks state 2, so its colour
// has to land in selected/unsync/HLM/onStrokeColor and nowhere else.
TEST_F(ColorThemes, EachControlWritesTheOneEntryItShows) {
  const RouteCase cases[] = {
      {"buttonFill", {}, 1, "buttonColorDict", "unselected/unsync/non-HLM/transitionFillColor"},
      {"buttonStroke",
       {"buttonSelected", "buttonHLM"},
       2,
       "buttonColorDict",
       "selected/unsync/HLM/onStrokeColor"},
      {"buttonText",
       {"buttonSynced"},
       0,
       "buttonColorDict",
       "unselected/sync/non-HLM/offFontAttribs/NSColor"},
      {"sliderEnv",
       {"sliderSelected"},
       0,
       "sliderColorDict",
       "selected/unsync/non-HLM/QKSliderEnvColor"},
      {"sliderEnvTxt",
       {},
       0,
       "sliderColorDict",
       "unselected/unsync/non-HLM/QKSliderEnvTextAttribs/NSColor"},
      {"windowTitlebar", {"windowLocked"}, 0, "winColorDict", "locked/titleBar"},
      {"windowFontColor", {}, 0, "winColorDict", "unlocked/titleTextAttribs/NSColor"},
      {"tableBG", {}, 0, "tableColorDict", "highlight"},
      {"textColor", {}, 0, "labelColorDict", "NSColor"},
      {"titleBarLvlBar", {}, 0, "levelViewColorDict", "titleBarLevelView/levelColor"},
      {"popUpTextColor", {}, 0, "popUpColorDict", "fontAttribs/NSColor"},
      {"bezierDivisionColor", {}, 0, "bezierColorDict", "divisionColor"},
      {"fxStroke", {}, 0, "fxColorDict", "stroke"},
      {"mbCellQueued", {}, 0, "pluginColorDict", "MediaBin/cellQueuedColor"},
      {"ssTimeColor", {}, 0, "pluginColorDict", "StepSequencer/timeColor"},
  };
  // The colour has to differ from what each entry holds, alpha included, since choosing an equal
  // one would show no change.
  const QColor odd(12, 34, 56, 78);
  for (const RouteCase& c : cases) {
    SCOPED_TRACE(c.control);
    // All rows share one editor, so the selectors of the row before, and the toggle at the end of
    // the loop, are undone first.
    for (const char* selector : {"buttonSelected", "buttonSynced", "buttonHLM", "windowLocked",
                                 "sliderSelected", "sliderSynced", "sliderHLM"})
      check(selector, false);
    for (const char* selector : c.checked) check(selector, true);
    qobject_cast<QComboBox*>(editor_->controlNamed("buttonState"))->setCurrentIndex(c.buttonState);
    // Read after the selectors are set, so that only the choice of colour lies between the two
    // snapshots.
    const QVariantMap before = group(c.group);
    ASSERT_TRUE(well(c.control));
    well(c.control)->choose(odd);
    EXPECT_EQ(changedPaths(before, group(c.group)), QStringList{c.path});
    // Switching a selector shows the other style without changing anything.
    const QVariantMap after = group(c.group);
    // Changing the style makes the editor load other values into its controls. If loading a well
    // counted as choosing a colour, the group would change here.
    check("buttonSelected",
          !qobject_cast<QCheckBox*>(editor_->controlNamed("buttonSelected"))->isChecked());
    EXPECT_EQ(group(c.group), after);
  }
}

// Both ways of setting a font, naming the family and moving its size slider, are tried with an
// unknown family, and neither may alter the group.
TEST_F(ColorThemes, AFontThatIsNotInstalledChangesNothing) {
  struct FontCase {
    const char* field;
    const char* slider;
    const char* group;
    // Whether the size label shows the slider's new value although the font was refused. It does
    // for the button and effect fonts and stays put for the table and text fonts.
    bool labelFollows;
  };
  const FontCase cases[] = {{"buttonFontName", "buttonFontSize", "buttonColorDict", true},
                            {"fxFontName", "fxFontSize", "fxColorDict", true},
                            {"tableFont", "tableFontSize", "tableColorDict", false},
                            {"textFont", "textFontSize", "labelColorDict", false}};
  for (const FontCase& c : cases) {
    SCOPED_TRACE(c.field);
    auto* field = qobject_cast<QLineEdit*>(editor_->controlNamed(c.field));
    auto* slider = qobject_cast<QSlider*>(editor_->controlNamed(c.slider));
    const QVariantMap before = group(c.group);
    const QString label = editor_->sizeLabel(c.slider)->text();
    field->setText("No Such Font Family Anywhere");
    // Setting the text from code does not send the editing-finished signal that typing does, so
    // the editor is told by hand that the field was used.
    editor_->itemUsed(c.field);
    // A slider set to the value it already has sends no signal, so 30 becomes 31 and anything else
    // becomes 30.
    slider->setValue(slider->value() == 30 ? 31 : 30);
    EXPECT_EQ(group(c.group), before);
    EXPECT_EQ(editor_->sizeLabel(c.slider)->text() != label, c.labelFollows);
  }
  // An installed family is taken at the slider's size.
  const QString family = QFontDatabase::families().value(0);
  // Without any installed font the check below would have nothing to compare.
  ASSERT_FALSE(family.isEmpty());
  auto* field = qobject_cast<QLineEdit*>(editor_->controlNamed("fxFontName"));
  field->setText(family);
  editor_->itemUsed("fxFontName");
  const QFont font = scheme()
                         .dictionary(S::kFxColorDict)
                         .value("titleFontAttribs")
                         .toMap()
                         .value(S::kFontAttribute)
                         .value<QFont>();
  EXPECT_EQ(font.family(), family);
  // The slider's value is a size in pixels. A font set in points would answer -1 here.
  EXPECT_EQ(font.pixelSize(), qobject_cast<QSlider*>(editor_->controlNamed("fxFontSize"))->value());
}

TEST_F(ColorThemes, UseTheseCopiesTheShownStyle) {
  // Sliders: the whole leaf, text attributes included.
  well("sliderSlider")->choose(QColor(1, 2, 3));
  // The slider shows unselected, unsync, non-HLM, so this button copies that style onto its HLM
  // neighbour.
  editor_->useThese("sliderUseTheseHLM");
  QVariantMap sliders = sliders_.sliderColorDict();
  EXPECT_EQ(sliders["unselected"].toMap()["unsync"].toMap()["HLM"],
            sliders["unselected"].toMap()["unsync"].toMap()["non-HLM"]);

  // Buttons across a level: only the shown state's fill, stroke, text colour
  // and font; the radius stays.
  auto leaf = [this](const char* selected, const char* hlm) {
    return buttons_.appearanceDict()[selected].toMap()["unsync"].toMap()[hlm].toMap();
  };
  // The rounding of the shown style is moved to 17, so that a radius copied along with the colours
  // would show in the selected style.
  qobject_cast<QSlider*>(editor_->controlNamed("buttonRounding"))->setValue(17);
  well("buttonFill")->choose(QColor(9, 8, 7));
  // Taken after the edits and before the copy: the edits belong to the unselected style, and these
  // are the selected style's own values.
  const QVariantMap target = leaf("selected", "non-HLM");
  editor_->useThese("buttonUseTheseSelected");
  const QVariantMap copied = leaf("selected", "non-HLM");
  const QVariantMap source = leaf("unselected", "non-HLM");
  // The editor shows the off state, so the fill chosen above is an off colour and arrives under
  // the same key.
  EXPECT_EQ(copied["offFillColor"].value<QColor>(), QColor(9, 8, 7));
  EXPECT_EQ(copied["offStrokeColor"], source["offStrokeColor"]);
  EXPECT_EQ(copied["offFontAttribs"].toMap()[S::kForegroundColorAttribute],
            source["offFontAttribs"].toMap()[S::kForegroundColorAttribute]);
  // The measures belong to the style as a whole, and the other two colours to states that are not
  // shown, so none of them may follow the copy.
  for (const char* kept : {"radius", "strokeWidth", "onFillColor", "transitionStrokeColor"})
    EXPECT_EQ(copied[kept], target[kept]) << kept;
  // The source really held the new radius, which gives the check of the kept one its meaning.
  EXPECT_EQ(source["radius"].toDouble(), 17.0);

  // Buttons onto the shown state: unchanged; onto another: that state.
  const QVariantMap shown = leaf("unselected", "non-HLM");
  editor_->useThese("buttonUseTheseStateOff");
  EXPECT_EQ(leaf("unselected", "non-HLM"), shown);
  editor_->useThese("buttonUseTheseStateOn");
  // Here the copy stays inside one style and crosses states: the off fill is written to the on
  // fill.
  EXPECT_EQ(leaf("unselected", "non-HLM")["onFillColor"].value<QColor>(), QColor(9, 8, 7));

  // Windows: the locked look becomes the unlocked one too.
  check("windowLocked", true);
  // With the locked look shown, the fill goes to the locked entry alone, so the two looks differ
  // until the copy.
  well("windowFill")->choose(QColor(200, 100, 0));
  editor_->useThese("windowUseThese");
  const QVariantMap windows = scheme().dictionary(S::kWinColorDict);
  EXPECT_EQ(windows["unlocked"], windows["locked"]);
}

TEST_F(ColorThemes, APaletteTakesTheChosenThemesTitleBar) {
  editor_->resize(720, 560);
  editor_->show();
  saveScreenshot(editor_->grab().toImage(), "colors-pane");
  editor_->userView()->resize(360, 120);
  editor_->userView()->show();

  const QColor magenta(255, 0, 255);
  // Both looks get the colour, so the palette's title bar is magenta whether it is locked or not.
  // The loop ends on unlocked, which is then the look shown.
  for (bool locked : {true, false}) {
    check("windowLocked", locked);
    well("windowTitlebar")->choose(magenta);
  }
  editor_->exportNameField()->setText("Magenta");
  editor_->exportTheme();
  // Changed after the export, so the live title bar is green and magenta can return only through
  // the chosen theme.
  well("windowTitlebar")->choose(QColor(0, 80, 0));

  QKWindow palette(QRectF(100, 400, 260, 160));
  palette.setContentView(new QKWindowContentView);
  palette.setWindowTitle(QStringLiteral("Palette"));
  palette.show();
  palette.awakeFromNib();
  // The pop-up is filled again before the search, and findText answers -1 for a name it does not
  // hold.
  editor_->populateThemePopUpButton();
  const int item = editor_->altThemePopUp()->findText("Magenta");
  ASSERT_GE(item, 0);
  // Selecting an item from code does not send activated, which Qt keeps for the user's own choice,
  // so the signal is sent directly.
  editor_->altThemePopUp()->activated(item);  // as the user's pop-up chooses it
  QCoreApplication::processEvents();
  const QImage image = palette.contentView()->grab().toImage();
  saveScreenshot(image, "palette-in-chosen-theme");
  saveScreenshot(editor_->userView()->grab().toImage(), "colors-user-pane");
  // The point lies 10 pixels in from the right edge of the 260 wide palette and 8 from the top,
  // clear of the title's letters, whose colour would spoil an exact comparison.
  const QColor probe = image.pixelColor(250, 8);  // the title bar right of the title
  EXPECT_EQ(probe, magenta) << probe.name().toStdString();
}

}  // namespace
