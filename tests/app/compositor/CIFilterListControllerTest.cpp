/*
 * Checks the effects browser: which filters and composition files it lists, how it groups, sorts,
 * searches and drags them, and how a chosen effect reaches a layer's chain. The BrowserFixture
 * tests give the browser a registry and two temporary folders of their own, so they need no
 * layers. Filters and files are put in place before makeBrowser, since the tests read the finished
 * lists as soon as it returns; later changes to the folders need a refresh. The BrowserLayerTest
 * tests run on a compositor with real layers, get the browser through makeFor, and look at the
 * chains to see what was added.
 */
#include "app/compositor/CIFilterListController.h"
#include "app/compositor/FilterTableView.h"
#include "app/compositor/LayerPanel.h"
#include "app/effects/LayerChainManager.h"
#include "app/effects/LayerFXChain.h"
#include "app/compositor/LayerFXChainAdapter.h"
#include "app/effects/LayerFXObject.h"
#include "framework/fx/FXChainDragDestBox.h"
#include "framework/fx/FXChainView.h"
#include "framework/toolkit/QKNSTableView.h"
#include "framework/toolkit/QKPaletteWindow.h"
#include "framework/toolkit/QKWindowContentView.h"
#include "platform/foundation/PropertyList.h"
#include "platform/image/FilterKeys.h"
#include "platform/image/FilterRegistry.h"
#include "tests/app/compositor/LayerFixture.h"
#include "tests/support/DrawnTexts.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Screenshot.h"

#include <QAction>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QScreen>
#include <QSignalBlocker>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

using namespace FilterKeys;

// A filter that is never run: the browser only reads its attributes.
class IdleFilter : public image::Filter {
 public:
  explicit IdleFilter(const QString& name) : Filter(name, {kInputImage}) {}
  image::Image outputImage() override { return {}; }
};

// One registry entry, brace-initialised in this field order. Tests leave out `makes` unless the
// construction is to fail.
struct FakeFilter {
  QString name;
  QString displayName;  // empty: none
  QString description;  // empty: none
  QStringList categories;
  bool makes = true;  // false: the registry's constructor gives nothing
};

// A registry of its own and two effect folders, searched in their order.
class BrowserFixture : public ::testing::Test {
 protected:
  // An empty display name or description is not inserted at all, so the browser meets a missing
  // attribute, not a blank one. The tests for nameless filters and for the default description
  // depend on this.
  void registerFilters(const std::vector<FakeFilter>& filters) {
    for (const FakeFilter& f : filters) {
      QVariantMap attributes{{kFilterCategories, f.categories}};
      if (!f.displayName.isEmpty()) attributes.insert(kFilterDisplayName, f.displayName);
      if (!f.description.isEmpty()) attributes.insert(kDescription, f.description);
      // Copied so that the lambda holds its own bool: it can be called after the loop, when the
      // loop's reference `f` is gone.
      const bool makes = f.makes;
      registry.registerFilterName(
          f.name,
          [makes](const QString& name) -> std::shared_ptr<image::Filter> {
            return makes ? std::make_shared<IdleFilter>(name) : nullptr;
          },
          attributes);
    }
  }
  // An effect composition (an image input unless `image` is false).
  QString writeComposition(const QTemporaryDir& folder, const QString& name,
                           const QString& category = {}, const QString& description = {},
                           bool image = true) {
    // The port's key and its class change together: `inputImage` with an image port makes an
    // effect, `amount` with a number port makes a composition that the browser leaves out.
    const QString key = image ? QStringLiteral("inputImage") : QStringLiteral("amount");
    // The port refers to its node by key, so `split` here has to match the key in `nodes` below.
    const QVariantList ports{QVariantMap{{"key", key}, {"node", "split"}, {"port", "input"}}};
    const QVariantList nodes{QVariantMap{
        {"key", "split"},
        {"class", "QCSplitter"},
        {"state", QVariantMap{{"portClass", image ? "QCGLImagePort" : "QCNumberPort"}}}}};
    QVariantMap file{{"rootPatch", QVariantMap{{"state", QVariantMap{{"publishedInputPorts", ports},
                                                                     {"nodes", nodes}}}}}};
    if (!category.isEmpty()) file.insert("category", category);
    if (!description.isEmpty()) file.insert("description", description);
    const QString path = folder.filePath(name);
    // An empty string means the file was written. This is EXPECT and not ASSERT because a fatal
    // assertion can't be used in a function that returns a value.
    EXPECT_EQ(PropertyList::write(file, path), QString());
    return path;
  }
  std::unique_ptr<CIFilterListController> makeBrowser(Compositor* compositor = nullptr) {
    // The sources point at the fixture's members and the folder lambda captures the fixture, so a
    // browser must not outlive the test. Tests keep it in a local variable, which is destroyed
    // before the fixture.
    CIFilterListController::Sources sources;
    sources.registry = &registry;
    // The order of the two folders matters: a file in `first` hides a file of the same name in
    // `second`.
    sources.compositionFolders = [this] {
      return QStringList{first.path() + "/", second.path() + "/"};
    };
    sources.chainManager = &chainManager;
    auto browser = std::make_unique<CIFilterListController>(compositor, sources);
    browser->awakeFromNib();
    return browser;
  }
  static QStringList categoryNames(const CIFilterListController& browser) {
    QStringList names;
    for (const FilterCategory& category : browser.filtersList()) names << category.humanCatName;
    return names;
  }
  // The pointer leads into the browser's own list and is null if no category is shown under this
  // name. Look the category up again after a refresh instead of keeping the pointer.
  static const FilterCategory* category(const CIFilterListController& browser,
                                        const QString& human) {
    for (const FilterCategory& c : browser.filtersList())
      if (c.humanCatName == human) return &c;
    return nullptr;
  }
  // Counts on "All Filters" being the first category, which the first test checks by name.
  static const FilterCategory& all(const CIFilterListController& browser) {
    return browser.filtersList().front();
  }

  // Each test gets a new fixture, so filters registered here don't carry over to the next test,
  // and the temporary folders are removed with it.
  image::FilterRegistry registry;
  QTemporaryDir first, second;
  LayerChainManager chainManager;
};

// Both lists add kCategoryVideo to the group, because a filter without it is not listed; `Still`
// in the next test shows this.
const QStringList kGeometry{kCategoryGeometryAdjustment, kCategoryVideo};
const QStringList kBlur{kCategoryBlur, kCategoryVideo};

TEST_F(BrowserFixture, CategoriesComeInNameOrderUnderAllFiltersWithEmptyOnesListed) {
  registerFilters({{"QKZoom", "Zoom (QK)", "Enlarges", kGeometry},
                   {"Still", "Still Only", "", {kCategoryBlur}},  // not for video
                   {"Box", "Box Blur", "", kBlur}});
  // A file's category is shown with "QC " in front, so "Glitch" becomes "QC Glitch". A file
  // without one goes under "QuartzComposer FX".
  writeComposition(first, "Glow.qtz", "Glitch");
  writeComposition(first, "Plain.qtz");
  auto browser = makeBrowser();
  EXPECT_EQ(categoryNames(*browser),
            QStringList({"All Filters", "Blur", "Color Adjustment", "Color Effect",
                         "Distortion Effect", "Geometry Adjustment", "Halftone Effect", "QC Glitch",
                         "QuartzComposer FX", "Sharpen", "Stylize", "Tile Effect"}));
  // A filter category with nothing in it still has an entry, with a count of 0. Its realCatName
  // keeps the registry's key beside the name that is shown.
  const FilterCategory* tile = category(*browser, "Tile Effect");
  ASSERT_TRUE(tile);
  EXPECT_EQ(tile->count(), 0);
  EXPECT_EQ(tile->catType, FilterCategory::kTypeFilter);
  EXPECT_EQ(tile->realCatName, kCategoryTileEffect);
  EXPECT_EQ(category(*browser, "Blur")->catFilterHumanNames, QStringList{"Box Blur"});
  // The category is "QuartzComposer FX" but the default description is "Quartz Composer FX", with
  // one more space. They are two separate strings, so don't merge them.
  const FilterCategory* plain = category(*browser, "QuartzComposer FX");
  EXPECT_EQ(plain->catType, FilterCategory::kTypeComposition);
  EXPECT_EQ(plain->catFilterDescriptions, QStringList{"Quartz Composer FX"});
  EXPECT_EQ(all(*browser).catFilterHumanNames,
            QStringList({"Box Blur", "Glow.qtz", "Plain.qtz", "Zoom (QK)"}));
  EXPECT_EQ(all(*browser).catType, FilterCategory::kTypeAll);
  // The window opens on "All Filters", showing all of it.
  EXPECT_EQ(browser->selectedCategoryRow(), 0);
  // Five effects went in and four are shown, as `Still` is left out.
  EXPECT_EQ(browser->numberOfRowsInTableView(browser->filterTable()), 4);
  EXPECT_EQ(browser->objectValueForRow(browser->catTable(), 0), "All Filters");
  // Row 3 is the last of the four in name order, "Zoom (QK)", and the tip is its description.
  EXPECT_EQ(browser->toolTipForRow(browser->filterTable(), 3), "Enlarges");
}

// Each excluded name is registered with a shown name, the video category and a working
// constructor, so only the exclusion can keep it out. "Broken" fails on its constructor alone and
// "Nameless" on its missing shown name alone, which leaves "Kept".
TEST_F(BrowserFixture, ExcludedUnmadeAndUnnamedFiltersAreNeverListed) {
  std::vector<FakeFilter> filters;
  for (const QString& name : CIFilterListController::excludedFilterNames())
    filters.push_back({name, name + " shown", "", kGeometry});
  filters.push_back({"Broken", "Broken", "", kGeometry, false});
  filters.push_back({"Nameless", "", "", kGeometry});
  filters.push_back({"Kept", "Kept", "", kGeometry});
  registerFilters(filters);
  auto browser = makeBrowser();
  // Inside this loop `category` is the loop variable and hides the fixture's function of that
  // name. The call after the loop is the function again.
  for (const FilterCategory& category : browser->filtersList())
    EXPECT_EQ(category.catFilterNames, category.humanCatName == "All Filters" ||
                                               category.humanCatName == "Geometry Adjustment"
                                           ? QStringList{"Kept"}
                                           : QStringList())
        << category.humanCatName.toStdString();
  // "Kept" has no description attribute, so the browser fills in this default for registry
  // filters.
  EXPECT_EQ(category(*browser, "Geometry Adjustment")->catFilterDescriptions,
            QStringList{"CoreImage Filter"});
}

TEST_F(BrowserFixture, AFilterInTwoCategoriesIsListedInBothAndOnceInAllFilters) {
  registerFilters({{"Sharp", "Sharp Blur", "", {kCategoryBlur, kCategorySharpen, kCategoryVideo}},
                   // A category sorts by shown name, case first; "All Filters" ignores case.
                   {"Lower", "bright", "", kBlur},
                   {"Upper", "Cold", "", kBlur}});
  auto browser = makeBrowser();
  // Compared by character code, "C" (67) and "S" (83) come before "b" (98), which puts "bright"
  // last.
  EXPECT_EQ(category(*browser, "Blur")->catFilterHumanNames,
            QStringList({"Cold", "Sharp Blur", "bright"}));
  EXPECT_EQ(category(*browser, "Sharpen")->catFilterNames, QStringList{"Sharp"});
  // With case ignored the order is bright, Cold, Sharp Blur, checked here by the filters' own
  // names. "Sharp" is in two categories but must appear once.
  EXPECT_EQ(all(*browser).catFilterNames, QStringList({"Lower", "Upper", "Sharp"}));
}

// Two effects shown under one name each keep their own name and
// description in "All Filters", so each adds itself.
TEST_F(BrowserFixture, EffectsSharingADisplayNameKeepTheirOwnNameAndDescription) {
  registerFilters({{"CITwirl", "Twirl", "Rotates the middle", kGeometry},
                   {"QKTwirl", "Twirl", "Spins the edges", kBlur}});
  auto browser = makeBrowser();
  const FilterCategory& everything = all(*browser);
  ASSERT_EQ(everything.count(), 2);
  EXPECT_EQ(everything.catFilterHumanNames, QStringList({"Twirl", "Twirl"}));
  // With equal shown names the order is not that of registration, nor that of the filters' own
  // names. It agrees with the order of their categories, Blur before Geometry Adjustment.
  EXPECT_EQ(everything.catFilterNames, QStringList({"QKTwirl", "CITwirl"}));
  EXPECT_EQ(everything.catFilterDescriptions,
            QStringList({"Spins the edges", "Rotates the middle"}));
  // Reads the name back out of the property list made for a drag, so the check covers what a drop
  // receives and not just the list.
  const auto named = [&](int row) {
    return PropertyList::parse(browser->draggedEffectData(row)).value.toMap().value("filterName");
  };
  EXPECT_EQ(named(0), "QKTwirl");
  EXPECT_EQ(named(1), "CITwirl");
}

TEST_F(BrowserFixture, CompositionsFromTheFirstFolderHoldingTheirNameWithExactExtensions) {
  const QString glow = writeComposition(first, "glow.qtz", "Glitch", "Glows");
  writeComposition(second, "glow.qtz", "Other", "Second glow");
  // Both ".qtz" and ".QTZ" are accepted, whereas the mixed ".Qtz" of the next file is not.
  const QString upper = writeComposition(second, "Bend.QTZ", "Glitch");
  writeComposition(first, "Mixed.Qtz", "Glitch");
  // This file has an image input, a category and a good extension, yet the expected lists below
  // don't hold it: the browser leaves it out by its name.
  writeComposition(first, "Fish.qtz", "Glitch");
  writeComposition(first, "NoImage.qtz", "Glitch", {}, false);
  writeComposition(first, "notes.txt", "Glitch");
  // The extension is right, so the browser tries to read this file, and the reading fails on its
  // content.
  QFile broken(first.filePath("Broken.qtz"));
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
  broken.write("not a composition");
  // Closed before the browser is made, so that the text is in the file and not still in QFile's
  // buffer.
  broken.close();
  // The capture has to start before makeBrowser, because the folders are read in there.
  LogCapture log;
  auto browser = makeBrowser();
  // The unreadable file is named once in the log; the others go quietly.
  const QStringList named = log.lines().filter("Broken.qtz");
  EXPECT_EQ(named.size(), 1) << named.join("\n").toStdString();
  EXPECT_TRUE(log.lines().filter("NoImage.qtz").isEmpty());
  const FilterCategory* glitch = category(*browser, "QC Glitch");
  ASSERT_TRUE(glitch);
  // A composition's own name is its full path, while the name shown is the bare file name.
  // "Bend.QTZ" comes first because "B" sorts before "g".
  EXPECT_EQ(glitch->catFilterNames, QStringList({upper, glow}));
  EXPECT_EQ(glitch->catFilterHumanNames, QStringList({"Bend.QTZ", "glow.qtz"}));
  // "Bend.QTZ" has no description and gets the default. "Glows" shows that the file from the first
  // folder was used.
  EXPECT_EQ(glitch->catFilterDescriptions, QStringList({"Quartz Composer FX", "Glows"}));
  // The second glow.qtz is dropped whole, so its category never comes into being.
  EXPECT_FALSE(category(*browser, "QC Other"));
  EXPECT_EQ(browser->typeForFilterNamed(glow), FilterCategory::kTypeComposition);
  // An unknown name and a null one both give an empty string, not a type.
  EXPECT_EQ(browser->typeForFilterNamed("Nothing"), QString());
  EXPECT_EQ(browser->typeForFilterNamed(QString()), QString());
}

TEST_F(BrowserFixture, ARefreshReadsTheFoldersAgainAndKeepsTheFilters) {
  registerFilters({{"QKZoom", "Zoom (QK)", "", kGeometry}});
  writeComposition(first, "Old.qtz", "Glitch");
  auto browser = makeBrowser();
  // One file goes and another comes while the browser is alive, so the lists can only be right if
  // both folders are read again.
  QFile::remove(first.filePath("Old.qtz"));
  writeComposition(second, "New.qtz", "Waves");
  browser->refreshQCFXLists();
  // A composition category disappears with its last file, unlike the filter categories, which are
  // listed even when empty.
  EXPECT_FALSE(category(*browser, "QC Glitch"));
  ASSERT_TRUE(category(*browser, "QC Waves"));
  EXPECT_EQ(all(*browser).catFilterHumanNames, QStringList({"New.qtz", "Zoom (QK)"}));
  EXPECT_EQ(browser->selectedCategoryRow(), 0);
  EXPECT_EQ(browser->numberOfRowsInTableView(browser->filterTable()), 2);
}

TEST_F(BrowserFixture, SearchByScopeIgnoringCaseFallsBackToAllFilters) {
  registerFilters({{"QKZoom", "Zoom (QK)", "Enlarges about a centre", kGeometry},
                   {"XYZoom", "X/Y Zoom (QK)", "Stretches each axis", kGeometry},
                   {"Soft", "Soft Focus", "A ZOOM blur", kBlur}});
  auto browser = makeBrowser();
  // selectCategoryRow takes a row number, and this one depends on which categories sort before it,
  // so it is worked out from the name. If the category were not found, the result would be the
  // list's size, one past the last row.
  const int geometry =
      int(std::find_if(
              browser->filtersList().begin(), browser->filtersList().end(),
              [](const FilterCategory& c) { return c.humanCatName == "Geometry Adjustment"; }) -
          browser->filtersList().begin());
  const int blur = 1;
  ASSERT_EQ(browser->filtersList()[blur].humanCatName, "Blur");
  struct Case {
    const char* scope;
    const char* text;
    int row;  // the category selected before
    QStringList shown;
    // It is 0 wherever the category selected before holds no match: the search then goes on in
    // "All Filters" and selects that row, even if nothing is found there either.
    int rowAfter;
  };
  const QString longText(200, QLatin1Char('z'));
  // "zoom" under Description finds only "Soft Focus", whose description is "A ZOOM blur"; under
  // Name it finds the other two, and under All it finds the three together. An empty text matches
  // the whole category, so the selection stays where it was.
  const std::vector<Case> cases = {
      {"Name", "zoom", 0, {"X/Y Zoom (QK)", "Zoom (QK)"}, 0},
      {"Name", "ZoOm", 0, {"X/Y Zoom (QK)", "Zoom (QK)"}, 0},
      {"Description", "zoom", 0, {"Soft Focus"}, 0},
      {"All", "ZOOM", 0, {"Soft Focus", "X/Y Zoom (QK)", "Zoom (QK)"}, 0},
      {"Bogus", "focus", 0, {"Soft Focus"}, 0},  // any other title searches names
      {"Name", "", geometry, {"X/Y Zoom (QK)", "Zoom (QK)"}, geometry},
      {"Description", "ENLARGES", geometry, {"Zoom (QK)"}, geometry},
      {"Name", "zoom", blur, {"X/Y Zoom (QK)", "Zoom (QK)"}, 0},  // nothing in Blur
      {"Name", "Soft Focus and more", blur, {}, 0},
      {"Name", "Soft Focus and more", 0, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.scope) + " / " + c.text + " / row " + std::to_string(c.row));
    // Selected anew for each case, since the search before may have moved the selection to row 0.
    browser->selectCategoryRow(c.row);
    {
      // With signals on, the new text would first be searched under the scope of the case before.
      // "ENLARGES" follows a Name search: no name in Geometry Adjustment holds it, so the
      // selection would fall back to row 0 and the expected `geometry` row would be lost.
      const QSignalBlocker quiet(browser->searchField());  // the scope's choice searches
      browser->searchField()->setText(QLatin1String(c.text));
    }
    browser->searchFieldCatMenuUsed(QLatin1String(c.scope));
    EXPECT_EQ(browser->searchedFiltersDict().catFilterHumanNames, c.shown);
    EXPECT_EQ(browser->selectedCategoryRow(), c.rowAfter);
    EXPECT_EQ(browser->numberOfRowsInTableView(browser->filterTable()), c.shown.size());
  }
  EXPECT_EQ(browser->searchScope(), "Name");
  // The lambda is called on the spot. The cases chose several scopes one after another, and just
  // the last may still be ticked.
  const QStringList on = [&] {
    QStringList titles;
    for (QAction* item : browser->searchFieldCatMenu()->actions())
      if (item->isChecked()) titles << item->text();
    return titles;
  }();
  EXPECT_EQ(on, QStringList{"Name"});
  // No category selected: nothing is shown.
  browser->selectCategoryRow(-1);
  // A row of −1 must not be used as an index into the list of categories.
  browser->populateSearchResultsArray();
  EXPECT_EQ(browser->searchedFiltersDict().count(), 0);
  EXPECT_EQ(browser->numberOfRowsInTableView(browser->filterTable()), 0);
}

TEST_F(BrowserFixture, OnlyEffectRowsAreDraggedAsTheChainsElementType) {
  registerFilters({{"QKZoom", "Zoom (QK)", "", kGeometry}});
  const QString glow = writeComposition(first, "Glow.qtz", "Glitch");
  auto browser = makeBrowser();
  FilterTableView* effects = browser->filterTable();
  QAbstractItemModel* model = effects->model();
  // The category table refuses a drag in two places: its items lack the drag flag, and writeRows
  // returns false for its rows.
  EXPECT_FALSE(browser->catTable()->model()->flags(browser->catTable()->model()->index(0, 0)) &
               Qt::ItemIsDragEnabled);
  EXPECT_FALSE(
      browser->writeRows(browser->catTable(), {browser->catTable()->model()->index(0, 0)}));
  EXPECT_TRUE(model->flags(model->index(0, 0)) & Qt::ItemIsDragEnabled);

  // Built from the same chain manager that the browser was given in its sources, so this is the
  // type a chain of that manager looks for.
  const QString type = FXChainManager::mimeTypeFor(chainManager.chainFXPboardType());
  struct Case {
    int row;
    QString filterType, filterName;
  };
  // Sorted by shown name, "Glow.qtz" is row 0 and "Zoom (QK)" row 1. A composition travels as
  // "QTZ" with its full path, a registry filter as "CIFilter" with its own name and not the one
  // shown.
  for (const Case& c : {Case{0, "QTZ", glow}, Case{1, "CIFilter", "QKZoom"}}) {
    // The caller owns what mimeData returns, hence the unique_ptr.
    std::unique_ptr<QMimeData> data(model->mimeData({model->index(c.row, 0)}));
    ASSERT_TRUE(data);
    // Making the data also records which row is being dragged.
    EXPECT_EQ(browser->draggingIndex(), c.row);
    EXPECT_EQ(data->formats(), QStringList{type});
    const PropertyList::Result parsed = PropertyList::parse(data->data(type));
    ASSERT_TRUE(parsed.ok()) << parsed.error.toStdString();
    EXPECT_EQ(parsed.value.toMap(),
              (QVariantMap{{"filterType", c.filterType}, {"filterName", c.filterName}}));
  }
}

// --- With layers -----------------------------------------------------------------------------

class BrowserLayerTest : public LayerGLTest {
 protected:
  void SetUp() override {
    LayerGLTest::SetUp();
    // A skip in the base class only leaves the base's SetUp, so it has to be asked for here before
    // world_ is used.
    if (IsSkipped()) return;
    Compositor::loadCustomFilters();
    world_->compositor->populateCompFilterTypes();
    // Layer windows are then LayerPanels, which the drop test relies on when it casts the
    // compositor's first window.
    world_->compositor->setLayerWindowFactory(
        [](Compositor& owner) { return std::make_unique<LayerPanel>(&owner); });
    // The compositor and the adapter share one manager. After the install, a layer's fxChain() is
    // a LayerFXChainAdapter, as chainOf assumes.
    auto manager = std::make_shared<LayerChainManager>();
    world_->compositor->setChainManager(manager);
    LayerFXChainAdapter::install(*world_->compositor, manager);
  }
  // GoogleTest calls TearDown after a skipped SetUp too, when world_ may be null. The layers are
  // deleted while the compositor is still there, before the base class takes its turn.
  void TearDown() override {
    if (world_) world_->compositor->deleteAllLayers();
    LayerGLTest::TearDown();
  }
  Compositor& compositor() { return *world_->compositor; }
  // The cast is not checked. It holds because SetUp installed the adapter before a test makes its
  // layers.
  static LayerFXChain& chainOf(Layer& layer) {
    return static_cast<LayerFXChainAdapter*>(layer.fxChain())->chain();
  }
  // Keeps the order of the chain, so a comparison checks the effects' positions as well as their
  // names.
  static QStringList effectNames(Layer& layer) {
    QStringList names;
    for (const FXChain::Element& element : chainOf(layer).fxArray())
      names << static_cast<LayerFXObject*>(element.get())->filterName();
    return names;
  }
  // Shows the effects whose names hold `text` and selects the first.
  static void findAndSelect(CIFilterListController& browser, const QString& text) {
    // The scope is set first because changing the text starts the search. The ASSERT below leaves
    // only this function, so the calling test runs on after a failure.
    browser.searchFieldCatMenuUsed(CIFilterListController::kScopeName);
    browser.searchField()->setText(text);
    ASSERT_GT(browser.searchedFiltersDict().count(), 0) << text.toStdString();
    browser.filterTable()->selectRow(0);
  }
  // Compares the item's data and not its text: for the layer "A & B" the text is "A && B", since
  // Qt takes a single ampersand as the mark of a shortcut key. Gives null if no item matches.
  static QAction* itemNamed(QMenu* menu, const QString& name) {
    for (QAction* item : menu->actions())
      if (item->data().toString() == name) return item;
    return nullptr;
  }
};

TEST_F(BrowserLayerTest, TheLayerMenuSendsTheSelectedEffectToTheChosenLayer) {
  auto plain = world_->solidLayer(QColor(255, 0, 0));
  auto odd = world_->solidLayer(QColor(0, 255, 0));
  ASSERT_TRUE(odd->setLayerName("A & B"));
  CIFilterListController* browser = CIFilterListController::makeFor(compositor());
  // A second call for the same compositor returns the browser that is already there.
  EXPECT_EQ(CIFilterListController::makeFor(compositor()), browser);
  QTest::qWait(10);  // the menu follows the tap list on the main thread
  QMenu* menu = browser->layerMenu();
  ASSERT_TRUE(menu);
  QStringList titles;
  for (QAction* item : menu->actions()) titles << item->text();
  EXPECT_TRUE(titles.contains("A && B")) << titles.join(", ").toStdString();
  // This first item stands for no layer; choosing it further down adds nothing.
  EXPECT_EQ(titles.first(), "<none>");
  QAction* toOdd = itemNamed(menu, "A & B");
  ASSERT_TRUE(toOdd);

  // No effect selected: nothing is added.
  browser->filterTable()->clearSelection();
  toOdd->trigger();
  EXPECT_TRUE(effectNames(*odd).isEmpty());
  // A right click on the effect selects it and opens the menu.
  findAndSelect(*browser, "RGB Trails");
  FilterTableView* effects = browser->filterTable();
  // Cleared so that the selection found after the click can only come from the click.
  effects->clearSelection();
  browser->window()->show();
  // The row needs a real place on screen, so the window is shown and unfolded, and the event loop
  // runs, before visualRect is asked for it.
  browser->window()->contentView()->expand();
  QTest::qWait(20);
  QTest::mouseClick(effects->viewport(), Qt::RightButton, {},
                    effects->visualRect(effects->model()->index(0, 0)).center());
  EXPECT_EQ(browser->selectedFilterRow(), 0);
  EXPECT_TRUE(menu->isVisible());
  menu->hide();
  // An effect is selected by now, so it is the item alone that keeps both chains empty.
  itemNamed(menu, "<none>")->trigger();
  EXPECT_TRUE(effectNames(*odd).isEmpty());
  EXPECT_TRUE(effectNames(*plain).isEmpty());
  toOdd->trigger();
  // The browser shows "RGB Trails", but the chain receives the filter's own name.
  EXPECT_EQ(effectNames(*odd), QStringList{"RGB_Trails"});
  EXPECT_TRUE(effectNames(*plain).isEmpty());

  // A layer that is gone by the time its item is chosen: nothing happens.
  QAction gone(QStringLiteral("Gone"));
  // The item's data is a name that no layer has, as with an item left over from a deleted layer.
  gone.setData(QStringLiteral("Gone"));
  browser->contextualMenuUsed(&gone);
  EXPECT_TRUE(effectNames(*plain).isEmpty());
  EXPECT_EQ(effectNames(*odd).size(), 1);

  // The menu follows a renamed layer.
  ASSERT_TRUE(plain->setLayerName("Renamed"));
  QTest::qWait(10);
  // Asked for again instead of using `menu`, as the update may have put another menu in its place.
  ASSERT_TRUE(browser->layerMenu());
  EXPECT_TRUE(itemNamed(browser->layerMenu(), "Renamed"));
}

// A performer finds "zoom" and drops "Zoom (QK)" onto a layer's chain in
// its window: the chain's own drop function takes the browser's drag.
TEST_F(BrowserLayerTest, ADraggedEffectDropsOntoALayersChain) {
  auto layer = world_->solidLayer(QColor(255, 0, 0));
  auto* panel = dynamic_cast<LayerPanel*>(compositor().layerWindowArray().front().get());
  ASSERT_TRUE(panel);
  panel->showLayer(layer.get());
  // With one effect already in the chain, a drop in first place can be told from one at the end.
  ASSERT_TRUE(layer->addCIFXNamed("FadeToBlack"));
  CIFilterListController* browser = CIFilterListController::makeFor(compositor());
  browser->searchField()->setText("zoom");
  const QStringList shown = browser->searchedFiltersDict().catFilterHumanNames;
  EXPECT_TRUE(shown.contains("Zoom (QK)")) << shown.join(", ").toStdString();
  // The position among the found names is also the table's row, since the table shows the search
  // result.
  const int row = int(shown.indexOf("Zoom (QK)"));
  QAbstractItemModel* model = browser->filterTable()->model();
  std::unique_ptr<QMimeData> data(model->mimeData({model->index(row, 0)}));
  ASSERT_TRUE(data);

  FXChainDragDestBox* box = FXChainView::of(chainOf(*layer)).backgroundBox();
  ASSERT_TRUE(box);
  // Above the first panel: the new effect goes first.
  ASSERT_TRUE(box->dragMovedTo(data.get(), QPointF(20, 2)));
  // The move works out the insertion place from the point, and the drop that follows puts the
  // effect there.
  EXPECT_EQ(box->dropInsertionLocation(), 0);
  EXPECT_TRUE(box->performDrop(data.get(), browser->filterTable(), Qt::CopyAction));
  EXPECT_EQ(effectNames(*layer), QStringList({"QKZoom", "FadeToBlack"}));
  // Without the copy action nothing is taken.
  box->dragMovedTo(data.get(), QPointF(20, 2));
  // The data and the point are the same as before, so only the action can make the drop fail; the
  // count stays at 2.
  EXPECT_FALSE(box->performDrop(data.get(), browser->filterTable(), Qt::MoveAction));
  EXPECT_EQ(chainOf(*layer).count(), 2);
}

// The palette as a performer sees it, with the program's own filters.
TEST_F(BrowserLayerTest, ThePaletteShowsCategoriesSearchAndEffects) {
  CIFilterListController* browser = CIFilterListController::makeFor(compositor());
  QKPaletteWindow* window = browser->window();
  EXPECT_EQ(window->windowTitle(), "Video FX Palette");
  EXPECT_EQ(window->paletteStackOrder(), 4);
  window->show();
  // The palette starts folded to its bar, as the other palettes do.
  QKWindowContentView* content = window->contentView();
  // Unfolded before the sizes are checked, so that the two tables have been given room.
  content->expand();
  ASSERT_FALSE(content->collapsed());
  browser->searchField()->setText("zoom");
  QTest::qWait(500);  // the window manager's first paint
  EXPECT_GT(browser->filterTable()->height(), 60);
  EXPECT_GT(browser->catTable()->width(), 60);
  const QString path =
      saveScreenshot(window->screen()->grabWindow(window->winId()).toImage(), "video-fx-palette");
  EXPECT_FALSE(path.isEmpty());
}

// Reads the names from the model, so it tells what the table holds, not what is painted.
QStringList shownNames(const QKNSTableView* table) {
  QStringList names;
  for (int row = 0; row < table->model()->rowCount(); ++row)
    names << table->model()->index(row, 0).data().toString();
  return names;
}

// Every category shows its whole name in the column, the longest
// ("Geometry Adjustment") too: each is drawn as it is named, inside the table.
TEST_F(BrowserLayerTest, TheCategoryColumnShowsEveryNameWhole) {
  CIFilterListController* browser = CIFilterListController::makeFor(compositor());
  QKPaletteWindow* window = browser->window();
  window->show();
  window->contentView()->expand();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  QKNSTableView* table = browser->catTable();
  // The viewport's geometry is relative to the table, which puts it in the same space as texts
  // drawn by the table.
  const QRectF shown = QRectF(table->viewport()->geometry());
  for (int row = 0; row < table->model()->rowCount(); ++row) {
    const QModelIndex index = table->model()->index(row, 0);
    const QString name = index.data().toString();
    SCOPED_TRACE(name.toStdString());
    // A row scrolled out of sight is not painted, and its box would be empty for that reason
    // alone.
    table->scrollTo(index);
    const QRectF box = DrawnTexts::boxOf(DrawnTexts::of(table), name);
    ASSERT_FALSE(box.isEmpty()) << "drawn cut or not at all";
    EXPECT_TRUE(shown.contains(box)) << box.right() << " past " << shown.right();
  }
  // Makes sure the loop has met the longest name; without it the test could pass on short names.
  EXPECT_TRUE(shownNames(table).contains(QStringLiteral("Geometry Adjustment")));
  saveScreenshot(window->screen()->grabWindow(window->winId()).toImage(), "video-fx-categories");
}

}  // namespace
