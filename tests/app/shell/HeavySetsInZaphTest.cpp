// Sets and chains far larger than any show, opened, recalled and swapped in
// ZAPH's process as a performer does: each is refused at once with a message
// that says why and what the bound is, and what runs stays. A recall and a
// chain swap of a large show hold the main thread briefly.
#include "app/compositor/Compositor.h"
#include "app/compositor/FXChainPresetPopUpButton.h"
#include "app/compositor/Layer.h"
#include "app/compositor/LayerChainInterface.h"
#include "app/compositor/LayerPanel.h"
#include "app/compositor/LayerSetRestorePlan.h"
#include "app/effects/LayerChainManager.h"
#include "app/effects/LayerFXChain.h"
#include "app/shell/AppWindowMenuController.h"
#include "app/shell/PMTableDelegate.h"
#include "app/shell/PMTableView.h"
#include "app/shell/PresetRecords.h"
#include "framework/media/QKFile.h"
#include "framework/media/QKPage.h"
#include "framework/media/QKPageController.h"
#include "framework/toolkit/QKPaletteWindow.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PropertyList.h"
#include "tests/app/shell/ProjectOpening.h"
#include "tests/support/MainLoopWatch.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

#include <ctime>

// Named: the test programs are built in unity batches.
namespace heavy_sets {

QVariantMap layersPreset(const QString& name, const QStringList& layers, qint64 index) {
  QVariantList array;
  for (const QString& layer : layers) array << QVariantMap{{"layerName", layer}};
  return {{PresetRecords::kNameKey, name},
          {PresetRecords::kTypeKey, PresetRecords::kLayers},
          {PresetRecords::kIndexKey, index},
          {PresetRecords::kCompositorSnapshotKey, QVariantMap{{"layerSnapArray", array}}}};
}

QStringList numbered(const QString& stem, int count) {
  QStringList names;
  for (int i = 0; i < count; ++i) names << QStringLiteral("%1 %2").arg(stem).arg(i + 1);
  return names;
}

// A chain snapshot of `count` filter effects.
QVariantList chainOf(const QString& effect, int count) {
  QVariantList chain;
  for (int i = 0; i < count; ++i) chain << QVariantMap{{"fxNameString", effect}};
  return chain;
}

QStringList topLevelNames(Compositor& compositor) {
  QStringList names;
  for (const auto& layer : compositor.topLevelLayers()) names << layer->layerName();
  return names;
}

QStringList effectNames(Layer& layer) {
  QStringList names;
  for (const QVariant& entry : layer.fxChain()->createSnapshot())
    names << entry.toMap().value("fxNameString").toString();
  return names;
}

// The main thread's own processor time, in milliseconds.
double mainThreadCpuMs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

bool alertSays(const QString& title, const QString& words) {
  for (const Alert::Record& record : Alert::recorded())
    if (record.title == title && record.message.contains(words)) return true;
  return false;
}

class HeavySets : public ProjectOpening {
 protected:
  void SetUp() override {
    ProjectOpening::SetUp();
    if (IsSkipped()) return;
    UserDefaults::standard().setValue(QStringLiteral("startingPointTriggerPreset"), 1);
    compositor = controller->compositorObject();
  }
  QString writeProject(const QVariantList& presets, const QVariantMap& pages = {}) {
    QVariantMap project{{"projectVersion", QStringLiteral("1")}, {"presets", presets}};
    if (!pages.isEmpty()) project.insert("pageControllerSetup", pages);
    const QString path = root + QStringLiteral("/Set.zaph");
    const QString error = PropertyList::write(project, path);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    return path;
  }
  // Opens the project and recalls its first preset, as File ▸ Open does.
  void openAndRecallFirst(const QString& project, const QStringList& layers) {
    ASSERT_TRUE(open(project));
    clock.advance(1.0);
    ASSERT_TRUE(MainThread::processUntil([&] { return topLevelNames(*compositor) == layers; }, 20))
        << topLevelNames(*compositor).join(',').toStdString();
  }
  // A double click on the preset's row, as a performer recalls it.
  void recallRow(int row) {
    QKPaletteWindow* window = presets->window();
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    PMTableView* view = presets->tableView();
    const QPoint at =
        view->visualRect(presets->tableDelegate()->index(row, PMTableDelegate::IndexColumn))
            .center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
    // A frame under way puts the recall off to a later turn of the main loop.
    ASSERT_TRUE(
        MainThread::processUntil([&] { return !compositor->hasWorkWaitingForAFrame(); }, 20));
  }
  // Opens a set of a small preset and `huge`, recalls the small one, then
  // `huge` from its row: refused with `message`, the layers stay.
  void recallFarBeyondAShow(const QVariantMap& huge, const QString& message) {
    const QStringList small{"A", "B"};
    const QString project = writeProject({layersPreset("Small", small, 0), huge});
    ASSERT_NO_FATAL_FAILURE(openAndRecallFirst(project, small));
    Alert::clearRecorded();

    const double before = mainThreadCpuMs();
    ASSERT_NO_FATAL_FAILURE(recallRow(1));
    const double spentMs = mainThreadCpuMs() - before;
    EXPECT_TRUE(alertSays(QStringLiteral("Error during preset recall"), message));
    EXPECT_EQ(topLevelNames(*compositor), small) << "the layers that play stay";
    EXPECT_LT(spentMs, 1000.0) << "the refusal is made before anything";
  }
  LayerPanel* layerWindow() const {
    return dynamic_cast<LayerPanel*>(compositor->layerWindowArray().front().get());
  }
  // Picks the chain preset in the layer window's pop-up while `layer` shows;
  // a frame under way puts the swap off to a later turn of the main loop,
  // which this waits for.
  void pickChainPreset(Layer* layer, const QString& preset) {
    layerWindow()->showLayer(layer);
    FXChainPresetPopUpButton* popUp = layerWindow()->fxChainPresetButton();
    popUp->selectItemWithTitle(preset);
    Q_EMIT popUp->activated(popUp->selectedItem());
    MainThread::processUntil([&] { return !compositor->hasWorkWaitingForAFrame(); }, 10);
  }

  Compositor* compositor = nullptr;
};

// A project whose pages or files are far beyond a show's: refused while it
// is read, with the bound in the message, in far less time than making its
// pages would take; none of its pages is made.
TEST_F(HeavySets, AProjectFarBeyondAShowIsRefusedWithItsBound) {
  struct Case {
    const char* what;
    int pages;
    int filesOnFirstPage;
    QString bound;
  };
  const Case cases[] = {
      {"100,000 pages", 100000, 0, QStringLiteral("at most %1").arg(QKPageController::kMaxPages)},
      {"100,000 files on a page", 1, 100000,
       QStringLiteral("at most %1").arg(QKPageController::kMaxFiles)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Alert::clearRecorded();
    QVariantList pages;
    for (int p = 0; p < c.pages; ++p) {
      QVariantList cells;
      if (p == 0)
        for (int f = 0; f < c.filesOnFirstPage; ++f)
          cells << QVariantMap{
              {"fileType", 0},
              {"name", QStringLiteral("clip %1.mov").arg(f)},
              {"fullPath", QStringLiteral("%1/media/clip %2.mov").arg(root).arg(f)}};
      pages << QVariantMap{{QKPage::kNameKey, QStringLiteral("Page %1").arg(p + 1)},
                           {QKPage::kContentsKey, cells}};
    }
    const QString project =
        writeProject({layersPreset("Everything", {"A"}, 0)}, {{"pages", pages}});
    EXPECT_TRUE(open(project, 60)) << "the open does not end";
    EXPECT_TRUE(alertSays(QStringLiteral("The project could not be read"), c.bound))
        << "the refusal names the bound";
    EXPECT_LT(controller->pageController()->pages().size(), size_t(2)) << "no page of it is made";
  }
}

// The page bound at its edge, through the reader File ▸ Open uses: a set of
// 1,000 pages opens whole; one of 1,001 is refused with the bound and
// leaves the running set.
TEST_F(HeavySets, ASetOfPagesAtItsBoundOpensAndOneBeyondIsRefused) {
  struct Case {
    int pages;
    QString refusal;  // empty: the set opens
    size_t pagesAfter;
  };
  const Case cases[] = {
      {QKPageController::kMaxPages + 1,
       QStringLiteral("The set holds %1 pages; a set holds at most %2.")
           .arg(QString::number(QKPageController::kMaxPages + 1),
                QString::number(QKPageController::kMaxPages)),
       1},
      {QKPageController::kMaxPages, QString(), size_t(QKPageController::kMaxPages)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pages);
    Alert::clearRecorded();
    QVariantList pages;
    for (int p = 0; p < c.pages; ++p)
      pages << QVariantMap{{QKPage::kNameKey, QStringLiteral("Page %1").arg(p + 1)},
                           {QKPage::kContentsKey, QVariantList()}};
    const QString project =
        writeProject({layersPreset("Everything", {"A"}, 0)}, {{"pages", pages}});
    EXPECT_TRUE(open(project, 120)) << "the open does not end";
    if (c.refusal.isEmpty())
      EXPECT_TRUE(Alert::recorded().empty());
    else
      EXPECT_TRUE(alertSays(QStringLiteral("The project could not be read"), c.refusal));
    EXPECT_EQ(controller->pageController()->pages().size(), c.pagesAfter);
  }
}

// A tap, the media file that costs least to make.
QVariantMap tapFile(const QString& name) {
  return {{QKFile::kTypeKey, QKFile::kTapKind}, {QKFile::kNameKey, name}};
}

// A folder of an older project: its grid places entries of its contents.
QVariantMap folderOf(const QString& name, const QVariantList& contents, const QVariantList& grid) {
  return {{QKPage::kNameKey, name}, {"contentArray", contents}, {"gridLayoutArray", grid}};
}

QVariantList placedTimes(int times) { return QVariantList(times, 0); }

// Folders nested `depth` deep, each placed twice by the one above it, with
// one tap at the bottom: twice as many pages at each level.
QVariantMap nestedFolders(int depth) {
  QVariantMap folder = folderOf("Bottom", {tapFile("placed tap")}, {0});
  for (int level = 0; level < depth; ++level)
    folder = folderOf(QStringLiteral("Level %1").arg(level), {folder}, placedTimes(2));
  return folder;
}

QVariantList emptyPages(int count) {
  QVariantList pages;
  for (int p = 0; p < count; ++p)
    pages << QVariantMap{{QKPage::kNameKey, QStringLiteral("Page %1").arg(p + 1)},
                         {QKPage::kContentsKey, QVariantList()}};
  return pages;
}

QStringList pageNames(QKPageController& pages) {
  QStringList names;
  for (const auto& page : pages.pages()) names << page->name();
  return names;
}

QStringList fileNames(QKPageController& pages) {
  QStringList names;
  for (const auto& page : pages.pages())
    for (const auto& file : page->contents())
      if (file) names << file->name();
  return names;
}

// The older project's ways to more pages and files than its lists show (a
// folder on a page or in another folder becomes a page, a folder's grid may
// place one entry in many cells, the root folder tree becomes a page) count
// toward the bounds as the loader would make them, while the file is read:
// beyond a bound the set is refused with it and the running set stays whole,
// no page or file of the refused set made; at the bound it opens whole.
TEST_F(HeavySets, OlderFoldersCountTowardTheBoundsBeforeAnythingIsMade) {
  const int maxPages = QKPageController::kMaxPages;
  const int maxFiles = QKPageController::kMaxFiles;
  const QString tooManyFiles =
      QStringLiteral("The set holds more than %1 media files; a set holds at most %1.")
          .arg(maxFiles);
  struct Case {
    const char* what;
    QVariantList pages;
    QVariantMap rootFolder;  // "appControllerSetup"
    QString refusal;         // empty: the set opens
    int pagesAfter;
    int filesAfter;
  };
  const auto onAPage = [](const QVariantList& cells) {
    return QVariantList{
        QVariantMap{{QKPage::kNameKey, QStringLiteral("Bin")}, {QKPage::kContentsKey, cells}}};
  };
  const QVariantList placedPastTheBound{
      folderOf("Folder", {tapFile("placed tap")}, placedTimes(maxFiles + 1))};
  const Case cases[] = {
      {"a tap a folder places once past the file bound",
       onAPage(placedPastTheBound),
       {},
       tooManyFiles,
       1,
       1},
      {"the same folder as the project's folder tree", onAPage({}),
       placedPastTheBound.front().toMap(), tooManyFiles, 1, 1},
      {"folders nested 20 deep, each placed twice",
       onAPage({nestedFolders(20)}),
       {},
       QStringLiteral("The set holds more than %1 pages; a set holds at most %1.").arg(maxPages),
       1,
       1},
      {"pages at the bound and a folder tree", emptyPages(maxPages),
       folderOf("Old Bin", {tapFile("placed tap")}, {0}),
       QStringLiteral("The set holds %1 pages; a set holds at most %2.")
           .arg(QString::number(maxPages + 1), QString::number(maxPages)),
       1, 1},
      {"a tap a folder places as often as the file bound",
       onAPage({folderOf("Folder", {tapFile("placed tap")}, placedTimes(maxFiles))}),
       {},
       QString(),
       2,
       maxFiles},
      {"a page short of the bound and a folder tree", emptyPages(maxPages - 1),
       folderOf("Old Bin", {tapFile("placed tap")}, {0}), QString(), maxPages, 1},
  };
  const QString running = writeProject(
      {layersPreset("Everything", {"A"}, 0)},
      {{"pages",
        QVariantList{QVariantMap{{QKPage::kNameKey, QStringLiteral("Running")},
                                 {QKPage::kContentsKey, QVariantList{tapFile("running tap")}}}}}});
  const QString path = root + QStringLiteral("/Older.zaph");
  QKPageController* pages = controller->pageController();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(open(running));
    ASSERT_EQ(fileNames(*pages), QStringList{"running tap"});
    Alert::clearRecorded();
    QVariantMap project{{"presets", QVariantList{layersPreset("Everything", {"A"}, 0)}},
                        {"pageControllerSetup", QVariantMap{{"pages", c.pages}}}};
    if (!c.rootFolder.isEmpty()) project.insert("appControllerSetup", c.rootFolder);
    ASSERT_EQ(PropertyList::write(project, path), QString());
    Alert::scriptAnswers({QStringLiteral("OK")});
    EXPECT_TRUE(open(path, 300)) << "the open does not end";
    Alert::clearScriptedAnswers();
    if (c.refusal.isEmpty()) {
      EXPECT_FALSE(alertSays(QStringLiteral("The project could not be read"), QString()));
    } else {
      EXPECT_TRUE(alertSays(QStringLiteral("The project could not be read"), c.refusal));
      EXPECT_EQ(pageNames(*pages), QStringList{"Running"}) << "the running set stays whole";
      EXPECT_EQ(fileNames(*pages), QStringList{"running tap"}) << "no file of it is made";
    }
    EXPECT_EQ(int(pages->pages().size()), c.pagesAfter);
    EXPECT_EQ(int(fileNames(*pages).size()), c.filesAfter);
  }
}

// The chain-preset bound at its edge, through the reader File ▸ Open uses: a
// set of 1,000 chain presets opens and each is in the layer window's list
// and in the user's "layer chains" folder; one of 1,001 is refused with the
// bound before anything is written.
TEST_F(HeavySets, ChainPresetsAtTheirBoundOpenAndOneBeyondAreRefused) {
  LayerChainManager* chains = controller->layerChainManager();
  const QString folder = Paths::userDataDir() + QLatin1Char('/') + LayerChainManager::kFolderName;
  const auto filesInFolder = [&] {
    return QDir(folder).entryList({QStringLiteral("*") + LayerChainManager::kExtension},
                                  QDir::Files);
  };
  const qsizetype shipped = chains->fxChainPresetArray().size();
  ASSERT_TRUE(filesInFolder().isEmpty());
  // The presets written stay in the user's folder, which every later ZAPH
  // of this process reads and saves into its projects.
  struct RemoveWritten {
    QString folder;
    ~RemoveWritten() { QDir(folder).removeRecursively(); }
  } removeWritten{folder};
  struct Case {
    int presets;
    QString refusal;  // empty: the set opens
    qsizetype presetsAfter;
  };
  const Case cases[] = {
      {LayerChainManager::kMaxPresets + 1,
       QStringLiteral("The set holds %1 chain presets; a set holds at most %2.")
           .arg(QString::number(LayerChainManager::kMaxPresets + 1),
                QString::number(LayerChainManager::kMaxPresets)),
       shipped},
      {LayerChainManager::kMaxPresets, QString(), shipped + LayerChainManager::kMaxPresets},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.presets);
    Alert::clearRecorded();
    QVariantList presets;
    for (int i = 0; i < c.presets; ++i)
      presets << QVariantMap{{"QKPMNameKey", QStringLiteral("Chain %1").arg(i + 1)},
                             {"snapshot", chainOf("Bright", 1)}};
    QVariantMap project{{"projectVersion", QStringLiteral("1")},
                        {"presets", QVariantList{layersPreset("Everything", {"A"}, 0)}},
                        {"layerChainManagerSnapshot", presets}};
    const QString path = root + QStringLiteral("/Chains.zaph");
    ASSERT_EQ(PropertyList::write(project, path), QString());
    EXPECT_TRUE(open(path, 300)) << "the open does not end";
    if (c.refusal.isEmpty()) {
      EXPECT_TRUE(Alert::recorded().empty());
      EXPECT_FALSE(chains->findPresetNamed(QStringLiteral("Chain %1").arg(c.presets)).isEmpty());
    } else {
      EXPECT_TRUE(alertSays(QStringLiteral("The project could not be read"), c.refusal));
    }
    EXPECT_EQ(chains->fxChainPresetArray().size(), c.presetsAfter);
    EXPECT_EQ(filesInFolder().size(), c.refusal.isEmpty() ? c.presets : 0);
  }
}

// Chain presets merge by name from every set opened, so two sets each
// within the bound may leave more in the program than a set may hold: the
// set saved then holds the bound's worth, and opens again.
TEST_F(HeavySets, ChainPresetsMergedBeyondTheBoundSaveASetThatOpensAgain) {
  LayerChainManager* chains = controller->layerChainManager();
  const QString folder = Paths::userDataDir() + QLatin1Char('/') + LayerChainManager::kFolderName;
  struct RemoveWritten {
    QString folder;
    ~RemoveWritten() { QDir(folder).removeRecursively(); }
  } removeWritten{folder};
  const auto writeSet = [&](const QString& name, const QString& chain, int count) {
    QVariantList presets;
    for (int i = 0; i < count; ++i)
      presets << QVariantMap{{"QKPMNameKey", chain.arg(i + 1)}, {"snapshot", chainOf("Bright", 1)}};
    const QVariantMap project{{"projectVersion", QStringLiteral("1")},
                              {"presets", QVariantList{layersPreset("Everything", {"A"}, 0)}},
                              {"layerChainManagerSnapshot", presets}};
    const QString path = root + QLatin1Char('/') + name;
    EXPECT_EQ(PropertyList::write(project, path), QString());
    return path;
  };
  ASSERT_TRUE(open(writeSet(QStringLiteral("Many.zaph"), QStringLiteral("Chain %1"),
                            LayerChainManager::kMaxPresets),
                   300));
  ASSERT_TRUE(open(writeSet(QStringLiteral("One.zaph"), QStringLiteral("Other %1"), 1), 300));
  ASSERT_GT(chains->fxChainPresetArray().size(), LayerChainManager::kMaxPresets);
  Alert::clearRecorded();

  QSet<QString> held;
  for (const QVariantMap& preset : chains->fxChainPresetArray())
    held.insert(LayerChainManager::presetName(preset));

  const QString saved = root + QStringLiteral("/Saved.zaph");
  presets->setSavePath(saved);
  controller->menuItem(QStringLiteral("fileMenuSaveWithoutPresetUpdate"))->trigger();
  ASSERT_TRUE(QFileInfo(saved).isFile());
  // The bound's worth, each one the program held, none twice.
  QSet<QString> kept;
  for (const QVariant& preset : PropertyList::read(saved)
                                    .value.toMap()
                                    .value(QStringLiteral("layerChainManagerSnapshot"))
                                    .toList()) {
    const QString name = LayerChainManager::presetName(preset);
    EXPECT_TRUE(held.contains(name)) << name.toStdString();
    kept.insert(name);
  }
  EXPECT_EQ(kept.size(), LayerChainManager::kMaxPresets);
  EXPECT_TRUE(open(saved, 300)) << "the open does not end";
  EXPECT_TRUE(Alert::recorded().empty()) << "the saved set is refused";
}

// The effect bound at its edge, on a layer whose name holds "%" signs: a
// chain of 64 effects is recalled; one of 65 is refused with the name as it
// stands, and the layer keeps its 64.
TEST_F(HeavySets, AChainAtItsBoundIsRecalledAndOneBeyondIsRefused) {
  const QString odd = QStringLiteral("Front%1 x%L2 y%3");
  const auto withChain = [&](const QString& name, int effects, qint64 index) {
    QVariantMap preset = layersPreset(name, {odd}, index);
    QVariantMap snapshot = preset.value(PresetRecords::kCompositorSnapshotKey).toMap();
    QVariantMap layer = snapshot.value("layerSnapArray").toList().front().toMap();
    layer.insert("fxChainSnapshot", chainOf("Bright", effects));
    snapshot.insert("layerSnapArray", QVariantList{layer});
    preset.insert(PresetRecords::kCompositorSnapshotKey, snapshot);
    return preset;
  };
  const QStringList small{"A", "B"};
  const QString project = writeProject({layersPreset("Small", small, 0),
                                        withChain("At the bound", LayerFXChain::kMaxEffects, 1),
                                        withChain("Beyond", LayerFXChain::kMaxEffects + 1, 2)});
  ASSERT_NO_FATAL_FAILURE(openAndRecallFirst(project, small));
  Alert::clearRecorded();

  ASSERT_NO_FATAL_FAILURE(recallRow(1));
  ASSERT_TRUE(
      MainThread::processUntil([&] { return topLevelNames(*compositor) == QStringList{odd}; }, 20));
  Layer* layer = compositor->findLayerByName(odd);
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(effectNames(*layer).size(), LayerFXChain::kMaxEffects);
  EXPECT_TRUE(Alert::recorded().empty());

  ASSERT_NO_FATAL_FAILURE(recallRow(2));
  EXPECT_TRUE(alertSays(QStringLiteral("Error during preset recall"),
                        QStringLiteral("The layer Front%1 x%L2 y%3 asks for 65 effects; a layer's "
                                       "chain holds at most 64.")));
  EXPECT_EQ(topLevelNames(*compositor), QStringList{odd});
  EXPECT_EQ(effectNames(*compositor->findLayerByName(odd)).size(), LayerFXChain::kMaxEffects);
}

// A recall of a preset asking for far more layers, or for a chain of far
// more effects, than a show: refused at once with the bound, and the layers
// that play stay as they were. (The recall's alert comes once a session, so
// each refusal has a ZAPH of its own.)
TEST_F(HeavySets, ARecallOfFarMoreLayersThanAShowIsRefusedAndTheLayersStay) {
  recallFarBeyondAShow(
      layersPreset("Huge", numbered("Layer", 2000), 1),
      QStringLiteral("2000 layers; a set holds at most %1").arg(LayerSetRestorePlan::kMaxLayers));
}

// An "Everything" preset one layer beyond the bound, whose window part
// locks the interface: refused whole before any of it is restored, with the
// bound; the interface stays unlocked and the layers stay. (The set at the
// bound is recalled by bench_projectopen: 256 layers take minutes under a
// sanitizer.)
TEST_F(HeavySets, ARecallOneLayerBeyondTheBoundChangesNothingOfThePreset) {
  QVariantMap beyond =
      layersPreset("Beyond", numbered("Layer", LayerSetRestorePlan::kMaxLayers + 1), 1);
  beyond.insert(PresetRecords::kTypeKey, PresetRecords::kEverything);
  beyond.insert(PresetRecords::kWindowPositionSnapshotKey,
                QVariantMap{{"interfaceLockDict", QVariantMap{{"lock", true}, {"lockAll", true}}}});
  const QStringList small{"A", "B"};
  const QString project = writeProject({layersPreset("Small", small, 0), beyond});
  ASSERT_NO_FATAL_FAILURE(openAndRecallFirst(project, small));
  AppWindowMenuController* windows = controller->appWindowMenuController();
  ASSERT_FALSE(windows->interfaceLock());
  Alert::clearRecorded();

  ASSERT_NO_FATAL_FAILURE(recallRow(1));
  EXPECT_TRUE(alertSays(QStringLiteral("Error during preset recall"),
                        QStringLiteral("The set asks for %1 layers; a set holds at most %2.")
                            .arg(QString::number(LayerSetRestorePlan::kMaxLayers + 1),
                                 QString::number(LayerSetRestorePlan::kMaxLayers))));
  EXPECT_FALSE(windows->interfaceLock()) << "the preset's window part is not restored";
  EXPECT_FALSE(windows->interfaceLockAll());
  EXPECT_EQ(topLevelNames(*compositor), small) << "the layers that play stay";
}

TEST_F(HeavySets, ARecallOfAChainFarBeyondAShowIsRefusedAndTheLayersStay) {
  QVariantMap huge = layersPreset("Huge", {"Glowing"}, 1);
  QVariantMap snapshot = huge.value(PresetRecords::kCompositorSnapshotKey).toMap();
  QVariantList array = snapshot.value("layerSnapArray").toList();
  QVariantMap glowing = array.front().toMap();
  glowing.insert("fxChainSnapshot", chainOf("Bright", 10000));
  array.front() = glowing;
  snapshot.insert("layerSnapArray", array);
  huge.insert(PresetRecords::kCompositorSnapshotKey, snapshot);
  recallFarBeyondAShow(huge, QStringLiteral("10000 effects; a layer's chain holds at most %1")
                                 .arg(LayerFXChain::kMaxEffects));
}

// Chain presets at the effect bound and one beyond it, named with "%"
// signs, picked in the layer window: 64 effects are taken; 65 are refused
// with the preset's name as it stands, and the layer keeps its 64.
TEST_F(HeavySets, AChainPresetAtItsBoundIsTakenAndOneBeyondIsRefused) {
  const QString project = writeProject({layersPreset("Small", {"A"}, 0)});
  ASSERT_NO_FATAL_FAILURE(openAndRecallFirst(project, {"A"}));
  LayerChainManager* chains = controller->layerChainManager();
  const QString atBound = QStringLiteral("Glow%1 x%L2");
  const QString beyond = QStringLiteral("Huge%1 x%L2 y%3");
  ASSERT_TRUE(chains->savePreset(atBound, chainOf("Bright", LayerFXChain::kMaxEffects)));
  ASSERT_TRUE(chains->savePreset(beyond, chainOf("Bright", LayerFXChain::kMaxEffects + 1)));
  Layer* layer = compositor->findLayerByName("A");
  ASSERT_NE(layer, nullptr);
  Alert::clearRecorded();

  pickChainPreset(layer, atBound);
  EXPECT_EQ(effectNames(*layer).size(), LayerFXChain::kMaxEffects);
  pickChainPreset(layer, beyond);
  EXPECT_TRUE(MainThread::processUntil(
      [] {
        return alertSays(QStringLiteral("Warning!"),
                         QStringLiteral("The chain preset Huge%1 x%L2 y%3 holds 65 effects; a "
                                        "layer's chain holds at most 64. The layer keeps its "
                                        "effects."));
      },
      5));
  EXPECT_EQ(effectNames(*layer).size(), LayerFXChain::kMaxEffects) << "the layer keeps its chain";
}

// A chain preset of far more effects than a show's, picked in the layer
// window: refused with the bound, and the layer keeps its effects.
TEST_F(HeavySets, AChainPresetFarBeyondAShowIsRefusedAndTheChainStays) {
  const QString project = writeProject({layersPreset("Small", {"A"}, 0)});
  ASSERT_NO_FATAL_FAILURE(openAndRecallFirst(project, {"A"}));
  LayerChainManager* chains = controller->layerChainManager();
  ASSERT_TRUE(chains->savePreset("Glow", chainOf("Bright", 2)));
  ASSERT_TRUE(chains->savePreset("Huge", chainOf("Bright", 10000)));
  Layer* layer = compositor->findLayerByName("A");
  ASSERT_NE(layer, nullptr);
  pickChainPreset(layer, "Glow");
  ASSERT_EQ(effectNames(*layer), QStringList({"Bright", "Bright"}));
  Alert::clearRecorded();

  const double before = mainThreadCpuMs();
  pickChainPreset(layer, "Huge");
  const double spentMs = mainThreadCpuMs() - before;
  EXPECT_TRUE(MainThread::processUntil(
      [] {
        return alertSays(QStringLiteral("Warning!"),
                         QStringLiteral("10000 effects; a layer's chain holds at most %1")
                             .arg(LayerFXChain::kMaxEffects));
      },
      5));
  EXPECT_EQ(effectNames(*layer), QStringList({"Bright", "Bright"})) << "the layer keeps its chain";
  EXPECT_LT(spentMs, 1000.0) << "the refusal is made before anything";
}

}  // namespace heavy_sets
