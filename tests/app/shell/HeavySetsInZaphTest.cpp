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
#include "app/shell/PMTableDelegate.h"
#include "app/shell/PMTableView.h"
#include "app/shell/PresetRecords.h"
#include "framework/media/QKPage.h"
#include "framework/media/QKPageController.h"
#include "framework/toolkit/QKPaletteWindow.h"
#include "platform/foundation/PropertyList.h"
#include "tests/app/shell/ProjectOpening.h"
#include "tests/support/MainLoopWatch.h"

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
  // Picks the chain preset in the layer window's pop-up while `layer` shows.
  void pickChainPreset(Layer* layer, const QString& preset) {
    layerWindow()->showLayer(layer);
    FXChainPresetPopUpButton* popUp = layerWindow()->fxChainPresetButton();
    popUp->selectItemWithTitle(preset);
    Q_EMIT popUp->activated(popUp->selectedItem());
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

// A recall of a preset asking for far more layers, or for a chain of far
// more effects, than a show: refused at once with the bound, and the layers
// that play stay as they were. (The recall's alert comes once a session, so
// each refusal has a ZAPH of its own.)
TEST_F(HeavySets, ARecallOfFarMoreLayersThanAShowIsRefusedAndTheLayersStay) {
  recallFarBeyondAShow(
      layersPreset("Huge", numbered("Layer", 2000), 1),
      QStringLiteral("2000 layers; a set holds at most %1").arg(LayerSetRestorePlan::kMaxLayers));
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
