/*
 * These tests check what a layer writes into its snapshot and what it takes back from one:
 * rendering modes, sources, effect chains, preset shortcuts and the strip of local presets. Most
 * of them build layers by name in a RestoreWorld, hand a layer a snapshot, literal or just
 * created, and read the layer's state afterwards. The last test goes through the compositor
 * instead: it saves two whole sets, recalls them in turn and then plays a preset from its pad.
 * Chains are emptied before a recall or a pad press, so that what is found afterwards can only
 * have come from it.
 */
#include "RestoreFixture.h"

#include "framework/controls/QKButtonCell.h"
#include "framework/controls/QKButton.h"
#include "framework/controls/QKLocalPresetButton.h"
#include "framework/controls/QKLocalPresetView.h"
#include "framework/datasource/DSFloatInfrequent.h"
#include "platform/foundation/MainThread.h"

#include <QPointer>

#include <gtest/gtest.h>

namespace {

class LayerSnapshotTest : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test, so no layer, name or data source carries over
  // from one test to the next.
  RestoreWorld world;
};

TEST_F(LayerSnapshotTest, KeysFollowTheLayersState) {
  auto layer = world.named("L");
  auto inside = world.named("M");
  auto group = world.compositor->groupLayers({inside.get()});
  ASSERT_TRUE(group->setLayerName("G"));
  LogCapture quiet;
  layer->useCompModeNamed("NoSuchCompFilter");

  // No source: "sourceType" "nil"; the other sources' own dictionaries.
  QVariantMap top = layer->createSnapshot();
  EXPECT_EQ(top.value("parentLayerName").toString(), "nil");
  EXPECT_EQ(top.value("sourceType").toString(), "nil");
  EXPECT_FALSE(top.contains("sourceDict"));
  for (const char* key : {"movieSourceDict", "qcSourceDict", "webSourceDict"})
    EXPECT_TRUE(top.contains(key)) << key;
  // The name asked for, although no such filter exists: never a null.
  EXPECT_EQ(top.value("compFilterName").toString(), "NoSuchCompFilter");
  for (const char* key : {"contentsRenderingMode", "groupRenderingMode", "compRenderingMode",
                          "dFactor", "fxChainSnapshot", "presetShortcutsDict", "groupFlag"})
    EXPECT_TRUE(top.contains(key)) << key;

  // A movie: its own dictionary is the source's, never "movieSourceDict".
  layer->useSourceNamed(Layer::kMovie);
  // Taken again after the source changed; from here on `top` describes the movie layer, also in
  // the check for "layerArray" further down.
  top = layer->createSnapshot();
  EXPECT_EQ(top.value("sourceDict").toMap().value("sourceType").toString(), "movieSource");
  EXPECT_FALSE(top.contains("sourceType"));
  EXPECT_FALSE(top.contains("movieSourceDict"));
  EXPECT_TRUE(top.contains("qcSourceDict"));
  EXPECT_TRUE(top.contains("webSourceDict"));

  const QVariantMap groupSnapshot = group->createSnapshot();
  // An assertion rather than an expectation, because the next line indexes the list and must not
  // run on an empty one.
  ASSERT_EQ(groupSnapshot.value("layerArray").toList().size(), 1);
  const QVariantMap member = groupSnapshot.value("layerArray").toList()[0].toMap();
  EXPECT_EQ(member.value("layerName").toString(), "M");
  EXPECT_EQ(member.value("parentLayerName").toString(), "G");
  EXPECT_FALSE(top.contains("layerArray"));

  // Whatever it holds, a snapshot is a property list.
  QString error;
  EXPECT_TRUE(PropertyList::normalized(groupSnapshot, &error).isValid()) << error.toStdString();
}

TEST_F(LayerSnapshotTest, AnOlderLayoutPutsEveryModeInFilters) {
  auto layer = world.named("L");
  // On a top-level layer this mode is stored with the parent: setting it to 1 makes the
  // compositor's contents mode 1, which the next line confirms before the load has to undo it.
  layer->setCompRenderingMode(1);
  ASSERT_EQ(world.compositor->contentsRenderingMode(), 1);
  // The snapshot holds none of the three mode keys, which is what marks the older layout here.
  // Each missing mode is set to 0 rather than left as it was.
  layer->loadMiscellaneaFromSnapshot({{"layerName", "L"}});
  EXPECT_EQ(layer->contentsRenderingMode(), 0);
  EXPECT_EQ(layer->groupRenderingMode(), 0);
  EXPECT_EQ(layer->compRenderingMode(), 0);
  EXPECT_EQ(world.compositor->contentsRenderingMode(), 0);  // the parent's too

  // Within a group the group is the parent.
  auto group = world.compositor->groupLayers({layer.get()});
  // Set to 1 first, so that the 0 found after the load was written by the load and is not just the
  // group's initial value.
  group->setContentsRenderingMode(1);
  layer->loadMiscellaneaFromSnapshot({{"layerName", "L"}, {"dFactor", "wrong type"}});
  EXPECT_EQ(group->contentsRenderingMode(), 0);
  EXPECT_EQ(layer->dFactor(), GLenum(Layer::kAddFactor));  // a wrong type is not read
}

TEST_F(LayerSnapshotTest, ShortcutEntriesOfBothLayoutsComeBack) {
  auto layer = world.named("L");
  // "Old" gives its path as "gen" and "spec", "New" as a "syncArray" list. "Broken" has a number
  // where the list belongs, and "NotADict" is no dictionary at all; both are dropped without
  // stopping the entries beside them.
  const QVariantMap shortcuts{
      {"Old", QVariantMap{{"presetName", "Old"}, {"gen", "MIDI"}, {"spec", "note [60] ch. 1"}}},
      {"New", QVariantMap{{"presetName", "New"},
                          {"syncArray", QStringList{"OSC", "/pad/1"}},
                          {"threshVal", 0.5},
                          {"triggerMode", 1},
                          {"triggerOnFall", true}}},
      {"Broken", QVariantMap{{"presetName", "Broken"}, {"syncArray", 7}}},
      {"NotADict", 3}};
  LogCapture log;
  layer->loadMiscellaneaFromSnapshot({{"presetShortcutsDict", shortcuts}});
  // The two parts are joined with a slash, but not doubled when the second already starts with
  // one: "OSC" and "/pad/1" give "OSC/pad/1".
  EXPECT_EQ(layer->shortcutStringForFXChainPresetNamed("Old"), "MIDI/note [60] ch. 1");
  EXPECT_EQ(layer->shortcutStringForFXChainPresetNamed("New"), "OSC/pad/1");
  EXPECT_TRUE(layer->shortcutStringForFXChainPresetNamed("Broken").isNull());
  EXPECT_EQ(layer->fxShortcuts().presetNames(), QStringList({"New", "Old"}));
  // The whole entry comes back into the cell, and every cell fires on main.
  auto cell = layer->fxShortcuts().cellFor("New");
  EXPECT_FLOAT_EQ(cell->threshVal(), 0.5f);
  EXPECT_EQ(cell->triggerMode(), 1);
  EXPECT_TRUE(cell->triggerOnFall());
  EXPECT_TRUE(cell->triggerOnMain());
  EXPECT_TRUE(layer->fxShortcuts().cellFor("Old")->triggerOnMain());
  // Saved again, an entry names its preset and its path.
  const QVariantMap saved = layer->createSnapshot().value("presetShortcutsDict").toMap();
  EXPECT_EQ(saved.value("Old").toMap().value("presetName").toString(), "Old");
  EXPECT_EQ(saved.value("Old").toMap().value("syncArray").toStringList(),
            QStringList({"MIDI", "note [60] ch. 1"}));

  // A snapshot without shortcuts leaves none.
  layer->loadMiscellaneaFromSnapshot({});
  EXPECT_TRUE(layer->fxShortcuts().presetNames().isEmpty());
}

TEST_F(LayerSnapshotTest, AGroupsEffectSnapshotHoldsItsSubtreeAndBothRecallsRestoreIt) {
  auto a = world.named("A");
  auto b = world.named("B");
  auto group = world.compositor->groupLayers({a.get(), b.get()});
  ASSERT_TRUE(a->addCIFXNamed("Bright"));
  ASSERT_TRUE(b->addCIFXNamed("Contrast"));
  ASSERT_TRUE(group->addCIFXNamed("Bright"));
  const QVariantMap fx = group->createLayerFXSnapshot();
  // A QVariantMap lists its keys in sorted order, so this expects the group's default name to sort
  // after "A" and "B".
  EXPECT_EQ(fx.keys(), QStringList({"A", "B", group->layerName()}));

  using Recall = std::function<void(Layer&, const QVariantMap&)>;
  const std::pair<const char*, Recall> recalls[] = {
      {"Layer FX", [](Layer& layer, const QVariantMap& s) { layer.matchThisLayerFXSnapshot(s); }},
      {"local preset", [](Layer& layer, const QVariantMap& s) { layer.loadLocalSnapshot(s); }},
  };
  for (const auto& [name, recall] : recalls) {
    SCOPED_TRACE(name);
    // All three chains are emptied before each recall; otherwise the second pass would succeed on
    // what the first one left behind.
    for (Layer* layer : {a.get(), b.get(), group.get()})
      layer->fxChain()->loadSnapshot(QVariantList());
    recall(*group, fx);
    EXPECT_EQ(RestoreWorld::chainOf(a.get()), QStringList({"Bright"}));
    EXPECT_EQ(RestoreWorld::chainOf(b.get()), QStringList({"Contrast"}));
    EXPECT_EQ(RestoreWorld::chainOf(group.get()), QStringList({"Bright"}));
    // The compositor's restoring flag must be down again once either recall has returned.
    EXPECT_FALSE(world.compositor->restoringPreset());
  }
  // The strip stores and recalls through the layer.
  EXPECT_EQ(group->localPresetView()->target(), group.get());

  // A layer without an entry keeps its chain.
  group->matchThisLayerFXSnapshot({{"A", QVariantList()}});
  // An empty list still counts as an entry: it clears the chain of A, while B, which has no entry,
  // keeps "Contrast".
  EXPECT_TRUE(RestoreWorld::chainOf(a.get()).isEmpty());
  EXPECT_EQ(RestoreWorld::chainOf(b.get()), QStringList({"Contrast"}));
}

TEST_F(LayerSnapshotTest, SourcesComeBackByTypeAndANilSourceSwitchesOff) {
  auto layer = world.named("L");
  auto& movie = RestoreWorld::snap(*layer, VidSourceObject::kMovieSource);
  auto& qc = RestoreWorld::snap(*layer, VidSourceObject::kQCSource);
  auto& web = RestoreWorld::snap(*layer, VidSourceObject::kWebSource);
  // "sourceDict" belongs to the current source and its "sourceType" selects which one that is, so
  // there is no "qcSourceDict" beside it. The settings 1, 2 and 3 differ to show that each
  // dictionary reaches its own source.
  const QVariantMap snapshot{
      {"sourceDict", QVariantMap{{"sourceType", "qcSource"}, {"setting", 1}}},
      {"movieSourceDict", QVariantMap{{"sourceType", "movieSource"}, {"setting", 2}}},
      {"webSourceDict", QVariantMap{{"sourceType", "webSource"}, {"setting", 3}}}};
  layer->loadSourceFromSnapshot(snapshot);
  EXPECT_EQ(layer->currentSourceAsString(), Layer::kQCPatch);
  EXPECT_EQ(qc.setting, 1);
  EXPECT_TRUE(qc.withFile);
  EXPECT_EQ(movie.setting, 2);
  EXPECT_FALSE(movie.withFile);  // not the current one: settings without its file
  EXPECT_EQ(web.setting, 3);
  EXPECT_FALSE(web.withFile);

  LogCapture log;
  // A "sourceType" that names no source leaves the QC patch in place; only the explicit "nil"
  // below switches the source off.
  layer->loadSourceFromSnapshot({{"sourceDict", QVariantMap{{"sourceType", 5}}}});
  EXPECT_EQ(layer->currentSourceAsString(), Layer::kQCPatch);
  layer->loadSourceFromSnapshot({{"sourceType", "nil"}});
  EXPECT_EQ(layer->currentSourceAsString(), Layer::kNil);
}

// Each layer's strip as a layer set saved it.
QVariantMap savedStrip(const QVariantMap& set, const QString& layer) {
  // Looks only at the set's own entries: a layer inside a group is saved in that group's
  // "layerArray" and would not be found here.
  for (const QVariant& entry : set.value("layerSnapArray").toList())
    if (entry.toMap().value("layerName").toString() == layer)
      return entry.toMap().value("localPresetView").toMap();
  return {};
}

// Looks the button up in the strip on each call, since a recall may have replaced the one returned
// earlier.
QKLocalPresetButton* preset(Layer& layer, int index) {
  return layer.localPresetView()->itemArray().at(size_t(index));
}

// Renders the button into an image and samples the middle of its top row, where pure red is taken
// as the mark of a stored state.
bool showsAStoredState(QKLocalPresetButton* preset) {
  return preset->grab().toImage().pixelColor(preset->width() / 2, 0) == QColor(Qt::red);
}

// Two layer sets recalled in turn over strips of local presets: every strip
// ends as its set saved it (the presets, what they store, the lit one, the
// pads bound to them), and a preset that keeps its settings keeps its
// button: a pad bound to it plays it after the recall.
TEST_F(LayerSnapshotTest, ARecallSetsEveryStripAndKeepsTheButtonsOfPresetsWithTheirSettings) {
  auto a = world.named("A");
  auto b = world.named("B");
  const KeyPath pad{"MIDI", "note [40] ch. 1"};
  // Besides returning a snapshot, this leaves A's chain holding just the given effect.
  auto state = [&](const char* effect) {
    a->fxChain()->loadSnapshot(QVariantList{QVariantMap{{"fxNameString", effect}}});
    return a->createLocalSnapshot();
  };
  a->localPresetView()->setCapacityTo(4);
  b->localPresetView()->setCapacityTo(4);
  preset(*a, 0)->useThisSource(pad);
  preset(*a, 0)->setSyncFlag(true);
  preset(*a, 0)->setStoredSnapshot(state("Bright"));
  preset(*a, 1)->setStoredSnapshot(state("Bright"));
  a->localPresetView()->buttonUsed(*preset(*a, 1)->cell());  // lights the second
  preset(*b, 2)->setStoredSnapshot(b->createLocalSnapshot());
  // In this set A has "Bright" in presets 0 and 1, with 1 lit and 0 bound to the pad; presets 2
  // and 3 are empty. B has four presets.
  const QVariantMap first = world.compositor->createSnapshot();

  // The second set differs in each respect the recall must restore: what presets 0 and 2 store,
  // which one is lit, the binding of preset 3 and the capacity of B's strip.
  preset(*a, 0)->setStoredSnapshot(state("Contrast"));
  preset(*a, 2)->setStoredSnapshot(state("Contrast"));
  a->localPresetView()->buttonUsed(*preset(*a, 2)->cell());
  preset(*a, 3)->useThisSource({"MIDI", "note [41] ch. 1"});
  b->localPresetView()->setCapacityTo(6);
  const QVariantMap second = world.compositor->createSnapshot();

  // A QPointer turns null when its button is destroyed, so a new button that happens to get the
  // same address is not mistaken for the old one.
  std::vector<QPointer<QKLocalPresetButton>> before;
  for (int i = 0; i < 4; ++i) before.emplace_back(preset(*a, i));
  // Ending on the first set makes the checks after the loop describe that set.
  for (const QVariantMap* set : {&first, &second, &first}) {
    ASSERT_TRUE(world.compositor->loadSnapshot(*set));
    // The condition is never true, so this runs the event loop for the full 0.05 s and lets queued
    // work finish before the strips are compared.
    MainThread::processUntil([] { return false; }, 0.05);
    for (Layer* layer : {a.get(), b.get()})
      EXPECT_EQ(layer->localPresetView()->createSnapshot(), savedStrip(*set, layer->layerName()))
          << layer->layerName().toStdString();
  }
  // Presets 0 and 2 store different states in the two sets and still keep their buttons; a changed
  // binding, as on preset 3, is what replaces one.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(preset(*a, i), before[size_t(i)]) << i;
  EXPECT_NE(preset(*a, 3), before[3]) << "a preset bound otherwise is made anew";
  EXPECT_EQ(b->localPresetView()->itemArray().size(), 4u);
  EXPECT_TRUE(showsAStoredState(preset(*a, 0)));
  EXPECT_FALSE(showsAStoredState(preset(*a, 2)));
  EXPECT_EQ(preset(*a, 1)->intValue(), 1);

  // The pad plays the first preset's state as the recall left it.
  a->fxChain()->loadSnapshot(QVariantList());
  auto source = std::dynamic_pointer_cast<DSFloatInfrequent>(world.dsc.dataSourceForKeyArray(pad));
  ASSERT_TRUE(source);
  source->setValue(1.0f);
  ASSERT_TRUE(
      MainThread::processUntil([&] { return !RestoreWorld::chainOf(a.get()).isEmpty(); }, 2.0));
  EXPECT_EQ(RestoreWorld::chainOf(a.get()), QStringList({"Bright"}));
  preset(*a, 0)->setSyncFlag(false);
}

}  // namespace
